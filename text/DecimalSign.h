// DecimalSign: the exact side of a double on which a short decimal lies, without big numbers.
//
// Internal to the text library (not installed).
#pragma once

#include <cstdint>

namespace velstrand {

// Sets sign to the sign of n * 10^scale - value, exactly, for a finite value >= 0 that is
// close to the decimal (value rounded from it, or the decimal rounded from value to at least
// two significant digits). Works by fused multiply-adds and 128-bit integers while 10^|scale|
// is a double (|scale| <= 22); returns false, leaving sign alone, outside these limits.
bool DecimalSign(std::uint64_t n, int scale, double value, int& sign);

}  // namespace velstrand
