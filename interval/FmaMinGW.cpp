// FmaMinGW: fma for MinGW-w64, by the FMA instruction or else exact integer arithmetic.
//
// MinGW-w64's fma emulates the fused operation with splits of the factors that are exact only
// when rounding to nearest; in the directed modes of interval arithmetic its result may lie
// on the wrong side of the exact one. The fma defined here takes its place in the link.
#include "FmaMinGW.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velstrand {
namespace {

using Wide = unsigned __int128;

// |x| = significand * 2^exponent with a significand of at most 53 bits, for a finite x != 0.
struct Parts {
  bool negative = false;
  Wide significand = 0;
  int exponent = 0;
};

Parts Split(double x) {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);
  Parts parts;
  parts.negative = std::signbit(x);
  parts.significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  parts.exponent = exponent - 53;
  return parts;
}

int BitLength(Wide value) {
  int length = 0;
  for (; value != 0; value >>= 1) {
    ++length;
  }
  return length;
}

// value >> shift, with the bits shifted out kept as a 1 in the last bit (rounding to odd).
Wide ShiftRightJamming(Wide value, int shift) {
  if (shift <= 0) {
    return value;
  }
  if (shift >= 128) {
    return value != 0 ? 1 : 0;
  }
  const bool lost = (value & ((Wide{1} << shift) - 1)) != 0;
  return (value >> shift) | (lost ? 1 : 0);
}

// Moves the leading bit of the significand to bit 125, which leaves room for a carry.
void Normalize(Parts& parts) {
  const int shift = 125 - (BitLength(parts.significand) - 1);
  parts.significand <<= shift;
  parts.exponent -= shift;
}

// x * 2^power, exact unless the result overflows, which then rounds and raises the flag as
// the multiplication does; x has at most 53 bits and the result is not below 2^-1022.
double Scale(double x, int power) {
  const double up = std::ldexp(1.0, 1000);
  const double down = std::ldexp(1.0, -1000);
  for (; power > 1000; power -= 1000) {
    x *= up;
  }
  for (; power < -1000; power += 1000) {
    x *= down;
  }
  return x * std::ldexp(1.0, power);
}

// (-1)^negative * value * 2^exponent for value != 0 whose last bit is rounded to odd, rounded
// to a double in the current direction.
double Round(bool negative, Wide value, int exponent) {
  const int length = BitLength(value);
  if (length - 1 + exponent >= -1022) {
    // 63 bits rounded to odd keep every rounding right; the conversion rounds them to 53 bits
    // in the current direction, and scaling by a power of two is exact.
    const int shift = length - 63;
    const Wide kept = shift > 0 ? ShiftRightJamming(value, shift) : value << -shift;
    const auto whole = static_cast<std::int64_t>(kept);
    const double rounded = static_cast<double>(negative ? -whole : whole);
    return Scale(rounded, exponent + shift);
  }
  // Below 2^-1022: rounded here at the place of 2^-1074, with two guard bits.
  const int shift = -1076 - exponent;
  const Wide units = shift > 0 ? ShiftRightJamming(value, shift) : value << -shift;
  auto quotient = static_cast<std::uint64_t>(units >> 2);
  const auto rest = static_cast<unsigned>(units & 3);
  bool increment = false;
  switch (std::fegetround()) {
    case FE_TONEAREST:
      increment = rest > 2 || (rest == 2 && (quotient & 1) != 0);
      break;
    case FE_UPWARD:
      increment = rest != 0 && !negative;
      break;
    case FE_DOWNWARD:
      increment = rest != 0 && negative;
      break;
    default:
      break;
  }
  if (rest != 0) {
    std::feraiseexcept(FE_UNDERFLOW | FE_INEXACT);
  }
  quotient += increment ? 1 : 0;
  const double magnitude =
      static_cast<double>(quotient) * std::numeric_limits<double>::denorm_min();
  return negative ? -magnitude : magnitude;
}

}  // namespace

double SoftwareFma(double a, double b, double c) {
  // An exact product (a zero, infinite or NaN factor) leaves one rounding to the sum.
  if (a == 0 || b == 0 || !std::isfinite(a) || !std::isfinite(b) || std::isnan(c)) {
    return a * b + c;
  }
  if (std::isinf(c)) {
    return c;
  }
  if (c == 0) {
    return a * b;
  }
  const Parts x = Split(a);
  const Parts y = Split(b);
  Parts product;
  product.negative = x.negative != y.negative;
  product.significand = x.significand * y.significand;
  product.exponent = x.exponent + y.exponent;
  Parts addend = Split(c);
  Normalize(product);
  Normalize(addend);
  // The larger first; the smaller is aligned to it, rounded to odd in its last bit. Both have
  // zero low bits, so that sum and difference keep the rounding to odd.
  const bool product_larger =
      product.exponent > addend.exponent ||
      (product.exponent == addend.exponent && product.significand >= addend.significand);
  const Parts& large = product_larger ? product : addend;
  const Parts& small = product_larger ? addend : product;
  const Wide aligned = ShiftRightJamming(small.significand, large.exponent - small.exponent);
  if (large.negative == small.negative) {
    return Round(large.negative, large.significand + aligned, large.exponent);
  }
  const Wide difference = large.significand - aligned;
  if (difference == 0) {
    return std::fegetround() == FE_DOWNWARD ? -0.0 : 0.0;
  }
  return Round(large.negative, difference, large.exponent);
}

}  // namespace velstrand

namespace {

double HardwareFma(double a, double b, double c) {
  __asm__("vfmadd231sd %[b], %[a], %[c]" : [c] "+x"(c) : [a] "x"(a), [b] "x"(b));
  return c;
}

bool HasFmaInstruction() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
}

}  // namespace

extern "C" double __cdecl fma(double a, double b, double c) {
  static const bool hardware = HasFmaInstruction();
  return hardware ? HardwareFma(a, b, c) : velstrand::SoftwareFma(a, b, c);
}
