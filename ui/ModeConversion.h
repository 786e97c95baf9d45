// ModeConversion: the cells of a matrix rewritten for the other input mode, real or interval.
#pragma once

#include <velstrand/ui/StringGrid.h>
#include <velstrand/ui/UndoCommands.h>

// The edits that rewrite the elements of a rows x cols matrix in grid (from cell (1, 1)) for
// the other input mode, and how many elements lose a width on the way.
struct TModeConversion {
  std::vector<TCellEdit> Edits;
  int WidthsLost = 0;
};

// Each real number v, in column j, becomes the interval [v; v] in columns 2j-1 and 2j.
TModeConversion ToIntervalCells(const TStringGrid& grid, int rows, int cols);

// Each interval becomes its midpoint: a bound whose text is that of the other, or that reads
// as the same number, stays as it is; two numbers give their midpoint (the finite bound of a
// half-unbounded interval, 0 for [-inf; inf]), written to nearest; otherwise the lower
// bound's text, or the upper one's when the lower is empty. All but the first case drop a
// width.
TModeConversion ToRealCells(const TStringGrid& grid, int rows, int cols);
