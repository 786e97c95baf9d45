// Tests of the parametric enclosures: exact containment, attained inner bounds, first-order
// sharpness, and bits that do not depend on the kernels' path or threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/ParametricEnclosure.h>
#include <velstrand/pinv/PseudoInverse.h>
#include <velstrand/pinv/SharpHull.h>
#include "EnclosureChecks.h"
#include "ExactRational.h"
#include "support/ExpectError.h"

namespace velstrand {
namespace {

using test::CompareDoubleRational;
using test::IntegerMatrix;
using test::Rational;
using test::RationalMatrix;
using test::Rows;

Rational Min(const Rational& x, const Rational& y) {
  return (x - y).Num() < 0 ? x : y;
}
Rational Max(const Rational& x, const Rational& y) {
  return (x - y).Num() > 0 ? x : y;
}
Rational Abs(const Rational& x) {
  return x.Num() < 0 ? -x : x;
}

// The exact factors of the first-order coefficients of A+ at a centre a of full column rank
// with pseudo-inverse P: q = P P^T and s = I - a P, so that the derivative of P(i, j) by
// a(k, l) is -P(i, k) P(l, j) + q(i, l) s(k, j).
struct FirstOrderFactors {
  RationalMatrix q;
  RationalMatrix s;
};

FirstOrderFactors ExactFirstOrderFactors(const IntegerMatrix& a, const RationalMatrix& P) {
  const std::size_t m = a.size();
  const std::size_t n = a[0].size();
  RationalMatrix Q(n, std::vector<Rational>(n, Rational(0, 1)));
  RationalMatrix S(m, std::vector<Rational>(m, Rational(0, 1)));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t l = 0; l < n; ++l)
      for (std::size_t k = 0; k < m; ++k) Q[i][l] = Q[i][l] + P[i][k] * P[l][k];
  for (std::size_t k = 0; k < m; ++k)
    for (std::size_t j = 0; j < m; ++j) {
      Rational ap(k == j ? 1 : 0, 1);
      for (std::size_t l = 0; l < n; ++l) ap = ap - Rational(a[k][l], 1) * P[l][j];
      S[k][j] = ap;
    }
  return {Q, S};
}

// Each element of the inner matrix lies within the outer one and within [low, high], the hull
// of the exact values at every vertex of the box.
void ExpectInnerAttained(const IntervalMatrix& outer, const InnerMatrix& inner,
                         const std::vector<RationalMatrix>& vertices) {
  for (std::int32_t i = 0; i < outer.RowSize(); ++i) {
    for (std::int32_t j = 0; j < outer.ColSize(); ++j) {
      const std::optional<Interval>& in = inner.At(i, j);
      if (!in) {
        continue;
      }
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      EXPECT_TRUE(outer.At(i, j).Contains(*in));
      Rational low = vertices[0][i][j];
      Rational high = low;
      for (const RationalMatrix& v : vertices) {
        low = Min(low, v[i][j]);
        high = Max(high, v[i][j]);
      }
      EXPECT_GE(CompareDoubleRational(in->LBound, low), 0);
      EXPECT_LE(CompareDoubleRational(in->UBound, high), 0);
    }
  }
}

std::int64_t InnerCount(const InnerMatrix& inner) {
  std::int64_t count = 0;
  for (std::int32_t i = 0; i < inner.RowSize(); ++i) {
    for (std::int32_t j = 0; j < inner.ColSize(); ++j) {
      count += inner.At(i, j) ? 1 : 0;
    }
  }
  return count;
}

// Tall, square and wide boxes [a - 1/64, a + 1/64]: the outer enclosure holds the exact
// pseudo-inverse at the centre, at every vertex and at random points on the grid of 1/256;
// every inner interval lies within the exact values at the vertices (the two vertices its
// bounds come from among them).
TEST(ParametricEnclosureTest, EnclosesExactPseudoInversesAndInnerBoundsAreAttained) {
  std::mt19937 random(20261216);
  for (const test::FullRankCase& c : test::kFullRankCases) {
    SCOPED_TRACE(c.name);
    const IntervalMatrix a = test::Around(c.a, 1.0 / 64);
    const ParametricResult r = ParametricPseudoInverse(a);
    ASSERT_EQ(r.Outer.RowSize(), a.ColSize());
    ASSERT_EQ(r.Outer.ColSize(), a.RowSize());
    ASSERT_EQ(r.Inner.RowSize(), a.ColSize());
    ASSERT_EQ(r.Inner.ColSize(), a.RowSize());
    const std::vector<RationalMatrix> exacts = test::CentreAndVertices(c.a, 12);
    for (const RationalMatrix& e : exacts) {
      test::ExpectEncloses(r.Outer, e);
    }
    std::uniform_int_distribution<int> offset(-4, 4);
    for (int k = 0; k < 8; ++k) {
      IntegerMatrix point = test::detail::Scaled(test::ToInteger(c.a), 256);
      for (auto& row : point) {
        for (auto& v : row) v += offset(random);
      }
      test::ExpectEncloses(r.Outer, test::ExactPseudoInverse(point, 256));
    }
    ExpectInnerAttained(r.Outer, r.Inner, exacts);
    EXPECT_GT(InnerCount(r.Inner), 0);
    // Never wider than the augmented system's enclosure, which it is intersected with.
    test::ExpectWithin(r.Outer, PseudoInverseAugmented(a));
  }
}

// The exact first-order hull of the pseudo-inverse over [a - rad, a + rad] at rad = 2^-30:
// the centre's pseudo-inverse P plus or minus rad times the sum over (k, l) of
// |-P(i, k) P(l, j) + Q(i, l) S(k, j)|, Q = P P^T, S = I - a P (tall a; a wide one through
// its transpose). At this radius the second-order terms lie below the rounding of the
// elements, so both the outer and the inner bounds meet it to a few units in the last place.
TEST(ParametricEnclosureTest, MeetsTheFirstOrderHullAtASmallRadius) {
  const Rows cases[] = {
      {{2, 0, 0}, {0, -4, 0}, {0, 0, 8}},  // diagonal: the hull is 1/d_i +- rad / |d_i d_j|
      {{1}, {2}, {2}},
      {{2, 1}, {1, 3}, {1, 1}},
      {{1, 2}, {3, 4}},
      {{2, 1, 1}, {1, 3, 1}},
  };
  const double radius = 0x1p-30;
  const Rational rad(1, Rational::Int{1} << 30);
  for (const Rows& c : cases) {
    const bool wide = c.size() < c[0].size();
    IntegerMatrix tall = test::ToInteger(c);
    if (wide) {
      tall = test::detail::Transposed(tall);
    }
    const std::size_t m = tall.size();
    const std::size_t n = tall[0].size();
    const RationalMatrix P = test::ExactPseudoInverse(tall);
    const auto [Q, S] = ExactFirstOrderFactors(tall, P);
    const ParametricResult r = ParametricPseudoInverse(test::Around(c, radius));
    double scale = 0;
    for (std::int32_t i = 0; i < r.Outer.RowSize(); ++i)
      for (std::int32_t j = 0; j < r.Outer.ColSize(); ++j)
        scale = std::max(scale, std::fabs(r.Outer.At(i, j).Mid()));
    const double tolerance = std::ldexp(scale, -48);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < m; ++j) {
        Rational f(0, 1);
        for (std::size_t k = 0; k < m; ++k)
          for (std::size_t l = 0; l < n; ++l) f = f + Abs(-(P[i][k] * P[l][j]) + Q[i][l] * S[k][j]);
        const Rational low = P[i][j] - rad * f;
        const Rational high = P[i][j] + rad * f;
        const std::int32_t row = wide ? static_cast<std::int32_t>(j) : static_cast<std::int32_t>(i);
        const std::int32_t col = wide ? static_cast<std::int32_t>(i) : static_cast<std::int32_t>(j);
        SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
        const Interval outer = r.Outer.At(row, col);
        ASSERT_TRUE(r.Inner.At(row, col).has_value());
        const Interval inner = *r.Inner.At(row, col);
        for (const auto& [bound, exact] :
             {std::pair{outer.LBound, low}, std::pair{outer.UBound, high},
              std::pair{inner.LBound, low}, std::pair{inner.UBound, high}}) {
          EXPECT_GE(CompareDoubleRational(bound + tolerance, exact), 0);
          EXPECT_LE(CompareDoubleRational(bound - tolerance, exact), 0);
        }
      }
    }
  }
}

// A tall 10 x 3 box [a - 1/64, a + 1/64], where the second-order remainder is bounded through
// 2-norms: for every element, the exact values at the two vertices a +- s / 64, s the signs of
// its first-order coefficients at the centre (where the element comes nearest its extremes),
// lie within the outer interval, and the inner interval lies between them.
TEST(ParametricEnclosureTest, FirstOrderExtremeVerticesBoundTheInnerAndLieInTheOuter) {
  const Rows a = {{3, -1, 2}, {1, 4, -2}, {-2, 1, 3}, {2, 2, 1},   {0, -3, 1},
                  {1, 0, -4}, {-1, 2, 2}, {3, 1, 0},  {-2, -2, 1}, {1, -1, -3}};
  const std::size_t m = a.size();
  const std::size_t n = a[0].size();
  const IntegerMatrix centre = test::ToInteger(a);
  const RationalMatrix P = test::ExactPseudoInverse(centre);
  const auto [Q, S] = ExactFirstOrderFactors(centre, P);
  const ParametricResult r = ParametricPseudoInverse(test::Around(a, 1.0 / 64));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      IntegerMatrix up = test::detail::Scaled(centre, 64);
      IntegerMatrix down = up;
      for (std::size_t k = 0; k < m; ++k) {
        for (std::size_t l = 0; l < n; ++l) {
          const Rational c = -(P[i][k] * P[l][j]) + Q[i][l] * S[k][j];
          const int sign = c.Num() < 0 ? -1 : 1;
          up[k][l] += sign;
          down[k][l] -= sign;
        }
      }
      const Rational high = test::ExactPseudoInverse(up, 64)[i][j];
      const Rational low = test::ExactPseudoInverse(down, 64)[i][j];
      const Interval outer = r.Outer.At(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
      for (const Rational& v : {low, high}) {
        EXPECT_LE(CompareDoubleRational(outer.LBound, v), 0);
        EXPECT_GE(CompareDoubleRational(outer.UBound, v), 0);
      }
      const std::optional<Interval>& inner =
          r.Inner.At(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
      ASSERT_TRUE(inner.has_value());
      EXPECT_GE(CompareDoubleRational(inner->LBound, low), 0);
      EXPECT_LE(CompareDoubleRational(inner->UBound, high), 0);
    }
  }
}

// A least-squares system: the centres of A and b.
struct SystemCase {
  const char* name;
  Rows a;
  std::vector<long long> b;
};

// The exact solutions A+ b at every vertex of the boxes [a - 1/scale, a + 1/scale] and
// [b - 1/scale, b + 1/scale] (at most 12 entries in all), each n x 1.
std::vector<RationalMatrix> ExactSolutionsAtVertices(const Rows& a, const std::vector<long long>& b,
                                                     long long scale) {
  const std::size_t m = a.size();
  const std::size_t n = a[0].size();
  std::vector<RationalMatrix> solutions;
  for (unsigned long long bits = 0; bits < (1ULL << (m * n + m)); ++bits) {
    IntegerMatrix vertex = test::detail::Scaled(test::ToInteger(a), scale);
    for (std::size_t e = 0; e < m * n; ++e) vertex[e / n][e % n] += ((bits >> e) & 1) ? 1 : -1;
    const RationalMatrix p = test::ExactPseudoInverse(vertex, scale);
    RationalMatrix x(n, std::vector<Rational>(1, Rational(0, 1)));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < m; ++k) {
        const Rational bk(scale * b[k] + (((bits >> (m * n + k)) & 1) ? 1 : -1), scale);
        x[i][0] = x[i][0] + p[i][k] * bk;
      }
    }
    solutions.push_back(std::move(x));
  }
  return solutions;
}

// x = A+ b over boxes of A and b: the outer enclosure holds the exact solution at every
// vertex of the joint box, and the inner intervals lie within the vertex solutions.
TEST(ParametricEnclosureTest, LeastSquaresEnclosesAndInnerBoundsAreAttained) {
  const SystemCase cases[] = {
      {"tall 3x2", {{2, 1}, {1, 3}, {1, 1}}, {1, -2, 3}},
      {"single column", {{1}, {2}, {2}}, {3, 1, -1}},
      {"square 2x2", {{1, 2}, {3, 4}}, {5, 6}},
      {"wide 2x3", {{2, 1, 1}, {1, 3, 1}}, {1, 2}},
      {"tall 4x2", {{1, 0}, {1, 1}, {1, 2}, {1, 3}}, {1, 3, 2, 5}},
  };
  for (const SystemCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.a[0].size();
    const IntervalMatrix a = test::Around(c.a, 1.0 / 64);
    Rows b_rows;
    for (const long long v : c.b) b_rows.push_back({v});
    const IntervalMatrix b = test::Around(b_rows, 1.0 / 64);
    const ParametricResult r = ParametricLeastSquares(a, b);
    ASSERT_EQ(r.Outer.RowSize(), static_cast<std::int32_t>(n));
    ASSERT_EQ(r.Outer.ColSize(), 1);
    test::ExpectWithin(r.Outer, LeastSquaresAugmented(a, b));
    const std::vector<RationalMatrix> solutions = ExactSolutionsAtVertices(c.a, c.b, 64);
    for (const RationalMatrix& x : solutions) {
      test::ExpectEncloses(r.Outer, x);
    }
    ExpectInnerAttained(r.Outer, r.Inner, solutions);
    EXPECT_EQ(InnerCount(r.Inner), static_cast<std::int64_t>(n));
  }
}

// On boxes of radius 2^-10, where the sign of every derivative is proved over the whole box,
// the solution's outer and inner intervals meet the exact hull of the solutions at all
// vertices, up to a few units in the last place of the largest element.
TEST(ParametricEnclosureTest, LeastSquaresMeetsTheExactHullOfASmallBox) {
  const SystemCase cases[] = {
      {"tall 3x2", {{-1, 1}, {1, -1}, {-2, 1}}, {-3, 1, 2}},
      {"tall 4x2", {{1, 0}, {1, 1}, {1, 2}, {1, 3}}, {1, 3, 2, 5}},
  };
  constexpr long long kScale = 1LL << 10;
  for (const SystemCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.a[0].size();
    Rows b_rows;
    for (const long long v : c.b) b_rows.push_back({v});
    const ParametricResult r =
        ParametricLeastSquares(test::Around(c.a, 1.0 / kScale), test::Around(b_rows, 1.0 / kScale));
    const std::vector<RationalMatrix> solutions = ExactSolutionsAtVertices(c.a, c.b, kScale);
    std::vector<Rational> low(n);
    std::vector<Rational> high(n);
    for (std::size_t i = 0; i < n; ++i) {
      low[i] = solutions[0][i][0];
      high[i] = low[i];
      for (const RationalMatrix& x : solutions) {
        low[i] = Min(low[i], x[i][0]);
        high[i] = Max(high[i], x[i][0]);
      }
    }
    double scale = 0.0;
    for (std::int32_t i = 0; i < r.Outer.RowSize(); ++i) {
      scale = std::max({scale, -r.Outer.At(i, 0).LBound, r.Outer.At(i, 0).UBound});
    }
    const double tolerance = std::ldexp(scale, -44);
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const Interval outer = r.Outer.At(static_cast<std::int32_t>(i), 0);
      ASSERT_TRUE(r.Inner.At(static_cast<std::int32_t>(i), 0).has_value());
      const Interval inner = *r.Inner.At(static_cast<std::int32_t>(i), 0);
      EXPECT_LE(CompareDoubleRational(outer.LBound, low[i]), 0);
      EXPECT_GE(CompareDoubleRational(outer.UBound, high[i]), 0);
      EXPECT_GE(CompareDoubleRational(inner.LBound, low[i]), 0);
      EXPECT_LE(CompareDoubleRational(inner.UBound, high[i]), 0);
      EXPECT_GE(
          CompareDoubleRational((Interval(outer.LBound) + Interval(tolerance)).UBound, low[i]), 0);
      EXPECT_LE(
          CompareDoubleRational((Interval(outer.UBound) - Interval(tolerance)).LBound, high[i]), 0);
      EXPECT_LE(
          CompareDoubleRational((Interval(inner.LBound) - Interval(tolerance)).LBound, low[i]), 0);
      EXPECT_GE(
          CompareDoubleRational((Interval(inner.UBound) + Interval(tolerance)).UBound, high[i]), 0);
    }
  }
}

void ExpectSameInner(const InnerMatrix& x, const InnerMatrix& y) {
  ASSERT_EQ(x.RowSize(), y.RowSize());
  ASSERT_EQ(x.ColSize(), y.ColSize());
  for (std::int32_t i = 0; i < x.RowSize(); ++i) {
    for (std::int32_t j = 0; j < x.ColSize(); ++j) {
      ASSERT_EQ(x.At(i, j).has_value(), y.At(i, j).has_value());
      if (x.At(i, j)) {
        EXPECT_EQ(x.At(i, j)->LBound, y.At(i, j)->LBound);
        EXPECT_EQ(x.At(i, j)->UBound, y.At(i, j)->UBound);
      }
    }
  }
}

// The sums and the vertex values run on AVX2 or portable code, on one thread or two: the bits
// are the same.
TEST(ParametricEnclosureTest, ResultDoesNotDependOnTheKernelPathOrThreads) {
  RestartRandomGenerator();
  IntervalMatrix centre;
  FillRandom(centre, 37, 13, -10, 10, 0);
  const IntervalMatrix a = EpsExtend(centre, 1e-3);
  const kernels::KernelPath path = kernels::ActiveKernelPath();
  const int threads = kernels::KernelThreads();
  IntervalMatrix b;
  FillRandom(b, 37, 1, -10, 10, 0);
  b = EpsExtend(b, 1e-3);
  // The parametric enclosure, the hull narrowed by vertices and the narrowed solve.
  const ParametricResult reference = ParametricPseudoInverse(a);
  const SharpHullResult hull = SharpHull(a);
  const ParametricResult solution = ParametricLeastSquares(a, b);
  for (const kernels::KernelPath p : {kernels::KernelPath::Scalar, path}) {
    for (const int t : {1, 2}) {
      kernels::SetKernelPath(p);
      kernels::SetKernelThreads(t);
      const ParametricResult r = ParametricPseudoInverse(a);
      test::ExpectIdentical(r.Outer, reference.Outer);
      ExpectSameInner(r.Inner, reference.Inner);
      SharpHullOptions options;
      options.Threads = t;
      const SharpHullResult h = SharpHull(a, options);
      test::ExpectIdentical(h.Outer, hull.Outer);
      ExpectSameInner(h.Inner, hull.Inner);
      const ParametricResult x = ParametricLeastSquares(a, b);
      test::ExpectIdentical(x.Outer, solution.Outer);
      ExpectSameInner(x.Inner, solution.Inner);
    }
  }
  kernels::SetKernelPath(path);
  kernels::SetKernelThreads(threads);
}

// Above 64 elements the hull method is the parametric enclosure; with the inner intervals
// asked for, Augmented and Both carry its proved inner intervals in the outcome.
TEST(ParametricEnclosureTest, HullMethodAndAugmentedOutcomeCarryTheProvedInnerIntervals) {
  RestartRandomGenerator();
  IntervalMatrix centre;
  FillRandom(centre, 12, 8, -10, 10, 0);
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "tall");
    const IntervalMatrix a = EpsExtend(wide ? Transpose(centre) : centre, 1e-3);
    const ParametricResult parametric = ParametricPseudoInverse(a);
    SharpHullOptions unnarrowed;
    unnarrowed.VertexElements = 0;
    const SharpHullResult hull = SharpHull(a, unnarrowed);
    test::ExpectIdentical(hull.Outer, parametric.Outer);
    ExpectSameInner(hull.Inner, parametric.Inner);
    EXPECT_EQ(hull.Stats.Elements, 96);
    EXPECT_EQ(hull.Stats.PiecesSplit, 0);
    EXPECT_EQ(hull.Stats.VertexEvaluations, 1);
    ASSERT_TRUE(hull.Stats.LargestRatio.has_value());
    EXPECT_GT(*hull.Stats.LargestRatio, 1.0);
    EXPECT_LT(*hull.Stats.LargestRatio, 1.1);
    // Not sharp to rounding at this radius.
    EXPECT_EQ(hull.Stats.ProvedSharp, 0);

    ComputeRequest request;
    request.Inner = true;
    request.Pinv.Method = PinvMethod::Augmented;
    const ComputeOutcome augmented = RunComputation(a, request, {});
    ASSERT_FALSE(augmented.Failure);
    test::ExpectIdentical(augmented.Result, parametric.Outer);
    ASSERT_TRUE(augmented.HullInner.has_value());
    ExpectSameInner(*augmented.HullInner, parametric.Inner);
    request.Pinv.Method = PinvMethod::Both;
    const ComputeOutcome both = RunComputation(a, request, {});
    test::ExpectIdentical(both.Result, Intersect(PseudoInverse(a, true, true), parametric.Outer));
    ASSERT_TRUE(both.HullInner.has_value());
    ExpectSameInner(*both.HullInner, parametric.Inner);
    request.Pinv.Method = PinvMethod::Greville;
    EXPECT_FALSE(RunComputation(a, request, {}).HullInner.has_value());
  }
  // At a radius near the rounding of the enclosures most elements count as sharp (the rest
  // differ by a few units more than the tolerance, from the centre's enclosure).
  const SharpHullResult tiny = SharpHull(EpsExtend(centre, 1e-13));
  EXPECT_GT(tiny.Stats.ProvedSharp, tiny.Stats.Elements / 2);
}

TEST(ParametricEnclosureTest, RefusesWhatTheAugmentedSystemRefuses) {
  // Rank-deficient inside the box.
  EXPECT_NUMERIC_ERROR(ParametricPseudoInverse(test::Around({{1, 2}, {2, 4}, {3, 6}}, 0.25)),
                       kEnclosureNotVerified);
  IntervalMatrix unbounded = test::Around({{1, 0}, {0, 1}}, 0.0);
  unbounded.Row(0)[1] = Interval(0.0, Infinity);
  EXPECT_NUMERIC_ERROR(ParametricPseudoInverse(unbounded), kEnclosureNotVerified);
  EXPECT_NUMERIC_ERROR(ParametricLeastSquares(test::Around({{1, 0}}, 0.0), IntervalMatrix(2, 1)),
                       kWrongSize);
  const ParametricResult empty = ParametricPseudoInverse(IntervalMatrix(0, 3));
  EXPECT_EQ(empty.Outer.RowSize(), 3);
  EXPECT_EQ(empty.Outer.ColSize(), 0);
}

}  // namespace
}  // namespace velstrand
