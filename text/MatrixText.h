// MatrixText: the plain-text form of interval matrices that velstrand-cli reads and writes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <velstrand/matrix/Matrix.h>

namespace velstrand {

// A defect in the text of a matrix; what() names the line and the element (both 1-based),
// for instance: line 3, element 2: cannot read "1.2.3" as a number
class TextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a matrix: one row per line, elements separated by blanks or by a comma. An element
// is a real number, the point interval of that number, or an interval "[lo; hi]" (also
// "[lo, hi]"). Numbers are read with a full stop as decimal separator whatever the locale,
// in decimal or as hexadecimal literals ("0x1.8p+1"), and enclosed exactly: a number is the
// tightest interval of doubles that contains it, a lower bound is rounded down and an upper
// bound up, so a decimal that is not a double widens by one unit in the last place. "inf",
// "-inf" and "infinity" are accepted, NaN is not. A magnitude beyond the largest double is
// rejected, unless it still rounds to nearest to that double, as the outward text of the
// largest double, 1.7976931348623158e+308, does: that reads as [1.7976931348623157e308, inf]
// or its mirror. One below the least subnormal reads as [0, 2^-1074] or its mirror. A lower
// bound above its upper bound is rejected, compared exactly as written. Empty
// lines, lines of blanks and lines whose first non-blank character is '#' are skipped.
// Every row must have as many elements as the first. Throws TextError.
IntervalMatrix ReadMatrix(std::string_view text);

// How the bounds of a matrix are written.
struct MatrixTextOptions {
  // Each bound in C's exact hexadecimal form ("0x1.8p+1") instead of in decimal.
  bool Hex = false;
  // Decimal lower bounds in the shortest text at or below them and upper bounds at or above
  // them, so that the decimal interval contains the double one; when false, both in the
  // shortest text nearest to them (for inputs such as generated matrices). Either way each
  // bound reads back, to nearest, as the same double.
  bool Outward = true;
};

// "[" lower "; " upper "]".
std::string RoundTripIntervalText(const Interval& x, const MatrixTextOptions& options = {});

// Appends a, one row per line, elements separated by one blank, each as RoundTripIntervalText.
void AppendMatrix(std::string& out, const IntervalMatrix& a, const MatrixTextOptions& options = {});
// Appends the bounds of row i of a as plain numbers, lower and upper of each element in turn,
// separated by separator (for CSV), with no line break.
void AppendBoundsOfRow(std::string& out, const IntervalMatrix& a, std::int32_t i, char separator,
                       const MatrixTextOptions& options = {});
// Appends the lower bounds of a, one row per line, as plain numbers nearest to them (or in
// hexadecimal).
void AppendLowerBounds(std::string& out, const IntervalMatrix& a,
                       const MatrixTextOptions& options = {});

}  // namespace velstrand
