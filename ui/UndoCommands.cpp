// UndoCommands: cell edits written forward and backward, with the counts they came with.
#include "UndoCommands.h"

#include <utility>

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

TCellsCommand::TCellsCommand(const QString& text, TStringGrid* grid, std::vector<TCellEdit> edits,
                             Counts counts, bool already_done)
    : QUndoCommand(text),
      grid_(grid),
      edits_(std::move(edits)),
      counts_(std::move(counts)),
      skip_redo_(already_done) {}

void TCellsCommand::undo() {
  for (auto edit = edits_.rbegin(); edit != edits_.rend(); ++edit) {
    grid_->SetCell(edit->Col, edit->Row, edit->Before);
  }
  if (!(counts_.Before == counts_.After)) {
    counts_.Set(counts_.Before);
  }
}

void TCellsCommand::redo() {
  if (std::exchange(skip_redo_, false)) {
    return;
  }
  if (!(counts_.Before == counts_.After)) {
    counts_.Set(counts_.After);
  }
  for (const TCellEdit& edit : edits_) {
    grid_->SetCell(edit.Col, edit.Row, edit.After);
  }
}
