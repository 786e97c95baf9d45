// Tests of the main window: start-up state, actions, grid dimensions, typing, the about dialog.
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <velstrand/ui/AboutUnit.h>
#include "WindowFixture.h"

#include <velstrand/Version.h>

// Every test works on the real window and reads back what its edits and grids show. Grid row 0 and
// column 0 hold headers, so a grid for n rows reports RowCount n + 1, and Cell and SetCell take
// the column before the row.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs init and cleanup around each test function and around each row of its data, so no
  // test sees values or undo steps left by an earlier one.
  void init() { fixture_.Open(); }
  void cleanup() { fixture_.Close(); }

  void StartState();
  void EpsilonUsesLocaleSeparator_data();
  void EpsilonUsesLocaleSeparator();
  void Actions_data();
  void Actions();
  void TypingRowCount_data();
  void TypingRowCount();
  void EmptiedThenTwelveFiresThreeTimes();
  void AboveMaxValueClampedOnLeaving();
  void ArrowsStepWithinRange();
  void DepthLeavesGrids();
  void IntervalModeHeaders();
  void ModeSwitchConverts_data();
  void ModeSwitchConverts();
  void GrowingShowsEmptyCells_data();
  void GrowingShowsEmptyCells();
  void HugeCounts();
  void AboutDialogLeavesEverything();

 private:
  // The pointer is read again at each call, so Form() follows the fixture when a test closes the
  // window and opens another. Don't keep the returned reference across such a reopening.
  TMainForm& Form() { return *fixture_.form; }
  WindowFixture fixture_;
};

void MainWindowTest::StartState() {
  QCOMPARE(Form().windowTitle(), QString("Velstrand"));
  // The client area below the menu bar opens at 949 x 600, status bar included.
  QCOMPARE(Form().centralWidget()->size() + QSize(0, Form().statusBar()->height()),
           QSize(949, 600));
  // The outer height adds only the menu bar, because the 600 checked above already contains the
  // status bar.
  QCOMPARE(Form().size(), QSize(949, 600 + Form().menuBar()->height()));
  QCOMPARE(Form().StatusText(), QString("Input matrix"));
  QCOMPARE(Form().EpsEdit->text(), QString("1.0842021724855E-19"));
  QCOMPARE(Form().RowCntEdit->Text(), QString("1"));
  QCOMPARE(Form().ColCntEdit->Text(), QString("1"));
  QCOMPARE(Form().MaxDepthCntEdit->Text(), QString("5"));
  QVERIFY(!Form().IsIntervalCBox->isChecked());
  QVERIFY(!Form().EpsCBox->isChecked());
  QVERIFY(Form().IntersectTranspCBox->isChecked());
  QVERIFY(!Form().WithBisectCBox->isChecked());
  for (QLineEdit* edit :
       {Form().AccuracyEdit, Form().MatrixWidEdit, Form().PseudoWidEdit, Form().XWidEdit}) {
    QVERIFY(edit->text().isEmpty());
  }
  // alignment() also carries the vertical flags, so the horizontal part is masked out before
  // comparing.
  QCOMPARE(Form().AccuracyEdit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  QCOMPARE(Form().EpsEdit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

  // Gathers what differs between the four grids, so that one loop can check the shape they share
  // at the start: one header and one empty data cell in each direction.
  struct Expected {
    TStringGrid* grid;
    QString column_header;
    QString row_header;
  };
  for (const Expected& e :
       {Expected{Form().MatrixGrid, "1", "1"}, Expected{Form().BGrid, "b", "b1"},
        Expected{Form().XGrid, "x", "x1"}, Expected{Form().PseudoMatrixGrid, "1", "1"}}) {
    QCOMPARE(e.grid->ColCount(), 2);
    QCOMPARE(e.grid->RowCount(), 2);
    QCOMPARE(e.grid->Cell(1, 0), e.column_header);
    QCOMPARE(e.grid->Cell(0, 1), e.row_header);
    QVERIFY(e.grid->Cell(0, 0).isEmpty());
    QVERIFY(e.grid->Cell(1, 1).isEmpty());
  }
  QCOMPARE(Form().BGrid->Cell(2, 0), QString("]"));  // stored although column 2 is not shown
}

void MainWindowTest::EpsilonUsesLocaleSeparator_data() {
  QTest::addColumn<char>("separator");
  QTest::addColumn<QString>("text");
  QTest::newRow("comma") << ',' << "1,0842021724855E-19";
  QTest::newRow("point") << '.' << "1.0842021724855E-19";
}

// The separator is an argument of Open, so the window that init opened has to be closed first and
// a second one opened. The cleanup call then closes that second window.
void MainWindowTest::EpsilonUsesLocaleSeparator() {
  QFETCH(char, separator);
  QFETCH(QString, text);
  fixture_.Close();
  fixture_.Open(separator);
  QCOMPARE(Form().EpsEdit->text(), text);
}

// The button column holds the object name that findChild looks up, while caption and tooltip are
// the texts the user sees. Renaming a button object therefore breaks these rows even when its
// caption stays.
void MainWindowTest::Actions_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("tooltip");
  QTest::newRow("Compute")
      << "Button2"
      << "Compute"
      << "Compute estimation of interval pseudo-inverse matrix (Ctrl+Enter, F9)";
  QTest::newRow("Generate") << "Button4"
                            << "Generate"
                            << "Generate random matrix (Ctrl+G)";
  QTest::newRow("Solve") << "Button1"
                         << "Solve system"
                         << "Compute solution of system of interval linear equations "
                            "(Ctrl+Shift+Enter)";
  QTest::newRow("About") << "Button3"
                         << "About software..."
                         << "Show the version and the authors (F1)";
}

void MainWindowTest::Actions() {
  QFETCH(QString, button);
  QFETCH(QString, caption);
  QFETCH(QString, tooltip);
  auto* control = Form().findChild<QPushButton*>(button);
  // findChild gives null when no child has both this name and this type. QVERIFY leaves the test
  // at that point, before the pointer is used.
  QVERIFY(control != nullptr);
  QCOMPARE(control->text(), caption);
  QCOMPARE(control->toolTip(), tooltip);
}

// What the grids show after typing into a row count of 3, and after leaving the edit.
void MainWindowTest::TypingRowCount_data() {
  // Both row columns count data rows without the header, which is why the test adds 1 to them.
  // They differ where the typed text is no usable count: the grid keeps its 3 rows while typing,
  // then falls to 1 when the edit is left.
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("pasted");
  QTest::addColumn<QString>("text_while_typing");
  QTest::addColumn<int>("rows_while_typing");
  QTest::addColumn<int>("rows_after_leaving");
  QTest::newRow("empty changes nothing") << "" << false << "" << 3 << 1;
  QTest::newRow("zero changes nothing") << "0" << false << "0" << 3 << 1;
  QTest::newRow("pasted negative changes nothing") << "-4" << true << "-4" << 3 << 1;
  QTest::newRow("lone minus becomes 1 at once") << "-" << false << "1" << 1 << 1;
  // Keys arrive one at a time: the minus is replaced by 1 at once, and the 4 is appended to it,
  // giving 14. The pasted row above gets "-4" in one piece, so there the text stays as it is until
  // the edit is left.
  QTest::newRow("minus then digit: the minus became 1") << "-4" << false << "14" << 14 << 14;
  QTest::newRow("letters become 1 at once") << "x" << false << "1" << 1 << 1;
  QTest::newRow("number is used") << "7" << false << "7" << 7 << 7;
}

void MainWindowTest::TypingRowCount() {
  QFETCH(QString, typed);
  QFETCH(bool, pasted);
  QFETCH(QString, text_while_typing);
  QFETCH(int, rows_while_typing);
  QFETCH(int, rows_after_leaving);

  // Starting from 3 keeps the outcomes apart: 3 means that the grid was left alone, 1 that the
  // count fell back to its minimum.
  WindowFixture::TypeInto(Form().RowCntEdit, "3");
  QCOMPARE(Form().MatrixGrid->RowCount(), 4);
  if (pasted) {
    WindowFixture::PasteInto(Form().RowCntEdit, typed);
  } else {
    WindowFixture::TypeInto(Form().RowCntEdit, typed);
  }
  QCOMPARE(Form().RowCntEdit->Text(), text_while_typing);
  QCOMPARE(Form().MatrixGrid->RowCount(), rows_while_typing + 1);
  QCOMPARE(Form().BGrid->RowCount(), rows_while_typing + 1);
  // The pseudo-inverse has the transposed shape of the matrix, so the row count sets its number of
  // columns.
  QCOMPARE(Form().PseudoMatrixGrid->ColCount(), rows_while_typing + 1);

  // Moving the focus to another edit is what ends the typing: only then is an unusable text
  // replaced by a valid count and the grids brought in line with it.
  Form().ColCntEdit->Editor()->setFocus();
  QCOMPARE(Form().RowCntEdit->Text(), QString::number(rows_after_leaving));
  QCOMPARE(Form().MatrixGrid->RowCount(), rows_after_leaving + 1);
  QCOMPARE(Form().BGrid->Cell(0, rows_after_leaving), "b" + QString::number(rows_after_leaving));
}

void MainWindowTest::EmptiedThenTwelveFiresThreeTimes() {
  // The spy is attached before the edit is emptied, so it counts that change too: "" is the first,
  // "1" the second and "12" the third.
  QSignalSpy changes(Form().RowCntEdit, &TCSpinEdit::Change);
  WindowFixture::TypeInto(Form().RowCntEdit, "");
  QTest::keyClicks(Form().RowCntEdit->Editor(), "12");
  QCOMPARE(changes.count(), 3);
  // The intermediate states must not leave wrong sizes or headers behind: 12 rows plus the header
  // make 13, and the last header reads 12 in all three grids that follow the row count.
  QCOMPARE(Form().MatrixGrid->RowCount(), 13);
  QCOMPARE(Form().MatrixGrid->Cell(0, 12), QString("12"));
  QCOMPARE(Form().PseudoMatrixGrid->Cell(12, 0), QString("12"));
  QCOMPARE(Form().BGrid->Cell(0, 12), QString("b12"));
}

void MainWindowTest::AboveMaxValueClampedOnLeaving() {
  // A count above the maximum stays in the edit while it is being typed and is cut to 1000000 only
  // on leaving. The column count also sets the number of rows of x, so both grids end at 1000000
  // plus the header.
  WindowFixture::TypeInto(Form().ColCntEdit, "1000007");
  QCOMPARE(Form().ColCntEdit->Text(), QString("1000007"));
  Form().RowCntEdit->Editor()->setFocus();
  QCOMPARE(Form().ColCntEdit->Text(), QString("1000000"));
  QCOMPARE(Form().MatrixGrid->ColCount(), 1000001);
  QCOMPARE(Form().XGrid->RowCount(), 1000001);
  QCOMPARE(Form().XGrid->Cell(0, 1000000), QString("x1000000"));
}

void MainWindowTest::ArrowsStepWithinRange() {
  QLineEdit* editor = Form().RowCntEdit->Editor();
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_Up);
  QTest::keyClick(editor, Qt::Key_Up);
  QCOMPARE(Form().RowCntEdit->Text(), QString("3"));
  QCOMPARE(Form().MatrixGrid->RowCount(), 4);
  // Five steps down from 3 would reach -2, so ending at 1 shows that the arrows stop at the lower
  // limit of the row count.
  for (int i = 0; i < 5; ++i) {
    QTest::keyClick(editor, Qt::Key_Down);
  }
  QCOMPARE(Form().RowCntEdit->Text(), QString("1"));

  // The depth has its own range, 0 to 30. Up at 30 changes nothing, and Up from a pasted -9 gives
  // -8, which is brought up to 0 and not to 1 as a row count would be.
  WindowFixture::TypeInto(Form().MaxDepthCntEdit, "30");
  QTest::keyClick(Form().MaxDepthCntEdit->Editor(), Qt::Key_Up);
  QCOMPARE(Form().MaxDepthCntEdit->Text(), QString("30"));
  WindowFixture::PasteInto(Form().MaxDepthCntEdit, "-9");
  QTest::keyClick(Form().MaxDepthCntEdit->Editor(), Qt::Key_Up);
  QCOMPARE(Form().MaxDepthCntEdit->Text(), QString("0"));
}

// The depth is typed into the same kind of edit as the two counts, but it must neither resize the
// grids nor empty their cells. The 4 x 2 matrix therefore keeps 5 grid rows, 3 grid columns and
// its 8.
void MainWindowTest::DepthLeavesGrids() {
  WindowFixture::TypeInto(Form().RowCntEdit, "4");
  WindowFixture::TypeInto(Form().ColCntEdit, "2");
  Form().MatrixGrid->SetCell(1, 1, "8");
  WindowFixture::TypeInto(Form().MaxDepthCntEdit, "12");
  QCOMPARE(Form().MatrixGrid->RowCount(), 5);
  QCOMPARE(Form().MatrixGrid->ColCount(), 3);
  QCOMPARE(Form().MatrixGrid->Cell(1, 1), QString("8"));
  QCOMPARE(Form().XGrid->RowCount(), 3);
}

void MainWindowTest::IntervalModeHeaders() {
  WindowFixture::TypeInto(Form().ColCntEdit, "3");
  // mouseClick aims at the centre of the widget by default, which may lie outside the part of a
  // check box that reacts. A point near the left edge at half height hits the box itself.
  QTest::mouseClick(Form().IsIntervalCBox, Qt::LeftButton, {},
                    QPoint(8, Form().IsIntervalCBox->height() / 2));
  QVERIFY(Form().IsIntervalCBox->isChecked());
  // In interval mode matrix column j takes the grid columns 2j - 1 for the lower bound and 2j for
  // the upper one, so 3 matrix columns give 6 plus the header.
  QCOMPARE(Form().MatrixGrid->ColCount(), 7);
  const QStringList headers{"[1", "1]", "[2", "2]", "[3", "3]"};
  for (int col = 1; col <= 6; ++col) {
    QCOMPARE(Form().MatrixGrid->Cell(col, 0), headers[col - 1]);
    // The model numbers its data columns from 0, whereas Cell counts the header column as 0, hence
    // col - 1. Both ways of reading a header have to agree.
    QCOMPARE(Form().MatrixGrid->model()->headerData(col - 1, Qt::Horizontal).toString(),
             headers[col - 1]);
  }
  QCOMPARE(Form().BGrid->ColCount(), 3);
  QCOMPARE(Form().BGrid->Cell(1, 0), QString("["));
  QCOMPARE(Form().BGrid->Cell(2, 0), QString("]"));
  // Only A and b get a pair of columns for each value. The pseudo-inverse keeps one row for each
  // of the 3 matrix columns, and x keeps its single data column.
  QCOMPARE(Form().PseudoMatrixGrid->RowCount(), 4);
  QCOMPARE(Form().XGrid->ColCount(), 2);

  Form().IsIntervalCBox->click();
  QCOMPARE(Form().MatrixGrid->ColCount(), 4);
  QCOMPARE(Form().MatrixGrid->Cell(2, 0), QString("2"));
  QCOMPARE(Form().BGrid->ColCount(), 2);
  QCOMPARE(Form().BGrid->Cell(1, 0), QString("b"));
}

// A mode switch rewrites A and b for the new mode as one undoable step; going back to real
// numbers takes midpoints, after asking when a width would be lost.
void MainWindowTest::ModeSwitchConverts_data() {
  QTest::addColumn<bool>("from_interval");
  QTest::addColumn<QStringList>("a");  // row 1 of A
  QTest::addColumn<QStringList>("b");  // row 1 of b
  QTest::addColumn<bool>("answer");
  QTest::addColumn<bool>("asked");
  QTest::addColumn<QStringList>("a_after");
  QTest::addColumn<QStringList>("b_after");
  QTest::newRow("real to interval")
      << false << QStringList{"1", "2"} << QStringList{"3"} << true << false
      << QStringList{"1", "1", "2", "2"} << QStringList{"3", "3"};
  // The texts "1" and "1.0" differ but stand for the same number, so no width is lost and no
  // question is asked. Two equal infinities count as a point as well.
  QTest::newRow("points to real") << true << QStringList{"1", "1.0", "-inf", "-inf"}
                                  << QStringList{"3", "3"} << true << false
                                  << QStringList{"1", "-inf"} << QStringList{"3"};
  // The pair 1 and 2 gives 1.5. Where one bound is infinite or empty there is no midpoint, and the
  // other bound is taken: -inf and 4 give 4, an empty text and 5 give 5.
  QTest::newRow("widths to midpoints")
      << true << QStringList{"1", "2", "-inf", "4"} << QStringList{"", "5"} << true << true
      << QStringList{"1.5", "4"} << QStringList{"5"};
  QTest::newRow("widths kept on No")
      << true << QStringList{"1", "2", "3", "3"} << QStringList{"5", "5"} << false << true
      << QStringList{"1", "2", "3", "3"} << QStringList{"5", "5"};
}

void MainWindowTest::ModeSwitchConverts() {
  QFETCH(bool, from_interval);
  QFETCH(QStringList, a);
  QFETCH(QStringList, b);
  QFETCH(bool, answer);
  QFETCH(bool, asked);
  QFETCH(QStringList, a_after);
  QFETCH(QStringList, b_after);
  // The mode is chosen while the grids are still empty, so this click asks nothing. The later
  // check on the number of questions relies on that.
  if (from_interval) {
    Form().IsIntervalCBox->click();
  }
  WindowFixture::TypeInto(Form().ColCntEdit, "2");
  const auto fill = [](TStringGrid* grid, const QStringList& texts) {
    for (int col = 1; col <= texts.size(); ++col) {
      // An empty text is skipped, so that cell is never edited and the undo check can compare it
      // as still empty.
      if (!texts[col - 1].isEmpty()) {
        WindowFixture::TypeIntoCell(grid, col, 1, texts[col - 1]);
      }
    }
  };
  const auto row = [](TStringGrid* grid) {
    QStringList texts;
    for (int col = 1; col < grid->ColCount(); ++col) {
      texts << grid->Cell(col, 1);
    }
    return texts;
  };
  fill(Form().MatrixGrid, a);
  fill(Form().BGrid, b);
  // Counted after the cells are filled, so that the comparison below measures the mode switch
  // alone.
  const int steps = Form().UndoStack->count();
  // The answer has to be in place before the click, because the question comes up while the click
  // is being handled.
  fixture_.answer = answer;
  Form().IsIntervalCBox->click();

  QCOMPARE(fixture_.questions.size(), asked ? 1 : 0);
  // Without a question the switch always takes place; with one, only after Yes. The box then
  // differs from its earlier state exactly when the switch took place, which the != below
  // expresses.
  const bool switched = !asked || answer;
  QCOMPARE(Form().IsIntervalCBox->isChecked(), from_interval != switched);
  QCOMPARE(row(Form().MatrixGrid), a_after);
  QCOMPARE(row(Form().BGrid), b_after);
  // Nothing hidden stays behind to come back.
  QCOMPARE(Form().MatrixGrid->Model()->Cells().size(),
           static_cast<qsizetype>(a_after.size() - a_after.count(QString())));
  // A and b are rewritten together with the mode as one step, so a single undo must restore all
  // three. An answer of No must leave no step at all.
  QCOMPARE(Form().UndoStack->count(), steps + (switched ? 1 : 0));
  if (switched) {
    Form().AUndo->trigger();
    QCOMPARE(Form().IsIntervalCBox->isChecked(), from_interval);
    // Undo has to give back the texts as they were typed, for example "1.0" and not "1", so the
    // rows are compared as text and not as numbers.
    QCOMPARE(row(Form().MatrixGrid), a);
    QCOMPARE(row(Form().BGrid), b);
    Form().ARedo->trigger();
    QCOMPARE(row(Form().MatrixGrid), a_after);
  }
  QVERIFY(fixture_.errors.isEmpty());
}

// Cells that a smaller matrix has hidden are emptied once the new counts are taken (by the
// next command, or when the count edit is left), so that growing again shows empty cells;
// undo brings them back with the counts.
void MainWindowTest::GrowingShowsEmptyCells_data() {
  QTest::addColumn<QString>("source");
  QTest::newRow("Generate") << "generate";
  QTest::newRow("paste") << "paste";
  QTest::newRow("typed counts, then the grid") << "typing";
}

void MainWindowTest::GrowingShowsEmptyCells() {
  QFETCH(QString, source);
  WindowFixture::PasteInto(Form().RowCntEdit, "3");
  WindowFixture::PasteInto(Form().ColCntEdit, "3");
  QTest::mouseClick(Form().Button4, Qt::LeftButton);
  for (int i = 1; i <= 3; ++i) {
    Form().BGrid->SetCell(1, i, QString::number(i));
  }
  // A copy of the stored cells, to compare with after the undo. It holds 9 entries for the 3 x 3
  // matrix, so the headers are not among them.
  const TStringGridModel::CellMap first = Form().MatrixGrid->Model()->Cells();
  QCOMPARE(first.size(), 9);

  WindowFixture::TypeInto(Form().RowCntEdit, "2");
  WindowFixture::TypeInto(Form().ColCntEdit, "2");
  if (source == "generate") {
    // The shortcut is sent while the column count still has the focus, so the command itself has
    // to take the new counts before it generates.
    QTest::keyClick(Form().ColCntEdit->Editor(), Qt::Key_G, Qt::ControlModifier);
  } else if (source == "paste") {
    Form().MatrixGrid->SetCurrentCell(1, 1);
    Form().PasteText(Form().MatrixGrid, "7\t8\n9\t10\n");
  } else {
    // Here no command follows the counts. Moving the focus to the grid leaves the edit, and that
    // takes them; pending events are handled before typing goes on.
    Form().MatrixGrid->setFocus();
    QCoreApplication::processEvents();
    WindowFixture::TypeIntoCell(Form().MatrixGrid, 1, 1, "7");
  }
  QVERIFY(fixture_.errors.isEmpty());
  WindowFixture::TypeInto(Form().RowCntEdit, "3");
  WindowFixture::TypeInto(Form().ColCntEdit, "3");
  // Each point is a column and a row. These three lie outside the 2 x 2 part, to its right, below
  // it and at the corner, so they were hidden while the matrix was small.
  for (const QPoint cell : {QPoint(3, 1), QPoint(3, 3), QPoint(1, 3)}) {
    QVERIFY2(Form().MatrixGrid->Cell(cell.x(), cell.y()).isEmpty(),
             qPrintable(Form().MatrixGrid->Cell(cell.x(), cell.y())));
  }
  QVERIFY(Form().BGrid->Cell(1, 3).isEmpty());
  // Row 2 of b was never hidden, so its value must survive the shrinking, unlike that of row 3.
  QCOMPARE(Form().BGrid->Cell(1, 2), QString("2"));

  // The counts typed last are still in an edit that has the focus. Leaving it first settles them,
  // so that the loop undoes everything back to the opening state with a count of 1.
  Form().MatrixGrid->setFocus();
  QCoreApplication::processEvents();
  while (Form().AUndo->isEnabled()) {
    Form().AUndo->trigger();
  }
  QCOMPARE(Form().RowCntEdit->Text(), QString("1"));
  for (int k = 0; k < 3; ++k) {
    Form().ARedo->trigger();  // the larger counts, the first Generate, the smaller counts
  }
  // The redone smaller counts have emptied the hidden cells. One undo must restore all 9 cells,
  // and row 3 of b along with them.
  QVERIFY(Form().MatrixGrid->Model()->Cells() != first);
  Form().AUndo->trigger();
  QCOMPARE(Form().MatrixGrid->Model()->Cells(), first);
  QCOMPARE(Form().BGrid->Cell(1, 3), QString("3"));
}

// The interval grid would have 2 * 10^12 data cells here, so sizes, headers and the current cell
// must work without storing or visiting each cell.
void MainWindowTest::HugeCounts() {
  Form().IsIntervalCBox->click();
  WindowFixture::TypeInto(Form().RowCntEdit, "1000000");
  WindowFixture::TypeInto(Form().ColCntEdit, "1000000");
  QCOMPARE(Form().MatrixGrid->RowCount(), 1000001);
  QCOMPARE(Form().MatrixGrid->ColCount(), 2000001);
  QCOMPARE(Form().MatrixGrid->Cell(0, 1000000), QString("1000000"));
  // By the pairing of columns, matrix column 1000000 has its lower bound in grid column 1999999
  // and its upper bound in 2000000, the last one.
  QCOMPARE(Form().MatrixGrid->Cell(1999999, 0), QString("[1000000"));
  QCOMPARE(Form().MatrixGrid->Cell(2000000, 0), QString("1000000]"));
  QCOMPARE(Form().PseudoMatrixGrid->ColCount(), 1000001);
  QCOMPARE(Form().PseudoMatrixGrid->RowCount(), 1000001);
  Form().MatrixGrid->SetCurrentCell(2000000, 1000000);
  QCOMPARE(Form().MatrixGrid->Col(), 2000000);
  QCOMPARE(Form().MatrixGrid->Row(), 1000000);

  WindowFixture::TypeInto(Form().RowCntEdit, "2");
  QCOMPARE(Form().MatrixGrid->RowCount(), 3);
}

void MainWindowTest::AboutDialogLeavesEverything() {
  WindowFixture::TypeInto(Form().RowCntEdit, "2");
  Form().MatrixGrid->SetCell(1, 2, "3.5");
  Form().BGrid->SetCell(1, 1, "1");
  Form().AccuracyEdit->setText("[0; 0]");

  // The second round shows that the dialog can be opened again after it was closed, and that
  // closing it removed it from the window.
  for (int round = 0; round < 2; ++round) {
    TAboutForm* seen = nullptr;
    bool ok_focused = false;
    bool same_font = false;
    QStringList texts;
    // The click on Button3 returns only after the dialog has closed, so the inspection must be
    // queued before it and runs inside the dialog's own event loop. The Return key at its end
    // closes the dialog; without it the click would not return.
    QTimer::singleShot(0, this, [&] {
      seen = qobject_cast<TAboutForm*>(QApplication::activeModalWidget());
      if (seen == nullptr) {
        return;
      }
      ok_focused = seen->focusWidget() == seen->Button1;
      same_font = seen->font() == Form().font();  // the texts are laid out for it
      texts << seen->windowTitle() << seen->StaticText2->text() << seen->StaticText1->text()
            << seen->StaticText3->text() << seen->VersionText->text();
      QTest::keyClick(seen->Button1, Qt::Key_Return);
    });
    Form().Button3->click();
    // The checks stand outside the lambda because a failing QVERIFY inside it would leave only the
    // lambda. The dialog is gone by now, so the pointer may only be compared with null.
    QVERIFY(seen != nullptr);
    QVERIFY(ok_focused);
    QVERIFY(same_font);
    // value() gives an empty string for an index out of range, so a missing text shows as a failed
    // comparison and not as an invalid access.
    QCOMPARE(texts.value(0), QString("About software..."));
    QVERIFY(texts.value(1).startsWith("The software estimates interval pseudo-inverse"));
    QCOMPARE(texts.value(2), QString("Velstrand contributors"));
    QCOMPARE(texts.value(3), QString("October 2013, version 1.0.0.2"));
    QCOMPARE(texts.value(4), QString("Velstrand " VELSTRAND_VERSION_STRING));
    QVERIFY(Form().findChildren<TAboutForm*>().isEmpty());  // a fresh dialog each time
  }
  QCOMPARE(Form().MatrixGrid->Cell(1, 2), QString("3.5"));
  QCOMPARE(Form().BGrid->Cell(1, 1), QString("1"));
  QCOMPARE(Form().AccuracyEdit->text(), QString("[0; 0]"));
  QCOMPARE(Form().MatrixGrid->RowCount(), 3);
  QVERIFY(fixture_.errors.isEmpty());
}

// The class is declared in this source file, so the code that moc generates for it has to be
// included here, after the class.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
