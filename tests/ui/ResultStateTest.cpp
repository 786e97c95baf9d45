// Tests of what the window shows as its result: outward text, enclosed literals, stale marks.
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "WindowFixture.h"
#include "matrix/MatrixOps.h"
#include "pinv/PseudoInverse.h"
#include "support/Samples.h"

using velstrand::Interval;
using velstrand::IntervalMatrix;
using velstrand::test::SameBits;

namespace {

constexpr double kLeast = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

const QString kEarlierMatrix = "The pseudo-inverse is for an earlier matrix: press Compute first";

}  // namespace

class ResultStateTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void cleanup() { fixture_.Close(); }

  void ResultsAreWrittenOutward_data();
  void ResultsAreWrittenOutward();
  void LiteralsAreEnclosed_data();
  void LiteralsAreEnclosed();
  void EpsIsReadRoundedUp();
  void FailedComputeMarksTheEarlierResult();
  void ChangedInputMarksTheResult_data();
  void ChangedInputMarksTheResult();
  void OutputsRefuseTyping();
  void NewResultReplacesAllCells();
  void UnboundedResultExplainsItself();

 private:
  TMainForm& form() { return *fixture_.Form; }
  void Compute() {
    QTest::mouseClick(form().Button2, Qt::LeftButton);
    fixture_.WaitForComputation();
  }
  void Solve() { QTest::mouseClick(form().Button1, Qt::LeftButton); }
  void SetInterval(bool interval) {
    if (form().IsIntervalCBox->isChecked() != interval) {
      form().IsIntervalCBox->click();
    }
  }
  // True when the result grid, its width and the accuracy are all drawn as stale.
  bool ResultDrawnStale(const QString& reason) {
    const QString tip = reason + ": this result belongs to an earlier input";
    const QModelIndex cell = form().PseudoMatrixGrid->model()->index(0, 0);
    return form().IsResultStale() && form().PseudoMatrixGrid->Model()->IsDimmed() &&
           cell.data(Qt::ForegroundRole).isValid() && form().PseudoMatrixGrid->toolTip() == tip &&
           form().PseudoWidEdit->toolTip() == tip && form().AccuracyEdit->toolTip() == tip;
  }

  WindowFixture fixture_;
};

void ResultStateTest::ResultsAreWrittenOutward_data() {
  QTest::addColumn<char>("separator");
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("result");
  QTest::addColumn<QString>("width");
  // The result is [RD(1/3), RU(1/3)], one unit in the last place wide.
  QTest::newRow("1/3") << '.' << "3"
                       << "[0.333333333333333; 0.333333333333334]"
                       << "5.55111512312579E-17";
  QTest::newRow("1/3, decimal comma") << ',' << "3"
                                      << "[0,333333333333333; 0,333333333333334]"
                                      << "5,55111512312579E-17";
  // 0.1 is enclosed by its two neighbouring doubles, so 1/0.1 = 10 lies inside the result.
  QTest::newRow("1/0.1") << '.' << "0.1"
                         << "[9.99999999999999; 10.0000000000001]"
                         << "1.06581410364016E-14";
  QTest::newRow("exact") << '.' << "0.0625"
                         << "[16; 16]"
                         << "0";
}

void ResultStateTest::ResultsAreWrittenOutward() {
  QFETCH(char, separator);
  QFETCH(QString, a);
  QFETCH(QString, result);
  QFETCH(QString, width);
  fixture_.Open(separator);
  WindowFixture::TypeIntoCell(form().MatrixGrid, 1, 1, a);
  Compute();
  QVERIFY2(fixture_.Errors.isEmpty(), qPrintable(fixture_.Errors.join('\n')));
  QCOMPARE(form().PseudoMatrixGrid->Cell(1, 1), result);
  QCOMPARE(form().PseudoWidEdit->text(), width);

  // Ctrl+C copies the cell as shown.
  form().PseudoMatrixGrid->setFocus();
  form().PseudoMatrixGrid->SetCurrentCell(1, 1);
  QGuiApplication::clipboard()->clear();
  QTest::keySequence(form().PseudoMatrixGrid, QKeySequence::Copy);
  QCOMPARE(QGuiApplication::clipboard()->text(), result);
}

// A typed number is the tightest interval of doubles around it; a lower-bound cell gives its
// lower end, an upper-bound cell its upper end.
void ResultStateTest::LiteralsAreEnclosed_data() {
  QTest::addColumn<bool>("interval");
  QTest::addColumn<QString>("lower_text");
  QTest::addColumn<QString>("upper_text");
  QTest::addColumn<double>("lower");
  QTest::addColumn<double>("upper");
  const double below_tenth = std::nextafter(0.1, 0.0);
  QTest::newRow("real 0.1") << false << "0.1"
                            << "" << below_tenth << 0.1;
  QTest::newRow("real 1e-400") << false << "1e-400"
                               << "" << 0.0 << kLeast;
  QTest::newRow("real -1e-400") << false << "-1e-400"
                                << "" << -kLeast << -0.0;
  QTest::newRow("real largest double") << false << "1.7976931348623157e308"
                                       << "" << std::nextafter(kMax, 0.0) << kMax;
  QTest::newRow("real hexadecimal least subnormal") << false << "0x1p-1074"
                                                    << "" << kLeast << kLeast;
  QTest::newRow("real exact 137.1875") << false << "137.1875"
                                       << "" << 137.1875 << 137.1875;
  QTest::newRow("interval [0.1; 0.1]") << true << "0.1"
                                       << "0.1" << below_tenth << 0.1;
  QTest::newRow("interval [-inf; 0.1]") << true << "-inf"
                                        << "0.1" << -velstrand::Infinity << 0.1;
  // The double nearest to 0.3 lies below it, so it is the lower end of the enclosure.
  QTest::newRow("interval [0.3; inf]") << true << "0.3"
                                       << "INF" << 0.3 << velstrand::Infinity;
}

void ResultStateTest::LiteralsAreEnclosed() {
  QFETCH(bool, interval);
  QFETCH(QString, lower_text);
  QFETCH(QString, upper_text);
  QFETCH(double, lower);
  QFETCH(double, upper);
  fixture_.Open();
  SetInterval(interval);
  WindowFixture::TypeIntoCell(form().MatrixGrid, 1, 1, lower_text);
  if (interval) {
    WindowFixture::TypeIntoCell(form().MatrixGrid, 2, 1, upper_text);
  }
  Compute();
  QCOMPARE(form().StoredInputMatrix().RowSize(), 1);
  const Interval& x = form().StoredInputMatrix().At(0, 0);
  QVERIFY2(SameBits(x.LBound, lower), qPrintable(QString::number(x.LBound, 'g', 17)));
  QVERIFY2(SameBits(x.UBound, upper), qPrintable(QString::number(x.UBound, 'g', 17)));
}

void ResultStateTest::EpsIsReadRoundedUp() {
  fixture_.Open();
  WindowFixture::TypeIntoCell(form().MatrixGrid, 1, 1, "1");
  form().EpsCBox->setChecked(true);
  form().EpsEdit->setText("0.3");  // the double nearest to 0.3 lies below it
  Compute();
  QVERIFY2(fixture_.Errors.isEmpty(), qPrintable(fixture_.Errors.join('\n')));
  const IntervalMatrix expected =
      velstrand::EpsExtend(IntervalMatrix(1, 1), std::nextafter(0.3, 1.0));
  const Interval& x = form().StoredInputMatrix().At(0, 0);
  QCOMPARE(x.LBound, 1.0 + expected.At(0, 0).LBound);
  QCOMPARE(x.UBound, 1.0 + expected.At(0, 0).UBound);
}

void ResultStateTest::FailedComputeMarksTheEarlierResult() {
  fixture_.Open();
  WindowFixture::TypeIntoCell(form().MatrixGrid, 1, 1, "2");
  Compute();
  QVERIFY(!form().IsResultStale());
  QVERIFY(!form().PseudoMatrixGrid->Model()->IsDimmed());
  QCOMPARE(form().PseudoMatrixGrid->Cell(1, 1), QString("[0.5; 0.5]"));

  // A rank-deficient 2 x 2 matrix, which the augmented system refuses on its own thread.
  WindowFixture::PasteInto(form().RowCntEdit, "2");
  WindowFixture::PasteInto(form().ColCntEdit, "2");
  for (const auto& [col, row, text] : {std::tuple{1, 1, "1"}, std::tuple{2, 1, "2"},
                                       std::tuple{1, 2, "2"}, std::tuple{2, 2, "4"}}) {
    form().MatrixGrid->SetCell(col, row, text);
  }
  form().MethodCBox->setCurrentText("Augmented");
  Compute();
  const QString refusal =
      "The enclosure could not be verified: the matrix may be rank-deficient or too wide";
  QCOMPARE(fixture_.Errors, QStringList{refusal});
  QCOMPARE(fixture_.Reasons, QStringList{"The result shown is the one of an earlier Compute."});
  QCOMPARE(form().StatusText(), "Computation failed: " + refusal);
  QVERIFY(ResultDrawnStale("The last Compute failed"));
  QCOMPARE(form().PseudoMatrixGrid->Cell(1, 1), QString("[0.5; 0.5]"));

  // The earlier result is for another matrix: Solve says so and writes nothing.
  fixture_.Errors.clear();
  form().BGrid->SetCell(1, 1, "1");
  form().BGrid->SetCell(1, 2, "1");
  Solve();
  QCOMPARE(fixture_.Errors, QStringList{kEarlierMatrix});
  QVERIFY(form().XGrid->Cell(1, 1).isEmpty());

  // A successful Compute makes the result current again.
  fixture_.Errors.clear();
  form().MethodCBox->setCurrentText("Greville");
  form().MatrixGrid->SetCell(2, 1, "0");
  form().MatrixGrid->SetCell(1, 2, "0");
  Compute();
  QVERIFY2(fixture_.Errors.isEmpty(), qPrintable(fixture_.Errors.join('\n')));
  QVERIFY(!form().IsResultStale());
  QVERIFY(!form().PseudoMatrixGrid->model()->index(0, 0).data(Qt::ForegroundRole).isValid());
  QCOMPARE(form().PseudoMatrixGrid->toolTip(),
           form().PseudoMatrixGrid->property("plainToolTip").toString());
  QCOMPARE(form().PseudoMatrixGrid->Cell(2, 2), QString("[0.25; 0.25]"));
}

// Each input that defines the computation marks the result as soon as it changes; Solve
// refuses the stored pseudo-inverse when the matrix itself has changed.
void ResultStateTest::ChangedInputMarksTheResult_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("reason");  // empty: the result stays current
  QTest::addColumn<bool>("solve_refused");
  const QString matrix = "The input matrix has changed since the last Compute";
  const QString options = "The options have changed since the last Compute";
  QTest::newRow("a cell of A") << "cell" << matrix << true;
  QTest::newRow("Generate") << "generate" << matrix << true;
  QTest::newRow("rows") << "rows"
                        << "The dimensions have changed since the last Compute" << true;
  QTest::newRow("interval mode") << "interval"
                                 << "The input mode has changed since the last Compute" << true;
  QTest::newRow("eps-extension") << "eps box"
                                 << "The eps-extension has changed since the last Compute" << true;
  QTest::newRow("eps while extending") << "eps text, box on"
                                       << "The eps has changed since the last Compute" << true;
  QTest::newRow("eps while not extending") << "eps text"
                                           << "" << false;
  QTest::newRow("intersection") << "intersect" << options << false;
  QTest::newRow("bisection") << "bisect" << options << false;
  QTest::newRow("depth while bisecting") << "depth, bisecting" << options << false;
  QTest::newRow("depth while not bisecting") << "depth"
                                             << "" << false;
  QTest::newRow("method") << "method" << options << false;
  QTest::newRow("inner estimate") << "inner"
                                  << "" << false;
}

void ResultStateTest::ChangedInputMarksTheResult() {
  QFETCH(QString, input);
  QFETCH(QString, reason);
  QFETCH(bool, solve_refused);
  fixture_.Open();
  WindowFixture::TypeIntoCell(form().MatrixGrid, 1, 1, "4");
  if (input.endsWith("box on")) {
    form().EpsCBox->setChecked(true);
  }
  if (input.endsWith("bisecting")) {
    form().WithBisectCBox->setChecked(true);
  }
  Compute();
  WindowFixture::TypeIntoCell(form().BGrid, 1, 1, "2");
  Solve();
  QCOMPARE(form().XGrid->Cell(1, 1), QString("[0.5; 0.5]"));
  QVERIFY(!form().IsResultStale() && !form().IsSolutionStale());

  if (input == "cell") {
    WindowFixture::TypeIntoCell(form().MatrixGrid, 1, 1, "5");
  } else if (input == "generate") {
    QTest::mouseClick(form().Button4, Qt::LeftButton);
  } else if (input == "rows") {
    WindowFixture::TypeInto(form().RowCntEdit, "2");
  } else if (input == "interval") {
    form().IsIntervalCBox->click();
  } else if (input == "eps box") {
    form().EpsCBox->click();
  } else if (input.startsWith("eps text")) {
    form().EpsEdit->setFocus();
    form().EpsEdit->selectAll();
    QTest::keyClicks(form().EpsEdit, "0.5");
  } else if (input == "intersect") {
    form().IntersectTranspCBox->click();
  } else if (input == "bisect") {
    form().WithBisectCBox->click();
  } else if (input.startsWith("depth")) {
    WindowFixture::TypeInto(form().MaxDepthCntEdit, "3");
  } else if (input == "method") {
    form().MethodCBox->setCurrentText("Both");
  } else if (input == "inner") {
    form().InnerCBox->click();
  }

  if (reason.isEmpty()) {
    QVERIFY(!form().IsResultStale() && !form().PseudoMatrixGrid->Model()->IsDimmed());
  } else {
    QVERIFY(ResultDrawnStale(reason));
    QCOMPARE(form().StatusText(), reason + ": the result shown is out of date; press Compute");
    // The solution was computed from the same result, so it is marked as well.
    QVERIFY(form().IsSolutionStale() && form().XGrid->Model()->IsDimmed());
    QCOMPARE(form().XWidEdit->toolTip(), reason + ": this solution belongs to an earlier input");
  }

  fixture_.Errors.clear();
  for (int i = 1; i < form().BGrid->RowCount(); ++i) {
    form().BGrid->SetCell(1, i, "2");
    form().BGrid->SetCell(2, i, "2");
  }
  Solve();
  QCOMPARE(fixture_.Errors, solve_refused ? QStringList{kEarlierMatrix} : QStringList());
  if (!solve_refused) {
    QCOMPARE(form().XGrid->Cell(1, 1), QString("[0.5; 0.5]"));
    QVERIFY(!form().IsSolutionStale());
  }
}

void ResultStateTest::OutputsRefuseTyping() {
  fixture_.Open();
  WindowFixture::TypeIntoCell(form().MatrixGrid, 1, 1, "4");
  Compute();
  WindowFixture::TypeIntoCell(form().BGrid, 1, 1, "2");
  Solve();
  for (QLineEdit* output :
       {form().AccuracyEdit, form().MatrixWidEdit, form().PseudoWidEdit, form().XWidEdit}) {
    const QString before = output->text();
    output->setFocus();
    QTest::keyClicks(output, "99");
    QTest::keyClick(output, Qt::Key_Backspace);
    QCOMPARE(output->text(), before);
    QVERIFY(output->isReadOnly());
  }
  for (TStringGrid* grid : {form().PseudoMatrixGrid, form().XGrid}) {
    const QString before = grid->Cell(1, 1);
    grid->setFocus();
    grid->SetCurrentCell(1, 1);
    QTest::keyClick(grid, Qt::Key_7);
    QTest::keyClick(grid, Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    QCOMPARE(grid->Cell(1, 1), before);
  }
}

// A smaller result leaves no cell of a larger, earlier one behind, also where the grid
// keeps texts outside its current size.
void ResultStateTest::NewResultReplacesAllCells() {
  fixture_.Open();
  WindowFixture::PasteInto(form().RowCntEdit, "2");
  WindowFixture::PasteInto(form().ColCntEdit, "2");
  for (const auto& [col, row, text] : {std::tuple{1, 1, "1"}, std::tuple{2, 1, "0"},
                                       std::tuple{1, 2, "0"}, std::tuple{2, 2, "2"}}) {
    form().MatrixGrid->SetCell(col, row, text);
  }
  Compute();
  form().BGrid->SetCell(1, 1, "1");
  form().BGrid->SetCell(1, 2, "1");
  Solve();
  QCOMPARE(form().PseudoMatrixGrid->Cell(2, 2), QString("[0.5; 0.5]"));
  QCOMPARE(form().XGrid->Cell(1, 2), QString("[0.5; 0.5]"));

  WindowFixture::PasteInto(form().RowCntEdit, "1");
  WindowFixture::PasteInto(form().ColCntEdit, "1");
  Compute();
  Solve();
  QCOMPARE(form().PseudoMatrixGrid->Cell(1, 1), QString("[1; 1]"));
  QCOMPARE(form().XGrid->Cell(1, 1), QString("[1; 1]"));
  for (const QPoint cell : {QPoint(2, 1), QPoint(1, 2), QPoint(2, 2)}) {
    QVERIFY(form().PseudoMatrixGrid->Cell(cell.x(), cell.y()).isEmpty());
  }
  QVERIFY(form().XGrid->Cell(1, 2).isEmpty());
  QVERIFY(fixture_.Errors.isEmpty());
}

void ResultStateTest::UnboundedResultExplainsItself() {
  fixture_.Open();
  SetInterval(true);
  WindowFixture::TypeIntoCell(form().MatrixGrid, 1, 1, "-1");
  WindowFixture::TypeIntoCell(form().MatrixGrid, 2, 1, "1");
  Compute();
  QVERIFY2(fixture_.Errors.isEmpty(), qPrintable(fixture_.Errors.join('\n')));
  QCOMPARE(form().PseudoMatrixGrid->Cell(1, 1), QString("[-INF; INF]"));
  QCOMPARE(form().PseudoWidEdit->text(), QString("INF"));
  const QStringList status = form().StatusText().split(" \u2014 ");
  QCOMPARE(status.size(), 2);
  QVERIFY2(status[0].contains(QRegularExpression("^[0-9]{1,3} ms$")), qPrintable(status[0]));
  QCOMPARE(status[1], QString("Unbounded result: Greville's method could not bound every "
                              "element; the Augmented method or bisection may bound it"));
}

QTEST_MAIN(ResultStateTest)
#include "ResultStateTest.moc"
