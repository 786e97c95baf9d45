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

#include <QMenu>
#include <QStatusBar>
#include "WindowFixture.h"

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/PseudoInverse.h>
#include <velstrand/ui/WidthShading.h>
#include "support/Samples.h"

using velstrand::Interval;
using velstrand::IntervalMatrix;
using velstrand::test::SameBits;

namespace {

// Drives the main window with keys, clicks and direct cell changes, and checks the texts, colours
// and tool tips it then shows. A test opens the window through fixture_, enters a matrix A, runs
// Compute and waits for it, and may then run Solve, which applies the stored pseudo-inverse to b.
// Compute works in the background, so its outputs are read after the wait. The fixture collects
// the error boxes in errors and their explanations in reasons; an empty errors list shows that a
// run succeeded. Many tests then change one input and check which outputs count as stale.
constexpr double kLeast = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

// The refusal Solve gives when the stored pseudo-inverse belongs to another matrix. Three tests
// compare the whole error list with it, so a second box would fail them too.
const QString kEarlierMatrix = "The pseudo-inverse is for an earlier matrix: press Compute first";

}  // namespace

// Qt Test calls the private slots; one whose name ends in _data fills a table, and the slot of the
// same name without that ending then runs once per row. The rows share one object, so nothing but
// cleanup() separates them.
class ResultStateTest : public QObject {
  Q_OBJECT

 private slots:
  // Fixes the default locale before the first test, so that texts formatted or read through it do
  // not depend on the machine's settings.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  // Runs after every test function and every data row, also when a failed check has returned
  // early, so the next Open() does not meet a window left over.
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
  void CommandsTakeTheOpenEditor_data();
  void CommandsTakeTheOpenEditor();
  void EditDuringRun_data();
  void EditDuringRun();
  void EveryOutputIsMarked_data();
  void EveryOutputIsMarked();
  void StaleReasonOutlivesMenus();
  void GrevilleOverflowSuggestsAugmented();
  void ResultColumnsComeBackWhole();

 private:
  // Valid between fixture_.Open() and Close(); each test therefore opens the fixture before it
  // touches the form.
  TMainForm& Form() { return *fixture_.form; }
  // Clicks the Compute button and blocks until the background run has ended. A test that has to
  // act during the run clicks Button2 itself instead.
  void Compute() {
    QTest::mouseClick(Form().Button2, Qt::LeftButton);
    fixture_.WaitForComputation();
  }
  // There is no wait here: the tests read XGrid and the error list directly after the click, so
  // Solve has to be complete when the click returns.
  void Solve() { QTest::mouseClick(Form().Button1, Qt::LeftButton); }
  // A click toggles the box, so it is made only when the state differs; asking twice for the same
  // mode changes nothing.
  void SetInterval(bool interval) {
    if (Form().IsIntervalCBox->isChecked() != interval) {
      Form().IsIntervalCBox->click();
    }
  }
  // True when the result grid, its width and the accuracy are all drawn as stale.
  bool ResultDrawnStale(const QString& reason) {
    const QString tip = reason + ": this result belongs to an earlier input";
    // The model counts rows and columns from 0, the grid's Cell() and SetCell() from 1: this index
    // is Cell(1, 1). Its foreground colour is set while the grid is dimmed and is absent for a
    // current result.
    const QModelIndex cell = Form().PseudoMatrixGrid->model()->index(0, 0);
    return Form().IsResultStale() && Form().PseudoMatrixGrid->Model()->IsDimmed() &&
           cell.data(Qt::ForegroundRole).isValid() && Form().PseudoMatrixGrid->toolTip() == tip &&
           Form().PseudoWidEdit->toolTip() == tip && Form().AccuracyEdit->toolTip() == tip;
  }

  // Shared by all tests and rows. Its errors and reasons keep growing within a test, so a test
  // that provokes a box clears the lists before it checks the next step.
  WindowFixture fixture_;
};

void ResultStateTest::ResultsAreWrittenOutward_data() {
  QTest::addColumn<char>("separator");
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("result");
  // The width is rounded up as well. For 1/3 it is 2^-54 = 5.5511151231257827E-17, which rounding
  // to nearest would write with a final 8 in 15 digits; the expected text ends in 9.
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
  // 0.0625 is 2^-4, so its inverse 16 is exact: both ends agree, the width is 0, and outward
  // rounding must not widen a text that needs no rounding.
  QTest::newRow("exact") << '.' << "0.0625"
                         << "[16; 16]"
                         << "0";
}

// Follows one typed number through Compute to the result cell, the width field and the clipboard.
// The fixture is opened with the row's decimal separator, which has to hold for reading the input
// and for writing both outputs.
void ResultStateTest::ResultsAreWrittenOutward() {
  QFETCH(char, separator);
  QFETCH(QString, a);
  QFETCH(QString, result);
  QFETCH(QString, width);
  fixture_.Open(separator);
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, a);
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), result);
  QCOMPARE(Form().PseudoWidEdit->text(), width);

  // Ctrl+C copies the cell as shown.
  Form().PseudoMatrixGrid->setFocus();
  Form().PseudoMatrixGrid->SetCurrentCell(1, 1);
  // Emptied first, so that a text already on the clipboard cannot pass for the copied cell.
  QGuiApplication::clipboard()->clear();
  QTest::keySequence(Form().PseudoMatrixGrid, QKeySequence::Copy);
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
  // The double nearest to 0.1 is slightly above 0.1, so it is the upper end of the enclosure and
  // its lower neighbour is the lower end.
  const double below_tenth = std::nextafter(0.1, 0.0);
  QTest::newRow("real 0.1") << false << "0.1"
                            << "" << below_tenth << 0.1;
  // 1e-400 lies strictly between 0 and the least subnormal, and those two doubles enclose it.
  // Reading it as a plain 0 would lose the fact that the element is not zero.
  QTest::newRow("real 1e-400") << false << "1e-400"
                               << "" << 0.0 << kLeast;
  // The mirror image of the row above. The upper end is a negative zero, which SameBits tells from
  // 0.0.
  QTest::newRow("real -1e-400") << false << "-1e-400"
                                << "" << -kLeast << -0.0;
  // The decimal text is slightly less than the largest double, so that double is the upper end and
  // no infinity is needed.
  QTest::newRow("real largest double") << false << "1.7976931348623157e308"
                                       << "" << std::nextafter(kMax, 0.0) << kMax;
  // A hexadecimal literal can name a double exactly, here 2^-1074, so both ends are the same even
  // at the bottom of the range.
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

// Checks the matrix that Compute stored, not its result. The error list is left alone, because
// extreme inputs such as the largest double are here for how they are read, whatever becomes of
// their inverse.
void ResultStateTest::LiteralsAreEnclosed() {
  QFETCH(bool, interval);
  QFETCH(QString, lower_text);
  QFETCH(QString, upper_text);
  QFETCH(double, lower);
  QFETCH(double, upper);
  fixture_.Open();
  SetInterval(interval);
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, lower_text);
  // In interval mode an element takes two neighbouring cells, the lower bound in column 1 and the
  // upper bound in column 2; in real mode one cell gives both ends.
  if (interval) {
    WindowFixture::TypeIntoCell(Form().MatrixGrid, 2, 1, upper_text);
  }
  Compute();
  // Checked before At(0, 0), which needs a stored matrix that is not empty.
  QCOMPARE(Form().StoredInputMatrix().RowSize(), 1);
  const Interval& x = Form().StoredInputMatrix().At(0, 0);
  QVERIFY2(SameBits(x.LBound, lower), qPrintable(QString::number(x.LBound, 'g', 17)));
  QVERIFY2(SameBits(x.UBound, upper), qPrintable(QString::number(x.UBound, 'g', 17)));
}

void ResultStateTest::EpsIsReadRoundedUp() {
  fixture_.Open();
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "1");
  Form().EpsCBox->setChecked(true);
  Form().EpsEdit->setText("0.3");  // the double nearest to 0.3 lies below it
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  const IntervalMatrix expected =
      velstrand::EpsExtend(IntervalMatrix(1, 1), std::nextafter(0.3, 1.0));
  // The stored input already includes the extension: the element 1 with eps 0.3 is held as about
  // [0.7; 1.3].
  const Interval& x = Form().StoredInputMatrix().At(0, 0);
  QCOMPARE(x.LBound, 1.0 + expected.At(0, 0).LBound);
  QCOMPARE(x.UBound, 1.0 + expected.At(0, 0).UBound);
}

// Takes the window through three states: a current result, a failed Compute that leaves that
// result on show but marked, and a successful one that removes the marks. Solve is tried in the
// middle state, where the pseudo-inverse of the first matrix is still stored.
void ResultStateTest::FailedComputeMarksTheEarlierResult() {
  fixture_.Open();
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "2");
  Compute();
  QVERIFY(!Form().IsResultStale());
  QVERIFY(!Form().PseudoMatrixGrid->Model()->IsDimmed());
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), QString("[0.5; 0.5]"));

  // A rank-deficient 2 x 2 matrix, which the augmented system refuses on its own thread.
  WindowFixture::PasteInto(Form().RowCntEdit, "2");
  WindowFixture::PasteInto(Form().ColCntEdit, "2");
  // The tuples are column, row, text. The second row (2, 4) is twice the first (1, 2), so the rank
  // is 1.
  for (const auto& [col, row, text] : {std::tuple{1, 1, "1"}, std::tuple{2, 1, "2"},
                                       std::tuple{1, 2, "2"}, std::tuple{2, 2, "4"}}) {
    Form().MatrixGrid->SetCell(col, row, text);
  }
  Form().MethodCBox->setCurrentText("Augmented");
  Compute();
  const QString refusal =
      "The enclosure could not be verified: the matrix may be rank-deficient or too wide";
  QCOMPARE(fixture_.errors, QStringList{refusal});
  QCOMPARE(fixture_.reasons, QStringList{"The result shown is the one of an earlier Compute."});
  QCOMPARE(Form().StatusText(), "Computation failed: " + refusal);
  // The dimensions and cells were changed before this run, yet the reason shown is the failure,
  // the latest event.
  QVERIFY(ResultDrawnStale("The last Compute failed"));
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), QString("[0.5; 0.5]"));

  // The earlier result is for another matrix: Solve says so and writes nothing.
  fixture_.errors.clear();
  // Both elements of b are filled, so that the matrix is the one thing Solve can object to.
  Form().BGrid->SetCell(1, 1, "1");
  Form().BGrid->SetCell(1, 2, "1");
  Solve();
  QCOMPARE(fixture_.errors, QStringList{kEarlierMatrix});
  QVERIFY(Form().XGrid->Cell(1, 1).isEmpty());

  // A successful Compute makes the result current again.
  fixture_.errors.clear();
  Form().MethodCBox->setCurrentText("Greville");
  // Clearing the two off-diagonal cells leaves diag(1, 4), which has full rank. Its inverse
  // diag(1, 0.25) is exact, hence the text of cell (2, 2) below.
  Form().MatrixGrid->SetCell(2, 1, "0");
  Form().MatrixGrid->SetCell(1, 2, "0");
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  QVERIFY(!Form().IsResultStale());
  QVERIFY(!Form().PseudoMatrixGrid->model()->index(0, 0).data(Qt::ForegroundRole).isValid());
  // The stale tip has to give way to the grid's ordinary one, which the widget keeps in the
  // plainToolTip property.
  QCOMPARE(Form().PseudoMatrixGrid->toolTip(),
           Form().PseudoMatrixGrid->property("plainToolTip").toString());
  QCOMPARE(Form().PseudoMatrixGrid->Cell(2, 2), QString("[0.25; 0.25]"));
}

// Each input that defines the computation marks the result as soon as it changes; Solve
// refuses the stored pseudo-inverse when the matrix itself has changed.
void ResultStateTest::ChangedInputMarksTheResult_data() {
  // The input column is a key that ChangedInputMarksTheResult() takes apart: its ending "box on"
  // or "bisecting" switches an option on before the first Compute, and its beginning selects the
  // change made afterwards. A new key needs a matching branch there, or nothing is changed.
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
  // Options affect how the pseudo-inverse is enclosed, not which matrix it belongs to. The result
  // is marked, but Solve may still use it.
  QTest::newRow("intersection") << "intersect" << options << false;
  QTest::newRow("bisection") << "bisect" << options << false;
  QTest::newRow("depth while bisecting") << "depth, bisecting" << options << false;
  QTest::newRow("depth while not bisecting") << "depth"
                                             << "" << false;
  QTest::newRow("method") << "method" << options << false;
  QTest::newRow("inner estimate") << "inner"
                                  << "" << false;
}

// Builds a current result and a current solution, makes the one change of the row, checks the
// marks, and then tries Solve again to see whether the stored pseudo-inverse is still accepted.
void ResultStateTest::ChangedInputMarksTheResult() {
  QFETCH(QString, input);
  QFETCH(QString, reason);
  QFETCH(bool, solve_refused);
  fixture_.Open();
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "4");
  if (input.endsWith("box on")) {
    Form().EpsCBox->setChecked(true);
  }
  if (input.endsWith("bisecting")) {
    Form().WithBisectCBox->setChecked(true);
  }
  Compute();
  WindowFixture::TypeIntoCell(Form().BGrid, 1, 1, "2");
  Solve();
  // 2 / 4 is exact. This must hold with the eps box on as well, so the eps the field starts with
  // may not widen the 4.
  QCOMPARE(Form().XGrid->Cell(1, 1), QString("[0.5; 0.5]"));
  QVERIFY(!Form().IsResultStale() && !Form().IsSolutionStale());

  if (input == "cell") {
    WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "5");
  } else if (input == "generate") {
    QTest::mouseClick(Form().Button4, Qt::LeftButton);
  } else if (input == "rows") {
    WindowFixture::TypeInto(Form().RowCntEdit, "2");
  } else if (input == "interval") {
    Form().IsIntervalCBox->click();
  } else if (input == "eps box") {
    Form().EpsCBox->click();
  } else if (input.startsWith("eps text")) {
    Form().EpsEdit->setFocus();
    // Selecting the old text makes the typed keys replace it instead of adding to it.
    Form().EpsEdit->selectAll();
    QTest::keyClicks(Form().EpsEdit, "0.5");
  } else if (input == "intersect") {
    Form().IntersectTranspCBox->click();
  } else if (input == "bisect") {
    Form().WithBisectCBox->click();
  } else if (input.startsWith("depth")) {
    WindowFixture::TypeInto(Form().MaxDepthCntEdit, "3");
  } else if (input == "method") {
    Form().MethodCBox->setCurrentText("Both");
  } else if (input == "inner") {
    Form().InnerCBox->click();
  }

  if (reason.isEmpty()) {
    QVERIFY(!Form().IsResultStale() && !Form().PseudoMatrixGrid->Model()->IsDimmed());
  } else {
    QVERIFY(ResultDrawnStale(reason));
    QCOMPARE(Form().StaleText(), reason + ": the result shown is out of date; press Compute");
    // The solution was computed from the same result, so it is marked as well.
    QVERIFY(Form().IsSolutionStale() && Form().XGrid->Model()->IsDimmed());
    QCOMPARE(Form().XWidEdit->toolTip(), reason + ": this solution belongs to an earlier input");
  }

  fixture_.errors.clear();
  // Refills b for the dimensions the change has left; after "rows" it has two rows. RowCount()
  // includes the heading row, so the cells run from 1 to RowCount() - 1. With b complete, the
  // error list can hold nothing but the refusal of the matrix.
  for (int i = 1; i < Form().BGrid->RowCount(); ++i) {
    Form().BGrid->SetCell(1, i, "2");
    Form().BGrid->SetCell(2, i, "2");
  }
  Solve();
  QCOMPARE(fixture_.errors, solve_refused ? QStringList{kEarlierMatrix} : QStringList());
  if (!solve_refused) {
    QCOMPARE(Form().XGrid->Cell(1, 1), QString("[0.5; 0.5]"));
    // The fresh solution is current even where an option change has left the result itself marked:
    // 2 * 0.25 is right for the unchanged matrix.
    QVERIFY(!Form().IsSolutionStale());
  }
}

// Types into the four output fields and the two output grids after a Compute and a Solve, so that
// there are real texts to damage. Fields must ignore digits and Backspace; grids must not open an
// editor.
void ResultStateTest::OutputsRefuseTyping() {
  fixture_.Open();
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "4");
  Compute();
  WindowFixture::TypeIntoCell(Form().BGrid, 1, 1, "2");
  Solve();
  for (QLineEdit* output :
       {Form().AccuracyEdit, Form().MatrixWidEdit, Form().PseudoWidEdit, Form().XWidEdit}) {
    const QString before = output->text();
    output->setFocus();
    QTest::keyClicks(output, "99");
    QTest::keyClick(output, Qt::Key_Backspace);
    QCOMPARE(output->text(), before);
    QVERIFY(output->isReadOnly());
  }
  for (TStringGrid* grid : {Form().PseudoMatrixGrid, Form().XGrid}) {
    const QString before = grid->Cell(1, 1);
    grid->setFocus();
    grid->SetCurrentCell(1, 1);
    QTest::keyClick(grid, Qt::Key_7);
    QTest::keyClick(grid, Qt::Key_F2);
    // Sent to whatever has the focus: had 7 or F2 opened an editor, Return would commit its text
    // and the comparison of the cell would show it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    QCOMPARE(grid->Cell(1, 1), before);
  }
}

// A smaller result leaves no cell of a larger, earlier one behind, also where the grid
// keeps texts outside its current size.
void ResultStateTest::NewResultReplacesAllCells() {
  // The first matrix is diag(1, 2) with b = (1, 1), so the pseudo-inverse is diag(1, 0.5) and x =
  // (1, 0.5). Shrinking to 1 x 1 keeps the 1 in the first cells of A and b, and the second result
  // is 1 without any retyping.
  fixture_.Open();
  WindowFixture::PasteInto(Form().RowCntEdit, "2");
  WindowFixture::PasteInto(Form().ColCntEdit, "2");
  for (const auto& [col, row, text] : {std::tuple{1, 1, "1"}, std::tuple{2, 1, "0"},
                                       std::tuple{1, 2, "0"}, std::tuple{2, 2, "2"}}) {
    Form().MatrixGrid->SetCell(col, row, text);
  }
  Compute();
  Form().BGrid->SetCell(1, 1, "1");
  Form().BGrid->SetCell(1, 2, "1");
  Solve();
  QCOMPARE(Form().PseudoMatrixGrid->Cell(2, 2), QString("[0.5; 0.5]"));
  QCOMPARE(Form().XGrid->Cell(1, 2), QString("[0.5; 0.5]"));

  WindowFixture::PasteInto(Form().RowCntEdit, "1");
  WindowFixture::PasteInto(Form().ColCntEdit, "1");
  Compute();
  Solve();
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), QString("[1; 1]"));
  QCOMPARE(Form().XGrid->Cell(1, 1), QString("[1; 1]"));
  // The points are column and row. They lie outside the shrunken grid, whose stored texts Cell()
  // is asked for all the same.
  for (const QPoint cell : {QPoint(2, 1), QPoint(1, 2), QPoint(2, 2)}) {
    QVERIFY(Form().PseudoMatrixGrid->Cell(cell.x(), cell.y()).isEmpty());
  }
  QVERIFY(Form().XGrid->Cell(1, 2).isEmpty());
  QVERIFY(fixture_.errors.isEmpty());
}

// The interval [-1; 1] contains 0, so 1/x has no bound on either side. This is a valid result and
// not an error: no box appears, the ends and the width are infinite, and the explanation goes to
// the status text after the running time.
void ResultStateTest::UnboundedResultExplainsItself() {
  fixture_.Open();
  SetInterval(true);
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "-1");
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 2, 1, "1");
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), QString("[-inf; inf]"));
  QCOMPARE(Form().PseudoWidEdit->text(), QString("inf"));
  const QStringList status = Form().StatusText().split(" \u2014 ");
  QCOMPARE(status.size(), 2);
  // Accepts one to three digits, so a run of a second or more would not match.
  QVERIFY2(status[0].contains(QRegularExpression("^[0-9]{1,3} ms$")), qPrintable(status[0]));
  QCOMPARE(status[1], QString("Unbounded result: Greville's method could not bound every "
                              "element; the Augmented method or bisection may bound it"));
}

// Fires action the way `how` says while the focus is where the user left it: "F9",
// "Ctrl+Enter", "Ctrl+Shift+Enter" as keys to the focus widget, "menu" through its menu,
// "button" by a click.
void Fire(TMainForm& form, QAction* action, QPushButton* button, const QString& how) {
  // Read before anything is opened, because a popup or a click may move the focus away from the
  // editor whose text is at stake.
  QWidget* focus = QApplication::focusWidget();
  if (how == "F9") {
    QTest::keyClick(focus, Qt::Key_F9);
  } else if (how == "Ctrl+Enter") {
    QTest::keyClick(focus, Qt::Key_Return, Qt::ControlModifier);
  } else if (how == "Ctrl+Shift+Enter") {
    QTest::keyClick(focus, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  } else if (how == "menu") {
    auto* menu = form.findChild<QMenu*>("ComputeMenu");
    menu->popup(form.mapToGlobal(QPoint(20, 20)));
    // The popup has to be on screen before it is given a current action and the Return that
    // triggers it.
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
  } else {
    QTest::mouseClick(button, Qt::LeftButton);
  }
}

// Whatever fires a command, the text being typed is what it uses: A's cell editor, b's cell
// editor, the eps field. The steps of A are those of a user who types 8, Enter, F9, then 2
// into the cell without Enter and computes again.
void ResultStateTest::CommandsTakeTheOpenEditor_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<QString>("how");
  // Compute answers to F9 and Ctrl+Enter, Solve to Ctrl+Shift+Enter, so the two commands have
  // separate lists. A and eps feed Compute; b feeds Solve.
  for (const char* how : {"F9", "Ctrl+Enter", "menu", "button"}) {
    QTest::newRow(qPrintable(QString("A, ") + how)) << "A" << how;
    QTest::newRow(qPrintable(QString("eps, ") + how)) << "eps" << how;
  }
  for (const char* how : {"Ctrl+Shift+Enter", "menu", "button"}) {
    QTest::newRow(qPrintable(QString("b, ") + how)) << "b" << how;
  }
}

// Computes once for 8, leaves a new text uncommitted in the chosen place, fires the command and
// checks that the outcome is that of the new text. The first result, 0.125, differs from what the
// new A or eps would give, so an ignored editor would be noticed.
void ResultStateTest::CommandsTakeTheOpenEditor() {
  QFETCH(QString, where);
  QFETCH(QString, how);
  fixture_.Open();
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "8");
  QTest::keyClick(Form().MatrixGrid, Qt::Key_F9);
  fixture_.WaitForComputation();
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), QString("[0.125; 0.125]"));

  if (where == "A" || where == "b") {
    TStringGrid* grid = where == "A" ? Form().MatrixGrid : Form().BGrid;
    grid->setFocus();
    grid->SetCurrentCell(1, 1);
    QTest::keyClicks(grid, where == "A" ? "2" : "3");  // the cell editor stays open
    // The focus is in a child of the grid, which shows that the editor is open and its text not
    // yet committed.
    QVERIFY(QApplication::focusWidget() != grid && grid->isAncestorOf(QApplication::focusWidget()));
  } else {
    Form().EpsCBox->setChecked(true);
    Form().EpsEdit->setFocus();
    Form().EpsEdit->selectAll();
    QTest::keyClicks(Form().EpsEdit, "0.5");
  }
  if (where == "b") {
    Fire(Form(), Form().ASolve, Form().Button1, how);
  } else {
    Fire(Form(), Form().ACalcPseudo, Form().Button2, how);
    fixture_.WaitForComputation();
  }
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  if (where == "A") {
    QCOMPARE(Form().MatrixGrid->Cell(1, 1), QString("2"));
    QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), QString("[0.5; 0.5]"));
  } else if (where == "eps") {
    QCOMPARE(Form().StoredInputMatrix().At(0, 0).LBound, 7.5);
    QCOMPARE(Form().StoredInputMatrix().At(0, 0).UBound, 8.5);
    // The ends are 7.5 / 8.5^2 = 0.10380622837370242 and 8.5 / 7.5^2 = 0.15111..., rounded outward
    // to 15 digits. They enclose the exact range from 1/8.5 to 1/7.5, about [0.1176; 0.1334].
    QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1),
             QString("[0.103806228373702; 0.151111111111112]"));
  } else {
    QCOMPARE(Form().BGrid->Cell(1, 1), QString("3"));
    // The stored inverse 0.125 times the newly typed 3.
    QCOMPARE(Form().XGrid->Cell(1, 1), QString("[0.375; 0.375]"));
    QVERIFY(!Form().IsSolutionStale());
  }
  // Taking over the open text is itself a change of the input. It has to happen before the run
  // starts, or the new result would be marked as soon as it appeared.
  QVERIFY(!Form().IsResultStale());
  QVERIFY(!Form().PseudoMatrixGrid->IsDimmed());
  // The result saved is the one shown, current.
  QTemporaryDir folder;
  const QString path = folder.filePath("result.txt");
  QVERIFY(Form().SaveResultFile(path));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QVERIFY(!file.readAll().contains("Out of date"));
}

// A change of the input while Compute runs leaves its result marked as out of date, whatever
// its origin; an edit of b concerns only the solution.
void ResultStateTest::EditDuringRun_data() {
  QTest::addColumn<QString>("edit");
  QTest::addColumn<bool>("stale");
  QTest::newRow("a cell of A") << "A" << true;
  QTest::newRow("an undo of A") << "undo" << true;
  QTest::newRow("the eps") << "eps" << true;
  QTest::newRow("a cell of b") << "b" << false;
  // The control row: its empty key matches no branch, so a run without any edit has to end
  // unmarked.
  QTest::newRow("nothing") << "" << false;
}

// Starts a second Compute without waiting, changes one input while it runs, and checks that the
// result still belongs to the input as it was at the start while the marks tell of the change.
void ResultStateTest::EditDuringRun() {
  QFETCH(QString, edit);
  QFETCH(bool, stale);
  fixture_.Open();
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "4");
  // The eps counts as input only while this box is checked; without it the eps row would leave the
  // result current.
  Form().EpsCBox->setChecked(true);
  Compute();
  // Gives the undo row a step to take back, from 2 to 4, and makes the second result, 0.5, differ
  // from the first, 0.25.
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "2");
  QTest::mouseClick(Form().Button2, Qt::LeftButton);
  // If the run were already over, the edits below would test a change after Compute instead of one
  // during it.
  QVERIFY(Form().IsComputing());
  // Nothing the user reaches can change A now; a program path that does is still caught.
  if (edit == "A") {
    Form().MatrixGrid->SetCell(1, 1, "3");
  } else if (edit == "undo") {
    Form().UndoStack->undo();
  } else if (edit == "eps") {
    Form().EpsEdit->setText("0.25");
  } else if (edit == "b") {
    WindowFixture::TypeIntoCell(Form().BGrid, 1, 1, "1");
  }
  fixture_.WaitForComputation();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  // 1/2, from the 2 held when the run began, also where the cell has since become 3 or gone back
  // to 4.
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), QString("[0.5; 0.5]"));
  QCOMPARE(Form().IsResultStale(), stale);
  QCOMPARE(Form().PseudoMatrixGrid->IsDimmed(), stale);
  QCOMPARE(Form().StaleText(),
           stale ? QString("The input has changed while it was computed: the result shown is "
                           "out of date; press Compute")
                 : QString());
  if (stale) {
    Form().BGrid->SetCell(1, 1, "1");
    Solve();
    QCOMPARE(fixture_.errors, QStringList{kEarlierMatrix});
  }
}

namespace {

// True when some pixel of the cell as drawn has the colour of a current selection.
bool DrawnSelected(TStringGrid* grid, int col, int row) {
  const QImage image = grid->viewport()->grab().toImage();
  const QRect cell = grid->visualRect(grid->Model()->index(row - 1, col - 1));
  const QColor active = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
  const QColor inactive = QApplication::palette().color(QPalette::Inactive, QPalette::Highlight);
  // visualRect() is in logical pixels and the image in device pixels. At a ratio of 2 the logical
  // column 30 is read at image column 60.
  const qreal ratio = image.devicePixelRatio();
  // Leaves out two pixels along each edge, so that grid lines or a focus frame do not count as the
  // fill of the cell.
  for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y) {
    for (int x = cell.left() + 2; x < cell.right() - 1; ++x) {
      const QColor pixel =
          image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
      // Both highlight colours count, because the window under test need not be the active one.
      // The first match decides.
      if (pixel == active || pixel == inactive) {
        return true;
      }
    }
  }
  return false;
}

// Stale texts take the palette's disabled colour. The role depends on the widget: Text for a line
// edit, WindowText for a label.
bool DimmedText(QWidget* output, QPalette::ColorRole role) {
  return output->palette().color(role) == QApplication::palette().color(QPalette::Disabled, role);
}

}  // namespace

// Each change that belongs to the input of the result marks every output of it, the
// selected cell included, and changes none of their texts; a change of b marks x only.
void ResultStateTest::EveryOutputIsMarked_data() {
  QTest::addColumn<QString>("change");
  QTest::addColumn<bool>("result_stale");
  QTest::addColumn<bool>("width_stale");  // the width of A
  QTest::newRow("typing in A") << "A" << true << true;
  QTest::newRow("typing in b") << "b" << false << false;
  QTest::newRow("Generate") << "generate" << true << true;
  QTest::newRow("rows") << "rows" << true << true;
  QTest::newRow("mode") << "mode" << true << true;
  // The method does not alter A, so the width of A stays current while the result and the solution
  // go stale.
  QTest::newRow("method") << "method" << true << false;
}

// Produces all outputs at once, records their texts, makes one change and compares texts, colours
// and flags. The texts must stay the same in every row; the row's two flags say which of them are
// dimmed.
void ResultStateTest::EveryOutputIsMarked() {
  QFETCH(QString, change);
  QFETCH(bool, result_stale);
  QFETCH(bool, width_stale);
  fixture_.Open();
  WindowFixture::PasteInto(Form().RowCntEdit, "2");
  for (const auto& [row, text] : {std::pair{1, "1"}, std::pair{2, "3"}}) {
    WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, row, text);
    WindowFixture::TypeIntoCell(Form().BGrid, 1, row, "1");
  }
  // The inner estimate and the shading are switched on before Compute, so that the inner label has
  // a text and the cells a background colour to lose.
  Form().InnerCBox->setChecked(true);
  Form().ShadeCBox->setChecked(true);
  Compute();
  Solve();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  Form().PseudoMatrixGrid->SetCurrentCell(1, 1);
  QVERIFY(DrawnSelected(Form().PseudoMatrixGrid, 1, 1));
  const QStringList texts{Form().PseudoMatrixGrid->Cell(1, 1),
                          Form().PseudoWidEdit->text(),
                          Form().AccuracyEdit->text(),
                          Form().InnerLabel->text(),
                          Form().MatrixWidEdit->text(),
                          Form().XGrid->Cell(1, 1),
                          Form().XWidEdit->text()};
  // An empty output would pass the later comparison without having been tested.
  QVERIFY(!texts.contains(QString()));

  if (change == "A") {
    WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 2, "5");
  } else if (change == "b") {
    WindowFixture::TypeIntoCell(Form().BGrid, 1, 2, "5");
  } else if (change == "generate") {
    QTest::mouseClick(Form().Button4, Qt::LeftButton);
  } else if (change == "rows") {
    WindowFixture::TypeInto(Form().RowCntEdit, "3");
  } else if (change == "mode") {
    Form().IsIntervalCBox->click();
  } else {
    Form().MethodCBox->setCurrentText("Both");
  }

  QCOMPARE((QStringList{Form().PseudoMatrixGrid->Cell(1, 1), Form().PseudoWidEdit->text(),
                        Form().AccuracyEdit->text(), Form().InnerLabel->text(),
                        Form().MatrixWidEdit->text(), Form().XGrid->Cell(1, 1),
                        Form().XWidEdit->text()}),
           texts);
  QCOMPARE(Form().IsResultStale(), result_stale);
  // The current cell has not moved, but a stale result is drawn without the highlight.
  QCOMPARE(DrawnSelected(Form().PseudoMatrixGrid, 1, 1), !result_stale);
  QCOMPARE(Form().PseudoMatrixGrid->IsDimmed(), result_stale);
  const QColor shade = Form()
                           .PseudoMatrixGrid->model()
                           ->index(0, 0)
                           .data(Qt::BackgroundRole)
                           .value<QBrush>()
                           .color();
  // A dimmed shade is grey, which has saturation 0; a current one keeps its colour.
  QCOMPARE(shade.saturation() == 0, result_stale);
  for (QLineEdit* field : {Form().PseudoWidEdit, Form().AccuracyEdit}) {
    QCOMPARE(DimmedText(field, QPalette::Text), result_stale);
  }
  QCOMPARE(DimmedText(Form().InnerLabel, QPalette::WindowText), result_stale);
  QCOMPARE(DimmedText(Form().MatrixWidEdit, QPalette::Text), width_stale);
  QCOMPARE(Form().IsMatrixWidthStale(), width_stale);
  QCOMPARE(Form().StaleText().isEmpty(), !result_stale);
  // x goes with the result, and with b.
  QVERIFY(Form().IsSolutionStale());
  QVERIFY(Form().XGrid->IsDimmed());
  QVERIFY(DimmedText(Form().XWidEdit, QPalette::Text));
}

// The reason stays in the status bar while a menu shows its hints there and after.
void ResultStateTest::StaleReasonOutlivesMenus() {
  fixture_.Open();
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "4");
  Compute();
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "5");
  const QString stale =
      "The input matrix has changed since the last Compute: the result shown is out of date; "
      "press Compute";
  QCOMPARE(Form().StaleText(), stale);
  auto* menu = Form().findChild<QMenu*>("FileMenu");
  menu->popup(Form().mapToGlobal(QPoint(20, 20)));
  QVERIFY(QTest::qWaitForWindowExposed(menu));
  menu->setActiveAction(Form().AOpen);  // its hint goes to the status bar
  QCOMPARE(Form().SBar->currentMessage(), Form().AOpen->statusTip());
  // QStatusBar hides its normal widgets under a temporary message but not its permanent ones.
  // StaleLabel must be visible even now, while StatusLabel is asked for only after the message has
  // gone.
  QVERIFY(Form().StaleLabel->isVisible());
  menu->hide();
  // Lets the events caused by hiding the menu run before the message is expected to be empty.
  QCoreApplication::processEvents();
  QVERIFY(Form().SBar->currentMessage().isEmpty());
  QCOMPARE(Form().StaleText(), stale);
  QVERIFY(Form().StaleLabel->isVisible());
  QVERIFY(Form().StatusLabel->isVisible());
  QVERIFY(!Form().StatusText().isEmpty());
}

// diag(1, 2^-1070), whose pseudo-inverse holds 2^1070: Greville's method overflows even when
// it scales the matrix, and the box says once what may succeed. A 1 x 1 of 1e200 is computed
// scaled; only its accuracy estimate overflows, and no hint is given for that.
void ResultStateTest::GrevilleOverflowSuggestsAugmented() {
  fixture_.Open();
  WindowFixture::PasteInto(Form().RowCntEdit, "2");
  WindowFixture::PasteInto(Form().ColCntEdit, "2");
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "1");
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 2, 1, "0");
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 2, "0");
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 2, 2, "0x1p-1070");
  Compute();
  QCOMPARE(fixture_.errors, QStringList{velstrand::kGrevilleOverflow});
  // One box with an empty explanation, which is not the same as an empty list.
  QCOMPARE(fixture_.reasons, QStringList{QString()});
  fixture_.errors.clear();
  fixture_.reasons.clear();
  WindowFixture::PasteInto(Form().RowCntEdit, "1");
  WindowFixture::PasteInto(Form().ColCntEdit, "1");
  // The square of 1e200 exceeds the range of double, though its inverse 1e-200 fits easily.
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "1e200");
  Compute();
  QCOMPARE(fixture_.errors, QStringList{"Floating point overflow"});
  QCOMPARE(fixture_.reasons,
           QStringList{"The pseudo-inverse is shown; its accuracy estimate failed."});
  // The result is on show in spite of the error box, and its two ends enclose 1e-200.
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1),
           QString("[9.99999999999999E-201; 1.00000000000001E-200]"));
}

// Columns of the result that a smaller matrix hid come back wide enough for their texts.
void ResultStateTest::ResultColumnsComeBackWhole() {
  fixture_.Open();
  WindowFixture::PasteInto(Form().RowCntEdit, "2");
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "3");
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 2, "7");
  Compute();
  TStringGrid* grid = Form().PseudoMatrixGrid;
  // A 2 x 1 matrix has a 1 x 2 pseudo-inverse, so column 2 exists. Its long text gives the width
  // check below something to measure.
  QVERIFY(grid->Cell(2, 1).size() > 30);
  WindowFixture::TypeInto(Form().RowCntEdit, "1");
  WindowFixture::TypeInto(Form().RowCntEdit, "2");
  // Typing the old number of rows again does not make the result current; that takes a new
  // Compute.
  QVERIFY(Form().IsResultStale());
  // sizeHintForColumn() is public in QAbstractItemView but protected in QTableView, hence the
  // cast. It counts from 0, so 1 is the grid's column 2.
  const int needed = static_cast<const QAbstractItemView*>(grid)->sizeHintForColumn(1);
  QVERIFY2(grid->columnWidth(1) >= needed,
           qPrintable(QString("%1 < %2").arg(grid->columnWidth(1)).arg(needed)));
}

// Creates a QApplication, which the widgets, the clipboard and the palette need.
QTEST_MAIN(ResultStateTest)
#include "ResultStateTest.moc"
