// MatrixText: the plain-text form of interval matrices read and written by velstrand-cli.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "matrix/Matrix.h"

namespace velstrand::cli {

// A defect in the text of a matrix; what() names the line and the element (both 1-based),
// for instance: line 3, element 2: cannot read "1.2.3" as a number
class TextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a matrix: one row per line, elements separated by blanks or by a comma. An element
// is a real number, the point interval of that number, or an interval "[lo; hi]" (also
// "[lo, hi]"). Numbers are read with a full stop as decimal separator whatever the locale,
// as the nearest double; "inf", "-inf" and "infinity" are accepted, NaN is not, and a
// magnitude beyond the double range is rejected (one below the smallest subnormal reads
// as zero). Empty lines, lines of blanks and lines whose first non-blank character is '#'
// are skipped. Every row must have as many elements as the first. Throws TextError.
IntervalMatrix ReadMatrix(std::string_view text);

// The shortest decimal text that reads back as v; both zeros give "0", infinities "inf"
// and "-inf".
std::string RealToText(double v);
// "[" lower "; " upper "]" with both bounds written by RealToText.
std::string IntervalToText(const Interval& x);

// Appends a, one row per line, elements separated by one blank, each as IntervalToText.
void AppendMatrix(std::string& out, const IntervalMatrix& a);
// Appends the lower bounds of a, one row per line, as plain numbers.
void AppendLowerBounds(std::string& out, const IntervalMatrix& a);

}  // namespace velstrand::cli
