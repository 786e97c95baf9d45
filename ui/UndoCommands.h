// UndoCommands: the undoable edits of the input: typing, paste, clear, Generate, resizing, mode.
#pragma once

#include <QString>
#include <QUndoCommand>

#include <functional>
#include <vector>

#include <velstrand/ui/StringGrid.h>

// One cell's text before and after an edit.
struct TCellEdit {
  int Col;
  int Row;
  QString Before;
  QString After;
};

// The edits of one grid's cells.
struct TGridEdits {
  TStringGrid* Grid;
  std::vector<TCellEdit> Edits;
};

// The shape of the input: the counts of the matrix, as the row and column edits show them,
// and whether its elements are intervals, two cells each.
struct TInputShape {
  int Rows;
  int Cols;
  bool Interval;
  bool operator==(const TInputShape&) const = default;
};

// The cell edits from `before` to `after`, two states of one grid's cells.
std::vector<TCellEdit> CellEdits(const TStringGridModel::CellMap& before,
                                 const TStringGridModel::CellMap& after);

// Edits that empty the cells of grid outside its current counts, which a grid keeps until
// then, so that a grid that grows shows empty cells.
std::vector<TCellEdit> HiddenCellEdits(const TStringGrid& grid);

// Writes the After texts of the grids' cells, and sets the input's shape, on redo; puts the
// Before texts and shape back on undo. A command pushed for an edit already made skips its
// first redo.
class TCellsCommand : public QUndoCommand {
 public:
  using ShapeSetter = std::function<void(const TInputShape&)>;

  struct Shapes {
    TInputShape Before;
    TInputShape After;
    ShapeSetter Set;
  };

  TCellsCommand(const QString& text, std::vector<TGridEdits> edits, Shapes shapes,
                bool already_done);

  void undo() override;
  void redo() override;

 private:
  std::vector<TGridEdits> edits_;
  Shapes shapes_;
  bool skip_redo_;
};
