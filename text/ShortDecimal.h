// ShortDecimal: the doubles around a decimal of up to 19 digits and a small exponent, exactly.
//
// Internal to the text library (not installed).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velstrand {

// The exponents of ten that ReadShortDecimal takes: 5^27 is the largest power of five below
// 2^63, so the products and quotients it forms stay within 128 bits.
inline constexpr int kShortDecimalScale = 27;

// base^0 to base^(count - 1), every one within 64 bits.
template <std::uint64_t kBase, std::size_t kCount>
constexpr std::array<std::uint64_t, kCount> PowersOf() {
  std::array<std::uint64_t, kCount> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= kBase;
  }
  return powers;
}

// 5^0 to 5^kShortDecimalScale.
inline constexpr auto kPowersOfFive = PowersOf<5, kShortDecimalScale + 1>();

// The largest double at or below, the smallest double at or above, and the double nearest
// (ties to even) to a decimal; Down == Up when the decimal is a double itself.
struct ShortDecimalDoubles {
  double Down = 0.0;
  double Up = 0.0;
  double Nearest = 0.0;
};

// The doubles around n * 10^scale for n > 0 and |scale| <= kShortDecimalScale (all of them
// normal: from 1e-27 to below 2e46), from the exact product or quotient of n by 10^|scale| in
// 128-bit integers. Nothing depends on the floating-point state. Returns false, leaving
// doubles alone, outside these limits.
bool ReadShortDecimal(std::uint64_t n, int scale, ShortDecimalDoubles& doubles);

}  // namespace velstrand
