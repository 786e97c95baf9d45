// UndoCommands: the undoable edits of the input grids: typing, paste, clear, Generate, open.
#pragma once

#include <QString>
#include <QUndoCommand>

#include <functional>
#include <vector>

#include "ui/StringGrid.h"

// One cell's text before and after an edit.
struct TCellEdit {
  int Col;
  int Row;
  QString Before;
  QString After;
};

// The counts of the input matrix, as the row and column edits show them.
struct TMatrixCounts {
  int Rows;
  int Cols;
  bool operator==(const TMatrixCounts&) const = default;
};

// The cell edits from `before` to `after`, two states of one grid's cells.
std::vector<TCellEdit> CellEdits(const TStringGridModel::CellMap& before,
                                 const TStringGridModel::CellMap& after);

// Writes the After texts of a grid's cells, and sets the matrix counts, on redo; puts the
// Before texts and counts back on undo. A command pushed for an edit already made skips
// its first redo.
class TCellsCommand : public QUndoCommand {
 public:
  using CountsSetter = std::function<void(const TMatrixCounts&)>;

  struct Counts {
    TMatrixCounts Before;
    TMatrixCounts After;
    CountsSetter Set;
  };

  TCellsCommand(const QString& text, TStringGrid* grid, std::vector<TCellEdit> edits, Counts counts,
                bool already_done);

  void undo() override;
  void redo() override;

 private:
  TStringGrid* grid_;
  std::vector<TCellEdit> edits_;
  Counts counts_;
  bool skip_redo_;
};
