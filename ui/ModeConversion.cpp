// ModeConversion: real numbers doubled into point intervals, intervals reduced to midpoints.
#include "ModeConversion.h"

#include <cmath>

#include <velstrand/ui/NumberText.h>

namespace {

// The cells of grid with those of the rows x data_cols block from (1, 1) taken out.
TStringGridModel::CellMap WithoutBlock(const TStringGrid& grid, int rows, int data_cols) {
  TStringGridModel::CellMap cells = grid.Model()->Cells();
  cells.removeIf([rows, data_cols](const TStringGridModel::CellMap::iterator& cell) {
    const int col = TStringGridModel::KeyCol(cell.key());
    const int row = TStringGridModel::KeyRow(cell.key());
    return col >= 1 && col <= data_cols && row >= 1 && row <= rows;
  });
  return cells;
}

void Put(TStringGridModel::CellMap& cells, int col, int row, const QString& text) {
  // An empty cell is one that is absent from the map, the same rule that SetCell keeps.
  if (!text.isEmpty()) {
    cells.insert(TStringGridModel::Key(col, row), text);
  }
}

double Midpoint(double lower, double upper) {
  // Without these cases, halving and adding opposite infinities would give NaN.
  if (std::isinf(lower) && std::isinf(upper)) {
    return 0;
  }
  if (std::isinf(lower)) {
    return upper;
  }
  if (std::isinf(upper)) {
    return lower;
  }
  return lower * 0.5 + upper * 0.5;  // never overflows
}

}  // namespace

TModeConversion ToIntervalCells(const TStringGrid& grid, int rows, int cols) {
  TStringGridModel::CellMap after = WithoutBlock(grid, rows, cols);
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= cols; ++j) {
      // The source is read from grid, which stays unchanged, and not from after: j = 1 writes
      // columns 1 and 2, while column 2 is still the source for j = 2.
      const QString text = grid.Cell(j, i);
      Put(after, 2 * j - 1, i, text);
      Put(after, 2 * j, i, text);
    }
  }
  // Both bounds get the same text, so no width can be lost.
  return {CellEdits(grid.Model()->Cells(), after), 0};
}

TModeConversion ToRealCells(const TStringGrid& grid, int rows, int cols) {
  // The intervals take twice the columns: three of them fill columns 1 to 6, their midpoints go to
  // 1 to 3, and 4 to 6 end up empty.
  TStringGridModel::CellMap after = WithoutBlock(grid, rows, 2 * cols);
  int lost = 0;
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= cols; ++j) {
      const QString lower = grid.Cell(2 * j - 1, i);
      const QString upper = grid.Cell(2 * j, i);
      // This choice stands when the texts are equal or when either one is not a number.
      QString value = lower.isEmpty() ? upper : lower;
      if (lower != upper) {
        const velstrand::NumberReading low = velstrand::StrToNumber(lower);
        const velstrand::NumberReading high = velstrand::StrToNumber(upper);
        const bool numbers = low.Ok() && high.Ok();
        // Texts such as "1" and "1.0" differ but have the same enclosure, so nothing is counted as
        // lost.
        if (numbers && low.Enclosure.LBound == high.Enclosure.LBound &&
            low.Enclosure.UBound == high.Enclosure.UBound) {
          value = lower;
        } else {
          ++lost;
          if (numbers) {
            // The outer ends of the two enclosures are used: [1; 3] gives 0.5 + 1.5 = 2.
            value = velstrand::FloatToStr(Midpoint(low.Enclosure.LBound, high.Enclosure.UBound),
                                          velstrand::TextRounding::Nearest);
          }
        }
      }
      Put(after, j, i, value);
    }
  }
  return {CellEdits(grid.Model()->Cells(), after), lost};
}
