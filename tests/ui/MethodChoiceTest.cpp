// Tests of the window's choice of enclosure method and of its inner estimate.
#include <QTest>

#include <optional>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/InnerEstimate.h>
#include <velstrand/pinv/PseudoInverse.h>
#include <velstrand/pinv/SharpHull.h>
#include "WindowFixture.h"
#include "support/Samples.h"

using velstrand::Interval;
using velstrand::IntervalMatrix;
using velstrand::PinvMethod;
using velstrand::test::Sample;

// Lets the enum be a column of test data, stored by addColumn and read by QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(PinvMethod)

namespace {

// Rounds to the nearest text, as the inner estimate label does. Widths of enclosures are compared
// with TextRounding::Up instead, so that the text is not below the true width.
QString Text(double v) {
  return velstrand::FloatToStr(v, velstrand::TextRounding::Nearest);
}

// Equality of every bound, bit for bit.
bool Same(const IntervalMatrix& x, const IntervalMatrix& y) {
  // The sizes come first, so that y is only asked for elements it has.
  if (x.RowSize() != y.RowSize() || x.ColSize() != y.ColSize()) {
    return false;
  }
  for (int i = 0; i < x.RowSize(); ++i) {
    for (int j = 0; j < x.ColSize(); ++j) {
      if (x.At(i, j).LBound != y.At(i, j).LBound || x.At(i, j).UBound != y.At(i, j).UBound) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Each test enters a matrix in the window, computes, and compares the stored result or the shown
// text with direct library calls on the same matrix and options. The comparison has no tolerance,
// so the window must pass on exactly the options chosen.
class MethodChoiceTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the first init, so the default locale is already set when the first window
  // opens.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void init() { fixture_.Open(); }
  void cleanup() { fixture_.Close(); }

  void DefaultsLeaveComputeUnchanged_data();
  void DefaultsLeaveComputeUnchanged();
  void ChosenMethodIsComputed_data();
  void ChosenMethodIsComputed();
  void HullShowsItsStatistics_data();
  void HullShowsItsStatistics();
  void RefusalIsReportedInAnErrorBox();
  void InnerEstimateOnRequest();
  void PartialInnerEstimateSaysSo();

 private:
  TMainForm& Form() { return *fixture_.form; }
  void Enter(const IntervalMatrix& a) {
    // This click toggles the mode, so Enter expects a newly opened window in real mode and may be
    // called once per test. The counts come next, because the cells are written into a grid that
    // already has its size.
    Form().IsIntervalCBox->click();
    WindowFixture::PasteInto(Form().RowCntEdit, QString::number(a.RowSize()));
    WindowFixture::PasteInto(Form().ColCntEdit, QString::number(a.ColSize()));
    for (int i = 1; i <= a.RowSize(); ++i) {
      for (int j = 1; j <= a.ColSize(); ++j) {
        // The matrix counts from 0 and the grid from 1 after its headers. Element (0, 1) is
        // reached with i = 1 and j = 2 and goes to row 1, columns 3 and 4. The texts must give
        // back the same doubles, or the exact comparisons with the library would fail.
        Form().MatrixGrid->SetCell(2 * j - 1, i,
                                   WindowFixture::ExactText(a.At(i - 1, j - 1).LBound));
        Form().MatrixGrid->SetCell(2 * j, i, WindowFixture::ExactText(a.At(i - 1, j - 1).UBound));
      }
    }
  }
  void Compute() {
    QTest::mouseClick(Form().Button2, Qt::LeftButton);
    // The computation goes on after the click has returned, so results and error boxes may only be
    // read after this wait.
    fixture_.WaitForComputation();
  }

  WindowFixture fixture_;
};

void MethodChoiceTest::DefaultsLeaveComputeUnchanged_data() {
  QTest::addColumn<int>("depth");
  // A negative depth stands for leaving the bisection box unticked and the depth edit untouched.
  QTest::newRow("plain") << -1;
  QTest::newRow("bisection, depth 2") << 2;
}

// The window opens with Greville chosen and no inner estimate, and its Compute stores exactly
// the Greville enclosure (or its bisection).
void MethodChoiceTest::DefaultsLeaveComputeUnchanged() {
  QFETCH(int, depth);
  QCOMPARE(Form().MethodCBox->currentText(), QString("Greville"));
  QVERIFY(Form().MethodCBox->isVisible() && Form().MethodCBox->isEnabled());
  QVERIFY(!Form().InnerCBox->isChecked());
  const IntervalMatrix a = Sample(4, 3, 0.01);
  Enter(a);
  if (depth >= 0) {
    Form().WithBisectCBox->setChecked(true);
    WindowFixture::PasteInto(Form().MaxDepthCntEdit, QString::number(depth));
  }
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  const IntervalMatrix expected = depth >= 0
                                      ? velstrand::PseudoInverseBisect(a, true, true, depth, 0)
                                      : velstrand::PseudoInverse(a, true, true);
  QVERIFY(Same(Form().StoredPseudoMatrix(), expected));
  // Without a request for the inner estimate, its label must stay empty even after a successful
  // computation.
  QVERIFY(Form().InnerLabel->text().isEmpty());
}

void MethodChoiceTest::ChosenMethodIsComputed_data() {
  // The item is the text shown in the combo box and the method the value the library gets for it,
  // so each row also checks that the two are matched correctly.
  QTest::addColumn<QString>("item");
  QTest::addColumn<PinvMethod>("method");
  QTest::addColumn<bool>("bisect");
  QTest::newRow("augmented") << "Augmented" << PinvMethod::Augmented << false;
  QTest::newRow("both") << "Both" << PinvMethod::Both << false;
  QTest::newRow("augmented, bisection") << "Augmented" << PinvMethod::Augmented << true;
  QTest::newRow("both, bisection") << "Both" << PinvMethod::Both << true;
}

void MethodChoiceTest::ChosenMethodIsComputed() {
  QFETCH(QString, item);
  QFETCH(PinvMethod, method);
  QFETCH(bool, bisect);
  const IntervalMatrix a = Sample(4, 3, 0.01);
  Enter(a);
  Form().MethodCBox->setCurrentText(item);
  Form().WithBisectCBox->setChecked(bisect);
  // The depth is entered in the rows without bisection too. The expected result there is computed
  // with no depth, so the window has to ignore the edit while the box is unticked.
  WindowFixture::PasteInto(Form().MaxDepthCntEdit, "2");
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  const IntervalMatrix expected =
      bisect ? velstrand::PseudoInverseBisect(a, {.Method = method, .BisectDepth = 2})
             : velstrand::ComputeEnclosure(a, {.Method = method, .BisectDepth = std::nullopt});
  QVERIFY(Same(Form().StoredPseudoMatrix(), expected));
  QCOMPARE(Form().PseudoWidEdit->text(),
           velstrand::FloatToStr(velstrand::MaxWidthUp(expected), velstrand::TextRounding::Up));
}

void MethodChoiceTest::HullShowsItsStatistics_data() {
  QTest::addColumn<bool>("bisect");
  QTest::addColumn<int>("depth");
  // With the box unticked the hull has to use its own default depth; with it ticked, the depth
  // from the edit, here 1.
  QTest::newRow("default depth") << false << velstrand::kDefaultHullDepth;
  QTest::newRow("depth of the bisection box") << true << 1;
}

// The hull stores its outer enclosure and shows its statistics after the elapsed time; the
// bisection box, when ticked, gives the depth of its splitting.
void MethodChoiceTest::HullShowsItsStatistics() {
  QFETCH(bool, bisect);
  QFETCH(int, depth);
  const IntervalMatrix a = Sample(4, 3, 1.0 / 16);
  Enter(a);
  Form().MethodCBox->setCurrentText("Hull");
  Form().WithBisectCBox->setChecked(bisect);
  WindowFixture::PasteInto(Form().MaxDepthCntEdit, QString::number(depth));
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  velstrand::SharpHullOptions options;
  options.MaxDepth = depth;
  const velstrand::SharpHullResult hull = velstrand::SharpHull(a, options);
  QVERIFY(Same(Form().StoredPseudoMatrix(), hull.Outer));
  // The ratio is optional and is dereferenced below, so the test must stop here if it is absent.
  QVERIFY(hull.Stats.LargestRatio.has_value());
  // The pseudo-inverse of the 4 x 3 matrix is 3 x 4, which gives the 12 elements in the text.
  const QString expected =
      QString("   Hull: %1 of 12 proved sharp, %2 %3 split, outer / inner width at most %4")
          .arg(hull.Stats.ProvedSharp)
          .arg(hull.Stats.PiecesSplit)
          .arg(hull.Stats.PiecesSplit == 1 ? "piece" : "pieces")
          .arg(velstrand::FloatToStr(*hull.Stats.LargestRatio, velstrand::TextRounding::Up));
  // Only the end is compared, since the elapsed time before it changes from run to run.
  QVERIFY2(Form().StatusText().endsWith(expected), qPrintable(Form().StatusText()));
}

void MethodChoiceTest::RefusalIsReportedInAnErrorBox() {
  // The second row is twice the first, and 1 * 4 - 2 * 2 = 0, so this point matrix has rank 1 and
  // its full-rank enclosure has to be refused.
  IntervalMatrix a(2, 2);
  a.Row(0)[0] = Interval(1, 1);
  a.Row(0)[1] = Interval(2, 2);
  a.Row(1)[0] = Interval(2, 2);
  a.Row(1)[1] = Interval(4, 4);
  Enter(a);
  const QString refusal =
      "The enclosure could not be verified: the matrix may be rank-deficient or too wide";
  Form().MethodCBox->setCurrentText("Augmented");
  Compute();
  QCOMPARE(fixture_.errors, QStringList{refusal});
  Form().MethodCBox->setCurrentText("Hull");
  Compute();
  // The fixture keeps collecting errors, so the second refusal is added to the first. The outer
  // parentheses keep the comma in the braces from splitting the macro's arguments.
  QCOMPARE(fixture_.errors, (QStringList{refusal, refusal}));
}

void MethodChoiceTest::InnerEstimateOnRequest() {
  const IntervalMatrix a = Sample(4, 3, 0.01);
  Enter(a);
  Form().InnerCBox->setChecked(true);
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  const double inner = velstrand::MaxWidth(velstrand::InnerEstimate(a));
  // The window still has its default method here, so the ratio is taken against the plain
  // enclosure. It tells how many times wider the result is than the estimate from inside.
  const double result = velstrand::MaxWidth(velstrand::PseudoInverse(a, true, true));
  QCOMPARE(Form().InnerLabel->text(), "Inner estimate (not verified): width " + Text(inner) +
                                          ", result / inner " + Text(result / inner));
  QVERIFY(Form().InnerLabel->isVisible());

  // Generate leaves it, marked as out of date with the rest of the result.
  const QString shown = Form().InnerLabel->text();
  QTest::mouseClick(Form().Button4, Qt::LeftButton);
  QCOMPARE(Form().InnerLabel->text(), shown);
  QVERIFY(Form().IsResultStale());
  QCOMPARE(Form().InnerLabel->palette().color(QPalette::WindowText),
           QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
}

// A 60 x 45 matrix has 2700 pseudo-inverse elements, more than get derivative vertices.
void MethodChoiceTest::PartialInnerEstimateSaysSo() {
  // The matrix stays in real mode and is filled by Generate, as Enter is not used here. Its
  // pseudo-inverse is 45 x 60, which gives the 2700 in the label.
  WindowFixture::PasteInto(Form().RowCntEdit, "60");
  WindowFixture::PasteInto(Form().ColCntEdit, "45");
  QTest::mouseClick(Form().Button4, Qt::LeftButton);
  Form().MethodCBox->setCurrentText("Augmented");
  Form().InnerCBox->setChecked(true);
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  // The text is compared only up to the word "width", because the numbers after it depend on the
  // generated matrix.
  QVERIFY2(Form().InnerLabel->text().startsWith(
               "Inner estimate (not verified, derivative vertices for 1024 of 2700 elements): "
               "width "),
           qPrintable(Form().InnerLabel->text()));
}

QTEST_MAIN(MethodChoiceTest)
#include "MethodChoiceTest.moc"
