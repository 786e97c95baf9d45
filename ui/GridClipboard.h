// GridClipboard: blocks of cells as text: copied from a grid, read from a paste or a file.
#pragma once

#include <QRect>
#include <QString>

#include <vector>

#include <velstrand/ui/StringGrid.h>

namespace velstrand {

// Where the text of a block comes from, which decides how its elements are separated and
// which decimal separator its numbers use.
enum class BlockSource {
  // Rows of tab-separated cells from a spreadsheet, or of blank-separated elements, in the
  // window's decimal separator; failing that, the command-line tool's matrix text.
  Clipboard,
  // The command-line tool's matrix text: blanks or commas, a full stop as decimal separator.
  MatrixFile,
  // Comma-separated values with a full stop, or semicolon-separated with a decimal comma.
  Csv,
};

// One element of a block: a number, or an interval "[lo; hi]". Its texts are written in
// the window's decimal separator, as a cell holds them; a number has Lower == Upper.
struct BlockElement {
  QString Lower;
  QString Upper;
  bool IsInterval = false;
};

// The elements of a block by rows, all rows alike in length; or the reason why the text is
// not a block (naming the line and the element).
struct BlockReading {
  bool Ok = false;
  QString Reason;
  std::vector<std::vector<BlockElement>> Rows;
  // The line of the text each row comes from, from 1.
  std::vector<int> Lines;
  bool HasIntervals = false;
};

BlockReading ReadBlock(const QString& text, BlockSource source);

// The grid cells of a block: in interval mode a block with intervals gives each element
// its two bound columns, any other block maps one element to one cell; in point mode an
// interval element is refused unless both its bounds read the same.
struct CellBlock {
  bool Ok = false;
  QString Reason;
  std::vector<std::vector<QString>> Cells;
  int ColCount() const { return Cells.empty() ? 0 : static_cast<int>(Cells.front().size()); }
  int RowCount() const { return static_cast<int>(Cells.size()); }
};

CellBlock CellsOfBlock(const BlockReading& block, bool interval_mode);

// The texts of cells (left, top) to (right, bottom) of a grid: tab-separated cells, one
// row per line (no line break after the last), as spreadsheets read them.
QString CellsText(const TStringGrid& grid, const QRect& cells);

}  // namespace velstrand
