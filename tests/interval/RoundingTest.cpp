// Tests that every bound is the exact result rounded in its direction, checked with
// error-free transformations (TwoSum for sums, FMA remainders for products and reciprocals).
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <velstrand/interval/Interval.h>
#include <velstrand/interval/Rounding.h>
#include "support/ExpectError.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace velstrand {
namespace {

TEST(RoundingTest, OtherDirectionValuesChangeNothing) {
  SetRounding(RoundUp);
  SetRounding(2);
  SetRounding(-1);
  const double up = Opaque(1.0) + Opaque(0x1p-60);
  SetRoundToNearest();
  EXPECT_EQ(up, 1.0 + 0x1p-52);
}

TEST(RoundingTest, ScopeRestoresDirectionOnThrow) {
  try {
    RoundingScope scope;
    SetRounding(RoundDown);
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(IsRoundToNearest());
}

TEST(RoundingTest, NestedScopesRestoreTheirOwnDirection) {
  {
    RoundingScope outer;
    SetRounding(RoundUp);
    {
      RoundingScope inner;
      SetRounding(RoundDown);
      EXPECT_EQ(Opaque(Opaque(1.0) + Opaque(0x1p-60)), 1.0);
    }
    // The interval sum opens its own scope inside this one.
    EXPECT_EQ((Interval(1.0) + Interval(2.0)).UBound, 3.0);
    EXPECT_EQ(Opaque(Opaque(1.0) + Opaque(0x1p-60)), 1.0 + 0x1p-52);
  }
  EXPECT_TRUE(IsRoundToNearest());
}

#if defined(__x86_64__)
// The caller -ffast-math start-up code makes: flush-to-zero and denormals-are-zero on, and
// here also rounding upward, a raised flag and the x87 unit at double precision.
TEST(RoundingTest, StateGuardSetsTheCoresStateAndGivesTheCallersBack) {
  const unsigned int clean_mxcsr = _mm_getcsr();
  unsigned short clean_x87 = 0;
  asm volatile("fnstcw %0" : "=m"(clean_x87));
  std::fesetround(FE_UPWARD);
  std::feraiseexcept(FE_INEXACT);
  _mm_setcsr(_mm_getcsr() | (1U << 15) | (1U << 6));
  const unsigned short caller_x87 = 0x0A7F;  // double precision, rounding upward
  asm volatile("fldcw %0" : : "m"(caller_x87));
  const unsigned int caller_mxcsr = _mm_getcsr();
  bool subnormals_kept = false;
  bool nearest = false;
  bool no_flags = false;
  bool extended = false;
  unsigned int inner_mxcsr = 0;
  {
    const FloatStateGuard outer;
    {
      const FloatStateGuard inner;  // guards nest
      // Read first: arithmetic on a subnormal raises the denormal flag, which some C
      // libraries count among FE_ALL_EXCEPT.
      no_flags = std::fetestexcept(FE_ALL_EXCEPT) == 0;
      const double half = Opaque(Opaque(0x1p-1022) * Opaque(0.5));
      subnormals_kept = half == 0x1p-1023 && Opaque(Opaque(half) * Opaque(2.0)) == 0x1p-1022;
      nearest = IsRoundToNearest();
      volatile long double one = 1.0L;
      extended = one + 0x1p-63L != one;
      std::feraiseexcept(FE_OVERFLOW);
    }
    inner_mxcsr = _mm_getcsr();
  }
  const unsigned int after_mxcsr = _mm_getcsr();
  unsigned short after_x87 = 0;
  asm volatile("fnstcw %0" : "=m"(after_x87));
  const bool overflow_raised = std::fetestexcept(FE_OVERFLOW) != 0;
  const bool inexact_kept = std::fetestexcept(FE_INEXACT) != 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  _mm_setcsr(clean_mxcsr);
  asm volatile("fldcw %0" : : "m"(clean_x87));

  EXPECT_TRUE(subnormals_kept);
  EXPECT_TRUE(nearest);
  EXPECT_TRUE(no_flags);
  EXPECT_TRUE(extended);
  EXPECT_EQ(inner_mxcsr, 0x1F80U) << "the inner guard gave back the outer one's state";
  EXPECT_EQ(after_mxcsr, caller_mxcsr);
  EXPECT_EQ(after_x87, caller_x87);
  EXPECT_FALSE(overflow_raised);
  EXPECT_TRUE(inexact_kept);
}
#endif

TEST(RoundingTest, TinyAddendMovesOnlyTheOutwardBound) {
  const Interval sum = Interval(1.0) + Interval(0x1p-60);
  EXPECT_EQ(sum.LBound, 1.0);
  EXPECT_EQ(sum.UBound, 1.0 + 0x1p-52);
  const Interval difference = Interval(1.0) - Interval(0x1p-60);
  EXPECT_EQ(difference.LBound, 1.0 - 0x1p-53);
  EXPECT_EQ(difference.UBound, 1.0);
}

TEST(RoundingTest, DownwardOverflowStillFails) {
  // Rounded down, 1e400 would be the largest double; it must fail instead, also when the
  // caller left the direction downward.
  {
    const RoundingScope scope;
    SetRounding(RoundDown);
    EXPECT_EQ(Opaque(Opaque(1e200) * Opaque(1e200)), std::numeric_limits<double>::max());
    EXPECT_NUMERIC_ERROR((void)(Interval(1e200) * Interval(1e200)), "Floating point overflow");
    EXPECT_NUMERIC_ERROR((void)(Interval(-1e200) * Interval(1e200)), "Floating point overflow");
  }
  EXPECT_TRUE(IsRoundToNearest());
  ClearFloatFaults();
}

// The exact value of an operation, described by its round-to-nearest result and the sign of
// the remainder (exact minus rounded). Bounds follow from these by one step of nextafter.
struct Exact {
  double nearest;
  int remainder_sign;
  double Down() const { return remainder_sign < 0 ? std::nextafter(nearest, -Infinity) : nearest; }
  double Up() const { return remainder_sign > 0 ? std::nextafter(nearest, Infinity) : nearest; }
  // The exact value lies beyond the double range.
  bool Overflows() const { return std::isinf(nearest) || std::isinf(Down()) || std::isinf(Up()); }
};

int Sign(double v) {
  return (v > 0) - (v < 0);
}

Exact ExactSum(double a, double b) {
  const double s = a + b;
  if (!std::isfinite(s)) {
    return {s, 0};
  }
  // TwoSum: a + b = s + e exactly.
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, Sign(e)};
}

Exact ExactProduct(double a, double b) {
  const double p = a * b;
  if (a == 0.0 || b == 0.0 || !std::isfinite(p)) {
    return {p, 0};
  }
  // Scaled by powers of two the product is far from underflow, so the FMA remainder keeps
  // its sign even where the unscaled remainder would be below the smallest subnormal.
  int ea;
  int eb;
  const double ma = std::frexp(a, &ea);
  const double mb = std::frexp(b, &eb);
  const double scaled = std::ldexp(p, -(ea + eb));
  return {p, Sign(std::fma(ma, mb, -scaled))};
}

Exact ExactReciprocal(double a) {
  const double q = 1.0 / a;
  if (!std::isfinite(q)) {
    return {q, 0};
  }
  // 1 / a - q has the sign of (1 - q a) / a.
  int ea;
  const double ma = std::frexp(a, &ea);
  const double scaled_q = std::ldexp(q, ea);
  return {q, Sign(std::fma(-scaled_q, ma, 1.0)) * Sign(a)};
}

// Doubles from every region: random bit patterns (subnormals, huge values), values near
// one another so that sums round, and the special values.
std::vector<double> Operands(std::mt19937_64& rng, int count) {
  std::vector<double> values = {0.0,     -0.0,      1.0,     -1.0,         0x1p-60,
                                DBL_MAX, -DBL_MAX,  DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN,
                                0.1,     1.0 / 3.0, 1e200,   -1e-200};
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-1074, 1023);
  while (static_cast<int>(values.size()) < count) {
    double v;
    switch (kind(rng)) {
      case 0:
        v = std::bit_cast<double>(rng());
        break;
      case 1:
        v = std::ldexp(unit(rng), exponent(rng));
        break;
      case 2:
        v = std::ldexp(unit(rng), exponent(rng) / 64);
        break;
      default:
        v = std::bit_cast<double>(rng() & 0x800FFFFFFFFFFFFFull);  // subnormal or zero
        break;
    }
    if (!std::isnan(v) && !std::isinf(v)) {
      values.push_back(v);
    }
  }
  return values;
}

template <typename Op, typename Reference>
void CheckPointOperation(const std::vector<double>& a, const std::vector<double>& b, Op op,
                         Reference reference) {
  int checked = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double x = a[i];
    const double y = b[i];
    const Exact exact = reference(x, y);
    try {
      const Interval result = op(x, y);
      ASSERT_FALSE(exact.Overflows()) << std::hexfloat << x << " " << y;
      ASSERT_EQ(result.LBound, exact.Down()) << std::hexfloat << x << " " << y;
      ASSERT_EQ(result.UBound, exact.Up()) << std::hexfloat << x << " " << y;
      ++checked;
    } catch (const NumericError& error) {
      ASSERT_TRUE(exact.Overflows()) << error.what() << std::hexfloat << " " << x << " " << y;
      ASSERT_STREQ(error.what(), "Floating point overflow");
    }
    ASSERT_TRUE(IsRoundToNearest());
  }
  EXPECT_GT(checked, static_cast<int>(a.size()) / 2);
}

class RoundingExactTest : public ::testing::Test {
 protected:
  static constexpr int kCount = 40000;
  std::mt19937_64 rng_{20261215};
  std::vector<double> a_ = Operands(rng_, kCount);
  std::vector<double> b_ = Operands(rng_, kCount);
};

TEST_F(RoundingExactTest, Sum) {
  CheckPointOperation(
      a_, b_, [](double x, double y) { return Interval(x) + Interval(y); }, ExactSum);
}

TEST_F(RoundingExactTest, SumOfNearbyMagnitudes) {
  // Operands of similar size, so that the sum rounds and may cancel.
  std::vector<double> near = b_;
  std::uniform_real_distribution<double> factor(-2.0, 2.0);
  for (size_t i = 0; i < near.size(); ++i) {
    const double scaled = a_[i] * factor(rng_);
    near[i] = std::isfinite(scaled) ? scaled : a_[i];
  }
  CheckPointOperation(
      a_, near, [](double x, double y) { return Interval(x) + Interval(y); }, ExactSum);
}

TEST_F(RoundingExactTest, Difference) {
  CheckPointOperation(
      a_, b_, [](double x, double y) { return Interval(x) - Interval(y); },
      [](double x, double y) { return ExactSum(x, -y); });
}

TEST_F(RoundingExactTest, Product) {
  CheckPointOperation(
      a_, b_, [](double x, double y) { return Interval(x) * Interval(y); }, ExactProduct);
}

TEST_F(RoundingExactTest, Square) {
  CheckPointOperation(
      a_, a_, [](double x, double) { return Sqr(Interval(x)); },
      [](double x, double) { return ExactProduct(x, x); });
}

TEST_F(RoundingExactTest, Reciprocal) {
  std::vector<double> nonzero;
  for (double v : a_) {
    if (v != 0.0) {
      nonzero.push_back(v);
    }
  }
  CheckPointOperation(
      nonzero, nonzero, [](double x, double) { return Reciprocal(Interval(x)); },
      [](double x, double) { return ExactReciprocal(x); });
}

TEST_F(RoundingExactTest, ProductOfIntervalsTakesExtremeCandidates) {
  // For finite intervals the bounds are the least rounded-down and the greatest rounded-up
  // of the four products of bounds.
  for (size_t i = 0; i + 1 < a_.size(); i += 2) {
    const double a1 = std::min(a_[i], a_[i + 1]);
    const double a2 = std::max(a_[i], a_[i + 1]);
    const double b1 = std::min(b_[i], b_[i + 1]);
    const double b2 = std::max(b_[i], b_[i + 1]);
    const Exact candidates[] = {ExactProduct(a1, b1), ExactProduct(a1, b2), ExactProduct(a2, b1),
                                ExactProduct(a2, b2)};
    bool overflow = false;
    double lower = Infinity;
    double upper = -Infinity;
    for (const Exact& c : candidates) {
      overflow = overflow || c.Overflows();
      lower = std::min(lower, c.Down());
      upper = std::max(upper, c.Up());
    }
    try {
      const Interval result = Interval(a1, a2) * Interval(b1, b2);
      ASSERT_FALSE(overflow);
      ASSERT_EQ(result.LBound, lower) << std::hexfloat << a1 << " " << a2 << " " << b1 << " " << b2;
      ASSERT_EQ(result.UBound, upper) << std::hexfloat << a1 << " " << a2 << " " << b1 << " " << b2;
    } catch (const NumericError& error) {
      ASSERT_TRUE(overflow) << error.what();
    }
  }
  EXPECT_TRUE(IsRoundToNearest());
}

TEST(RoundingTest, ExactSumsWithInfiniteBounds) {
  const Interval sum = Interval(-Infinity, 1.0) + Interval(0x1p-60, Infinity);
  EXPECT_EQ(sum.LBound, -Infinity);
  EXPECT_EQ(sum.UBound, Infinity);
  const Interval shifted = Interval(1.0, Infinity) + Interval(0x1p-60);
  EXPECT_EQ(shifted.LBound, 1.0);
  EXPECT_EQ(shifted.UBound, Infinity);
  const Interval inverted = Reciprocal(Interval(3.0, Infinity));
  EXPECT_EQ(inverted.LBound, 0.0);
  EXPECT_EQ(inverted.UBound, std::nextafter(1.0 / 3.0, 1.0));
}

}  // namespace
}  // namespace velstrand
