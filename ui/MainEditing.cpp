// MainEditing: the Edit menu of the main window: blocks of cells on the clipboard, undo.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

#include <algorithm>
#include <utility>

#include "ui/GridClipboard.h"
#include "ui/MainUnit.h"
#include "ui/MessageBoxes.h"

namespace {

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

TStringGrid* TMainForm::GridInFocus(bool editor_counts) const {
  QWidget* focus = QApplication::focusWidget();
  for (TStringGrid* grid : {MatrixGrid, BGrid, PseudoMatrixGrid, XGrid}) {
    if (focus == grid || (editor_counts && focus != nullptr && grid->isAncestorOf(focus))) {
      return grid;
    }
  }
  return nullptr;
}

TMatrixCounts TMainForm::Counts() const {
  return {RowCnt, ColCnt};
}

void TMainForm::SetCounts(const TMatrixCounts& counts) {
  if (counts.Rows != RowCnt) {
    RowCntEdit->SetText(QString::number(counts.Rows));
  }
  if (counts.Cols != ColCnt) {
    ColCntEdit->SetText(QString::number(counts.Cols));
  }
}

void TMainForm::PushCellEdits(const QString& text, TStringGrid* grid, std::vector<TCellEdit> edits,
                              const TMatrixCounts& counts_after, bool already_done) {
  if (edits.empty() && counts_after == Counts()) {
    return;
  }
  TCellsCommand::Counts counts{Counts(), counts_after,
                               [this](const TMatrixCounts& to) { SetCounts(to); }};
  UndoStack->push(new TCellsCommand(text, grid, std::move(edits), counts, already_done));
}

void TMainForm::RecordCellEdits(const QString& text, TStringGrid* grid,
                                const std::function<void()>& handler) {
  const TStringGridModel::CellMap before = grid->Model()->Cells();
  handler();
  PushCellEdits(text, grid, CellEdits(before, grid->Model()->Cells()), Counts(), true);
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
        if (!grid->Cell(col, row).isEmpty()) {
          edits.push_back({col, row, grid->Cell(col, row), QString()});
        }
      }
    }
    PushCellEdits("Clear", grid, std::move(edits), Counts(), false);
  } else if (QLineEdit* edit = LineEditInFocus(); edit != nullptr && !edit->isReadOnly()) {
    edit->del();
  }
}

void TMainForm::PasteText(TStringGrid* grid, const QString& text) {
  const bool interval = IsIntervalCBox->isChecked();
  const velstrand::BlockReading reading =
      velstrand::ReadBlock(text, velstrand::BlockSource::Clipboard);
  const velstrand::CellBlock block =
      reading.Ok ? velstrand::CellsOfBlock(reading, interval) : velstrand::CellBlock{};
  if (!reading.Ok || !block.Ok) {
    velstrand::ShowErrorBox(this, "Cannot paste: nothing was changed",
                            reading.Ok ? block.Reason : reading.Reason);
    return;
  }
  const int rows = block.RowCount();
  const int cols = block.ColCount();
  const int col0 = grid->Col();
  const int row0 = grid->Row();
  const int room_rows = grid->RowCount() - row0;
  const int room_cols = grid->ColCount() - col0;
  TMatrixCounts counts = Counts();
  if (rows > room_rows || cols > room_cols) {
    // Only A can widen; both grids can grow in rows.
    const bool can_fit = col0 == 1 && row0 == 1 && (grid == MatrixGrid || cols <= room_cols);
    const QString problem = "The block of " + Block(rows, cols) + " does not fit from row " +
                            QString::number(row0) + ", column " + QString::number(col0) +
                            ", where there is room for " +
                            Block(std::max(room_rows, 0), std::max(room_cols, 0)) + ".";
    if (!can_fit) {
      velstrand::ShowErrorBox(this, "Cannot paste: nothing was changed", problem);
      return;
    }
    counts.Rows = rows;
    if (grid == MatrixGrid) {
      counts.Cols = interval ? (cols + 1) / 2 : cols;
    }
    if (counts.Rows > RowCntEdit->MaxValue() || counts.Cols > ColCntEdit->MaxValue() ||
        !velstrand::AskQuestion(this,
                                QString("Set the matrix to %1 x %2 for the pasted block?")
                                    .arg(counts.Rows)
                                    .arg(counts.Cols),
                                problem)) {
      return;
    }
  }
  std::vector<TCellEdit> edits;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const QString& after = block.Cells[i][j];
      const QString before = grid->Cell(col0 + j, row0 + i);
      if (before != after) {
        edits.push_back({col0 + j, row0 + i, before, after});
      }
    }
  }
  PushCellEdits("Paste", grid, std::move(edits), counts, false);
  grid->FitColumnsToContents();
  grid->selectionModel()->select(
      QItemSelection(grid->Model()->index(row0 - 1, col0 - 1),
                     grid->Model()->index(row0 + rows - 2, col0 + cols - 2)),
      QItemSelectionModel::ClearAndSelect);
}
