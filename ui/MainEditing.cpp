// MainEditing: the Edit menu of the main window: blocks of cells on the clipboard, undo, and
// the input's shape: its counts and its mode.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

#include <velstrand/ui/GridClipboard.h>
#include <velstrand/ui/MainUnit.h>
#include <velstrand/ui/MessageBoxes.h>
#include <velstrand/ui/ModeConversion.h>

namespace {

// Block(1, 3) gives "1 row x 3 columns", for the messages about a paste.
QString Block(int rows, int cols) {
  return QString("%1 %2 x %3 %4")
      .arg(rows)
      .arg(rows == 1 ? "row" : "rows")
      .arg(cols)
      .arg(cols == 1 ? "column" : "columns");
}

// The line edit with the focus, a cell editor included.
QLineEdit* LineEditInFocus() {
  return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

}  // namespace

// With editor_counts, a focused child such as an open cell editor stands for its grid. Copy, cut,
// clear and select all pass false, so that within an editor they act on its text and not on the
// grid's cells. The result is nullptr when the focus is elsewhere.
TStringGrid* TMainForm::GridInFocus(bool editor_counts) const {
  QWidget* focus = QApplication::focusWidget();
  for (TStringGrid* grid : {MatrixGrid, BGrid, PseudoMatrixGrid, XGrid}) {
    if (focus == grid || (editor_counts && focus != nullptr && grid->isAncestorOf(focus))) {
      return grid;
    }
  }
  return nullptr;
}

// The counts are those in the window now, but the mode is the committed one and not the check
// box's: after a click the box already shows the new mode while the cells are still in the old
// layout.
TInputShape TMainForm::Shape() const {
  return {RowCnt, ColCnt, committed_shape_.Interval};
}

// Puts the window into a given shape without recording anything. The undo commands get it as their
// callback, so it must not push a command itself.
void TMainForm::SetShape(const TInputShape& shape) {
  if (shape.Rows != RowCnt) {
    RowCntEdit->SetText(QString::number(shape.Rows));
  }
  if (shape.Cols != ColCnt) {
    ColCntEdit->SetText(QString::number(shape.Cols));
  }
  // Compared before the box is set below; afterwards the two would always be equal.
  const bool mode_changed = IsIntervalCBox->isChecked() != shape.Interval;
  {
    // With its signal let through, the box would start a conversion of the cells, which the
    // command or the opened file already brings in the right layout. IsIntervalCBoxClick is
    // therefore called by hand.
    const QSignalBlocker blocker(IsIntervalCBox);
    IsIntervalCBox->setChecked(shape.Interval);
  }
  IsIntervalCBoxClick();
  committed_shape_ = shape;
  if (mode_changed) {
    const QString reason = "The input mode has changed since the last Compute";
    MarkResultStale(reason, true);
    MarkMatrixWidthStale(reason);
  }
}

// The editors close first, so that their text is in the grids when CommitShape looks for cells to
// record.
void TMainForm::CommitInput() {
  MatrixGrid->CommitEditor();
  BGrid->CommitEditor();
  CommitShape();
}

// Turns counts typed since the last commit into one undo step named Resize, together with the
// edits that HiddenCellEdits reports. Does nothing when the shape is unchanged, so it can be
// called before any edit.
void TMainForm::CommitShape() {
  const TInputShape now = Shape();
  if (now == committed_shape_) {
    return;
  }
  std::vector<TGridEdits> edits;
  // The edits are written to the grids here, which is why the command is pushed below as already
  // done.
  for (TStringGrid* grid : {MatrixGrid, BGrid}) {
    std::vector<TCellEdit> hidden = HiddenCellEdits(*grid);
    for (const TCellEdit& edit : hidden) {
      grid->SetCell(edit.Col, edit.Row, edit.After);
    }
    if (!hidden.empty()) {
      edits.push_back({grid, std::move(hidden)});
    }
  }
  TCellsCommand::Shapes shapes{committed_shape_, now,
                               [this](const TInputShape& to) { SetShape(to); }};
  // Must follow the building of shapes, which takes the old value as the one that undo returns to.
  committed_shape_ = now;
  UndoStack->push(new TCellsCommand("Resize", std::move(edits), std::move(shapes), true));
}

// The common way for edits to reach the undo stack. With already_done false the caller has written
// nothing and leaves the cells to the command; with true the grids hold the new texts already.
void TMainForm::PushCellEdits(const QString& text, std::vector<TGridEdits> edits,
                              const TInputShape& shape_after, bool already_done) {
  if (committed_shape_.Rows != RowCnt || committed_shape_.Cols != ColCnt) {
    CommitShape();  // counts typed before, as a step of their own
  }
  // Grids without edits are dropped before the test below, so clearing blank cells, for example,
  // leaves no empty step on the stack.
  std::erase_if(edits, [](const TGridEdits& grid) { return grid.Edits.empty(); });
  if (edits.empty() && shape_after == committed_shape_) {
    return;
  }
  TCellsCommand::Shapes shapes{committed_shape_, shape_after,
                               [this](const TInputShape& to) { SetShape(to); }};
  committed_shape_ = shape_after;
  UndoStack->push(new TCellsCommand(text, std::move(edits), std::move(shapes), already_done));
}

void TMainForm::RecordCellEdits(const QString& text, TStringGrid* grid,
                                const std::function<void()>& handler) {
  // A copy by value, so the handler's writes do not reach it and the two states can be compared.
  const TStringGridModel::CellMap before = grid->Model()->Cells();
  handler();
  PushCellEdits(text, {{grid, CellEdits(before, grid->Model()->Cells())}}, Shape(), true);
}

// Works out the conversion of A and b, asks if widths would be lost, then pushes cells and mode as
// one undo step. It expects the check box to show the new mode already, as it does after a click.
void TMainForm::SwitchInputMode(bool interval) {
  // Whatever is being typed belongs to the layout being left.
  CommitInput();
  // Both conversions are only lists of edits so far, so a No to the question below has just the
  // check box to turn back.
  const TModeConversion a = interval ? ToIntervalCells(*MatrixGrid, RowCnt, ColCnt)
                                     : ToRealCells(*MatrixGrid, RowCnt, ColCnt);
  const TModeConversion b =
      interval ? ToIntervalCells(*BGrid, RowCnt, 1) : ToRealCells(*BGrid, RowCnt, 1);
  const int lost = a.WidthsLost + b.WidthsLost;
  if (lost > 0 &&
      !velstrand::AskQuestion(this, "Replace each interval by its midpoint?",
                              QString("%1 %2 of A and b %3 a width, which real input drops.")
                                  .arg(lost)
                                  .arg(lost == 1 ? "element" : "elements")
                                  .arg(lost == 1 ? "has" : "have"))) {
    // Blocked, or turning the box back would start a switch in the other direction.
    const QSignalBlocker blocker(IsIntervalCBox);
    IsIntervalCBox->setChecked(!interval);
    IsIntervalCBoxClick();
    return;
  }
  // Shape() still reports the mode being left, so the new one is filled in by hand.
  TInputShape after = Shape();
  after.Interval = interval;
  PushCellEdits(interval ? "Interval input" : "Real input",
                {{MatrixGrid, a.Edits}, {BGrid, b.Edits}}, after, false);
  const QString reason = "The input mode has changed since the last Compute";
  // Marked here because SetShape compares with the check box, which already shows the new mode,
  // and so sees no change. On undo the box does differ, and SetShape marks the results itself.
  MarkResultStale(reason, true);
  MarkMatrixWidthStale(reason);
}

void TMainForm::EditCopy() {
  if (TStringGrid* grid = GridInFocus(false)) {
    QApplication::clipboard()->setText(velstrand::CellsText(*grid, grid->SelectedCells()));
  } else if (QLineEdit* edit = LineEditInFocus()) {
    edit->copy();
  }
}

void TMainForm::EditCut() {
  if (TStringGrid* grid = GridInFocus(false)) {
    EditCopy();
    // The two result grids are only copied from: a cut there leaves their cells in place.
    if (grid == MatrixGrid || grid == BGrid) {
      EditClear();
    }
  } else if (QLineEdit* edit = LineEditInFocus()) {
    edit->cut();
  }
}

void TMainForm::EditPaste() {
  const QString text = QApplication::clipboard()->text();
  QLineEdit* edit = LineEditInFocus();
  TStringGrid* grid = GridInFocus(true);
  // One line goes into the edit with the focus; a block of cells goes into the grid even
  // from an open cell editor, which closes first.
  if (edit != nullptr && (grid == nullptr || !IsCellBlock(text))) {
    edit->paste();
    return;
  }
  // A result grid, or no grid at all, takes no paste.
  if (grid == MatrixGrid || grid == BGrid) {
    grid->setFocus();
    PasteText(grid, text);
  }
}

void TMainForm::EditSelectAll() {
  if (TStringGrid* grid = GridInFocus(false)) {
    grid->selectAll();
  } else if (QLineEdit* edit = LineEditInFocus()) {
    edit->selectAll();
  }
}

void TMainForm::EditClear() {
  TStringGrid* grid = GridInFocus(false);
  if (grid == MatrixGrid || grid == BGrid) {
    const QRect cells = grid->SelectedCells();
    std::vector<TCellEdit> edits;
    for (int row = cells.top(); row <= cells.bottom(); ++row) {
      for (int col = cells.left(); col <= cells.right(); ++col) {
        // Blank cells make no edit, so the step holds just the texts that undo has to bring back.
        if (!grid->Cell(col, row).isEmpty()) {
          edits.push_back({col, row, grid->Cell(col, row), QString()});
        }
      }
    }
    PushCellEdits("Clear", {{grid, std::move(edits)}}, Shape(), false);
  } else if (QLineEdit* edit = LineEditInFocus(); edit != nullptr && !edit->isReadOnly()) {
    edit->del();
  }
}

// Reads the block, lays it out in cells and settles the room for it before the macro begins, so
// each refusal leaves the cells as they were. The block goes in from the current cell.
void TMainForm::PasteText(TStringGrid* grid, const QString& text) {
  CommitInput();
  const velstrand::BlockReading reading =
      velstrand::ReadBlock(text, velstrand::BlockSource::Clipboard);
  // Intervals turn a real input into an interval one first, as opening a file of them does.
  const bool switch_mode = reading.Ok && reading.HasIntervals && !IsIntervalCBox->isChecked();
  const bool interval = IsIntervalCBox->isChecked() || switch_mode;
  const velstrand::CellBlock block =
      reading.Ok ? velstrand::CellsOfBlock(reading, interval) : velstrand::CellBlock{};
  if (!reading.Ok || !block.Ok) {
    velstrand::ShowErrorBox(this, "Cannot paste: nothing was changed",
                            reading.Ok ? block.Reason : reading.Reason);
    return;
  }
  const int rows = block.RowCount();
  const int cols = block.ColCount();
  // The current cell and the room from it, in the layout the block goes into.
  const int col0 = switch_mode ? 2 * grid->Col() - 1 : grid->Col();
  const int row0 = grid->Row();
  // After a switch, real column j becomes the pair 2j - 1 and 2j. With 4 columns in A and the
  // current cell in column 3, col0 is 5 and grid_cols is 9, column 0 included, which leaves room
  // for 4 cells: elements 3 and 4.
  const int grid_cols = !switch_mode ? grid->ColCount() : grid == MatrixGrid ? 2 * ColCnt + 1 : 3;
  const int room_rows = grid->RowCount() - row0;
  const int room_cols = grid_cols - col0;
  TInputShape shape = Shape();
  shape.Interval = interval;
  int paste_rows = rows;
  int paste_cols = cols;
  if (rows > room_rows || cols > room_cols) {
    // Only A can widen; both grids can grow in rows.
    const bool can_fit = col0 == 1 && row0 == 1 && (grid == MatrixGrid || cols <= room_cols);
    const QString problem = "The block of " + Block(rows, cols) + " does not fit from row " +
                            QString::number(row0) + ", column " + QString::number(col0) +
                            ", where there is room for " +
                            Block(std::max(room_rows, 0), std::max(room_cols, 0)) + ".";
    // In interval input two cells make one element, rounded up: 5 columns of cells need 3 columns
    // of A. A block for b leaves the column count alone.
    const int fit_cols = grid == MatrixGrid ? (interval ? (cols + 1) / 2 : cols) : shape.Cols;
    // Resizing is offered just for a block that starts at the first cell and stays within the
    // largest counts the edits take; otherwise the paste is refused whole.
    if (!can_fit || rows > RowCntEdit->MaxValue() || fit_cols > ColCntEdit->MaxValue()) {
      velstrand::ShowErrorBox(this, "Cannot paste: nothing was changed", problem);
      return;
    }
    if (velstrand::AskQuestion(
            this,
            QString("Set the matrix to %1 x %2 for the pasted block?").arg(rows).arg(fit_cols),
            problem + " No pastes only the part that fits.")) {
      shape.Rows = rows;
      shape.Cols = fit_cols;
    } else {
      paste_rows = std::min(rows, room_rows);
      paste_cols = std::min(cols, room_cols);
      // From a lower bound's column an odd count would end on a lower bound without its upper one,
      // so 3 columns are cut to 2.
      if (interval && grid == MatrixGrid && col0 % 2 == 1) {
        paste_cols -= paste_cols % 2;  // whole elements only
      }
    }
  }
  std::vector<TCellEdit> edits;
  for (int i = 0; i < paste_rows; ++i) {
    for (int j = 0; j < paste_cols; ++j) {
      const QString& after = block.Cells[i][j];
      const QString before = grid->Cell(col0 + j, row0 + i);
      if (before != after) {
        edits.push_back({col0 + j, row0 + i, before, after});
      }
    }
  }
  // The mode switch pushes a command of its own; the macro joins it with the block, so that one
  // undo takes back both.
  UndoStack->beginMacro("Paste");
  if (switch_mode) {
    IsIntervalCBox->setChecked(true);  // converts A and b, nothing of which loses a width
  }
  PushCellEdits("Paste", {{grid, std::move(edits)}}, shape, false);
  UndoStack->endMacro();
  if (paste_rows < rows || paste_cols < cols) {
    SetStatusText(QString("Pasted the %1 that fit of the block of %2")
                      .arg(Block(paste_rows, paste_cols), Block(rows, cols)));
  }
  grid->FitColumnsToContents();
  // Model indexes count from 0 and grid cells from 1: 2 rows pasted at row 3 are model rows 2 to
  // 3, hence the - 1 and the - 2.
  if (paste_rows > 0 && paste_cols > 0) {
    grid->selectionModel()->select(
        QItemSelection(grid->Model()->index(row0 - 1, col0 - 1),
                       grid->Model()->index(row0 + paste_rows - 2, col0 + paste_cols - 2)),
        QItemSelectionModel::ClearAndSelect);
  }
}
