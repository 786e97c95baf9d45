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

Q_DECLARE_METATYPE(PinvMethod)

namespace {

QString Text(double v) {
  return velstrand::FloatToStr(v, velstrand::TextRounding::Nearest);
}

// Equality of every bound, bit for bit.
bool Same(const IntervalMatrix& x, const IntervalMatrix& y) {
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

class MethodChoiceTest : public QObject {
  Q_OBJECT

 private slots:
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
  TMainForm& form() { return *fixture_.Form; }
  void Enter(const IntervalMatrix& a) {
    form().IsIntervalCBox->click();
    WindowFixture::PasteInto(form().RowCntEdit, QString::number(a.RowSize()));
    WindowFixture::PasteInto(form().ColCntEdit, QString::number(a.ColSize()));
    for (int i = 1; i <= a.RowSize(); ++i) {
      for (int j = 1; j <= a.ColSize(); ++j) {
        form().MatrixGrid->SetCell(2 * j - 1, i,
                                   WindowFixture::ExactText(a.At(i - 1, j - 1).LBound));
        form().MatrixGrid->SetCell(2 * j, i, WindowFixture::ExactText(a.At(i - 1, j - 1).UBound));
      }
    }
  }
  void Compute() {
    QTest::mouseClick(form().Button2, Qt::LeftButton);
    fixture_.WaitForComputation();
  }

  WindowFixture fixture_;
};

void MethodChoiceTest::DefaultsLeaveComputeUnchanged_data() {
  QTest::addColumn<int>("depth");
  QTest::newRow("plain") << -1;
  QTest::newRow("bisection, depth 2") << 2;
}

// The window opens with Greville chosen and no inner estimate, and its Compute stores exactly
// the Greville enclosure (or its bisection).
void MethodChoiceTest::DefaultsLeaveComputeUnchanged() {
  QFETCH(int, depth);
  QCOMPARE(form().MethodCBox->currentText(), QString("Greville"));
  QVERIFY(form().MethodCBox->isVisible() && form().MethodCBox->isEnabled());
  QVERIFY(!form().InnerCBox->isChecked());
  const IntervalMatrix a = Sample(4, 3, 0.01);
  Enter(a);
  if (depth >= 0) {
    form().WithBisectCBox->setChecked(true);
    WindowFixture::PasteInto(form().MaxDepthCntEdit, QString::number(depth));
  }
  Compute();
  QVERIFY2(fixture_.Errors.isEmpty(), qPrintable(fixture_.Errors.join('\n')));
  const IntervalMatrix expected = depth >= 0
                                      ? velstrand::PseudoInverseBisect(a, true, true, depth, 0)
                                      : velstrand::PseudoInverse(a, true, true);
  QVERIFY(Same(form().StoredPseudoMatrix(), expected));
  QVERIFY(form().InnerLabel->text().isEmpty());
}

void MethodChoiceTest::ChosenMethodIsComputed_data() {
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
  form().MethodCBox->setCurrentText(item);
  form().WithBisectCBox->setChecked(bisect);
  WindowFixture::PasteInto(form().MaxDepthCntEdit, "2");
  Compute();
  QVERIFY2(fixture_.Errors.isEmpty(), qPrintable(fixture_.Errors.join('\n')));
  const IntervalMatrix expected =
      bisect ? velstrand::PseudoInverseBisect(a, {.Method = method, .BisectDepth = 2})
             : velstrand::ComputeEnclosure(a, {.Method = method, .BisectDepth = std::nullopt});
  QVERIFY(Same(form().StoredPseudoMatrix(), expected));
  QCOMPARE(form().PseudoWidEdit->text(),
           velstrand::FloatToStr(velstrand::MaxWidthUp(expected), velstrand::TextRounding::Up));
}

void MethodChoiceTest::HullShowsItsStatistics_data() {
  QTest::addColumn<bool>("bisect");
  QTest::addColumn<int>("depth");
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
  form().MethodCBox->setCurrentText("Hull");
  form().WithBisectCBox->setChecked(bisect);
  WindowFixture::PasteInto(form().MaxDepthCntEdit, QString::number(depth));
  Compute();
  QVERIFY2(fixture_.Errors.isEmpty(), qPrintable(fixture_.Errors.join('\n')));
  velstrand::SharpHullOptions options;
  options.MaxDepth = depth;
  const velstrand::SharpHullResult hull = velstrand::SharpHull(a, options);
  QVERIFY(Same(form().StoredPseudoMatrix(), hull.Outer));
  QVERIFY(hull.Stats.LargestRatio.has_value());
  const QString expected =
      QString("   Hull: %1 of 12 proved sharp, %2 %3 split, outer / inner width at most %4")
          .arg(hull.Stats.ProvedSharp)
          .arg(hull.Stats.PiecesSplit)
          .arg(hull.Stats.PiecesSplit == 1 ? "piece" : "pieces")
          .arg(velstrand::FloatToStr(*hull.Stats.LargestRatio, velstrand::TextRounding::Up));
  QVERIFY2(form().StatusText().endsWith(expected), qPrintable(form().StatusText()));
}

void MethodChoiceTest::RefusalIsReportedInAnErrorBox() {
  IntervalMatrix a(2, 2);
  a.Row(0)[0] = Interval(1, 1);
  a.Row(0)[1] = Interval(2, 2);
  a.Row(1)[0] = Interval(2, 2);
  a.Row(1)[1] = Interval(4, 4);
  Enter(a);
  const QString refusal =
      "The enclosure could not be verified: the matrix may be rank-deficient or too wide";
  form().MethodCBox->setCurrentText("Augmented");
  Compute();
  QCOMPARE(fixture_.Errors, QStringList{refusal});
  form().MethodCBox->setCurrentText("Hull");
  Compute();
  QCOMPARE(fixture_.Errors, (QStringList{refusal, refusal}));
}

void MethodChoiceTest::InnerEstimateOnRequest() {
  const IntervalMatrix a = Sample(4, 3, 0.01);
  Enter(a);
  form().InnerCBox->setChecked(true);
  Compute();
  QVERIFY2(fixture_.Errors.isEmpty(), qPrintable(fixture_.Errors.join('\n')));
  const double inner = velstrand::MaxWidth(velstrand::InnerEstimate(a));
  const double result = velstrand::MaxWidth(velstrand::PseudoInverse(a, true, true));
  QCOMPARE(form().InnerLabel->text(), "Inner estimate (not verified): width " + Text(inner) +
                                          ", result / inner " + Text(result / inner));
  QVERIFY(form().InnerLabel->isVisible());

  // Generate leaves it, marked as out of date with the rest of the result.
  const QString shown = form().InnerLabel->text();
  QTest::mouseClick(form().Button4, Qt::LeftButton);
  QCOMPARE(form().InnerLabel->text(), shown);
  QVERIFY(form().IsResultStale());
  QCOMPARE(form().InnerLabel->palette().color(QPalette::WindowText),
           QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
}

// A 60 x 45 matrix has 2700 pseudo-inverse elements, more than get derivative vertices.
void MethodChoiceTest::PartialInnerEstimateSaysSo() {
  WindowFixture::PasteInto(form().RowCntEdit, "60");
  WindowFixture::PasteInto(form().ColCntEdit, "45");
  QTest::mouseClick(form().Button4, Qt::LeftButton);
  form().MethodCBox->setCurrentText("Augmented");
  form().InnerCBox->setChecked(true);
  Compute();
  QVERIFY2(fixture_.Errors.isEmpty(), qPrintable(fixture_.Errors.join('\n')));
  QVERIFY2(form().InnerLabel->text().startsWith(
               "Inner estimate (not verified, derivative vertices for 1024 of 2700 elements): "
               "width "),
           qPrintable(form().InnerLabel->text()));
}

QTEST_MAIN(MethodChoiceTest)
#include "MethodChoiceTest.moc"
