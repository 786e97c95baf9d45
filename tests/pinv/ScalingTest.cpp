// Tests of the power-of-two scaling: directed rounding at the ends of the range, and methods
// on matrices far from 1 in magnitude.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/LeastSquares.h>
#include <velstrand/pinv/PowerOfTwoScaling.h>
#include <velstrand/pinv/PseudoInverse.h>
#include <velstrand/pinv/SharpHull.h>
#include "EnclosureChecks.h"
#include "support/ExpectError.h"

namespace velstrand {
namespace {

using test::CompareDoubleRational;
using test::ExpectEncloses;
using test::ExpectSame;
using test::Rational;
using test::RationalMatrix;
using test::Rows;

// Checks scaling by powers of two from the single bound up to whole computations. The first tests
// pin ScaleBound, ScaleInward and ScalingExponent to tables of exact values. The later ones build
// a small integer matrix times 2^k, run an enclosure, a least-squares solve or a hull on it, and
// multiply the result by the opposite power of two, so that it can be compared in rational
// arithmetic with the answer for the unscaled integers. The last tests fix which inputs must still
// end in an error, and which error that is.
constexpr double kMin = 0x1p-1074;  // the smallest subnormal

TEST(ScalingTest, ScaleBoundExactInRangeAndDirectedBeyond) {
  // Each row holds x * 2^s rounded down and rounded up; the two agree exactly when the product is
  // a double. For 0x1.fffffffffffffp-1000 and s = -60 the product is (2 - 2^-52) * 2^14 = 32768 -
  // 2^-38 units of kMin, so its neighbours are 32767 and 32768 units.
  const struct {
    double x;
    int s;
    double down;
    double up;
  } cases[] = {
      {3.0, 5, 96.0, 96.0},
      {-0x1.8p-3, 700, -0x1.8p697, -0x1.8p697},
      {kMin, 1074, 1.0, 1.0},  // a subnormal scaled up keeps its one bit
      {0x1p-1, -1021, 0x1p-1022, 0x1p-1022},
      // Beyond the largest double.
      {1.5, 1024, DBL_MAX, Infinity},
      {-1.5, 1024, -Infinity, -DBL_MAX},
      {0x1.fffffffffffffp-1, 1024, DBL_MAX, DBL_MAX},
      {DBL_MAX, 1, DBL_MAX, Infinity},
      {kMin, 2200, DBL_MAX, Infinity},
      // Onto the subnormal grid: exact when the bits fit, else to the neighbours.
      {3.0, -1074, 3 * kMin, 3 * kMin},
      {0x1.fffffffffffffp-1, -1022, 0x0.fffffffffffffp-1022, 0x1p-1022},
      {1.5, -1074, kMin, 2 * kMin},
      {-1.5, -1074, -2 * kMin, -kMin},
      {1.0, -1075, 0.0, kMin},  // half the smallest subnormal: directed, not to nearest
      {0x1.fffffffffffffp-1000, -60, 32767 * kMin, 32768 * kMin},
      {1.0, -3000, 0.0, kMin},
      {-DBL_MAX, -3000, -kMin, -0.0},
      {kMin, -1, 0.0, kMin},
      // Unchanged.
      {0.0, -2000, 0.0, 0.0},
      {Infinity, -2000, Infinity, Infinity},
      {-Infinity, 2000, -Infinity, -Infinity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " * 2^" + std::to_string(c.s));
    const double down = ScaleBound(c.x, c.s, RoundDown);
    const double up = ScaleBound(c.x, c.s, RoundUp);
    EXPECT_EQ(down, c.down);
    EXPECT_EQ(up, c.up);
    // The directed rounding must not outlast the call, or later arithmetic in the thread would
    // silently round the wrong way.
    EXPECT_TRUE(IsRoundToNearest());
  }
}

TEST(ScalingTest, ScaleBoundInwardScalingOfAnIntervalMayLeaveNothing) {
  // Inward means the lower bound rounds up and the upper one down, so the bounds can cross. In
  // units of kMin, [1.5, 3.5] becomes [2, 3], but [1.25, 1.75] becomes lower 2 and upper 1, which
  // is no interval. At the top, 2^1024 rounds up to Infinity while 1.5 * 2^1024 rounds down to
  // DBL_MAX, so [1.0, 1.5] is lost as well.
  const struct {
    Interval x;
    int s;
    std::optional<Interval> inner;
  } cases[] = {
      {Interval(1.5, 3.5), -1074, Interval(2 * kMin, 3 * kMin)},
      {Interval(1.25, 1.75), -1074, std::nullopt},
      {Interval(1.0, 1.5), 1024, std::nullopt},
      {Interval(-1.0, 1.5), 1024, Interval(-DBL_MAX, DBL_MAX)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x.LBound) + " * 2^" + std::to_string(c.s));
    const std::optional<Interval> inner = ScaleInward(c.x, c.s);
    // This has to be an ASSERT: the block below dereferences both optionals after testing only one
    // of them.
    ASSERT_EQ(inner.has_value(), c.inner.has_value());
    if (inner) {
      EXPECT_EQ(inner->LBound, c.inner->LBound);
      EXPECT_EQ(inner->UBound, c.inner->UBound);
    }
  }
}

TEST(ScalingTest, ScalingExponentMovesTheLargestMagnitudeToOne) {
  // The exponent brings the largest magnitude into [1, 2): 3 * 2^600 is 1.5 * 2^601, hence -601.
  // In the next line the lower bound -5 = -1.25 * 2^2 decides, since magnitudes count and not
  // signs.
  EXPECT_EQ(ScalingExponent(test::Points({{3 * 0x1p600, -1.0}})), -601);
  EXPECT_EQ(ScalingExponent(test::Intervals({{Interval(-5.0, 1.0)}, {Interval(kMin)}})), -2);
  EXPECT_EQ(ScalingExponent(test::Points({{kMin}})), 1074);
  EXPECT_EQ(ScalingExponent(test::Points({{1.5, 0.0}})), 0);
  // A zero matrix has no magnitude to normalise, and no power of two makes an infinite bound
  // finite; both give 0, which leaves the matrix as it is.
  EXPECT_EQ(ScalingExponent(test::Points({{0.0}})), 0);
  EXPECT_EQ(ScalingExponent(test::Intervals({{Interval(1e300, Infinity)}})), 0);
}

// The point matrix 2^k w, exact for the small integers used here.
IntervalMatrix ScaledPoints(const Rows& w, int k) {
  // The column count is read from the first row, so w must not be empty.
  IntervalMatrix a(static_cast<std::int32_t>(w.size()), static_cast<std::int32_t>(w[0].size()));
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      a.Row(i)[j] = Interval(std::ldexp(static_cast<double>(w[i][j]), k));
    }
  }
  return a;
}

// 2^k p bound by bound, which must be exact: every bound lands in the normal range.
IntervalMatrix ExactlyRescaled(const IntervalMatrix& p, int k) {
  IntervalMatrix r(p.RowSize(), p.ColSize());
  for (std::int32_t i = 0; i < p.RowSize(); ++i) {
    for (std::int32_t j = 0; j < p.ColSize(); ++j) {
      for (const double bound : {p.At(i, j).LBound, p.At(i, j).UBound}) {
        // Zero is exact under any scaling and has no binary exponent, so it skips the range check.
        if (bound != 0.0) {
          EXPECT_TRUE(std::isfinite(bound));
          // ilogb of an infinite bound is INT_MAX, and adding a positive k to that would overflow
          // the int. Using 0 instead leaves the failed isfinite expectation as the only report.
          const int e = std::isfinite(bound) ? std::ilogb(bound) + k : 0;
          // The result's exponent must lie in [-1022, 1023]. Outside that range ldexp could round
          // a bound inward or outward, and the comparison with the exact value would then judge
          // this helper rather than the method under test.
          EXPECT_TRUE(e >= DBL_MIN_EXP - 1 && e <= DBL_MAX_EXP - 1) << bound << " * 2^" << k;
        }
      }
      r.Row(i)[j] = Interval(std::ldexp(p.At(i, j).LBound, k), std::ldexp(p.At(i, j).UBound, k));
    }
  }
  return r;
}

const Rows kTall = {{1, 2}, {3, 4}, {5, 7}};
const Rows kOne = {{3}};
// Products of two elements carry 2^(2k): 2^-1200 vanishes, 2^-1040 is subnormal and loses bits,
// and 2^1200 overflows. At 510 a single product may still fit, but the squares of kTall's first
// column add up to 35 * 2^1020, which is beyond the largest double.
const int kExponents[] = {-600, -520, 510, 600};

// (2^k W)+ = 2^-k W+: every method encloses it as tightly as at k = 0.
TEST(ScalingTest, ScaledMatrixMethodsEncloseThePseudoInverseFarFromOne) {
  for (const Rows* w : {&kTall, &kOne}) {
    const RationalMatrix exact = test::ExactPseudoInverse(test::ToInteger(*w));
    for (const int k : kExponents) {
      const IntervalMatrix a = ScaledPoints(*w, k);
      if (k < 0) {
        // Unscaled, the products underflow: the results below come from the scaled run.
        EXPECT_NUMERIC_ERROR(PseudoInverseAugmented(a), kEnclosureNotVerified);
      }
      for (const PinvMethod method : {PinvMethod::Augmented, PinvMethod::Both, PinvMethod::Hull}) {
        SCOPED_TRACE(std::to_string(w->size()) + " rows, k = " + std::to_string(k) + ", method " +
                     std::to_string(static_cast<int>(method)));
        // The enclosure of (2^k W)+ is multiplied by 2^k to return to the size of W+, so one exact
        // matrix and one absolute width limit serve every exponent.
        const IntervalMatrix p = ExactlyRescaled(
            ComputeEnclosure(a, {.Method = method, .BisectDepth = std::nullopt}), k);
        ExpectEncloses(p, exact);
        EXPECT_LT(MaxWidth(p), 1e-13);
      }
    }
  }
}

TEST(ScalingTest, ScaledMatrixLeastSquaresSolveEnclosesTheSolutionFarFromOne) {
  const std::vector<long long> b = {1, -2, 4};
  const RationalMatrix pinv = test::ExactPseudoInverse(test::ToInteger(kTall));
  // The exact solution is W+ b. Here W^T W = [[35, 49], [49, 69]] has determinant 14 and W^T b =
  // (15, 22), which gives (-43/14, 5/2).
  std::vector<Rational> exact(2);
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      exact[i] = exact[i] + pinv[i][j] * Rational(b[j], 1);
    }
  }
  // The matrix and the right-hand side are scaled separately and then together. With both at 2^600
  // the powers cancel, so the solution has ordinary size although neither input does.
  const struct {
    int matrix;
    int rhs;
  } scales[] = {{-600, 0}, {-520, 0}, {510, 0}, {600, 0}, {0, -600}, {0, 600}, {600, 600}};
  for (const auto& [ka, kb] : scales) {
    for (const PinvMethod method : {PinvMethod::Augmented, PinvMethod::Both}) {
      SCOPED_TRACE("A * 2^" + std::to_string(ka) + ", b * 2^" + std::to_string(kb) + ", method " +
                   std::to_string(static_cast<int>(method)));
      IntervalVectorCol rhs(3);
      for (std::int32_t i = 0; i < 3; ++i) {
        rhs.Row(i)[0] = Interval(std::ldexp(static_cast<double>(b[i]), kb));
      }
      SolveOptions options;
      options.Method = method;
      // The solution for 2^ka W and 2^kb b is 2^(kb - ka) W+ b, so ka - kb undoes the scaling.
      const IntervalMatrix x =
          ExactlyRescaled(SolveLeastSquares(ScaledPoints(kTall, ka), rhs, options), ka - kb);
      for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_LE(CompareDoubleRational(x.At(i, 0).LBound, exact[i]), 0) << i;
        EXPECT_GE(CompareDoubleRational(x.At(i, 0).UBound, exact[i]), 0) << i;
      }
      EXPECT_LT(MaxWidth(x), 1e-13);
    }
  }
}

// The hull of 1 / a over a in 2^k [2, 3] is 2^-k [1/3, 1/2]: the outer bounds lie outside it
// and the inner ones, scaled back inward, inside.
TEST(ScalingTest, ScaledMatrixHullKeepsItsInnerIntervalInsideFarFromOne) {
  for (const int k : kExponents) {
    SCOPED_TRACE("k = " + std::to_string(k));
    IntervalMatrix a(1, 1);
    a.Row(0)[0] = Interval(std::ldexp(2.0, k), std::ldexp(3.0, k));
    const SharpHullResult hull = SharpHull(a);
    const IntervalMatrix outer = ExactlyRescaled(hull.Outer, k);
    EXPECT_LE(CompareDoubleRational(outer.At(0, 0).LBound, Rational(1, 3)), 0);
    EXPECT_GE(CompareDoubleRational(outer.At(0, 0).UBound, Rational(1, 2)), 0);
    ASSERT_TRUE(hull.Inner.At(0, 0).has_value());
    // The inner interval is wrapped in a 1 x 1 matrix so that it passes through the same exactness
    // checks as the outer one.
    IntervalMatrix inner_matrix(1, 1);
    inner_matrix.Row(0)[0] = *hull.Inner.At(0, 0);
    const Interval inner = ExactlyRescaled(inner_matrix, k).At(0, 0);
    EXPECT_GE(CompareDoubleRational(inner.LBound, Rational(1, 3)), 0);
    EXPECT_LE(CompareDoubleRational(inner.UBound, Rational(1, 2)), 0);
    // As outer contains the exact hull and inner lies within it, the difference of the widths is
    // the sum of the gaps at both ends, and this one limit bounds each of them.
    EXPECT_LT(outer.At(0, 0).Width() - inner.Width(), 1e-14);
  }
}

TEST(ScalingTest, ScaledMatrixRefusalsThatScalingCannotMendStayRefusals) {
  for (const int k : kExponents) {
    SCOPED_TRACE("k = " + std::to_string(k));
    // The second column is twice the first, so the rank is 1 for every k; a power of two changes
    // the size of the elements but not the rank.
    const IntervalMatrix deficient = ScaledPoints({{1, 2}, {2, 4}, {3, 6}}, k);
    for (const PinvMethod method : {PinvMethod::Augmented, PinvMethod::Hull}) {
      EXPECT_NUMERIC_ERROR(
          ComputeEnclosure(deficient, {.Method = method, .BisectDepth = std::nullopt}),
          kEnclosureNotVerified);
    }
  }
}

// Greville keeps every result it reaches unscaled, bit for bit; it is scaled only after an
// overflow, and says that the augmented system may succeed when even that overflows.
TEST(ScalingTest, ScaledMatrixGrevilleIsScaledOnlyAfterAnOverflow) {
  const IntervalMatrix moderate = ScaledPoints(kTall, 200);
  // Method stays at its default here, and the result must match a direct call of PseudoInverse. At
  // 2^200 the products are near 2^400, well within range.
  ExpectSame(ComputeEnclosure(moderate, {.BisectDepth = std::nullopt}),
             PseudoInverse(moderate, true, true));

  const RationalMatrix exact = test::ExactPseudoInverse(test::ToInteger(kOne));
  for (const int k : kExponents) {
    SCOPED_TRACE("k = " + std::to_string(k));
    const IntervalMatrix a = ScaledPoints(kOne, k);
    // Of the exponents only 600 qualifies: 9 * 2^1200 overflows, whereas at 510 the square 9 *
    // 2^1020 = 1.125 * 2^1023 is still finite.
    if (k >= 512) {
      EXPECT_NUMERIC_ERROR(PseudoInverse(a, true, true), kFloatOverflow);
    }
    ExpectEncloses(ExactlyRescaled(ComputeEnclosure(a, {.BisectDepth = std::nullopt}), k), exact);
  }

  // Scaled, this is diag(1, 2^-1070), whose pseudo-inverse itself lies beyond the range.
  const IntervalMatrix spread = test::Points({{0x1p600, 0.0}, {0.0, 0x1p-470}});
  // Unscaled, the square of 2^600 overflows; scaled by 2^-600, the second element becomes 2^-1070
  // and its reciprocal 2^1070 overflows too. The different error text tells this case from a plain
  // overflow.
  EXPECT_NUMERIC_ERROR(ComputeEnclosure(spread, {.BisectDepth = std::nullopt}), kGrevilleOverflow);
  IntervalMatrix unbounded = test::Points({{1e200}, {1.0}});
  // The square of 1e200 overflows, but with an infinite bound the scaling exponent is 0, so no
  // scaled run can help and the plain overflow error must remain.
  unbounded.Row(1)[0] = Interval(1.0, Infinity);
  EXPECT_NUMERIC_ERROR(ComputeEnclosure(unbounded, {.BisectDepth = std::nullopt}), kFloatOverflow);
}

}  // namespace
}  // namespace velstrand
