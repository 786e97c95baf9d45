// Tests of the sharp hull: containment, inner inside the exact hull, closed forms, splitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/SharpHull.h>
#include "ExactRational.h"
#include "support/ExpectError.h"

namespace velstrand {
namespace {

using test::CompareDoubleRational;
using test::IntegerMatrix;
using test::Rational;
using test::RationalMatrix;

using Rows = std::vector<std::vector<long long>>;

// The matrix of the intervals [lower(i, j) / scale, upper(i, j) / scale]; the bounds are
// exact doubles for the small integers and powers of two used here.
IntervalMatrix Box(const Rows& lower, const Rows& upper, double scale) {
  IntervalMatrix a(static_cast<std::int32_t>(lower.size()),
                   static_cast<std::int32_t>(lower[0].size()));
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      a.Row(i)[j] = Interval(static_cast<double>(lower[i][j]) / scale,
                             static_cast<double>(upper[i][j]) / scale);
    }
  }
  return a;
}

// [c - 1/64, c + 1/64] around the integer matrix c.
IntervalMatrix Around(const Rows& c) {
  Rows lower = c;
  Rows upper = c;
  for (std::size_t i = 0; i < c.size(); ++i) {
    for (std::size_t j = 0; j < c[0].size(); ++j) {
      lower[i][j] = 64 * c[i][j] - 1;
      upper[i][j] = 64 * c[i][j] + 1;
    }
  }
  return Box(lower, upper, 64);
}

// The point matrix with element (i, j) at its upper bound when bit i * n + j of `upper` is set.
IntegerMatrix VertexOf(const Rows& lower, const Rows& upper, unsigned long long bits) {
  IntegerMatrix v;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    v.emplace_back();
    for (std::size_t j = 0; j < lower[0].size(); ++j) {
      v.back().push_back(((bits >> (i * lower[0].size() + j)) & 1U) != 0 ? upper[i][j]
                                                                         : lower[i][j]);
    }
  }
  return v;
}

// The exact pseudo-inverses of every vertex of the box [lower / scale, upper / scale] (it has
// at most 12 elements of positive width).
std::vector<RationalMatrix> AllVertices(const Rows& lower, const Rows& upper, long long scale) {
  const std::size_t elements = lower.size() * lower[0].size();
  std::vector<RationalMatrix> exacts;
  for (unsigned long long bits = 0; bits < (1ULL << elements); ++bits) {
    bool repeated = false;
    for (std::size_t e = 0; e < elements && !repeated; ++e) {
      repeated = ((bits >> e) & 1U) != 0 && lower[e / lower[0].size()][e % lower[0].size()] ==
                                                upper[e / lower[0].size()][e % lower[0].size()];
    }
    if (!repeated) {
      exacts.push_back(test::ExactPseudoInverse(VertexOf(lower, upper, bits), scale));
    }
  }
  return exacts;
}

void ExpectEncloses(const IntervalMatrix& p, const RationalMatrix& exact) {
  for (std::int32_t i = 0; i < p.RowSize(); ++i) {
    for (std::int32_t j = 0; j < p.ColSize(); ++j) {
      EXPECT_LE(CompareDoubleRational(p.At(i, j).LBound, exact[i][j]), 0) << i << "," << j;
      EXPECT_GE(CompareDoubleRational(p.At(i, j).UBound, exact[i][j]), 0) << i << "," << j;
    }
  }
}

// The augmented system encloses each element of a pseudo-inverse to a few units in the last
// place of its largest element: 16 of those units, the tolerance of "sharp up to rounding".
double RoundingTolerance(const IntervalMatrix& p) {
  double scale = 0.0;
  for (std::int32_t i = 0; i < p.RowSize(); ++i) {
    for (std::int32_t j = 0; j < p.ColSize(); ++j) {
      scale = std::max({scale, -p.At(i, j).LBound, p.At(i, j).UBound});
    }
  }
  return std::ldexp(scale, -48);
}

// x + t rounded up and x - t rounded down.
double Above(double x, double t) {
  return (Interval(x) + Interval(t)).UBound;
}
double Below(double x, double t) {
  return (Interval(x) - Interval(t)).LBound;
}

// Checks one element against its exact hull [low, high]: the outer interval contains it and
// the inner one (when there is one) lies inside it. Given a tolerance, the element is sharp:
// there is an inner interval, and both ends of either interval lie within the tolerance of the
// exact ends.
void ExpectHull(const Interval& outer, const std::optional<Interval>& inner, const Rational& low,
                const Rational& high, std::optional<double> tolerance) {
  EXPECT_LE(CompareDoubleRational(outer.LBound, low), 0);
  EXPECT_GE(CompareDoubleRational(outer.UBound, high), 0);
  if (inner) {
    EXPECT_GE(CompareDoubleRational(inner->LBound, low), 0);
    EXPECT_LE(CompareDoubleRational(inner->UBound, high), 0);
  }
  if (tolerance) {
    ASSERT_TRUE(inner.has_value());
    EXPECT_GE(CompareDoubleRational(Above(outer.LBound, *tolerance), low), 0);
    EXPECT_LE(CompareDoubleRational(Below(outer.UBound, *tolerance), high), 0);
    EXPECT_LE(CompareDoubleRational(Below(inner->LBound, *tolerance), low), 0);
    EXPECT_GE(CompareDoubleRational(Above(inner->UBound, *tolerance), high), 0);
  }
}

Rational Min(const Rational& x, const Rational& y) {
  return (x - y).Num() < 0 ? x : y;
}
Rational Max(const Rational& x, const Rational& y) {
  return (x - y).Num() > 0 ? x : y;
}

// lower = scale c - 1 and upper = scale c + 1, element by element: the box
// [c - 1/scale, c + 1/scale] in units of 1/scale.
void ScaledBounds(const Rows& c, long long scale, Rows& lower, Rows& upper) {
  lower = c;
  upper = c;
  for (std::size_t i = 0; i < c.size(); ++i) {
    for (std::size_t j = 0; j < c[0].size(); ++j) {
      lower[i][j] = scale * c[i][j] - 1;
      upper[i][j] = scale * c[i][j] + 1;
    }
  }
}

// The outer enclosure contains the exact pseudo-inverse at the centre c and at `count` random
// points on the grid of 1/256 inside [c - 1/64, c + 1/64].
void ExpectEnclosesCentreAndRandomPoints(const IntervalMatrix& outer, const Rows& c, int count,
                                         std::mt19937& random) {
  IntegerMatrix centre;
  for (const auto& row : c) centre.emplace_back(row.begin(), row.end());
  ExpectEncloses(outer, test::ExactPseudoInverse(centre));
  std::uniform_int_distribution<int> offset(-4, 4);
  for (int k = 0; k < count; ++k) {
    IntegerMatrix point = test::detail::Scaled(centre, 256);
    for (auto& row : point) {
      for (auto& v : row) v += offset(random);
    }
    ExpectEncloses(outer, test::ExactPseudoInverse(point, 256));
  }
}

// ExpectHull for every element, its exact hull [low, high] taken over the vertices.
void ExpectHullOfVertices(const SharpHullResult& hull, const std::vector<RationalMatrix>& vertices,
                          std::optional<double> tolerance) {
  for (std::int32_t k = 0; k < hull.Outer.RowSize(); ++k) {
    for (std::int32_t l = 0; l < hull.Outer.ColSize(); ++l) {
      SCOPED_TRACE(std::to_string(k) + "," + std::to_string(l));
      Rational low = vertices[0][k][l];
      Rational high = low;
      for (const RationalMatrix& v : vertices) {
        low = Min(low, v[k][l]);
        high = Max(high, v[k][l]);
      }
      ExpectHull(hull.Outer.At(k, l), hull.Inner.At(k, l), low, high, tolerance);
    }
  }
}

struct BoxCase {
  const char* name;
  Rows c;      // the box is [c - 1/64, c + 1/64]
  bool sharp;  // every element is proved monotone
};

// Full column rank (tall), nonsingular (square) and full row rank (wide) throughout the box.
// In the last three some elements have a derivative that vanishes inside the box, or one whose
// sign the enclosures over the pieces of the box are too wide to prove.
const BoxCase kBoxCases[] = {
    {"1x1", {{3}}, true},
    {"single column", {{2}, {-1}, {2}}, true},
    {"single row", {{3, 4, 12}}, true},
    {"tall 3x2", {{2, 1}, {1, 3}, {1, 1}}, true},
    {"tall 3x2 with a vanishing derivative", {{1, 0}, {1, 1}, {1, 2}}, false},
    {"tall 4x3", {{1, -2, 3}, {0, 1, -1}, {2, 2, 1}, {-3, 0, 1}}, false},
    {"square 2x2", {{1, 2}, {3, 4}}, true},
    {"square 3x3", {{4, 1, 0}, {1, 4, 1}, {0, 1, 4}}, true},
    {"wide 2x3", {{2, 1, 1}, {1, 3, 1}}, true},
    {"wide 2x3, nearly rank-deficient", {{1, 2, 3}, {4, 5, 6}}, false},
};

// The outer interval contains the exact pseudo-inverse at the centre, at vertices and at random
// rational points of the box, and the inner one lies within it. Where every element is proved
// monotone, outer and inner agree with the exact hull over all vertices up to rounding.
TEST(SharpHullTest, EnclosesExactPseudoInversesAndBracketsTheExactHull) {
  std::mt19937 random(20261216);
  for (const BoxCase& c : kBoxCases) {
    SCOPED_TRACE(c.name);
    const IntervalMatrix a = Around(c.c);
    const IntervalMatrix before = a;
    // Some of the monotone elements are proved only on pieces of depth 5 or more. Many worker
    // threads, each started and ended within a level, also catch kernels whose per-thread
    // state does not survive a thread's exit.
    SharpHullOptions options;
    options.MaxDepth = 8;
    options.Threads = 16;
    const SharpHullResult hull = SharpHull(a, options);
    const std::size_t m = c.c.size();
    const std::size_t n = c.c[0].size();
    ASSERT_EQ(hull.Outer.RowSize(), static_cast<std::int32_t>(n));
    ASSERT_EQ(hull.Outer.ColSize(), static_cast<std::int32_t>(m));
    ASSERT_EQ(hull.Inner.RowSize(), static_cast<std::int32_t>(n));
    ASSERT_EQ(hull.Inner.ColSize(), static_cast<std::int32_t>(m));
    EXPECT_EQ(hull.Stats.Elements, static_cast<std::int64_t>(m * n));

    ExpectEnclosesCentreAndRandomPoints(hull.Outer, c.c, 16, random);
    Rows lower;
    Rows upper;
    ScaledBounds(c.c, 64, lower, upper);
    for (std::int32_t k = 0; k < hull.Outer.RowSize(); ++k) {
      for (std::int32_t l = 0; l < hull.Outer.ColSize(); ++l) {
        if (hull.Inner.At(k, l)) {
          EXPECT_TRUE(hull.Outer.At(k, l).Contains(*hull.Inner.At(k, l))) << k << "," << l;
        }
      }
    }
    const std::vector<RationalMatrix> vertices = AllVertices(lower, upper, 64);
    if (!c.sharp) {
      EXPECT_LT(hull.Stats.ProvedSharp, hull.Stats.Elements);
      for (const RationalMatrix& v : vertices) {
        ExpectEncloses(hull.Outer, v);
      }
      continue;
    }
    EXPECT_EQ(hull.Stats.ProvedSharp, hull.Stats.Elements);
    ExpectHullOfVertices(hull, vertices, RoundingTolerance(hull.Outer));
    EXPECT_EQ(hull.Stats.LargestRatio.has_value(), true);
    EXPECT_LT(*hull.Stats.LargestRatio, 1.0001);
    for (std::int32_t i = 0; i < a.RowSize(); ++i) {
      for (std::int32_t j = 0; j < a.ColSize(); ++j) {
        EXPECT_EQ(a.At(i, j).LBound, before.At(i, j).LBound);
        EXPECT_EQ(a.At(i, j).UBound, before.At(i, j).UBound);
      }
    }
  }
}

// Boxes whose hull is known in closed form, compared with it in exact arithmetic.
TEST(SharpHullTest, ClosedFormHulls) {
  // 1 x 1: the hull of 1 / x over [lo, hi] is [1 / hi, 1 / lo].
  for (const auto& [lo, hi] : {std::pair{3LL, 5LL}, std::pair{-7LL, -3LL}, std::pair{1LL, 2LL}}) {
    SCOPED_TRACE("1x1 [" + std::to_string(lo) + ", " + std::to_string(hi) + "]");
    const SharpHullResult hull = SharpHull(Box({{lo}}, {{hi}}, 1));
    EXPECT_EQ(hull.Stats.ProvedSharp, 1);
    ExpectHull(hull.Outer.At(0, 0), hull.Inner.At(0, 0), Rational(1, hi), Rational(1, lo),
               RoundingTolerance(hull.Outer));
  }

  // A positive column x: element i of x^T / |x|^2 grows with x_i while the others outweigh it
  // (as throughout this box) and falls with every other x_k, so its hull is
  // [a_i / (a_i^2 + sum b_k^2), b_i / (b_i^2 + sum a_k^2)].
  {
    SCOPED_TRACE("positive column");
    const Rows lower{{64}, {72}, {64}};
    const Rows upper{{68}, {76}, {66}};
    const SharpHullResult hull = SharpHull(Box(lower, upper, 64));
    EXPECT_EQ(hull.Stats.ProvedSharp, 3);
    for (std::size_t i = 0; i < 3; ++i) {
      Rational low(lower[i][0] * 64, 1);
      Rational high(upper[i][0] * 64, 1);
      Rational low_sum(0, 1);
      Rational high_sum(0, 1);
      for (std::size_t k = 0; k < 3; ++k) {
        const Rational sa(lower[k][0] * lower[k][0], 1);
        const Rational sb(upper[k][0] * upper[k][0], 1);
        low_sum = low_sum + (k == i ? sa : sb);
        high_sum = high_sum + (k == i ? sb : sa);
      }
      ExpectHull(hull.Outer.At(0, static_cast<std::int32_t>(i)),
                 hull.Inner.At(0, static_cast<std::int32_t>(i)), low / low_sum, high / high_sum,
                 RoundingTolerance(hull.Outer));
    }
  }

  // A diagonal matrix with exact zeros off the diagonal: the hull is diag([1 / hi, 1 / lo]).
  {
    SCOPED_TRACE("diagonal");
    const Rows lower{{2, 0, 0}, {0, -5, 0}, {0, 0, 7}};
    const Rows upper{{3, 0, 0}, {0, -4, 0}, {0, 0, 9}};
    const SharpHullResult hull = SharpHull(Box(lower, upper, 4));
    EXPECT_EQ(hull.Stats.ProvedSharp, 9);
    for (std::int32_t k = 0; k < 3; ++k) {
      for (std::int32_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(std::to_string(k) + "," + std::to_string(l));
        if (k == l) {
          ExpectHull(hull.Outer.At(k, l), hull.Inner.At(k, l), Rational(4, upper[k][k]),
                     Rational(4, lower[k][k]), RoundingTolerance(hull.Outer));
        } else {
          // The hull is the single point 0: the outer interval holds it within rounding, and no
          // point matrix's enclosure proves an inner interval.
          ExpectHull(hull.Outer.At(k, l), hull.Inner.At(k, l), Rational(0, 1), Rational(0, 1),
                     std::nullopt);
          EXPECT_LE(hull.Outer.At(k, l).Width(), RoundingTolerance(hull.Outer));
        }
      }
    }
  }
}

// The column (x, 1) with x in [1/2, 2]: its pseudo-inverse (x, 1) / (x^2 + 1) has the element
// x / (x^2 + 1), which rises to its maximum 1/2 at x = 1 and falls again (hull [2/5, 1/2]); the
// element 1 / (x^2 + 1) falls throughout (hull [1/5, 4/5]).
TEST(SharpHullTest, NonMonotoneElementIsHandledBySplitting) {
  const IntervalMatrix a = Box({{1}, {2}}, {{4}, {2}}, 2);
  for (const int depth : {0, 4, 10}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    SharpHullOptions options;
    options.MaxDepth = depth;
    const SharpHullResult hull = SharpHull(a, options);
    EXPECT_LE(hull.Stats.PiecesSplit, (std::int64_t{1} << depth) - 1);
    ExpectHull(hull.Outer.At(0, 0), hull.Inner.At(0, 0), Rational(2, 5), Rational(1, 2),
               std::nullopt);
    ExpectHull(hull.Outer.At(0, 1), hull.Inner.At(0, 1), Rational(1, 5), Rational(4, 5),
               depth > 0 ? std::optional(RoundingTolerance(hull.Outer)) : std::nullopt);
    if (depth == 0) {
      EXPECT_EQ(hull.Stats.PiecesSplit, 0);
      continue;
    }
    EXPECT_GT(hull.Stats.PiecesSplit, 0);
    EXPECT_EQ(hull.Stats.ProvedSharp, 1);
    // The rising and the falling part are decided on pieces away from x = 1, which gives the
    // lower end sharp; the upper end is bracketed ever closer around 1/2 as pieces shrink.
    ASSERT_TRUE(hull.Inner.At(0, 0).has_value());
    const double tolerance = RoundingTolerance(hull.Outer);
    EXPECT_GE(CompareDoubleRational(Above(hull.Outer.At(0, 0).LBound, tolerance), Rational(2, 5)),
              0);
    EXPECT_LE(CompareDoubleRational(Below(hull.Inner.At(0, 0)->LBound, tolerance), Rational(2, 5)),
              0);
    const double gap = hull.Outer.At(0, 0).UBound - hull.Inner.At(0, 0)->UBound;
    EXPECT_LT(gap, depth == 4 ? 0.1 : 0.002);
  }
}

// Centres of boxes [c - 2^-15, c + 2^-15], every matrix of each box of full rank.
const Rows kSmallBoxCentres[] = {
    {{2}, {-1}, {2}},
    {{2, 1}, {1, 3}, {1, 1}},
    {{1, 2}, {3, 4}},
    {{2, 1, 1}, {1, 3, 1}},
};
constexpr long long kScale = 1LL << 15;

// On a small box the parametric enclosure leaves outer and inner apart by its second-order
// bound, so that it proves no element sharp; monotonicity, run after it, proves every element
// of these boxes and brings outer and inner to the exact hull over all vertices.
TEST(SharpHullTest, MonotonicityNarrowsTheParametricHullOfASmallBox) {
  for (const Rows& c : kSmallBoxCentres) {
    const std::size_t m = c.size();
    const std::size_t n = c[0].size();
    SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(n));
    Rows lower;
    Rows upper;
    ScaledBounds(c, kScale, lower, upper);
    const IntervalMatrix a = Box(lower, upper, static_cast<double>(kScale));
    SharpHullOptions parametric_only;
    parametric_only.MonotoneElements = 0;
    parametric_only.MonotoneRefineElements = 0;
    parametric_only.VertexElements = 0;
    EXPECT_EQ(SharpHull(a, parametric_only).Stats.ProvedSharp, 0);

    SharpHullOptions options = parametric_only;
    options.MonotoneRefineElements = kMonotoneRefineElements;
    const SharpHullResult hull = SharpHull(a, options);
    EXPECT_EQ(hull.Stats.ProvedSharp, static_cast<std::int64_t>(m * n));
    const std::vector<RationalMatrix> vertices = AllVertices(lower, upper, kScale);
    ExpectHullOfVertices(hull, vertices, RoundingTolerance(hull.Outer));
  }
}

// The parametric enclosure narrowed by the derivative signs over the whole box, without the
// monotone hull: on the boxes above the outer interval still contains the exact pseudo-inverse
// at the centre, at random points and at every vertex, it lies inside the parametric one, and
// where every element is monotone the inner interval lies inside the exact hull over all
// vertices. On the small boxes of the test before, every sign is proved on the whole box, so
// outer and inner meet that exact hull up to rounding: the vertex values come through a
// residual of the augmented system, so to a few times the tolerance of the augmented system.
TEST(SharpHullTest, VertexNarrowingEnclosesAndMeetsTheExactHull) {
  SharpHullOptions narrowed;
  narrowed.MonotoneElements = 0;
  narrowed.MonotoneRefineElements = 0;
  SharpHullOptions parametric_only = narrowed;
  parametric_only.VertexElements = 0;
  std::mt19937 random(20261217);
  for (const BoxCase& c : kBoxCases) {
    SCOPED_TRACE(c.name);
    const IntervalMatrix a = Around(c.c);
    const SharpHullResult hull = SharpHull(a, narrowed);
    const SharpHullResult wider = SharpHull(a, parametric_only);
    ExpectEnclosesCentreAndRandomPoints(hull.Outer, c.c, 8, random);
    Rows lower;
    Rows upper;
    ScaledBounds(c.c, 64, lower, upper);
    const std::vector<RationalMatrix> vertices = AllVertices(lower, upper, 64);
    for (std::int32_t k = 0; k < hull.Outer.RowSize(); ++k) {
      for (std::int32_t l = 0; l < hull.Outer.ColSize(); ++l) {
        SCOPED_TRACE(std::to_string(k) + "," + std::to_string(l));
        const Interval outer = hull.Outer.At(k, l);
        EXPECT_TRUE(wider.Outer.At(k, l).Contains(outer));
        const std::optional<Interval> inner = hull.Inner.At(k, l);
        if (inner) {
          EXPECT_TRUE(outer.Contains(*inner));
        }
        Rational low = vertices[0][k][l];
        Rational high = low;
        for (const RationalMatrix& v : vertices) {
          low = Min(low, v[k][l]);
          high = Max(high, v[k][l]);
        }
        if (c.sharp) {
          ExpectHull(outer, inner, low, high, std::nullopt);
        } else {
          EXPECT_LE(CompareDoubleRational(outer.LBound, low), 0);
          EXPECT_GE(CompareDoubleRational(outer.UBound, high), 0);
        }
      }
    }
  }

  for (const Rows& c : kSmallBoxCentres) {
    SCOPED_TRACE(std::to_string(c.size()) + "x" + std::to_string(c[0].size()));
    Rows lower;
    Rows upper;
    ScaledBounds(c, kScale, lower, upper);
    const SharpHullResult hull =
        SharpHull(Box(lower, upper, static_cast<double>(kScale)), narrowed);
    const double tolerance = 8 * RoundingTolerance(hull.Outer);
    const std::vector<RationalMatrix> vertices = AllVertices(lower, upper, kScale);
    ExpectHullOfVertices(hull, vertices, tolerance);
  }
}

// Deciding the same box on one thread and on two gives the same result bit for bit, and the
// method choice gives its outer enclosure.
TEST(SharpHullTest, ResultDoesNotDependOnTheThreadCount) {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, 6, 4, -10, 10, 0.05);
  SharpHullOptions one;
  one.Threads = 1;
  one.MaxDepth = kDefaultHullDepth;
  SharpHullOptions two = one;
  two.Threads = 2;
  ComputeProgress progress;
  two.Progress = &progress;
  const SharpHullResult x = SharpHull(a, one);
  const SharpHullResult y = SharpHull(a, two);
  EXPECT_GT(x.Stats.PiecesSplit, 0);
  EXPECT_LT(x.Stats.ProvedSharp, x.Stats.Elements);
  EXPECT_EQ(x.Stats.ProvedSharp, y.Stats.ProvedSharp);
  EXPECT_EQ(x.Stats.PiecesSplit, y.Stats.PiecesSplit);
  EXPECT_EQ(x.Stats.VertexEvaluations, y.Stats.VertexEvaluations);
  for (std::int32_t i = 0; i < x.Outer.RowSize(); ++i) {
    for (std::int32_t j = 0; j < x.Outer.ColSize(); ++j) {
      EXPECT_EQ(x.Outer.At(i, j).LBound, y.Outer.At(i, j).LBound);
      EXPECT_EQ(x.Outer.At(i, j).UBound, y.Outer.At(i, j).UBound);
      ASSERT_EQ(x.Inner.At(i, j).has_value(), y.Inner.At(i, j).has_value());
      if (x.Inner.At(i, j)) {
        EXPECT_EQ(x.Inner.At(i, j)->LBound, y.Inner.At(i, j)->LBound);
        EXPECT_EQ(x.Inner.At(i, j)->UBound, y.Inner.At(i, j)->UBound);
        EXPECT_TRUE(x.Outer.At(i, j).Contains(*x.Inner.At(i, j)));
      }
    }
  }
  EXPECT_GT(progress.Total(), 0U);
  EXPECT_EQ(progress.Done(), progress.Total());
  // A box large enough for the parametric enclosure, narrowed column by column on the threads.
  IntervalMatrix large;
  FillRandom(large, 12, 8, -10, 10, 0.01);
  const SharpHullResult p = SharpHull(large, one);
  const SharpHullResult q = SharpHull(large, two);
  EXPECT_EQ(p.Stats.ProvedSharp, q.Stats.ProvedSharp);
  for (std::int32_t i = 0; i < p.Outer.RowSize(); ++i) {
    for (std::int32_t j = 0; j < p.Outer.ColSize(); ++j) {
      EXPECT_EQ(p.Outer.At(i, j).LBound, q.Outer.At(i, j).LBound);
      EXPECT_EQ(p.Outer.At(i, j).UBound, q.Outer.At(i, j).UBound);
      ASSERT_TRUE(p.Inner.At(i, j).has_value());
      ASSERT_TRUE(q.Inner.At(i, j).has_value());
      EXPECT_EQ(p.Inner.At(i, j)->LBound, q.Inner.At(i, j)->LBound);
      EXPECT_EQ(p.Inner.At(i, j)->UBound, q.Inner.At(i, j)->UBound);
    }
  }
  // The method choice gives the outer enclosure.
  const IntervalMatrix chosen = ComputeEnclosure(a, PinvOptions{.Method = PinvMethod::Hull});
  for (std::int32_t i = 0; i < x.Outer.RowSize(); ++i) {
    for (std::int32_t j = 0; j < x.Outer.ColSize(); ++j) {
      EXPECT_EQ(chosen.At(i, j).LBound, x.Outer.At(i, j).LBound);
      EXPECT_EQ(chosen.At(i, j).UBound, x.Outer.At(i, j).UBound);
    }
  }
}

TEST(SharpHullTest, RefusesWhatItCannotProveOfFullRank) {
  const struct {
    const char* name;
    IntervalMatrix a;
  } cases[] = {
      {"rank 1 tall", Box({{1, 2}, {2, 4}, {3, 6}}, {{1, 2}, {2, 4}, {3, 6}}, 1)},
      {"interval holding a singular matrix", Box({{1, 2}, {3, 5}}, {{1, 2}, {3, 7}}, 1)},
      {"rank 1 wide", Box({{1, -1, 2}, {-2, 2, -4}}, {{1, -1, 2}, {-2, 2, -4}}, 1)},
      {"infinite bound",
       [] {
         IntervalMatrix a = Box({{1, 0}, {0, 1}}, {{1, 0}, {0, 1}}, 1);
         a.Row(0)[1] = Interval(0, Infinity);
         return a;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NUMERIC_ERROR(SharpHull(c.a),
                         "The enclosure could not be verified: the matrix may be rank-deficient "
                         "or too wide");
  }
  const SharpHullResult empty = SharpHull(IntervalMatrix(0, 3));
  EXPECT_EQ(empty.Outer.RowSize(), 3);
  EXPECT_EQ(empty.Outer.ColSize(), 0);
  EXPECT_EQ(empty.Stats.Elements, 0);
}

// By monotonicity (forced on a larger input) and by the parametric enclosure alike.
TEST(SharpHullTest, StopEndsTheComputationWithCancelled) {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, 30, 15, -10, 10, 1e-6);
  {
    std::stop_source stop;
    stop.request_stop();
    SharpHullOptions options;
    options.Stop = stop.get_token();
    EXPECT_THROW(SharpHull(a, options), Cancelled);
  }
  {
    // The parametric enclosure of a larger input, stopped while it runs.
    IntervalMatrix large;
    FillRandom(large, 160, 80, -10, 10, 1e-6);
    std::stop_source stop;
    SharpHullOptions options;
    options.Stop = stop.get_token();
    auto run = std::async(std::launch::async, [&] { return SharpHull(large, options); });
    run.wait_for(std::chrono::milliseconds(20));
    stop.request_stop();
    EXPECT_THROW(run.get(), Cancelled);
  }
  for (const int threads : {1, 2}) {
    std::stop_source stop;
    ComputeProgress progress;
    SharpHullOptions options;
    options.MonotoneElements = a.RowSize() * a.ColSize();
    options.Threads = threads;
    options.Stop = stop.get_token();
    options.Progress = &progress;
    auto run = std::async(std::launch::async, [&] { return SharpHull(a, options); });
    while (progress.Done() < 5 &&
           run.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
    }
    stop.request_stop();
    EXPECT_THROW(run.get(), Cancelled) << threads << " threads";
    EXPECT_LT(progress.Done(), progress.Total());
  }
}

}  // namespace
}  // namespace velstrand
