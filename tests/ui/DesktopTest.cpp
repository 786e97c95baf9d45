// Tests of the window as a desktop tool: clipboard blocks, undo, files, shortcuts, resizing.
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cmath>

#include <velstrand/text/MatrixText.h>
#include <velstrand/ui/WidthShading.h>
#include "WindowFixture.h"

namespace {

// "col,row=text" for every data cell of the first rows x cols cells of grid.
QStringList CellList(const TStringGrid* grid, int cols, int rows) {
  // Cells are read with the column first and both coordinates counted from 1, but listed row by
  // row, so a 2 x 1 area gives "1,1=..." and then "2,1=...". Asking for more cells than the grid
  // has is allowed: the tests expect those entries to come back empty.
  QStringList cells;
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      cells << QString("%1,%2=%3").arg(col).arg(row).arg(grid->Cell(col, row));
    }
  }
  return cells;
}

// QVERIFY returns from the function when it fails, which is why this helper is void. The QFile
// closes as it goes out of scope, so the text is on disk before the window opens the path. Without
// the Text flag the bytes are written unchanged, line ends included.
void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty expected
// text fails instead of needing its own check.
QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

// Drives the real main window through keys, actions and its file methods, then compares cells,
// clipboard, files and messages with fixed text. Each test opens a window through the fixture
// first. The fixture also collects the titles and reasons of error messages and the questions
// asked, and supplies the answer to a question, so no test waits for a person. Slots ending in
// _data fill the rows that Qt Test hands to the slot of the same name.
class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this after every test function and every data row, also when a check failed and
  // returned early, so no row starts with the window of the one before.
  void cleanup() { fixture_.Close(); }

  void CopySelectionAsTabSeparatedRows();
  void CopyResultBlockOutwardInLocale();
  void Paste_data();
  void Paste();
  void PasteLargerBlockOffersToFit_data();
  void PasteLargerBlockOffersToFit();
  void PasteIntoOpenCellEditorTakesTheGrid();
  void UndoRedoOfPasteAndGenerate();
  void UndoOfTypingAndClear();
  void EnterMovesDown();
  void NothingChangesAWhileComputing();
  void SaveOpenRoundTrip_data();
  void SaveOpenRoundTrip();
  void OpenCsv();
  void DroppedFileOpens();
  void FileErrors_data();
  void FileErrors();
  void SaveResultWritesOutwardText();
  void Shortcuts_data();
  void Shortcuts();
  void ResizingKeepsControlsInside();
  void SettingsAreKept();
  void ShadingByWidth();
  void QuitAsksForAnEditedMatrix_data();
  void QuitAsksForAnEditedMatrix();
  void LegendAgainstTheData_data();
  void LegendAgainstTheData();

 private:
  // Needs an open window: the pointer is set by fixture_.Open(), and SettingsAreKept resets it
  // between its first two windows.
  TMainForm& Form() { return *fixture_.form; }
  // Takes rows before columns, unlike the cell methods, which take the column first. The columns
  // are elements of the matrix, so in interval mode n of them make 2n grid columns.
  void SetCounts(int rows, int cols) {
    Form().RowCntEdit->SetText(QString::number(rows));
    Form().ColCntEdit->SetText(QString::number(cols));
  }
  // Triggering the action just starts the work: NothingChangesAWhileComputing finds it still
  // running right after the trigger. Results may be read once the wait has returned.
  void Compute() {
    Form().ACalcPseudo->trigger();
    fixture_.WaitForComputation();
  }
  // Pastes text at (col, row) of grid with Ctrl+V, as the user does.
  void PasteAt(TStringGrid* grid, int col, int row, const QString& text) {
    // The current cell is set before the key is sent because it is the top left corner of the
    // paste. The previous clipboard content is lost.
    QGuiApplication::clipboard()->setText(text);
    grid->setFocus();
    grid->SetCurrentCell(col, row);
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
  }
  // Holds the window together with the messages, questions and answer of the current test.
  WindowFixture fixture_;
  // One folder serves all tests and data rows, and is removed with the test object. A file from an
  // earlier row is still there in a later one, so a test that expects a file to be absent needs a
  // name no other test writes.
  QTemporaryDir files_;
};

void DesktopTest::CopySelectionAsTabSeparatedRows() {
  fixture_.Open();
  SetCounts(3, 3);
  // The value spells out its own place, such as 21 for row 2, column 1, so swapped rows and
  // columns would show in the copied text.
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      Form().MatrixGrid->SetCell(j, i, QString::number(10 * i + j));
    }
  }
  TStringGrid* grid = Form().MatrixGrid;
  grid->setFocus();
  // Model indexes count from 0 and take the row first, whereas SetCell counts from 1 and takes the
  // column first. Here (1, 0) to (2, 1) covers rows 2 to 3 and columns 1 to 2, hence 21, 22, 31
  // and 32. The copied text has no line end after its last row.
  grid->selectionModel()->select(
      QItemSelection(grid->model()->index(1, 0), grid->model()->index(2, 1)),
      QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("21\t22\n31\t32"));

  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("11\t12\t13\n21\t22\t23\n31\t32\t33"));
}

void DesktopTest::CopyResultBlockOutwardInLocale() {
  fixture_.Open(',');
  SetCounts(2, 2);
  // A diagonal matrix has the reciprocals of its diagonal as its inverse, so the expected elements
  // are 1/3 and 1/4 with exact zeros elsewhere.
  Form().MatrixGrid->SetCell(1, 1, "3");
  Form().MatrixGrid->SetCell(2, 1, "0");
  Form().MatrixGrid->SetCell(1, 2, "0");
  Form().MatrixGrid->SetCell(2, 2, "4");
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  Form().PseudoMatrixGrid->setFocus();
  QTest::keyClick(Form().PseudoMatrixGrid, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Form().PseudoMatrixGrid, Qt::Key_C, Qt::ControlModifier);
  // 1/3 has no finite decimal form, so at 15 digits the lower bound is cut to ...333 and the upper
  // raised to ...334. The value 0.25 is exact and both its bounds stay equal. A semicolon parts
  // the bounds and a tab the elements, which leaves the comma free for decimals.
  QCOMPARE(QGuiApplication::clipboard()->text(),
           QString("[0,333333333333333; 0,333333333333334]\t[0; 0]\n[0; 0]\t[0,25; 0,25]"));
}

void DesktopTest::Paste_data() {
  QTest::addColumn<char>("separator");
  QTest::addColumn<bool>("interval");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("cells");  // the first 4 x 2 cells of A after the paste
  QTest::addColumn<QString>("reason");     // of the refusal; empty when pasted

  // What a refused paste must leave behind: the marker "k" in the left 2 x 2 cells and nothing to
  // their right. A refusal covers the whole block, even when the elements before the bad one were
  // fine.
  const QStringList untouched{"1,1=k", "2,1=k", "3,1=", "4,1=", "1,2=k", "2,2=k", "3,2=", "4,2="};
  // Cells keep the spelling of the source: 2.5e3 and 0x1p-2 are not rewritten as 2500 and 0.25.
  // The line end after the last row adds no third row.
  QTest::newRow("spreadsheet block")
      << '.' << false << "1\t2.5e3\n-3\t0x1p-2\n"
      << QStringList{"1,1=1", "2,1=2.5e3", "3,1=", "4,1=", "1,2=-3", "2,2=0x1p-2", "3,2=", "4,2="}
      << "";
  QTest::newRow("spreadsheet block, decimal comma")
      << ',' << false << "0,1\t2\r\n3\t4,5\r\n"
      << QStringList{"1,1=0,1", "2,1=2", "3,1=", "4,1=", "1,2=3", "2,2=4,5", "3,2=", "4,2="} << "";
  QTest::newRow("blank-separated")
      << '.' << false << "  1   2\n3 4"
      << QStringList{"1,1=1", "2,1=2", "3,1=", "4,1=", "1,2=3", "2,2=4", "3,2=", "4,2="} << "";
  // In interval mode an element takes two grid columns, so the plain 5 fills both as equal bounds.
  // Comma and semicolon are both accepted inside the brackets, and a comma also between elements.
  QTest::newRow("matrix text with intervals into bound columns")
      << '.' << true << "[1, 2] [3; 4]\n[-1; 0], 5\n"
      << QStringList{"1,1=1", "2,1=2", "3,1=3", "4,1=4", "1,2=-1", "2,2=0", "3,2=5", "4,2=5"} << "";
  // The window uses a decimal comma but this text uses points; it is accepted and 0.5 is shown as
  // 0,5. The # line is skipped. 1e-400 is too small for a double, yet its text is kept, and -inf
  // is a legal element.
  QTest::newRow("matrix text, decimal comma window")
      << ',' << false << "# from velstrand-cli\n0.5 1e-400\n-inf 2\n"
      << QStringList{"1,1=0,5", "2,1=1e-400", "3,1=", "4,1=", "1,2=-inf", "2,2=2", "3,2=", "4,2="}
      << "";
  QTest::newRow("bad cell") << '.' << false << "1\t2\n3\tx1\n"
                            << untouched << "line 2, element 2: \"x1\" is not a number.";
  // Here the same row uses a comma in one element and a point in the other, so the point is
  // refused and the message names the window's separator.
  QTest::newRow("other decimal separator")
      << ',' << false << "1,5\t2.5\n"
      << untouched
      << "line 1, element 2: \"2.5\" is not a number: the decimal separator here is ','.";
  // An infinity may be written as such, but a finite number too large for a double is refused
  // rather than turned into one.
  QTest::newRow("too large") << '.' << false << "1e309 1\n"
                             << untouched
                             << "line 1, element 1: \"1e309\" is beyond the largest number, "
                                "1.7976931348623157e308.";
  QTest::newRow("ragged rows") << '.' << false << "1\t2\n3\n"
                               << untouched << "line 2 has 1 elements, the first line 2.";
  // Intervals make the input an interval one first, as opening them from a file does.
  QTest::newRow("interval in point mode")
      << '.' << false << "[1; 2] 3\n"
      << QStringList{"1,1=1", "2,1=2", "3,1=3", "4,1=3", "1,2=k", "2,2=k", "3,2=k", "4,2=k"} << "";
  QTest::newRow("bounds crossed") << '.' << true << "[2; 1] [0; 0]\n"
                                  << untouched
                                  << "line 1, element 1: the lower bound of \"[2; 1]\" is "
                                     "greater than its upper bound.";
  // The lower bound exceeds the upper by 1e-20, while doubles near 0.1 are about 1.4e-17 apart.
  // Once rounded, the two could not be told apart in the right order, so the crossing has to be
  // found from the decimals themselves.
  QTest::newRow("bounds crossed between the same two doubles")
      << ',' << true << "[0,10000000000000000001; 0,1] [0; 0]\n"
      << untouched
      << "line 1, element 1: the lower bound of \"[0,10000000000000000001; 0,1]\" is greater "
         "than its upper bound.";
  QTest::newRow("bad matrix text") << '.' << false << "1 2\n3 abc\n"
                                   << untouched << "line 2, element 2: \"abc\" is not a number.";
}

void DesktopTest::Paste() {
  QFETCH(char, separator);
  QFETCH(bool, interval);
  QFETCH(QString, text);
  QFETCH(QStringList, cells);
  QFETCH(QString, reason);
  fixture_.Open(separator);
  // The mode is set before the counts because it decides how many grid columns an element takes.
  // Two intervals or four points both give a grid of 4 x 2 cells, so one form of expected list
  // serves both modes.
  Form().IsIntervalCBox->setChecked(interval);
  SetCounts(2, interval ? 2 : 4);
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 2; ++j) {
      Form().MatrixGrid->SetCell(j, i, "k");
    }
  }
  const QStringList before = CellList(Form().MatrixGrid, 4, 2);
  PasteAt(Form().MatrixGrid, 1, 1, text);
  // When intervals are pasted into a point matrix, the cells that the block does not reach are
  // converted too: the two "k" of row 2 become four, each standing as both bounds of its element.
  QCOMPARE(CellList(Form().MatrixGrid, 4, 2), cells);
  if (reason.isEmpty()) {
    // One step undoes the paste and, with it, a switch of the mode.
    QVERIFY(Form().IsIntervalCBox->isChecked() || !text.contains('['));
    Form().AUndo->trigger();
    QCOMPARE(CellList(Form().MatrixGrid, 4, 2), before);
    QCOMPARE(Form().IsIntervalCBox->isChecked(), interval);
    QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
    QVERIFY(fixture_.questions.isEmpty());
  } else {
    // The title of a message goes to errors and its explanation to reasons, so the two are checked
    // separately.
    QCOMPARE(fixture_.errors, QStringList{"Cannot paste: nothing was changed"});
    QCOMPARE(fixture_.reasons.front(), reason);
  }
}

void DesktopTest::PasteLargerBlockOffersToFit_data() {
  QTest::addColumn<bool>("answer");
  QTest::addColumn<bool>("interval");
  QTest::addColumn<int>("rows");  // counts afterwards
  QTest::addColumn<int>("cols");
  // The counts are in elements. The interval block fills six grid columns but still makes a matrix
  // of 2 x 3.
  QTest::newRow("yes: the matrix grows") << true << false << 2 << 3;
  QTest::newRow("yes, interval mode: as many elements as intervals") << true << true << 2 << 3;
  QTest::newRow("no: the part that fits") << false << false << 1 << 1;
}

void DesktopTest::PasteLargerBlockOffersToFit() {
  QFETCH(bool, answer);
  QFETCH(bool, interval);
  QFETCH(int, rows);
  QFETCH(int, cols);
  fixture_.Open();
  // Has to be set before the paste, since the question is asked and answered while the key press
  // is being handled.
  fixture_.answer = answer;
  Form().IsIntervalCBox->setChecked(interval);
  // The last element of the interval block is a plain 1 among intervals, so it must end up in both
  // columns 5 and 6 of row 2.
  const QString block = interval ? "[1; 2] [3; 4] [5; 6]\n[7; 8] [9; 9] 1\n" : "1\t2\t3\n4\t5\t6\n";
  PasteAt(Form().MatrixGrid, 1, 1, block);
  QCOMPARE(fixture_.questions, QStringList{"Set the matrix to 2 x 3 for the pasted block?"});
  QVERIFY(fixture_.errors.isEmpty());
  QCOMPARE(Form().RowCntEdit->Text(), QString::number(rows));
  QCOMPARE(Form().ColCntEdit->Text(), QString::number(cols));
  QCOMPARE(Form().MatrixGrid->Cell(1, 1), QString("1"));
  // The last cell of the block shows whether all of it arrived. After a "no" the matrix is still 1
  // x 1, and the cell outside it reads as empty.
  QCOMPARE(Form().MatrixGrid->Cell(interval ? 6 : 3, 2),
           answer ? QString(interval ? "1" : "6") : QString());

  if (!answer) {
    QCOMPARE(Form().StatusText(),
             QString("Pasted the 1 row x 1 column that fit of the block of 2 rows x 3 columns"));
    return;  // a 1 x 1 grid has no second cell to paste at
  }
  // Away from the first cell a block that does not fit is refused.
  fixture_.questions.clear();
  // Columns left when starting at column 2: 2 * 3 - 1 = 5 in interval mode and 3 - 1 = 2 in point
  // mode. The seven numbers pasted below exceed both, and the refusal must come without a
  // question.
  const int room = (interval ? 2 * cols : cols) - 1;
  PasteAt(Form().MatrixGrid, 2, 1, "9 9 9 9 9 9 9\n");
  QCOMPARE(fixture_.errors, QStringList{"Cannot paste: nothing was changed"});
  QCOMPARE(fixture_.reasons.front(),
           QString("The block of 1 row x 7 columns does not fit from row 1, column 2, where "
                   "there is room for %1 x %2 %3.")
               .arg(rows == 1 ? "1 row" : QString("%1 rows").arg(rows))
               .arg(room)
               .arg(room == 1 ? "column" : "columns"));
  QVERIFY(fixture_.questions.isEmpty());
  QVERIFY(Form().MatrixGrid->Cell(2, 1) != "9");
}

void DesktopTest::PasteIntoOpenCellEditorTakesTheGrid() {
  fixture_.Open();
  SetCounts(2, 2);
  QGuiApplication::clipboard()->setText("1\t2\n3\t4\n");
  Form().MatrixGrid->setFocus();
  Form().MatrixGrid->SetCurrentCell(1, 1);
  QTest::keyClick(Form().MatrixGrid, Qt::Key_F2);
  QWidget* editor = QApplication::focusWidget();
  // Makes sure F2 really opened an editor inside the grid; otherwise the key below would go to the
  // grid and repeat the ordinary paste.
  QVERIFY(editor != Form().MatrixGrid && Form().MatrixGrid->isAncestorOf(editor));
  // The key goes to the editor, which as a text field would take the whole clipboard into one
  // cell. The block is expected to spread over the grid instead.
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  // Lets queued events run before the cells are read.
  QCoreApplication::processEvents();
  QCOMPARE(CellList(Form().MatrixGrid, 2, 2), (QStringList{"1,1=1", "2,1=2", "1,2=3", "2,2=4"}));
}

void DesktopTest::UndoRedoOfPasteAndGenerate() {
  fixture_.Open();
  // SetCell changes the text without adding an undo step, as FileErrors also relies on, so the
  // paste is the step that the first Ctrl+Z takes back.
  Form().MatrixGrid->SetCell(1, 1, "7");
  PasteAt(Form().MatrixGrid, 1, 1, "1\t2\n3\t4\n");
  QCOMPARE(Form().RowCntEdit->Text(), QString("2"));
  const QStringList pasted{"1,1=1", "2,1=2", "1,2=3", "2,2=4"};
  QCOMPARE(CellList(Form().MatrixGrid, 2, 2), pasted);

  // The paste enlarged the matrix from 1 x 1 to 2 x 2. A single undo has to restore the counts as
  // well as the 7, and redo has to bring back both.
  QTest::keyClick(Form().MatrixGrid, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(Form().RowCntEdit->Text(), QString("1"));
  QCOMPARE(Form().ColCntEdit->Text(), QString("1"));
  QCOMPARE(CellList(Form().MatrixGrid, 2, 2), (QStringList{"1,1=7", "2,1=", "1,2=", "2,2="}));
  QTest::keyClick(Form().MatrixGrid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(Form().RowCntEdit->Text(), QString("2"));
  QCOMPARE(CellList(Form().MatrixGrid, 2, 2), pasted);

  // Generate, undone and redone through Ctrl+Y.
  Form().AMatrixGen->trigger();
  // The generated numbers are not compared with fixed values: they are remembered here, must
  // differ from the pasted ones, and must return unchanged on redo.
  const QStringList generated = CellList(Form().MatrixGrid, 2, 2);
  QVERIFY(generated != pasted);
  QCOMPARE(Form().AUndo->text(), QString("&Undo Generate"));
  QTest::keyClick(Form().MatrixGrid, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(CellList(Form().MatrixGrid, 2, 2), pasted);
  QTest::keyClick(Form().MatrixGrid, Qt::Key_Y, Qt::ControlModifier);
  QCOMPARE(CellList(Form().MatrixGrid, 2, 2), generated);
}

void DesktopTest::UndoOfTypingAndClear() {
  fixture_.Open();
  SetCounts(2, 2);
  // Typed through the cell editor so that each entry becomes an undo step of its own.
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "5");
  WindowFixture::TypeIntoCell(Form().MatrixGrid, 2, 1, "6");
  TStringGrid* grid = Form().MatrixGrid;
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  // Clearing the selection is one step however many cells it empties. From the newest back, the
  // steps are now: the clearing, the 6, the 5 and the counts, and the four undos below take them
  // in that order.
  QTest::keyClick(grid, Qt::Key_Delete);
  QCOMPARE(CellList(grid, 2, 1), (QStringList{"1,1=", "2,1="}));
  QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(CellList(grid, 2, 1), (QStringList{"1,1=5", "2,1=6"}));
  QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(CellList(grid, 2, 1), (QStringList{"1,1=5", "2,1="}));
  QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(CellList(grid, 2, 1), (QStringList{"1,1=", "2,1="}));
  // SetCounts edited two fields, yet one undo takes both back: the matrix is 1 x 1 again and
  // nothing is left to undo.
  QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);  // the counts
  QCOMPARE(Form().RowCntEdit->Text(), QString("1"));
  QVERIFY(!Form().AUndo->isEnabled());
}

void DesktopTest::EnterMovesDown() {
  fixture_.Open();
  SetCounts(3, 1);
  TStringGrid* grid = Form().MatrixGrid;
  // Enter does two things here: it stores the 5 and moves the current cell from row 1 to row 2.
  WindowFixture::TypeIntoCell(grid, 1, 1, "5");  // Enter closes the editor
  QCOMPARE(grid->Row(), 2);
  QTest::keyClick(grid, Qt::Key_Return);
  QCOMPARE(grid->Row(), 3);
  QTest::keyClick(grid, Qt::Key_Return);  // the last row stays
  QCOMPARE(grid->Row(), 3);
}

void DesktopTest::NothingChangesAWhileComputing() {
  fixture_.Open();
  Form().IsIntervalCBox->setChecked(true);
  // The checks below need a computation that is still running when they are made, so the input is
  // a 6 x 6 interval matrix with bisection to a depth of 20. A smaller problem could finish first.
  SetCounts(6, 6);
  Form().AMatrixGen->trigger();
  Form().WithBisectCBox->setChecked(true);
  Form().MaxDepthCntEdit->SetText("20");
  Form().ACalcPseudo->trigger();
  QVERIFY(Form().IsComputing());
  // These actions could alter A, or replace it, under the running computation. All must be off
  // while it runs, and Cancel must be on.
  for (QAction* action : {Form().AUndo, Form().ARedo, Form().APaste, Form().ACut, Form().AClear,
                          Form().AOpen, Form().AMatrixGen}) {
    QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
  }
  QVERIFY(Form().ACancel->isEnabled());
  // b stays editable, and its edit does not bring back Undo, which could reach A.
  WindowFixture::TypeIntoCell(Form().BGrid, 1, 1, "1");
  QCOMPARE(Form().BGrid->Cell(1, 1), QString("1"));
  QVERIFY(!Form().AUndo->isEnabled());

  // Escape is pressed in the grid of b, so cancelling must work wherever the focus is among the
  // grids. The wait is still needed before the status and the actions are read.
  QTest::keyClick(Form().BGrid, Qt::Key_Escape);
  fixture_.WaitForComputation();
  QCOMPARE(Form().StatusText(), QString("Computation cancelled"));
  // The steps recorded before the computation, such as Generate, survive it and can be undone
  // again.
  QVERIFY(Form().AUndo->isEnabled());
  QVERIFY(Form().APaste->isEnabled());
  QVERIFY(!Form().ACancel->isEnabled());
}

void DesktopTest::SaveOpenRoundTrip_data() {
  QTest::addColumn<char>("separator");
  QTest::addColumn<bool>("interval");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("text");
  // The text has to be spelt exactly as the window saves it, because the saved copy is compared
  // with it character by character. The number 1e-400, which no double can hold, and the
  // hexadecimal 0x1.8p+1, which is 3, show that the original spelling is kept.
  QTest::newRow("points") << '.' << false << "a.txt"
                          << "0.1 -2\n1e-400 0x1.8p+1\n";
  // Files use the decimal point even when the window shows a comma. In an interval file a point
  // such as -2 is written with both bounds.
  QTest::newRow("intervals, decimal comma") << ',' << true << "b.mat"
                                            << "[0.1; 0.2] [-2; -2]\n[1e-400; 1] [0x1.8p+1; inf]\n";
  QTest::newRow("CSV") << '.' << true << "c.csv"
                       << "[0.1; 0.2],[-2; -2]\n[1e-400; 1],[0x1.8p+1; inf]\n";
}

void DesktopTest::SaveOpenRoundTrip() {
  QFETCH(char, separator);
  QFETCH(bool, interval);
  QFETCH(QString, file);
  QFETCH(QString, text);
  fixture_.Open(separator);
  const QString path = files_.filePath(file);
  WriteText(path, text.toUtf8());
  QVERIFY(Form().OpenMatrixFile(path));
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.reasons.join('\n')));
  // The test does not set the mode. The window opens in point mode, and opening the file has to
  // switch it if it holds intervals.
  QCOMPARE(Form().IsIntervalCBox->isChecked(), interval);
  QCOMPARE(Form().RowCntEdit->Text(), QString("2"));
  QCOMPARE(Form().ColCntEdit->Text(), QString("2"));
  const QString one = separator == ',' ? "0,1" : "0.1";
  QCOMPARE(Form().MatrixGrid->Cell(1, 1), one);

  // Saved again, the file reads as it was written; and as velstrand-cli reads it, it is
  // the matrix Compute reads from the window.
  const QString copy = files_.filePath("copy-" + file);
  QVERIFY(Form().SaveMatrixFile(copy));
  QCOMPARE(ReadText(copy), text);
  if (!file.endsWith(".csv")) {
    // Both readers must turn the same text into the same bounds, including numbers such as 0.1
    // that no double equals. The check covers the matrix text format and leaves out the CSV row.
    const velstrand::IntervalMatrix read = velstrand::ReadMatrix(ReadText(copy).toStdString());
    Compute();
    const velstrand::IntervalMatrix& computed = Form().StoredInputMatrix();
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        QCOMPARE(read.Row(i)[j].LBound, computed.Row(i)[j].LBound);
        QCOMPARE(read.Row(i)[j].UBound, computed.Row(i)[j].UBound);
      }
    }
  }
}

void DesktopTest::OpenCsv() {
  fixture_.Open(',');
  const QString path = files_.filePath("europe.csv");
  // The semicolon separates the fields, so the commas are decimal ones. That holds for the quoted
  // 1,5 and equally for the unquoted -4,25.
  WriteText(path, "\"1,5\";2\n3;-4,25\n");
  QVERIFY(Form().OpenMatrixFile(path));
  QCOMPARE(CellList(Form().MatrixGrid, 2, 2),
           (QStringList{"1,1=1,5", "2,1=2", "1,2=3", "2,2=-4,25"}));
}

void DesktopTest::DroppedFileOpens() {
  fixture_.Open();
  const QString path = files_.filePath("dropped.txt");
  WriteText(path, "[1; 2] 3\n");
  // The events keep a pointer to this object and do not own it, so it has to outlive both of them.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  // A drop normally reaches a widget only after it accepted the drag that entered it, so that
  // acceptance is checked before the drop is sent.
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&Form(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&Form(), &drop);
  // The one interval in the file switches the mode, and the plain 3 then fills two columns. The
  // status text still counts elements, 1 x 2, although four cells are filled.
  QVERIFY(Form().IsIntervalCBox->isChecked());
  QCOMPARE(CellList(Form().MatrixGrid, 4, 1), (QStringList{"1,1=1", "2,1=2", "3,1=3", "4,1=3"}));
  QCOMPARE(Form().StatusText(), QString("Opened dropped.txt: a 1 x 2 matrix"));
}

void DesktopTest::FileErrors_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QByteArray>("text");  // none: the file does not exist
  QTest::addColumn<QString>("reason");   // after the path and ": "
  QTest::newRow("bad element") << "bad.txt" << QByteArray("1 2\n3 4x\n")
                               << "line 2, element 2: cannot read \"4x\" as a number";
  QTest::newRow("short row") << "short.txt" << QByteArray("1 2\n\n3\n")
                             << "line 3: row has 1 element, expected 2 as in the first row";
  // The comma at the end of the second line starts another field, so the fault is an empty element
  // and not a short row.
  QTest::newRow("bad CSV field") << "bad.csv" << QByteArray("1,2\n3,\n")
                                 << "line 2, element 2: the element is empty.";
  QTest::newRow("missing file") << "none.txt" << QByteArray() << "No such file or directory";
}

void DesktopTest::FileErrors() {
  QFETCH(QString, file);
  QFETCH(QByteArray, text);
  QFETCH(QString, reason);
  fixture_.Open();
  // The text serves twice: it shows that a failed opening left the matrix alone, and, not being a
  // number, it makes the saving further down fail.
  Form().MatrixGrid->SetCell(1, 1, "kept");
  const QString path = files_.filePath(file);
  if (!text.isEmpty()) {
    WriteText(path, text);
  }
  QVERIFY(!Form().OpenMatrixFile(path));
  QCOMPARE(fixture_.errors, QStringList{"Cannot open \"" + file + "\""});
  QCOMPARE(fixture_.reasons.front(), QDir::toNativeSeparators(path) + ": " + reason);
  QCOMPARE(Form().MatrixGrid->Cell(1, 1), QString("kept"));
  QCOMPARE(Form().RowCntEdit->Text(), QString("1"));
  // A failed opening adds no undo step.
  QVERIFY(!Form().AUndo->isEnabled());

  // A cell that is not a number is not saved.
  fixture_.errors.clear();
  // Both lists are emptied so that the next comparison sees the messages of the save alone.
  fixture_.reasons.clear();
  QVERIFY(!Form().SaveMatrixFile(files_.filePath("out.txt")));
  QCOMPARE(fixture_.reasons, QStringList{"Element (1,1): \"kept\" is not a number."});
  // The elements are checked before the file is created, so a refused save leaves no empty file
  // behind.
  QVERIFY(!QFile::exists(files_.filePath("out.txt")));
}

void DesktopTest::SaveResultWritesOutwardText() {
  fixture_.Open();
  // With A = 3 and b = 1 both the pseudo-inverse and the solution are 1/3, so the two sections
  // must show the same bounds.
  Form().MatrixGrid->SetCell(1, 1, "3");
  Form().BGrid->SetCell(1, 1, "1");
  Compute();
  Form().ASolve->trigger();
  const QString path = files_.filePath("result.txt");
  QVERIFY(Form().SaveResultFile(path));
  // The decimals enclose the stored doubles. The double just below 1/3 is 0.333333333333333314...,
  // so ...3333 lies under it; the next one up is 0.333333333333333370..., so ...338 lies above it.
  // Rounding to nearest could print a bound inside the true interval.
  const QString expected =
      "# Interval pseudo-inverse, 1 x 1, bounds rounded outward\n"
      "[0.3333333333333333; 0.33333333333333338]\n"
      "# Solution x of A x = b, bounds rounded outward\n"
      "[0.3333333333333333; 0.33333333333333338]\n";
  QCOMPARE(ReadText(path), expected);
  const QString csv = files_.filePath("result.csv");
  QVERIFY(Form().ExportResultsCsv(csv));
  // One rectangular table: x beside the rows of the pseudo-inverse.
  QCOMPARE(ReadText(csv), QString("1 lower,1 upper,x lower,x upper\n"
                                  "0.3333333333333333,0.33333333333333338,0.3333333333333333,"
                                  "0.33333333333333338\n"));
}

void DesktopTest::Shortcuts_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  // Key and modifiers travel as plain integers so that they can be combined and stored in int
  // columns. The test casts them back before sending the key.
  const int ctrl = Qt::ControlModifier;
  const int shift = Qt::ShiftModifier;
  QTest::newRow("Ctrl+Enter: Compute") << "ACalcPseudo" << int(Qt::Key_Return) << ctrl;
  // The Enter key of the keypad is a different key code from Return and carries its own modifier,
  // so it needs a row of its own.
  QTest::newRow("keypad Ctrl+Enter: Compute")
      << "ACalcPseudo" << int(Qt::Key_Enter) << (ctrl | int(Qt::KeypadModifier));
  QTest::newRow("F9: Compute") << "ACalcPseudo" << int(Qt::Key_F9) << 0;
  QTest::newRow("Ctrl+Shift+Enter: Solve") << "ASolve" << int(Qt::Key_Return) << (ctrl | shift);
  QTest::newRow("Ctrl+G: Generate") << "AMatrixGen" << int(Qt::Key_G) << ctrl;
  QTest::newRow("Ctrl+O: Open") << "AOpen" << int(Qt::Key_O) << ctrl;
  QTest::newRow("Ctrl+S: Save") << "ASaveMatrix" << int(Qt::Key_S) << ctrl;
  QTest::newRow("Ctrl+Q: Quit") << "AQuit" << int(Qt::Key_Q) << ctrl;
  QTest::newRow("F1: About") << "AAbout" << int(Qt::Key_F1) << 0;
}

void DesktopTest::Shortcuts() {
  QFETCH(QString, action);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  fixture_.Open();
  // The lookup goes by object name, so the names in the data rows must match those of the actions
  // in the window.
  auto* target = Form().findChild<QAction*>(action);
  QVERIFY(target != nullptr);
  // The action's own work (a dialog, closing) is not the point here: only that the key
  // reaches it from a grid with the focus.
  target->disconnect(SIGNAL(triggered(bool)));
  // The spy is attached after the disconnect; the other way round, the disconnect would remove it
  // as well and the count would stay 0.
  QSignalSpy triggered(target, &QAction::triggered);
  Form().MatrixGrid->setFocus();
  QTest::keyClick(Form().MatrixGrid, static_cast<Qt::Key>(key),
                  static_cast<Qt::KeyboardModifiers>(modifiers));
  // The count also catches two actions sharing a key: Qt then reports the shortcut as ambiguous
  // and triggers neither.
  QCOMPARE(triggered.count(), 1);
  // Its menu entry shows the key.
  bool in_menu = false;
  // Looks through the direct entries of each top-level menu. An action placed in a submenu would
  // not be found.
  for (QAction* menu : Form().menuBar()->actions()) {
    in_menu = in_menu || menu->menu()->actions().contains(target);
  }
  QVERIFY(in_menu);
}

void DesktopTest::ResizingKeepsControlsInside() {
  fixture_.Open();
  QWidget* client = Form().centralWidget();
  // Taken at the opening size, before any resizing, as the reference for the growth and the return
  // checked after the loop.
  const QRect matrix = Form().MatrixGrid->geometry();
  const QRect vector = Form().XGrid->geometry();
  // No text is cut at the opening size, nor when the window is larger; nothing leaves it.
  for (const QSize size : {QSize(949, 600), QSize(1400, 950), QSize(1000, 640)}) {
    // The sizes are meant for the area below the menu bar, so its height is added to that of the
    // window.
    Form().resize(size.width(), size.height() + Form().menuBar()->height());
    QCoreApplication::processEvents();
    QVERIFY(client->width() >= 949 && client->height() >= 581);
    // Just the direct children are checked, because geometry is relative to the parent and can be
    // compared with the client rectangle for them alone.
    for (QWidget* control : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!control->isVisible()) {
        continue;
      }
      QVERIFY2(client->rect().contains(control->geometry()), qPrintable(control->objectName()));
      // Buttons, labels and combo boxes show text that would be cut if they were narrower than
      // their size hint. Grids can scroll and are left out.
      if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control) ||
          qobject_cast<QComboBox*>(control)) {
        QVERIFY2(control->width() >= control->sizeHint().width(),
                 qPrintable(control->objectName()));
      }
    }
  }
  // The grids took the extra room of the last size, and the window can be made smaller
  // than that again, down to the opening size, where everything is back in place.
  QVERIFY(Form().MatrixGrid->width() > matrix.width());
  QVERIFY(Form().MatrixGrid->height() > matrix.height());
  QVERIFY(Form().XGrid->width() > vector.width());
  // The right edge moves by as much as the window grew: at a width of 1000 it lies 1000 - 949 = 51
  // pixels further right, which keeps the margin.
  QCOMPARE(Form().XGrid->geometry().right(), client->width() - 949 + vector.right());
  Form().resize(949, 600 + Form().menuBar()->height());
  QCoreApplication::processEvents();
  QCOMPARE(Form().MatrixGrid->geometry(), matrix);
  QCOMPARE(Form().XGrid->geometry(), vector);
  QVERIFY(Form().minimumSize().width() >= 949);
}

void DesktopTest::SettingsAreKept() {
  fixture_.Open();
  Form().IsIntervalCBox->setChecked(true);
  Form().WithBisectCBox->setChecked(true);
  Form().MaxDepthCntEdit->SetText("7");
  Form().MethodCBox->setCurrentText("Augmented");
  Form().ShadeCBox->setChecked(true);
  Form().resize(1100, 700);
  Form().close();
  // The window is closed and destroyed without fixture_.Close(), and Open is called with true, so
  // the second window starts from what the first one stored. The plain Close and Open further down
  // start from the defaults.
  fixture_.form.reset();
  fixture_.Open('.', true);
  QVERIFY(Form().IsIntervalCBox->isChecked());
  QVERIFY(Form().WithBisectCBox->isChecked());
  QCOMPARE(Form().MaxDepthCntEdit->Text(), QString("7"));
  QCOMPARE(Form().MethodCBox->currentText(), QString("Augmented"));
  QVERIFY(Form().ShadeCBox->isChecked());
  QCOMPARE(Form().size(), QSize(1100, 700));

  // A fresh settings folder starts from the defaults.
  fixture_.Close();
  fixture_.Open();
  QVERIFY(!Form().IsIntervalCBox->isChecked());
  QVERIFY(!Form().ShadeCBox->isChecked());
}

void DesktopTest::ShadingByWidth() {
  fixture_.Open();
  Form().IsIntervalCBox->setChecked(true);
  SetCounts(1, 3);
  // A = ([1, 1]  [2, 2.001]  [4, 5]): elements of the pseudo-inverse of unlike widths; the
  // widest gets the top of the ramp, the narrowest its bottom.
  const QStringList bounds{"1", "1", "2", "2.001", "4", "5"};
  // Three intervals take six grid columns, so bounds 0 and 1 form the first element, 2 and 3 the
  // second, and 4 and 5 the third.
  for (int k = 0; k < bounds.size(); ++k) {
    Form().MatrixGrid->SetCell(k + 1, 1, bounds[k]);
  }
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  const QAbstractItemModel* model = Form().PseudoMatrixGrid->model();
  QVERIFY(!model->index(0, 0).data(Qt::BackgroundRole).isValid());
  QVERIFY(!Form().WidthLegend->isVisible());

  Form().ShadeCBox->setChecked(true);
  QVERIFY(Form().WidthLegend->isVisible());
  // The starting values lie outside the range of the widths expected here, so the first element
  // replaces both.
  double widest = -1;
  double narrowest = 1e300;
  int widest_row = 0;
  int narrowest_row = 0;
  // The pseudo-inverse of a 1 x 3 matrix is 3 x 1, hence three rows and column 0.
  for (int i = 0; i < 3; ++i) {
    const velstrand::Interval& x = Form().StoredPseudoMatrix().Row(i)[0];
    const double width = x.UBound - x.LBound;
    if (width > widest) {
      widest = width;
      widest_row = i;
    }
    if (width < narrowest) {
      narrowest = width;
      narrowest_row = i;
    }
  }
  QVERIFY(widest > narrowest && narrowest > 0);
  // The widest cell must merely differ from the bottom colour: when the widths span fewer decades
  // than the ramp, even the widest does not reach the top.
  QVERIFY(model->index(widest_row, 0).data(Qt::BackgroundRole).value<QBrush>().color() !=
          velstrand::WidthShades::Colour(0.0));
  QCOMPARE(model->index(narrowest_row, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
           velstrand::WidthShades::Colour(0.0));
  QCOMPARE(Form().WidthLegend->LeastText(), QString::number(narrowest, 'g', 2));
  QCOMPARE(Form().WidthLegend->GreatestText(), QString::number(widest, 'g', 2));

  // An out-of-date result keeps its shades, greyed.
  Form().MatrixGrid->SetCell(1, 1, "0.5");
  // Editing A makes the shown result out of date. A saturation of 0 means a pure grey, so the
  // brightness may still differ between cells.
  const QColor greyed =
      model->index(widest_row, 0).data(Qt::BackgroundRole).value<QBrush>().color();
  QCOMPARE(greyed.saturation(), 0);
  Compute();

  // With the inner estimate, the shades are of the overestimation.
  QVERIFY(Form().WidthLegend->toolTip().startsWith("Result cells shaded by width, from "));
  Form().InnerCBox->setChecked(true);
  Compute();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  QVERIFY2(Form().WidthLegend->toolTip().startsWith("Result cells shaded by width / inner width"),
           qPrintable(Form().WidthLegend->toolTip()));
  // Back to plain widths for the unbounded case below.
  Form().InnerCBox->setChecked(false);

  // An unbounded element has a colour of its own.
  SetCounts(1, 1);
  // The interval [-1, 1] contains zero, and the reciprocals of its elements grow without limit in
  // both directions, so the result is the whole line.
  Form().MatrixGrid->SetCell(1, 1, "-1");
  Form().MatrixGrid->SetCell(2, 1, "1");
  Compute();
  QCOMPARE(Form().PseudoMatrixGrid->Cell(1, 1), QString("[-inf; inf]"));
  QCOMPARE(model->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
           velstrand::WidthShades::UnboundedColour());

  Form().ShadeCBox->setChecked(false);
  QVERIFY(!model->index(0, 0).data(Qt::BackgroundRole).isValid());
  QVERIFY(!Form().WidthLegend->isVisible());
}

void DesktopTest::QuitAsksForAnEditedMatrix_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<bool>("answer");
  QTest::addColumn<bool>("asked");
  QTest::newRow("nothing edited") << "" << false << false;
  QTest::newRow("edited, No") << "typed" << false << true;
  QTest::newRow("edited, Yes") << "typed" << true << true;
  // The 4 is typed but not confirmed with Enter. It still counts as an edit, and quitting has to
  // ask about it.
  QTest::newRow("still in the cell editor") << "editor" << false << true;
  // Saving clears the edited state, so the window closes without a question.
  QTest::newRow("edited and saved") << "saved" << false << false;
}

void DesktopTest::QuitAsksForAnEditedMatrix() {
  QFETCH(QString, before);
  QFETCH(bool, answer);
  QFETCH(bool, asked);
  fixture_.Open();
  fixture_.answer = answer;
  if (before == "editor") {
    Form().MatrixGrid->setFocus();
    QTest::keyClicks(Form().MatrixGrid, "4");
  } else if (!before.isEmpty()) {
    WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "4");
  }
  if (before == "saved") {
    QVERIFY(Form().SaveMatrixFile(files_.filePath("saved.txt")));
  }
  QTest::keyClick(Form().MatrixGrid, Qt::Key_Q, Qt::ControlModifier);
  QCOMPARE(fixture_.questions.size(), asked ? 1 : 0);
  // The window stays open in one case: the question was asked and answered with No. Without a
  // question it closes whatever the prepared answer is.
  QCOMPARE(Form().isVisible(), asked && !answer);
}

// The shades and the legend say what the data are: values close together stay close in
// colour, a point matrix's inner estimate gives no ratio to shade by, and unbounded results
// have no range of widths.
void DesktopTest::LegendAgainstTheData_data() {
  QTest::addColumn<QList<double>>("widths");     // of a 1 x k result, inf for unbounded
  QTest::addColumn<QList<double>>("inner");      // empty: none
  QTest::addColumn<QList<double>>("fractions");  // of the ramp; -1: violet, -2: grey
  QTest::addColumn<QString>("least");
  QTest::addColumn<QString>("greatest");
  QTest::addColumn<bool>("by_ratio");
  const double inf = velstrand::Infinity;
  // A factor of 2 is about 0.3 of a decade, and its share of the ramp is that divided by the
  // ramp's length. Widths this close must stay close in colour and not be stretched to the two
  // ends.
  const double half_decade = std::log10(2.0) / velstrand::WidthShades::kRampDecades;
  QTest::newRow("factor 2") << QList<double>{1e-17, 2e-17} << QList<double>{}
                            << QList<double>{0, half_decade} << "1e-17"
                            << "2e-17" << false;
  // A span longer than the ramp is fitted to it: 1e-7 lies 3 of the 5 decades above the least
  // width, which gives 0.6.
  QTest::newRow("five decades") << QList<double>{1e-10, 1e-5, 1e-7} << QList<double>{}
                                << QList<double>{0, 1, 0.6} << "1e-10"
                                << "1e-05" << false;
  // Both inner widths are 0, so no ratio exists and the shading falls back to the widths
  // themselves.
  QTest::newRow("inner estimate of points")
      << QList<double>{1e-16, 1e-14} << QList<double>{0, 0} << QList<double>{0, 1} << "1e-16"
      << "1e-14" << false;
  // The first ratio is 3e-16 / 1e-16 = 3, and the second would divide by 0 and is shown grey. With
  // a single ratio left, both ends of the legend read 3 and its cell takes the bottom colour.
  QTest::newRow("ratio, one inner point")
      << QList<double>{3e-16, 2e-16} << QList<double>{1e-16, 0} << QList<double>{0, -2} << "3"
      << "3" << true;
  // There is no finite width to name, so both ends of the legend stay empty.
  QTest::newRow("all unbounded") << QList<double>{inf, inf} << QList<double>{}
                                 << QList<double>{-1, -1} << ""
                                 << "" << false;
}

void DesktopTest::LegendAgainstTheData() {
  QFETCH(QList<double>, widths);
  QFETCH(QList<double>, inner);
  QFETCH(QList<double>, fractions);
  QFETCH(QString, least);
  QFETCH(QString, greatest);
  QFETCH(bool, by_ratio);
  const auto matrix = [](const QList<double>& w) {
    velstrand::IntervalMatrix m(1, static_cast<int>(w.size()));
    for (int j = 0; j < w.size(); ++j) {
      // An interval starting at 0 has exactly the given width, so no rounding disturbs the
      // expected fractions.
      m.Row(0)[j] = std::isinf(w[j])
                        ? velstrand::Interval(-velstrand::Infinity, velstrand::Infinity)
                        : velstrand::Interval(0, w[j]);
    }
    return m;
  };
  const velstrand::IntervalMatrix result = matrix(widths);
  const velstrand::IntervalMatrix inner_matrix = matrix(inner);
  // An empty list means no inner estimate, which is passed as a null pointer and not as a matrix
  // without columns.
  const velstrand::WidthShades shades(result, inner.isEmpty() ? nullptr : &inner_matrix);
  QCOMPARE(shades.ByRatio(), by_ratio);
  // The fraction is recovered from the hue as 1 - 3 * hue: a hue of 1/3 gives 0, a hue of 0 gives
  // 1, and 0.6 belongs to a hue of about 0.133. The tolerance of 0.01 covers the rounding of
  // colour components. Violet and grey lie off the ramp and are compared directly.
  for (int j = 0; j < fractions.size(); ++j) {
    const QColor shade = shades.Shade(0, j).value();
    if (fractions[j] == -1) {
      QCOMPARE(shade, velstrand::WidthShades::UnboundedColour());
    } else if (fractions[j] == -2) {
      QCOMPARE(shade, velstrand::WidthShades::NoRatioColour());
    } else {
      // The hue runs from a third of the circle (green) down to 0 (red).
      QVERIFY2(std::abs((1 - 3 * shade.hueF()) - fractions[j]) < 0.01,
               qPrintable(QString("element %1: %2").arg(j).arg(1 - 3 * shade.hueF())));
    }
  }
  TWidthLegend legend;
  legend.SetShades(shades);
  QCOMPARE(legend.LeastText(), least);
  QCOMPARE(legend.GreatestText(), greatest);
  QVERIFY(!legend.toolTip().contains("1e0"));
}

// Creates the application object the widgets need and runs the slots. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
