// Tests of the augmented-system enclosure, the choice of method and the inner estimate.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ExactRational.h"
#include "matrix/MatrixOps.h"
#include "matrix/RandomGenerator.h"
#include "pinv/AugmentedSystem.h"
#include "pinv/Bisection.h"
#include "pinv/InnerEstimate.h"
#include "pinv/MethodChoice.h"
#include "pinv/PseudoInverse.h"
#include "support/ExpectError.h"
#include "text/RealText.h"

namespace velstrand {
namespace {

using test::CompareDoubleRational;
using test::IntegerMatrix;
using test::Rational;
using test::RationalMatrix;

using Rows = std::vector<std::vector<long long>>;

IntegerMatrix ToInteger(const Rows& a) {
  IntegerMatrix r;
  for (const auto& row : a) r.emplace_back(row.begin(), row.end());
  return r;
}

// [a - radius, a + radius] element by element (radius 0 gives the point matrix).
IntervalMatrix Around(const Rows& a, double radius) {
  IntervalMatrix r(static_cast<std::int32_t>(a.size()), static_cast<std::int32_t>(a[0].size()));
  for (std::int32_t i = 0; i < r.RowSize(); ++i) {
    for (std::int32_t j = 0; j < r.ColSize(); ++j) {
      const double v = static_cast<double>(a[i][j]);
      r.Row(i)[j] = Interval(v - radius, v + radius);
    }
  }
  return r;
}

void ExpectEncloses(const IntervalMatrix& p, const RationalMatrix& exact) {
  ASSERT_EQ(static_cast<std::size_t>(p.RowSize()), exact.size());
  ASSERT_EQ(static_cast<std::size_t>(p.ColSize()), exact[0].size());
  for (std::int32_t i = 0; i < p.RowSize(); ++i) {
    for (std::int32_t j = 0; j < p.ColSize(); ++j) {
      const Interval x = p.At(i, j);
      EXPECT_LE(CompareDoubleRational(x.LBound, exact[i][j]), 0) << "(" << i << "," << j << ")";
      EXPECT_GE(CompareDoubleRational(x.UBound, exact[i][j]), 0) << "(" << i << "," << j << ")";
    }
  }
}

// Bit-for-bit equality of every bound.
void ExpectSame(const IntervalMatrix& actual, const IntervalMatrix& expected) {
  ASSERT_EQ(actual.RowSize(), expected.RowSize());
  ASSERT_EQ(actual.ColSize(), expected.ColSize());
  for (std::int32_t i = 0; i < actual.RowSize(); ++i) {
    for (std::int32_t j = 0; j < actual.ColSize(); ++j) {
      EXPECT_EQ(actual.At(i, j).LBound, expected.At(i, j).LBound) << "(" << i << "," << j << ")";
      EXPECT_EQ(actual.At(i, j).UBound, expected.At(i, j).UBound) << "(" << i << "," << j << ")";
    }
  }
}

// Every element of inner lies within the matching element of outer.
void ExpectWithin(const IntervalMatrix& inner, const IntervalMatrix& outer) {
  ASSERT_EQ(inner.RowSize(), outer.RowSize());
  ASSERT_EQ(inner.ColSize(), outer.ColSize());
  for (std::int32_t i = 0; i < inner.RowSize(); ++i) {
    for (std::int32_t j = 0; j < inner.ColSize(); ++j) {
      EXPECT_TRUE(outer.At(i, j).Contains(inner.At(i, j)))
          << "(" << i << "," << j << ") " << IntervalText(inner.At(i, j)) << " not within "
          << IntervalText(outer.At(i, j));
    }
  }
}

// The exact pseudo-inverses of the centre a and of vertex matrices of [a - 1/64, a + 1/64]:
// all 2^(mn) vertices for up to 8 elements, a spread of 64 otherwise (scaled by 64 to integers).
std::vector<RationalMatrix> CentreAndVertices(const Rows& a) {
  const std::size_t m = a.size();
  const std::size_t n = a[0].size();
  std::vector<RationalMatrix> exacts{test::ExactPseudoInverse(ToInteger(a))};
  const std::size_t elements = m * n;
  const unsigned long long patterns = elements <= 8 ? (1ULL << elements) : 64;
  for (unsigned long long k = 0; k < patterns; ++k) {
    const unsigned long long pattern = elements <= 8 ? k : (k * 2654435761ULL) ^ (k << 7);
    IntegerMatrix vertex = test::detail::Scaled(ToInteger(a), 64);
    for (std::size_t e = 0; e < elements; ++e) {
      vertex[e / n][e % n] += ((pattern >> e) & 1) != 0 ? -1 : 1;
    }
    exacts.push_back(test::ExactPseudoInverse(vertex, 64));
  }
  return exacts;
}

struct FullRankCase {
  const char* name;
  Rows a;
};

// Full column rank (tall), nonsingular (square) and full row rank (wide) integer matrices
// that stay so throughout [a - 1/64, a + 1/64].
const FullRankCase kFullRankCases[] = {
    {"1x1", {{3}}},
    {"single column", {{2}, {-1}, {2}}},
    {"single row", {{3, 4, 12}}},
    {"tall 3x2", {{1, 0}, {1, 1}, {1, 2}}},
    {"tall 4x3", {{1, -2, 3}, {0, 1, -1}, {2, 2, 1}, {-3, 0, 1}}},
    {"square 2x2", {{1, 2}, {3, 4}}},
    {"square 3x3", {{4, 1, 0}, {1, 4, 1}, {0, 1, 4}}},
    {"wide 2x3", {{1, 2, 3}, {4, 5, 6}}},
    {"wide 2x4", {{1, 0, -1, 2}, {3, 1, 0, -2}}},
};

TEST(AugmentedSystemTest, PointMatricesEncloseTheirExactPseudoInverse) {
  for (const FullRankCase& c : kFullRankCases) {
    SCOPED_TRACE(c.name);
    const IntervalMatrix a = Around(c.a, 0);
    const RationalMatrix exact = test::ExactPseudoInverse(ToInteger(c.a));
    ExpectEncloses(PseudoInverseAugmented(a), exact);
    ExpectEncloses(ComputeEnclosure(a, PinvMethod::Both, true, true), exact);
    // A point matrix gives an enclosure whose widths come from rounding alone.
    EXPECT_LT(MaxWidth(PseudoInverseAugmented(a)), 1e-13);
  }
}

TEST(AugmentedSystemTest, IntervalMatricesEncloseCentreAndVertices) {
  for (const FullRankCase& c : kFullRankCases) {
    SCOPED_TRACE(c.name);
    const IntervalMatrix a = Around(c.a, 1.0 / 64);
    const IntervalMatrix before = a;
    const IntervalMatrix augmented = PseudoInverseAugmented(a);
    const IntervalMatrix both = ComputeEnclosure(a, PinvMethod::Both, true, true);
    const IntervalMatrix bisected = PseudoInverseBisect(a, PinvMethod::Augmented, true, true, 2, 0);
    for (const RationalMatrix& exact : CentreAndVertices(c.a)) {
      ExpectEncloses(augmented, exact);
      ExpectEncloses(both, exact);
      ExpectEncloses(bisected, exact);
    }
    ExpectSame(a, before);
  }
}

TEST(AugmentedSystemTest, RefusesRankDeficientAndSingularContainingInput) {
  const struct {
    const char* name;
    IntervalMatrix a;
  } cases[] = {
      {"rank 1 tall", Around({{1, 2}, {2, 4}, {3, 6}}, 0)},
      {"rank 1 wide", Around({{1, -1, 2}, {-2, 2, -4}}, 0)},
      {"singular square", Around({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0)},
      {"zero column", Around({{1, 0}, {2, 0}, {3, 0}}, 0)},
      {"zero matrix", Around({{0, 0}, {0, 0}}, 0)},
      // Full rank at the centre, but the interval holds the singular matrix with 6 there.
      {"interval holding a singular matrix",
       [] {
         IntervalMatrix a = Around({{1, 2}, {3, 5}}, 0);
         a.Row(1)[1] = Interval(5, 7);
         return a;
       }()},
      {"wide interval around a full-rank centre", Around({{1, 0}, {0, 1}, {1, 1}}, 0.75)},
      {"infinite bound",
       [] {
         IntervalMatrix a = Around({{1, 0}, {0, 1}}, 0);
         a.Row(0)[1] = Interval(0, Infinity);
         return a;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NUMERIC_ERROR(PseudoInverseAugmented(c.a),
                         "The enclosure could not be verified: the matrix may be rank-deficient "
                         "or too wide");
    EXPECT_NUMERIC_ERROR(ComputeEnclosure(c.a, PinvMethod::Augmented, true, true),
                         kEnclosureNotVerified);
    // Both falls back on the Greville enclosure.
    ExpectSame(ComputeEnclosure(c.a, PinvMethod::Both, true, true), PseudoInverse(c.a, true, true));
  }
}

TEST(AugmentedSystemTest, MatrixWithoutElementsGivesTransposedShape) {
  const IntervalMatrix p = PseudoInverseAugmented(IntervalMatrix(0, 3));
  EXPECT_EQ(p.RowSize(), 3);
  EXPECT_EQ(p.ColSize(), 0);
}

// Random interval matrices (entries in [-10, 10], widths up to the given one), also ones
// for which the Greville enclosure is partly or wholly unbounded.
TEST(MethodChoiceTest, BothIsNeverWiderThanEitherMethod) {
  RestartRandomGenerator();
  const struct {
    std::int32_t rows, cols;
    double width;
  } sizes[] = {{3, 2, 0.01}, {5, 3, 0.01}, {4, 4, 0.1}, {3, 6, 0.01}, {12, 6, 1e-4}, {8, 8, 0.5}};
  for (const auto& size : sizes) {
    for (int k = 0; k < 4; ++k) {
      IntervalMatrix a;
      FillRandom(a, size.rows, size.cols, -10, 10, size.width);
      SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols) + " #" +
                   std::to_string(k));
      const IntervalMatrix greville = PseudoInverse(a, true, true);
      const IntervalMatrix both = ComputeEnclosure(a, PinvMethod::Both, true, true);
      ExpectWithin(both, greville);
      try {
        ExpectWithin(both, PseudoInverseAugmented(a));
      } catch (const NumericError& error) {
        EXPECT_EQ(std::string(error.what()), kEnclosureNotVerified);
        ExpectSame(both, greville);
      }
    }
  }
}

TEST(MethodChoiceTest, UnboundedGrevilleElementsTakeTheAugmentedBounds) {
  // 20 x 10 point matrices drive the Greville enclosure to unbounded elements.
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, 20, 10, -10, 10, 1e-6);
  const IntervalMatrix greville = PseudoInverse(a, true, true);
  const IntervalMatrix augmented = PseudoInverseAugmented(a);
  ASSERT_EQ(MaxWidth(greville), Infinity);
  ExpectSame(ComputeEnclosure(a, PinvMethod::Both, true, true), Intersect(greville, augmented));
  EXPECT_LT(MaxWidth(ComputeEnclosure(a, PinvMethod::Both, true, true)), Infinity);
}

TEST(MethodChoiceTest, GrevilleChoiceIsThePlainGrevilleEnclosureBitForBit) {
  RestartRandomGenerator();
  for (const auto& [rows, cols] : {std::pair{3, 3}, std::pair{5, 3}, std::pair{2, 4}}) {
    IntervalMatrix a;
    FillRandom(a, rows, cols, -10, 10, 0.01);
    for (const bool intersect : {true, false}) {
      for (const bool transposeWide : {true, false}) {
        ExpectSame(ComputeEnclosure(a, PinvMethod::Greville, intersect, transposeWide),
                   PseudoInverse(a, intersect, transposeWide));
        ExpectSame(PseudoInverseBisect(a, PinvMethod::Greville, intersect, transposeWide, 3, 0),
                   PseudoInverseBisect(a, intersect, transposeWide, 3, 0));
      }
    }
  }
}

TEST(MethodChoiceTest, BisectionWithTheAugmentedSystemNarrowsAndStopsOnRefusal) {
  const IntervalMatrix a = Around({{1, 0}, {1, 1}, {1, 2}}, 1.0 / 16);
  const IntervalMatrix plain = PseudoInverseAugmented(a);
  const IntervalMatrix bisected = PseudoInverseBisect(a, PinvMethod::Augmented, true, true, 3, 0);
  ExpectWithin(bisected, plain);
  EXPECT_LT(MaxWidth(bisected), MaxWidth(plain));
  EXPECT_NUMERIC_ERROR(
      PseudoInverseBisect(Around({{1, 2}, {2, 4}}, 0), PinvMethod::Augmented, true, true, 1, 0),
      kEnclosureNotVerified);
}

TEST(InnerEstimateTest, OneByOneIsTheHullOfTheReciprocals) {
  IntervalMatrix a(1, 1);
  a.Row(0)[0] = Interval(1, 2);
  const IntervalMatrix inner = InnerEstimate(a);
  EXPECT_EQ(inner.At(0, 0).LBound, 0.5);
  EXPECT_EQ(inner.At(0, 0).UBound, 1);
}

// The inner estimate lies within the verified enclosure, and its vertices, chosen by
// first-order signs, reach within 2% of the spread over all vertex matrices (found exactly).
TEST(InnerEstimateTest, LiesWithinTheEnclosureAndReachesTheVertexExtremes) {
  for (const FullRankCase& c : kFullRankCases) {
    SCOPED_TRACE(c.name);
    const IntervalMatrix a = Around(c.a, 1.0 / 64);
    const IntervalMatrix inner = InnerEstimate(a);
    const IntervalMatrix enclosure = PseudoInverseAugmented(a);
    ExpectWithin(inner, enclosure);
    if (c.a.size() * c.a[0].size() > 8) {
      continue;  // the vertices below are all vertices only for small matrices
    }
    const std::vector<RationalMatrix> exacts = CentreAndVertices(c.a);
    for (std::int32_t i = 0; i < inner.RowSize(); ++i) {
      for (std::int32_t j = 0; j < inner.ColSize(); ++j) {
        auto value = [&](const Rational& r) {
          return static_cast<double>(r.Num()) / static_cast<double>(r.Den());
        };
        double low = value(exacts[0][i][j]);
        double high = low;
        for (const RationalMatrix& exact : exacts) {
          low = std::min(low, value(exact[i][j]));
          high = std::max(high, value(exact[i][j]));
        }
        EXPECT_GE(inner.At(i, j).Width(), 0.98 * (high - low)) << "(" << i << "," << j << ")";
      }
    }
  }
}

// Above 2500 elements a derivative vertex contributes only its own element, from a QR
// factorisation: those values too must lie within the verified enclosure.
TEST(InnerEstimateTest, LargeMatrixLiesWithinTheEnclosure) {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, 60, 45, -10, 10, 1e-4);
  const IntervalMatrix inner = InnerEstimate(a);
  ExpectWithin(inner, PseudoInverseAugmented(a));
  EXPECT_GT(MaxWidth(inner), 0);
}

TEST(InnerEstimateTest, ShapeAndErrors) {
  const IntervalMatrix wide = InnerEstimate(Around({{1, 2, 3}, {4, 5, 6}}, 0.01));
  EXPECT_EQ(wide.RowSize(), 3);
  EXPECT_EQ(wide.ColSize(), 2);
  const IntervalMatrix empty = InnerEstimate(IntervalMatrix(2, 0));
  EXPECT_EQ(empty.RowSize(), 0);
  EXPECT_EQ(empty.ColSize(), 2);
  IntervalMatrix unbounded = Around({{1, 2}}, 0);
  unbounded.Row(0)[1] = Interval(-Infinity, 2);
  EXPECT_NUMERIC_ERROR(InnerEstimate(unbounded),
                       "The inner estimate needs an input matrix with finite bounds");
}

}  // namespace
}  // namespace velstrand
