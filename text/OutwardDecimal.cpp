// OutwardDecimal: a double and its midpoints scaled to nineteen digits, then a search over digits.
#include "OutwardDecimal.h"

#include <array>
#include <bit>
#include <cstring>

#include <velstrand/text/ShortDecimal.h>

namespace velstrand {
namespace {

using Wide = unsigned __int128;

constexpr std::uint64_t kNineteenDigits = 1'000'000'000'000'000'000;  // 10^18

// 10^0 to 10^19.
constexpr auto kPowersOfTen = PowersOf<10, 20>();

// floor(p * 2^power * 10^k) for 0 <= k <= 27, with whether it cut a fraction off; p below
// 2^56 and the result below 2^64.
struct Scaled {
  std::uint64_t Floor = 0;
  bool Inexact = false;
};

Scaled Scale(std::uint64_t p, int power, int k) {
  const Wide product = Wide{p} * kPowersOfFive[k];  // below 2^56 * 2^63
  const int shift = power + k;
  if (shift >= 0) {
    return {static_cast<std::uint64_t>(product << shift), false};
  }
  const int right = -shift;
  const Wide floor = product >> right;
  return {static_cast<std::uint64_t>(floor), (floor << right) != product};
}

}  // namespace

bool OutwardDecimal(double a, bool away, std::uint64_t& mantissa, int& exponent) {
  if (!(a >= kOutwardDecimalLeast && a < kOutwardDecimalBound)) {
    return false;
  }
  // a = m * 2^e with a 53-bit m: its bits, as the range holds normal doubles only.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &a, sizeof bits);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = static_cast<int>(bits >> 52) - 1075;
  // The k for which a * 10^k has nineteen digits: 10^18 <= a * 10^k < 10^19. With
  // order = floor(log10(2^(e+52))), a lies in [10^order, 10^(order+2)), so a * 10^(17-order)
  // has eighteen or nineteen digits.
  const int order = ((e + 52) * 78913) >> 18;  // floor((e + 52) * log10(2)) for |e + 52| < 1600
  int k = 17 - order;
  if (k < 0 || k > kShortDecimalScale) {
    return false;
  }
  Scaled value = Scale(m, e, k);
  if (value.Floor < kNineteenDigits) {
    if (++k > kShortDecimalScale) {
      return false;
    }
    value = Scale(m, e, k);
  }
  // The midpoint on the outward side: a candidate beyond it reads back to the neighbour, one
  // on it to whichever of the two has an even significand. Below a power of two the
  // neighbour under it lies half as far.
  const bool even = (m & 1) == 0;
  const Scaled midpoint = away                          ? Scale(2 * m + 1, e - 1, k)
                          : m == std::uint64_t{1} << 52 ? Scale(4 * m - 1, e - 2, k)
                                                        : Scale(2 * m - 1, e - 1, k);
  // The c-digit decimal in the outward direction, in units of 10^-k; it reads back when it
  // does not pass the midpoint. Reading back holds from some c on, so the least such c is
  // found by bisection. At nineteen digits the candidate lies within one unit of a, far
  // inside the midpoints.
  const auto candidate = [&](int c) {
    const std::uint64_t unit = kPowersOfTen[19 - c];
    std::uint64_t q = value.Floor / unit;
    if (away && (q * unit != value.Floor || value.Inexact)) {
      ++q;
    }
    return q;
  };
  const auto reads_back = [&](int c) {
    const std::uint64_t v = candidate(c) * kPowersOfTen[19 - c];
    if (away) {
      return v < midpoint.Floor || (v == midpoint.Floor && (midpoint.Inexact || even));
    }
    return v > midpoint.Floor || (v == midpoint.Floor && !midpoint.Inexact && even);
  };
  int low = 1;
  int high = 19;
  while (low < high) {
    const int c = (low + high) / 2;
    if (reads_back(c)) {
      high = c;
    } else {
      low = c + 1;
    }
  }
  mantissa = candidate(low);
  exponent = 19 - low - k;
  return true;
}

}  // namespace velstrand
