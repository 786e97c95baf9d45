// OutwardDecimal: the shortest decimal on one side of a double that reads back to it, in integers.
//
// Internal to the text library (not installed).
#pragma once

#include <cstdint>

namespace velstrand {

// The doubles OutwardDecimal takes: from 1e-9 up to 2^53, where ten to a power from 0 to 27
// brings each to nineteen digits in 128-bit integers.
inline constexpr double kOutwardDecimalLeast = 1e-9;
inline constexpr double kOutwardDecimalBound = 0x1p53;

// Sets mantissa * 10^exponent to the decimal of fewest significant digits c at or above a
// (`away`) or at or below it whose c-digit rounding in that direction reads back to a under
// rounding to nearest: the c-digit ceiling (floor) of a for the least c at which it reads
// back. For kOutwardDecimalLeast <= a < kOutwardDecimalBound, exactly, from a scaled to
// nineteen digits and the midpoints to its neighbours scaled alike; nothing depends on the
// floating-point state. Returns false outside that range, leaving mantissa and exponent alone.
bool OutwardDecimal(double a, bool away, std::uint64_t& mantissa, int& exponent);

}  // namespace velstrand
