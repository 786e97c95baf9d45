// ShortDecimal: a short decimal as 128-bit integers, rounded to 53 bits in every direction.
#include "ShortDecimal.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velstrand {
namespace {

using Wide = unsigned __int128;

int BitLength(Wide x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return high != 0 ? 128 - std::countl_zero(high)
                   : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// q * 2^power for 2^52 <= q <= 2^53 in the range of normal doubles, built from its bits.
double NormalDouble(std::uint64_t q, int power) {
  if (q == std::uint64_t{1} << 53) {
    q >>= 1;
    ++power;
  }
  const std::uint64_t bits =
      (static_cast<std::uint64_t>(power + 52 + 1023) << 52) | (q & ((std::uint64_t{1} << 52) - 1));
  double v = 0.0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The doubles around (m + t) * 2^power, where 0 <= t < 1 and t > 0 exactly when `inexact`;
// m > 0 has at least 54 bits whenever t > 0.
ShortDecimalDoubles Round(Wide m, bool inexact, int power) {
  const int bits = BitLength(m);
  if (bits <= 53) {
    // Exact, as m has no more bits than a double: shift it up to 53 bits.
    const int up = 53 - bits;
    const double v = NormalDouble(static_cast<std::uint64_t>(m) << up, power - up);
    return {v, v, v};
  }
  const int shift = bits - 53;
  const auto q = static_cast<std::uint64_t>(m >> shift);
  const Wide rest = m & ((Wide{1} << shift) - 1);
  const double down = NormalDouble(q, power + shift);
  if (rest == 0 && !inexact) {
    return {down, down, down};
  }
  const double up = NormalDouble(q + 1, power + shift);
  const Wide half = Wide{1} << (shift - 1);
  const bool above_half = rest > half || (rest == half && (inexact || (q & 1) != 0));
  return {down, up, above_half ? up : down};
}

}  // namespace

bool ReadShortDecimal(std::uint64_t n, int scale, ShortDecimalDoubles& doubles) {
  if (n == 0 || scale < -kShortDecimalScale || scale > kShortDecimalScale) {
    return false;
  }
  if (scale >= 0) {
    // n * 10^scale = (n * 5^scale) * 2^scale, with n * 5^scale below 2^64 * 2^63.
    doubles = Round(Wide{n} * kPowersOfFive[scale], false, scale);
    return true;
  }
  // n * 10^scale = (n * 2^j / 5^k) * 2^(-j - k) for k = -scale: with j chosen so that the
  // quotient has at least 54 bits, its remainder tells whether the decimal lies between doubles.
  const int k = -scale;
  const std::uint64_t divisor = kPowersOfFive[k];
  const int j = std::max(
      0, 54 + static_cast<int>(std::bit_width(divisor)) - static_cast<int>(std::bit_width(n)));
  const Wide numerator = Wide{n} << j;
  const Wide quotient = numerator / divisor;
  const bool inexact = quotient * divisor != numerator;
  doubles = Round(quotient, inexact, -j - k);
  return true;
}

}  // namespace velstrand
