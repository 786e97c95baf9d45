// CommandSupport: what Compute, Solve system and Generate share: cells read as numbers,
// numbers written as the window shows them, and the size of a matrix.
#pragma once

#include <QString>

#include <cstdint>

#include <velstrand/interval/Interval.h>
#include <velstrand/matrix/Matrix.h>
#include <velstrand/ui/StringGrid.h>

// Bytes per grid cell that holds a number's text (the string and the hash entry, with room
// for the table's growth).
inline constexpr std::uint64_t kCellBytes = 192;

// What a cell stands for: a real number of its own, or the lower or upper bound of one.
enum class CellRole { Point, Lower, Upper };

// A cell read as a number: the tightest interval of doubles around the text, of which a
// lower-bound cell gives the lower and an upper-bound cell the upper end; or the reason why
// it is not a number, said under the command's own message.
struct CellReading {
  bool Ok = false;
  velstrand::Interval Value;
  QString Reason;
};

// The text quoted in a reason: long texts are cut short.
QString Quoted(const QString& text);

// Reads text from a grid cell, or from an edit field when `field` is set.
CellReading ReadText(const QString& text, CellRole role, bool field = false);
CellReading ReadCell(const TStringGrid* grid, int col, int row, CellRole role);

// Widths are written rounded up, so that the text is never below the width it stands for.
QString WidthText(double width);
// An element of a result, rounded outward.
QString ResultText(const velstrand::Interval& value);
// "5 x 4".
QString SizeText(std::int64_t rows, std::int64_t cols);

// Gives the matrix rows x cols fresh elements without passing through an intermediate
// shape (rows x old cols) that could be far larger than either; equal counts keep it.
void Reshape(velstrand::IntervalMatrix& matrix, std::int32_t rows, std::int32_t cols);
