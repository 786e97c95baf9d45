// UndoCommands: cell edits written forward and backward, with the input shape they came with.
#include "UndoCommands.h"

#include <utility>

// Turns two states of a grid's cells into a list of edits and replays such lists both ways.
// CellEdits walks the new state for added or changed texts, then the old one for keys that are
// gone, so no cell is listed twice. HiddenCellEdits lists stored cells beyond the counts.
// TCellsCommand writes the lists through SetCell and holds plain grid pointers, so the grids must
// outlive it.
std::vector<TCellEdit> CellEdits(const TStringGridModel::CellMap& before,
                                 const TStringGridModel::CellMap& after) {
  std::vector<TCellEdit> edits;
  for (auto cell = after.constBegin(); cell != after.constEnd(); ++cell) {
    const QString old = before.value(cell.key());
    if (old != cell.value()) {
      edits.push_back({TStringGridModel::KeyCol(cell.key()), TStringGridModel::KeyRow(cell.key()),
                       old, cell.value()});
    }
  }
  for (auto cell = before.constBegin(); cell != before.constEnd(); ++cell) {
    if (!after.contains(cell.key())) {
      edits.push_back({TStringGridModel::KeyCol(cell.key()), TStringGridModel::KeyRow(cell.key()),
                       cell.value(), QString()});
    }
  }
  return edits;
}

std::vector<TCellEdit> HiddenCellEdits(const TStringGrid& grid) {
  std::vector<TCellEdit> edits;
  const TStringGridModel::CellMap cells = grid.Model()->Cells();
  for (auto cell = cells.constBegin(); cell != cells.constEnd(); ++cell) {
    const int col = TStringGridModel::KeyCol(cell.key());
    const int row = TStringGridModel::KeyRow(cell.key());
    // Indexes run from 0 to count - 1: with 4 columns, a text stored in column 4 is hidden.
    if (col >= grid.ColCount() || row >= grid.RowCount()) {
      edits.push_back({col, row, cell.value(), QString()});
    }
  }
  return edits;
}

TCellsCommand::TCellsCommand(const QString& text, std::vector<TGridEdits> edits, Shapes shapes,
                             bool already_done)
    : QUndoCommand(text),
      edits_(std::move(edits)),
      shapes_(std::move(shapes)),
      skip_redo_(already_done) {}

void TCellsCommand::undo() {
  // Backwards, so that a cell listed twice, a to b and then b to c, ends as a.
  for (auto grid = edits_.rbegin(); grid != edits_.rend(); ++grid) {
    for (auto edit = grid->Edits.rbegin(); edit != grid->Edits.rend(); ++edit) {
      grid->Grid->SetCell(edit->Col, edit->Row, edit->Before);
    }
  }
  // Set is called only when the shapes differ, so it may be empty when they are equal.
  if (!(shapes_.Before == shapes_.After)) {
    shapes_.Set(shapes_.Before);
  }
}

void TCellsCommand::redo() {
  // QUndoStack::push calls redo at once; the exchange clears the flag, so later redos do write.
  if (std::exchange(skip_redo_, false)) {
    return;
  }
  // Shape first, the reverse of undo, so the After texts are written last.
  if (!(shapes_.Before == shapes_.After)) {
    shapes_.Set(shapes_.After);
  }
  for (const TGridEdits& grid : edits_) {
    for (const TCellEdit& edit : grid.Edits) {
      grid.Grid->SetCell(edit.Col, edit.Row, edit.After);
    }
  }
}
