// Tests of the commands Compute, Solve system and Generate, driven through the window.
#include <QRegularExpression>
#include <QTest>

#include <chrono>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/PenroseResidual.h>
#include <velstrand/pinv/PseudoInverse.h>
#include <velstrand/ui/ElapsedText.h>
#include "WindowFixture.h"
#include "support/Samples.h"

using velstrand::Interval;
using velstrand::IntervalMatrix;
using velstrand::test::Sample;

namespace {

// Results are shown outward: intervals with their lower bound rounded down and their upper
// bound up, widths rounded up.
QString Text(const Interval& v) {
  return velstrand::IntervalToStr(v);
}
QString WidthText(double v) {
  return velstrand::FloatToStr(v, velstrand::TextRounding::Up);
}

double Number(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok) {
    qFatal("not a number: %s", qPrintable(text));
  }
  return value;
}

}  // namespace

// Each test enters its input through the window's controls, presses a button and compares the
// shown texts with expected words or with results taken straight from the library. Qt Test runs a
// slot once per row of its _data partner, with init() and cleanup() around each row, so settings
// left by one row do not reach the next.
class CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  // Expected texts such as "[0.25; 0.25]" and the message about '.' as decimal separator depend on
  // the default locale, so it is fixed here once, before the first window opens.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void init() { fixture_.Open(); }
  void cleanup() { fixture_.Close(); }

  void ComputeRealOneByOne();
  void ComputeMatchesLibrary_data();
  void ComputeMatchesLibrary();
  void Messages_data();
  void Messages();
  void EpsExtensionWithDefaultEps();
  void UnreadableEps();
  void BisectionDepthZeroIsPlain();
  void EscapedErrorShowsItsOwnWords();
  void SolveAfterCompute_data();
  void SolveAfterCompute();
  void SolveRefusesMismatchedPseudoInverse_data();
  void SolveRefusesMismatchedPseudoInverse();
  void GenerateBothModes();
  void HugeSizesRefused_data();
  void HugeSizesRefused();
  void ElapsedTime_data();
  void ElapsedTime();

 private:
  TMainForm& Form() { return *fixture_.form; }
  // Sets the mode first, then the sizes. click() toggles the box, hence the check: an
  // unconditional click would leave interval mode when it is already on.
  void SetSize(int rows, int cols, bool interval) {
    if (Form().IsIntervalCBox->isChecked() != interval) {
      Form().IsIntervalCBox->click();
    }
    WindowFixture::PasteInto(Form().RowCntEdit, QString::number(rows));
    WindowFixture::PasteInto(Form().ColCntEdit, QString::number(cols));
  }
  // Writes a into MatrixGrid in the current mode (real mode: lower bounds).
  void WriteMatrix(const IntervalMatrix& a) {
    // Needs SetSize() first, as the mode is read from the window. Matrix indices start at 0, grid
    // cells at 1 because row 0 and column 0 are headers. In interval mode element (i,j) takes
    // columns 2j-1 and 2j: element (2,3) goes to columns 5 and 6 of row 2.
    const bool interval = Form().IsIntervalCBox->isChecked();
    for (int i = 1; i <= a.RowSize(); ++i) {
      for (int j = 1; j <= a.ColSize(); ++j) {
        const Interval x = a.At(i - 1, j - 1);
        if (interval) {
          // The expected results are computed from a itself, so the text must read back as the
          // same double; a shortened one would give the window a different matrix.
          Form().MatrixGrid->SetCell(2 * j - 1, i, WindowFixture::ExactText(x.LBound));
          Form().MatrixGrid->SetCell(2 * j, i, WindowFixture::ExactText(x.UBound));
        } else {
          Form().MatrixGrid->SetCell(j, i, WindowFixture::ExactText(x.LBound));
        }
      }
    }
  }
  // The click only starts the computation, which has its own thread. Without the wait a test would
  // read the output fields before the result has arrived.
  void Compute() {
    QTest::mouseClick(Form().Button2, Qt::LeftButton);
    fixture_.WaitForComputation();
  }
  // No wait here: the tests read x and the messages right after the click.
  void Solve() { QTest::mouseClick(Form().Button1, Qt::LeftButton); }
  void Generate() { QTest::mouseClick(Form().Button4, Qt::LeftButton); }
  // Cells are addressed column first, so row k, column l of p is Cell(l, k). Unlike the input
  // grid, an element takes one cell in both modes, holding the whole interval as text. A mismatch
  // leaves this helper, while the calling test runs on with the failure recorded.
  void ExpectResult(const IntervalMatrix& p) {
    for (int k = 1; k <= p.RowSize(); ++k) {
      for (int l = 1; l <= p.ColSize(); ++l) {
        QCOMPARE(Form().PseudoMatrixGrid->Cell(l, k), Text(p.At(k - 1, l - 1)));
      }
    }
  }

  // Besides the form it gathers the messages shown, errors for the titles and reasons for the
  // details. Tests compare the whole lists, so a second message fails them as a wrong one does.
  WindowFixture fixture_;
};

void CommandsTest::ComputeRealOneByOne() {
  // Marks the outputs of Solve system, to show at the end that Compute leaves them alone.
  Form().XGrid->SetCell(1, 1, "kept");
  Form().XWidEdit->setText("kept");
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "4");
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  // 1/4 has an exact binary form, so outward rounding adds nothing: the result is a point, its
  // width is 0, and 4 * 0.25 = 1 makes the residual exactly [0; 0].
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), QString("[0.25; 0.25]"));
  QCOMPARE(Form().MatrixWidEdit->text(), QString("0"));
  QCOMPARE(Form().PseudoWidEdit->text(), QString("0"));
  QCOMPARE(Form().AccuracyEdit->text(), QString("[0; 0]"));
  // Well below a second: in milliseconds.
  QVERIFY2(Form().StatusText().contains(QRegularExpression("^[0-9]{1,3} ms$")),
           qPrintable(Form().StatusText()));
  QCOMPARE(Form().XGrid->Cell(1, 1), QString("kept"));
  QCOMPARE(Form().XWidEdit->text(), QString("kept"));
}

void CommandsTest::ComputeMatchesLibrary_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("cols");
  QTest::addColumn<bool>("intersect");
  QTest::newRow("tall 3 x 2, intersected") << 3 << 2 << true;
  QTest::newRow("tall 3 x 2, not intersected") << 3 << 2 << false;
  QTest::newRow("wide 2 x 3, through the transpose") << 2 << 3 << true;
}

void CommandsTest::ComputeMatchesLibrary() {
  QFETCH(int, rows);
  QFETCH(int, cols);
  QFETCH(bool, intersect);
  SetSize(rows, cols, true);
  Form().IntersectTranspCBox->setChecked(intersect);
  const IntervalMatrix a = Sample(rows, cols, 0.01);
  WriteMatrix(a);
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));

  // The same matrix and the same intersect choice as in the window, so the texts must agree to the
  // last digit shown, with no tolerance.
  const IntervalMatrix p = velstrand::PseudoInverse(a, intersect, true);
  // The pseudo-inverse has the transposed shape: 3 x 2 gives 2 x 3. The grid adds a header row and
  // a header column, so it then has 3 rows and 4 columns.
  QCOMPARE(p.RowSize(), cols);
  QCOMPARE(p.ColSize(), rows);
  ExpectResult(p);
  QCOMPARE(Form().PseudoMatrixGrid->RowCount(), cols + 1);
  QCOMPARE(Form().PseudoMatrixGrid->ColCount(), rows + 1);
  QCOMPARE(Form().MatrixWidEdit->text(), WidthText(velstrand::MaxWidthUp(a)));
  QCOMPARE(Form().PseudoWidEdit->text(), WidthText(velstrand::MaxWidthUp(p)));
  QCOMPARE(Form().AccuracyEdit->text(), Text(velstrand::PenroseResidual(a, p)));
}

// A bad entry: the message, and the cell made current in the command's grid.
void CommandsTest::Messages_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<bool>("interval");
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("cols");
  QTest::addColumn<QStringList>("cells");  // "col row text", all other data cells hold "1"
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("reason");
  // Column first, then row, as in the grid, whereas the messages name elements row first:
  // QPoint(2, 1) goes with element (1,2) in real mode.
  QTest::addColumn<QPoint>("current");

  // The trailing space gives the cell an empty text. Both cells are bad, and the one in row 1 must
  // be reported; a search down the columns would meet element (2,1) first.
  QTest::newRow("real: first empty cell in reading order")
      << "Compute" << false << 2 << 2 << QStringList{"2 1 ", "1 2 "}
      << "Error in input element (1,2)"
      << "The cell is empty." << QPoint(2, 1);
  QTest::newRow("real: comma under a decimal point")
      << "Compute" << false << 1 << 1 << QStringList{"1 1 1,5"} << "Error in input element (1,1)"
      << "\"1,5\" is not a number: this locale writes the decimal separator as '.'."
      << QPoint(1, 1);
  QTest::newRow("real: an infinity is no point")
      << "Compute" << false << 1 << 1 << QStringList{"1 1 inf"} << "Error in input element (1,1)"
      << "\"inf\" is infinite: an infinite number can only be a bound of an interval (tick "
         "\"interval\")."
      << QPoint(1, 1);
  // Column 3 is the lower bound of the second element, as 2 * 2 - 1 = 3, so the message says (1,2)
  // although the current cell is (3,1).
  QTest::newRow("interval: lower bound unreadable")
      << "Compute" << true << 1 << 2 << QStringList{"3 1 x"} << "Error in input element (1,2)"
      << "\"x\" is not a number." << QPoint(3, 1);
  QTest::newRow("interval: upper bound unreadable, lower fine")
      << "Compute" << true << 1 << 2 << QStringList{"4 1 "} << "Error in input element (1,2)"
      << "The cell is empty." << QPoint(4, 1);
  QTest::newRow("interval: upper bound of element (2,3) is grid cell (6,2)")
      << "Compute" << true << 2 << 3 << QStringList{"6 2 -INF"} << "Error in input element (2,3)"
      << "\"-INF\" cannot be an upper bound: of the infinities only inf can." << QPoint(6, 2);
  QTest::newRow("interval: +inf as lower bound")
      << "Compute" << true << 1 << 1 << QStringList{"1 1 inf"} << "Error in input element (1,1)"
      << "\"inf\" cannot be a lower bound: of the infinities only -inf can." << QPoint(1, 1);
  // Both cells can be read and only their order is wrong; the cell made current is the one with
  // the lower bound.
  QTest::newRow("interval: lower above upper")
      << "Compute" << true << 2 << 1 << QStringList{"1 2 2", "2 2 1.5"}
      << "Lower bound (2,1) is greater than upper"
      << "\"2\" is greater than \"1.5\"." << QPoint(1, 2);
  // Both texts convert to the same double, so comparing converted values would find nothing wrong.
  // The row demands that the numbers be compared as written.
  QTest::newRow("interval: lower above upper between the same two doubles")
      << "Compute" << true << 2 << 1 << QStringList{"1 2 0.10000000000000000001", "2 2 0.1"}
      << "Lower bound (2,1) is greater than upper"
      << "\"0.10000000000000000001\" is greater than \"0.1\"." << QPoint(1, 2);
  // b has a single column of elements, so the message gives one index, and the reason says that b
  // is meant, not the matrix.
  QTest::newRow("solve, real: empty b")
      << "Solve" << false << 2 << 1 << QStringList{"1 2 "} << "Error in input element 2"
      << "In the right-hand side b, element 2: the cell is empty." << QPoint(1, 2);
  // In interval mode b takes columns 1 and 2, so column 2 of row 3 is the upper bound of element
  // 3. 1e309 is finite as written but larger than the largest double, and must not pass as inf.
  QTest::newRow("solve, interval: upper bound beyond the doubles")
      << "Solve" << true << 3 << 1 << QStringList{"2 3 1e309"} << "Error in input element 3"
      << "In the right-hand side b, element 3: \"1e309\" is beyond the largest number, "
         "1.7976931348623157e308."
      << QPoint(2, 3);
  QTest::newRow("solve, interval: lower above upper")
      << "Solve" << true << 2 << 1 << QStringList{"1 1 3", "2 1 2"}
      << "Lower bound 1 is greater than upper"
      << "In the right-hand side b, element 1: \"3\" is greater than \"2\"." << QPoint(1, 1);
  // The negative counterpart: the extra digit makes the upper bound the smaller number, though
  // both texts again convert to one double.
  QTest::newRow("solve, interval: lower above upper between the same two doubles")
      << "Solve" << true << 2 << 1 << QStringList{"1 1 -0.1", "2 1 -0.10000000000000000001"}
      << "Lower bound 1 is greater than upper"
      << "In the right-hand side b, element 1: \"-0.1\" is greater than "
         "\"-0.10000000000000000001\"."
      << QPoint(1, 1);
}

void CommandsTest::Messages() {
  QFETCH(QString, command);
  QFETCH(bool, interval);
  QFETCH(int, rows);
  QFETCH(int, cols);
  QFETCH(QStringList, cells);
  QFETCH(QString, message);
  QFETCH(QString, reason);
  QFETCH(QPoint, current);

  // Has to come before the filling, which takes its limits from the grid's current row and column
  // counts.
  SetSize(rows, cols, interval);
  const bool solve = command == "Solve";
  TStringGrid* grid = solve ? Form().BGrid : Form().MatrixGrid;
  // With "1" in every data cell, in interval mode the valid point [1; 1], the cells listed in the
  // row are the only possible cause of a message. The loops start at 1 to spare the headers.
  for (int row = 1; row < grid->RowCount(); ++row) {
    for (int col = 1; col < grid->ColCount(); ++col) {
      grid->SetCell(col, row, "1");
    }
  }
  for (const QString& cell : cells) {
    const QStringList parts = cell.split(' ');
    // Joins whatever follows the two indices, so a cell text may be empty or contain spaces.
    grid->SetCell(parts[0].toInt(), parts[1].toInt(), parts.mid(2).join(' '));
  }
  for (QLineEdit* edit : {Form().MatrixWidEdit, Form().PseudoWidEdit, Form().XWidEdit}) {
    edit->setText("kept");
  }
  // The Solve rows run without an earlier Compute, so they also show that a bad b is reported
  // ahead of a missing pseudo-inverse.
  solve ? Solve() : Compute();

  QCOMPARE(fixture_.errors, QStringList{message});
  QCOMPARE(fixture_.reasons, QStringList{reason});
  QCOMPARE(QPoint(grid->Col(), grid->Row()), current);
  // A failed Compute repeats its message in the status; a refused Solve leaves the status of the
  // fresh input.
  QCOMPARE(Form().StatusText(), solve ? QString("Input matrix") : "Computation failed: " + message);
  for (QLineEdit* edit : {Form().MatrixWidEdit, Form().PseudoWidEdit, Form().XWidEdit}) {
    QCOMPARE(edit->text(), QString("kept"));
  }
  QVERIFY(Form().PseudoMatrixGrid->Cell(1, 1).isEmpty());
}

void CommandsTest::EpsExtensionWithDefaultEps() {
  SetSize(2, 1, false);
  const IntervalMatrix a = Sample(2, 1, 0.0);  // elements 4.25 and 0.75
  WriteMatrix(a);
  Form().EpsCBox->setChecked(true);
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));

  // The eps field is not touched, so this value, 2^-63, is the default the window has to apply.
  // The pseudo-inverse and the residual both refer to the widened matrix, while the width of A
  // below stays that of the matrix entered.
  const IntervalMatrix widened = velstrand::EpsExtend(a, 0x1p-63);
  const IntervalMatrix p = velstrand::PseudoInverse(widened, true, true);
  ExpectResult(p);
  QCOMPARE(Form().MatrixWidEdit->text(), QString("0"));  // the width as read
  QCOMPARE(Form().AccuracyEdit->text(), Text(velstrand::PenroseResidual(widened, p)));
  // The widening is visible: the plain computation gives point results.
  QVERIFY(velstrand::MaxWidth(p) > 0.0);
}

void CommandsTest::UnreadableEps() {
  SetSize(1, 2, true);
  // 0.5 is the distance from the middle of each element to its bounds, which makes the width 1
  // expected below.
  WriteMatrix(Sample(1, 2, 0.5));
  Form().EpsCBox->setChecked(true);
  Form().EpsEdit->clear();
  Compute();
  QCOMPARE(fixture_.errors, QStringList{"Error in eps"});
  QCOMPARE(fixture_.reasons, QStringList{"The field is empty."});
  // The width is already there although Compute failed: the matrix is read and its width shown
  // before eps is looked at.
  QCOMPARE(Form().MatrixWidEdit->text(), QString("1"));
  QCOMPARE(Form().StatusText(), QString("Computation failed: Error in eps"));
  QVERIFY(Form().PseudoMatrixGrid->Cell(1, 1).isEmpty());
  QVERIFY(Form().PseudoWidEdit->text().isEmpty());
}

void CommandsTest::BisectionDepthZeroIsPlain() {
  SetSize(2, 2, true);
  const IntervalMatrix a = Sample(2, 2, 0.05);
  WriteMatrix(a);
  Compute();
  const QString plain = Form().PseudoMatrixGrid->Cell(2, 1);
  ExpectResult(velstrand::PseudoInverse(a, true, true));

  Form().WithBisectCBox->setChecked(true);
  WindowFixture::PasteInto(Form().MaxDepthCntEdit, "0");
  // Clears the cell so that the comparison below can only succeed if the second Compute wrote it
  // again.
  Form().PseudoMatrixGrid->SetCell(2, 1, "");
  Compute();
  QCOMPARE(Form().PseudoMatrixGrid->Cell(2, 1), plain);
  ExpectResult(velstrand::PseudoInverse(a, true, true));

  // A depth above zero must take the other path, checked against the library's bisection to the
  // same depth.
  WindowFixture::PasteInto(Form().MaxDepthCntEdit, "2");
  Compute();
  ExpectResult(velstrand::PseudoInverseBisect(a, true, true, 2, 0));
  QVERIFY(fixture_.errors.isEmpty());
}

void CommandsTest::EscapedErrorShowsItsOwnWords() {
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "1");
  Form().EpsCBox->setChecked(true);
  // A readable number, so it passes the reading of the field and fails later, in the widening: [1
  // - (-1); 1 + (-1)] is [2; 0], with its bounds in the wrong order.
  Form().EpsEdit->setText("-1");
  Form().PseudoWidEdit->setText("kept");
  Compute();
  // The message itself stays, under a title that says what failed.
  const QString inverted = "LBound > UBound: eps -1 turns element (1,1) [1; 1] into [2; 0]";
  QCOMPARE(fixture_.errors, QStringList{"Cannot widen the matrix by eps"});
  QCOMPARE(fixture_.reasons, QStringList{inverted});
  // Interval arithmetic works with directed rounding. An error that left such a mode switched on
  // would shift ordinary floating-point results later in this thread.
  QVERIFY(velstrand::IsRoundToNearest());
  QCOMPARE(Form().StatusText(), "Computation failed: " + inverted);
  QCOMPARE(Form().PseudoWidEdit->text(), QString("kept"));

  // The window goes on working.
  fixture_.errors.clear();
  Form().EpsCBox->setChecked(false);
  Compute();
  QVERIFY(fixture_.errors.isEmpty());
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), QString("[1; 1]"));
}

void CommandsTest::SolveAfterCompute_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<bool>("interval");
  QTest::addColumn<bool>("eps");
  // Depth 0 stands for bisection switched off, not for bisection to depth 0.
  QTest::addColumn<int>("depth");
  QTest::newRow("Greville, real") << "Greville" << false << false << 0;
  QTest::newRow("Greville, interval, eps") << "Greville" << true << true << 0;
  QTest::newRow("Augmented, interval") << "Augmented" << true << false << 0;
  QTest::newRow("Both, interval, eps, bisection") << "Both" << true << true << 2;
}

// x of Solve system, after a Compute with the same options, has the bits the core gives the
// tool and the module for the same request: the pseudo-inverse and x from one computation.
void CommandsTest::SolveAfterCompute() {
  QFETCH(QString, method);
  QFETCH(bool, interval);
  QFETCH(bool, eps);
  QFETCH(int, depth);
  SetSize(3, 2, interval);
  const IntervalMatrix a = Sample(3, 2, interval ? 0.25 : 0.0);
  WriteMatrix(a);
  Form().MethodCBox->setCurrentText(method);
  Form().EpsCBox->setChecked(eps);
  if (depth > 0) {
    Form().WithBisectCBox->setChecked(true);
    WindowFixture::PasteInto(Form().MaxDepthCntEdit, QString::number(depth));
  }
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  // Built in step with the cells of b: [1.5; 2], [3; 3.5] and [4.5; 5] in interval mode, points
  // otherwise. These values are exact both as doubles and as short texts, so the window and the
  // core get the same b.
  IntervalMatrix b(3, 1);
  for (int i = 1; i <= 3; ++i) {
    Form().BGrid->SetCell(1, i, QString::number(i * 1.5));
    if (interval) {
      Form().BGrid->SetCell(2, i, QString::number(i * 1.5 + 0.5));
    }
    b.Row(i - 1)[0] = Interval(i * 1.5, i * 1.5 + (interval ? 0.5 : 0.0));
  }
  Solve();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));

  velstrand::ComputeRequest request;
  request.Pinv.Method = *velstrand::PinvMethodNamed(method.toLower().toStdString());
  // An empty optional matches the unticked bisection box; passing 0 would ask for a depth.
  velstrand::SetFrontEndDepth(request.Pinv, depth > 0 ? std::optional(depth) : std::nullopt);
  if (eps) {
    request.Eps = velstrand::MachineEpsilon();
  }
  request.RightHand = b;
  const velstrand::ComputeOutcome core =
      velstrand::RunComputation(a, request, velstrand::ComputeControl{});
  QVERIFY(!core.Failure && !core.SolveFailure);
  const IntervalMatrix& x = core.Solution;
  // The stored solution is compared as well as the grid because shown texts are rounded and could
  // hide a difference in the last bits.
  const velstrand::IntervalVectorCol& shown = Form().StoredSolution();
  QCOMPARE(shown.Length(), 2);
  for (int i = 0; i < 2; ++i) {
    QVERIFY(velstrand::test::SameBits(shown.Element(i).LBound, x.At(i, 0).LBound));
    QVERIFY(velstrand::test::SameBits(shown.Element(i).UBound, x.At(i, 0).UBound));
    QCOMPARE(Form().XGrid->Cell(1, i + 1), Text(x.At(i, 0)));
  }
  QCOMPARE(Form().XWidEdit->text(), WidthText(core.SolutionWidth));
}

void CommandsTest::SolveRefusesMismatchedPseudoInverse_data() {
  QTest::addColumn<bool>("compute_first");
  QTest::addColumn<int>("rows_then");
  QTest::addColumn<int>("cols_then");
  QTest::addColumn<QString>("message");
  const QString none = "There is no pseudo-inverse yet: press Compute first";
  const QString earlier = "The pseudo-inverse is for an earlier matrix: press Compute first";
  QTest::newRow("no Compute yet") << false << 2 << 2 << none;
  // The matrix computed is 2 x 2, so each of these rows changes exactly one dimension. Where only
  // the columns change, b still has two elements and fits the old pseudo-inverse, so a check of
  // the length of b alone would miss it.
  QTest::newRow("rows changed since Compute") << true << 3 << 2 << earlier;
  QTest::newRow("columns grown since Compute") << true << 2 << 3 << earlier;
  QTest::newRow("columns shrunk since Compute") << true << 2 << 1 << earlier;
}

void CommandsTest::SolveRefusesMismatchedPseudoInverse() {
  QFETCH(bool, compute_first);
  QFETCH(int, rows_then);
  QFETCH(int, cols_then);
  QFETCH(QString, message);
  SetSize(2, 2, false);
  WriteMatrix(Sample(2, 2, 0.0));
  if (compute_first) {
    Compute();
  }
  // Changes the size after Compute without computing again, which leaves a stored pseudo-inverse
  // of the earlier shape.
  SetSize(rows_then, cols_then, false);
  // Three rows cover the largest b and x among the data rows, so leftovers beyond the current size
  // are checked too.
  for (int i = 1; i <= 3; ++i) {
    Form().BGrid->SetCell(1, i, "1");
    Form().XGrid->SetCell(1, i, "kept");
  }
  Form().XWidEdit->setText("kept");
  Solve();
  QCOMPARE(fixture_.errors, QStringList{message});
  for (int i = 1; i <= 3; ++i) {
    QCOMPARE(Form().XGrid->Cell(1, i), QString("kept"));
  }
  QCOMPARE(Form().XWidEdit->text(), QString("kept"));
}

void CommandsTest::GenerateBothModes() {
  const int rows = 3;
  const int cols = 4;
  SetSize(rows, cols, true);
  Form().AccuracyEdit->setText("[0; 1]");
  Form().PseudoWidEdit->setText("1");
  Form().MatrixWidEdit->setText("kept");
  // Restarted before both runs, so that interval and real mode draw from the same start of the
  // sequence and can be compared.
  velstrand::RestartRandomGenerator();
  Generate();
  QVERIFY(fixture_.errors.isEmpty());
  // The outputs stay as they were; a result would be marked as out of date.
  QCOMPARE(Form().AccuracyEdit->text(), QString("[0; 1]"));
  QCOMPARE(Form().PseudoWidEdit->text(), QString("1"));
  QCOMPARE(Form().MatrixWidEdit->text(), QString("kept"));
  QStringList lower_texts;
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= cols; ++j) {
      const double lower = Number(Form().MatrixGrid->Cell(2 * j - 1, i));
      const double upper = Number(Form().MatrixGrid->Cell(2 * j, i));
      QVERIFY(-10 <= lower && lower <= 10);
      // The bounds asked of a generated element: a lower bound from -10 to 10 and a width of at
      // most 0.01.
      QVERIFY(lower <= upper && upper <= lower + 0.01);
      lower_texts << Form().MatrixGrid->Cell(2 * j - 1, i);
    }
  }

  Form().IsIntervalCBox->click();
  // Empties the eight interval columns of row 1. Otherwise the upper bound of element (1,3), left
  // in column 6, and its neighbours would make it impossible to tell whether real mode writes past
  // column 4.
  for (int col = 1; col <= 2 * cols; ++col) {
    Form().MatrixGrid->SetCell(col, 1, "");
  }
  velstrand::RestartRandomGenerator();
  Generate();
  QStringList real_texts;
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= cols; ++j) {
      real_texts << Form().MatrixGrid->Cell(j, i);
    }
  }
  // In real mode an element is the lower bound that interval mode gives for the same draw, down to
  // the text.
  QCOMPARE(real_texts, lower_texts);
  QVERIFY(Form().MatrixGrid->Cell(cols + 1, 1).isEmpty());  // nothing beyond column n
}

void CommandsTest::HugeSizesRefused_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("message");
  QTest::newRow("Compute") << "Compute"
                           << "Not enough memory to compute the pseudo-inverse of a 1000000 x "
                              "1000000 matrix";
  QTest::newRow("Generate") << "Generate"
                            << "Not enough memory to generate a 1000000 x 1000000 matrix";
}

void CommandsTest::HugeSizesRefused() {
  QFETCH(QString, command);
  QFETCH(QString, message);
  // 10^12 elements of two doubles each would take about 16 terabytes. Entering the sizes must
  // still work; it is the command that has to refuse.
  SetSize(1000000, 1000000, true);
  Form().MatrixGrid->SetCell(1, 1, "kept");
  Form().AccuracyEdit->setText("kept");
  command == "Compute" ? Compute() : Generate();
  // For Compute this also fixes the order of checks: "kept" is no number and the next cell is
  // empty, yet the message is about memory, so the refusal comes before any cell is read.
  QCOMPARE(fixture_.errors, QStringList{message});
  QCOMPARE(Form().MatrixGrid->Cell(1, 1), QString("kept"));
  // The upper bound of element (1,1), the cell Generate would fill right after the first one.
  QVERIFY(Form().MatrixGrid->Cell(2, 1).isEmpty());
  QCOMPARE(Form().AccuracyEdit->text(), QString("kept"));
  QCOMPARE(Form().StatusText(), QString("Input matrix"));
}

void CommandsTest::ElapsedTime_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<qint64>("milliseconds");
  QTest::addColumn<QString>("text");
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale de(QLocale::German, QLocale::Germany);
  QTest::newRow("US: below a second in ms") << us << qint64{42} << "42 ms";
  QTest::newRow("US: just below a second") << us << qint64{999} << "999 ms";
  QTest::newRow("US: one second") << us << qint64{1000} << "0:00:01.0";
  QTest::newRow("US: no AM/PM, no zone") << us << qint64{3000} << "0:00:03.0";
  // 59.999 s is cut to 59.9; rounding would carry over into a full minute.
  QTest::newRow("US: tenths, cut") << us << qint64{59999} << "0:00:59.9";
  // 93784.25 s is 26 h (93600 s), 3 min (180 s) and 4.25 s. The hours run on past 24 instead of
  // starting a new day.
  QTest::newRow("US: past a day") << us << qint64{93784250} << "26:03:04.2";
  QTest::newRow("German: padded hours") << de << qint64{3000} << "00:00:03,0";
  QTest::newRow("German: past a day") << de << qint64{93784000} << "26:03:04,0";
}

void CommandsTest::ElapsedTime() {
  QFETCH(QLocale, locale);
  QFETCH(qint64, milliseconds);
  QFETCH(QString, text);
  // The locale is passed in, so the German rows work despite the default set in initTestCase().
  QCOMPARE(ElapsedText(std::chrono::milliseconds(milliseconds), locale), text);
}

// Supplies main() with a QApplication, which widgets need. The moc file has to be included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
