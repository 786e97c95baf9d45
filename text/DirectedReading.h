// DirectedReading: a long or extreme number text as the two doubles around it, by exact arithmetic.
#pragma once

#include <cstdint>
#include <string_view>

namespace velstrand {

// The largest double at or below and the smallest double at or above a number > 0.
struct DirectedDoubles {
  double Down = 0.0;
  double Up = 0.0;
  // The reading to nearest: infinite where the number lies at or beyond the midpoint between
  // the largest double and 2^1024.
  double Nearest = 0.0;
};

// The doubles around digits * 10^exponent (decimal digits) or digits * 2^exponent
// (hexadecimal digits, `hex`), where digits holds at least one non-zero digit and the value is
// no larger than 10^310 (2^1030) and no smaller than 10^-330 (2^-1080). Up is infinite above the
// largest double, Down 0 below the least subnormal. The same bits on every C library: the
// nearest double from std::from_chars, then the exact side of it the number lies on, in big
// integers; nothing depends on the floating-point state of the caller.
DirectedDoubles ReadDirected(std::string_view digits, bool hex, std::int64_t exponent);

}  // namespace velstrand
