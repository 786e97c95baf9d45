// Tests of ReadNumber: the accepted syntax under both decimal separators and correct rounding.
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

#include "ui/NumberReader.h"

// Runs ReadNumber once for each row of a table and checks two outcomes: whether the text is
// accepted and what the output variable holds afterwards. Qt Test calls Reads_data() first to fill
// the table, then Reads() per row, which fetches the columns by the names given there. An accepted
// text must give the expected double bit for bit; a refused one must leave the caller's variable
// as it was.
class NumberReaderTest : public QObject {
  Q_OBJECT

 private slots:
  void Reads_data();
  void Reads();
};

void NumberReaderTest::Reads_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<char>("separator");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<double>("expected");

  // Fills the expected column of refused rows, where Reads() compares with the untouched value
  // instead.
  const double fail = 0.0;
  const auto row = [](const char* name, const char* text, char separator, bool accepted,
                      double expected) {
    QTest::newRow(name) << QString::fromUtf8(text) << separator << accepted << expected;
  };
  row("comma: 2,5", "2,5", ',', true, 2.5);
  row("comma: blanks around", "  2,5  ", ',', true, 2.5);
  row("comma: point fails", "2.5", ',', false, fail);
  row("comma: thousands blank fails", "1 000", ',', false, fail);
  row("comma: negative exponent", "-1,5E-7", ',', true, -1.5e-7);
  row("point: 2.5", "2.5", '.', true, 2.5);
  row("point: blanks around", " 2.5 ", '.', true, 2.5);
  row("point: comma fails", "2,5", '.', false, fail);
  row("point: thousands comma fails", "1,000", '.', false, fail);
  row("empty", "", '.', false, fail);
  row("blanks only", "   ", '.', false, fail);
  row("INF", "INF", '.', false, fail);
  row("NAN", "NAN", '.', false, fail);
  row("currency sign", "$5", '.', false, fail);
  row("tab is not a blank", "\t1", '.', false, fail);
  row("inner blank", "1 5", '.', false, fail);
  row("separator alone", ".", '.', false, fail);
  row("sign alone", "-", '.', false, fail);
  row("exponent without digits", "1e", '.', false, fail);
  row("exponent sign without digits", "1e+", '.', false, fail);
  row("exponent alone", "e5", '.', false, fail);
  row("plus sign and leading separator", "+.5", '.', true, 0.5);
  row("trailing separator", "5.", '.', true, 5.0);
  row("lower-case exponent", "2e3", '.', true, 2000.0);
  row("1e308", "1e308", '.', true, 1e308);
  row("-1.7e308", "-1.7e308", '.', true, -1.7e308);
  row("1.7e308 written long", "170000000000000000000e288", '.', true, 1.7e308);
  row("1e309 fails", "1e309", '.', false, fail);
  // The accepted range ends at 1.7e308, below the largest double of about 1.798e308, so this text
  // is refused although a double could hold such a value.
  row("just above 1.7e308 fails", "1.7000000000000001e308", '.', false, fail);
  row("huge exponent fails", "1e99999999999999999999", '.', false, fail);
  row("negative zero keeps its sign", "-0", '.', true, -0.0);
  // The exponent is too large for a 64-bit integer, so it must not wrap round while it is read.
  row("tiny exponent is zero", "1e-99999999999999999999", '.', true, 0.0);
  row("zero with huge exponent", "0e999999", '.', true, 0.0);
  row("below half the least subnormal", "2.4703282292062327e-324", '.', true, 0.0);
  row("least subnormal", "4.9406564584124654e-324", '.', true,
      std::numeric_limits<double>::denorm_min());
  row("0.1 correctly rounded", "0.1", '.', true, 0.1);
  // 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2; the tie goes to the even
  // significand, 2^53.
  row("tie rounds to even", "9007199254740993", '.', true, 9007199254740992.0);
  row("just above the tie rounds up", "9007199254740993.0000000001", '.', true, 9007199254740994.0);
}

void NumberReaderTest::Reads() {
  QFETCH(QString, text);
  QFETCH(char, separator);
  QFETCH(bool, accepted);
  QFETCH(double, expected);

  const double untouched = 42.0;
  double value = untouched;
  const QByteArray bytes = text.toUtf8();
  QCOMPARE(velstrand::ReadNumber({bytes.constData(), static_cast<std::size_t>(bytes.size())},
                                 separator, value),
           accepted);
  const double want = accepted ? expected : untouched;
  // Compares the bits, because == takes -0.0 for 0.0 and QCOMPARE on doubles accepts nearby
  // values, which would hide an error in the last place.
  QVERIFY2(std::memcmp(&value, &want, sizeof value) == 0,
           qPrintable(QString("got %1, want %2").arg(value, 0, 'g', 17).arg(want, 0, 'g', 17)));
}

QTEST_APPLESS_MAIN(NumberReaderTest)
#include "NumberReaderTest.moc"
