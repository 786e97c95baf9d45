// Tests of PseudoInverse, PseudoInverseBisect and PenroseResidual: worked examples and containment.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/PenroseResidual.h>
#include <velstrand/pinv/PseudoInverse.h>
#include <velstrand/text/RealText.h>
#include "EnclosureChecks.h"
#include "support/ExpectError.h"

namespace velstrand {
namespace {

using test::CompareDoubleRational;
using test::ExpectEncloses;
using test::ExpectSame;
using test::Intervals;
using test::Points;
using test::Rational;
using test::RationalMatrix;
using test::Rows;

constexpr double kInf = Infinity;

void ExpectUnbounded(const IntervalMatrix& p, std::int32_t rows, std::int32_t cols) {
  ASSERT_EQ(p.RowSize(), rows);
  ASSERT_EQ(p.ColSize(), cols);
  EXPECT_TRUE(AllContain(p, Interval(-kInf, kInf)));
}

// ---------------------------------------------------------------------------------------
// Worked examples.

struct OneByOneCase {
  Interval a;
  Interval expected;
};

TEST(PseudoInverseTest, OneByOneMatricesWithAndWithoutIntersection) {
  const OneByOneCase cases[] = {
      {Interval(2, 2), Interval(0.5, 0.5)},
      {Interval(1, 2), Interval(0.25, 2)},
      {Interval(-1, 1), Interval(-kInf, kInf)},
      {Interval(0, 0), Interval(0, 0)},
  };
  for (const OneByOneCase& c : cases) {
    for (const bool intersect : {true, false}) {
      SCOPED_TRACE(FifteenDigitIntervalText(c.a) + (intersect ? " intersected" : " plain"));
      ExpectSame(PseudoInverse(Intervals({{c.a}}), intersect, true), Intervals({{c.expected}}));
    }
  }
}

TEST(PseudoInverseTest, ExactResultsForPointMatrices) {
  // All ones: the residual of column 1 is exactly zero, so the row comes from Z.
  ExpectSame(PseudoInverse(Points({{1, 1}, {1, 1}}), true, true),
             Points({{0.25, 0.25}, {0.25, 0.25}}));
  ExpectSame(PseudoInverse(Points({{1, 0}, {0, 1}}), true, true), Points({{1, 0}, {0, 1}}));
  // A zero first column stays the zero row.
  ExpectSame(PseudoInverse(Points({{0, 1}, {0, 1}}), true, true), Points({{0, 0}, {0.5, 0.5}}));
  ExpectSame(PseudoInverse(Points({{0, 1}, {0, 1}}), false, true), Points({{0, 0}, {0.5, 0.5}}));
}

TEST(PseudoInverseTest, WideMatrixGoesThroughItsTranspose) {
  const IntervalMatrix a = Points({{3, 4}});
  const IntervalMatrix p = PseudoInverse(a, true, true);
  ASSERT_EQ(p.RowSize(), 2);
  ASSERT_EQ(p.ColSize(), 1);
  const Rational exact[] = {Rational(3, 25), Rational(4, 25)};
  for (std::int32_t i = 0; i < 2; ++i) {
    const Interval x = p.At(i, 0);
    EXPECT_LE(CompareDoubleRational(x.LBound, exact[i]), 0);
    EXPECT_GE(CompareDoubleRational(x.UBound, exact[i]), 0);
    EXPECT_LT(x.Width(), 1e-15);
  }
  // The intersection flag is ignored on the wide path.
  ExpectSame(PseudoInverse(a, false, true), p);

  // Without the transpose the residual of column 1 encloses zero without being zero: the
  // new row is unbounded and the computation stops.
  ExpectUnbounded(PseudoInverse(a, false, false), 2, 1);
  ExpectUnbounded(PseudoInverse(a, true, false), 2, 1);
}

TEST(PseudoInverseTest, UnboundedStopAtColumnOneOfManyIsNeverIntersected) {
  const IntervalMatrix a = Points({{3, 4, 5, 6}, {1, 2, 3, 5}});
  ExpectUnbounded(PseudoInverse(a, true, false), 4, 2);
  ExpectUnbounded(PseudoInverse(a, false, false), 4, 2);
}

TEST(PseudoInverseTest, IntersectionEnclosesInverseAndIsNowhereWider) {
  const IntervalMatrix a = Points({{1, 2}, {3, 4}});
  const IntervalMatrix plain = PseudoInverse(a, false, true);
  const IntervalMatrix intersected = PseudoInverse(a, true, true);
  const double inverse[2][2] = {{-2, 1}, {1.5, -0.5}};
  for (std::int32_t i = 0; i < 2; ++i) {
    for (std::int32_t j = 0; j < 2; ++j) {
      EXPECT_TRUE(plain.At(i, j).Contains(inverse[i][j]));
      EXPECT_TRUE(intersected.At(i, j).Contains(inverse[i][j]));
      EXPECT_TRUE(plain.At(i, j).Contains(intersected.At(i, j)));
    }
  }
}

TEST(PseudoInverseTest, SingleColumnGivesOneRow) {
  const IntervalMatrix p = PseudoInverse(Points({{1}, {2}, {2}}), true, true);
  ASSERT_EQ(p.RowSize(), 1);
  ASSERT_EQ(p.ColSize(), 3);
  const Rational exact[] = {Rational(1, 9), Rational(2, 9), Rational(2, 9)};
  for (std::int32_t j = 0; j < 3; ++j) {
    EXPECT_LE(CompareDoubleRational(p.At(0, j).LBound, exact[j]), 0);
    EXPECT_GE(CompareDoubleRational(p.At(0, j).UBound, exact[j]), 0);
  }
}

TEST(PseudoInverseTest, MatrixWithoutElementsGivesTransposedShape) {
  for (const auto& [m, n] : {std::pair{0, 3}, std::pair{2, 0}, std::pair{0, 0}}) {
    const IntervalMatrix p = PseudoInverse(IntervalMatrix(m, n), true, true);
    EXPECT_EQ(p.RowSize(), n);
    EXPECT_EQ(p.ColSize(), m);
    EXPECT_FALSE(p.HasStorage());
    const IntervalMatrix q = PseudoInverseBisect(IntervalMatrix(m, n), true, true, 3, 0);
    EXPECT_EQ(q.RowSize(), n);
    EXPECT_EQ(q.ColSize(), m);
  }
}

TEST(PseudoInverseTest, OverflowPassesThrough) {
  EXPECT_NUMERIC_ERROR(PseudoInverse(Points({{1e200, 1e200}}), true, true),
                       "Floating point overflow");
}

// ---------------------------------------------------------------------------------------
// Bisection.

TEST(PseudoInverseTest, BisectOneByOneNarrowsWithDepth) {
  const Interval expected[] = {Interval(0.25, 2), Interval(0.375, 1.5), Interval(0.4375, 1.25),
                               Interval(0.46875, 1.125)};
  for (int depth = 0; depth < 4; ++depth) {
    SCOPED_TRACE("MaxDepth " + std::to_string(depth));
    ExpectSame(PseudoInverseBisect(Intervals({{Interval(1, 2)}}), true, true, depth, 0),
               Intervals({{expected[depth]}}));
  }
}

TEST(PseudoInverseTest, BisectDepthZeroAndPointMatricesEqualThePlainComputation) {
  const IntervalMatrix interval =
      Intervals({{Interval(1, 1.125), Interval(2, 2)}, {Interval(3, 3), Interval(3.75, 4)}});
  ExpectSame(PseudoInverseBisect(interval, true, true, 0, 0), PseudoInverse(interval, true, true));
  ExpectSame(PseudoInverseBisect(interval, false, true, 0, 0),
             PseudoInverse(interval, false, true));
  const IntervalMatrix point = Points({{1, 2, 0}, {3, 4, 1}});
  ExpectSame(PseudoInverseBisect(point, true, true, 3, 0), PseudoInverse(point, true, true));
}

TEST(PseudoInverseTest, BisectStartsFromTheGivenDepth) {
  ExpectSame(PseudoInverseBisect(Intervals({{Interval(1, 2)}}), true, true, 3, 2),
             Intervals({{Interval(0.375, 1.5)}}));
}

TEST(PseudoInverseTest, BisectMaxDepthBelowDepthIsRejected) {
  EXPECT_NUMERIC_ERROR(PseudoInverseBisect(Points({{2}}), true, true, 2, 3),
                       "Bisection depth below current depth");
  EXPECT_NUMERIC_ERROR(PseudoInverseBisect(Points({{2}}), true, true, -1, 0),
                       "Bisection depth below current depth");
}

TEST(PseudoInverseTest, BisectErrorBelowEndsTheCall) {
  EXPECT_NUMERIC_ERROR(PseudoInverseBisect(Intervals({{Interval(1e200, 2e200)}, {Interval(1, 1)}}),
                                           true, true, 2, 0),
                       kGrevilleOverflow);
}

// ---------------------------------------------------------------------------------------
// Penrose residual.

TEST(PseudoInverseTest, PenroseResidualExamples) {
  ExpectSame(Intervals({{PenroseResidual(Points({{1, 0}, {0, 1}}), Points({{1, 0}, {0, 1}}))}}),
             Intervals({{Interval(0, 0)}}));
  ExpectSame(Intervals({{PenroseResidual(Points({{1, 1}, {1, 1}}),
                                         Points({{0.25, 0.25}, {0.25, 0.25}}))}}),
             Intervals({{Interval(0, 0)}}));
  // r1 = [0, 60.0625], r2 = [0, 49], r3 = r4 = [0, 14.0625]: even for one element the
  // symmetry residuals are not zero.
  ExpectSame(Intervals({{PenroseResidual(Intervals({{Interval(1, 2)}}),
                                         Intervals({{Interval(0.25, 2)}}))}}),
             Intervals({{Interval(0, 137.1875)}}));
  ExpectSame(Intervals({{PenroseResidual(Points({{3, 4}}), Intervals({{Interval(-kInf, kInf)},
                                                                      {Interval(-kInf, kInf)}}))}}),
             Intervals({{Interval(0, kInf)}}));
}

TEST(PseudoInverseTest, PenroseResidualWrongSizeIsRejected) {
  const IntervalMatrix a = Points({{1, 2, 3}, {4, 5, 6}});
  EXPECT_NUMERIC_ERROR(PenroseResidual(a, IntervalMatrix(2, 3)), "Wrong matrix size");
  EXPECT_NUMERIC_ERROR(PenroseResidual(a, IntervalMatrix(3, 3)), "Wrong matrix size");
  EXPECT_NUMERIC_ERROR(PenroseResidual(a, IntervalMatrix(2, 2)), "Wrong matrix size");
  const IntervalMatrix square = Points({{1, 2}, {3, 4}});
  EXPECT_EQ(PenroseResidual(square, IntervalMatrix(2, 2)).LBound, 30);  // P = 0 leaves |A|^2
}

// ---------------------------------------------------------------------------------------
// Containment of exact pseudo-inverses.

using test::IntegerMatrix;
using test::ToInteger;

// Which flag combinations give a bounded enclosure. Under the others a residual encloses zero
// without being [0, 0], and the result has unbounded elements (all of them when a whole new
// row is [-inf, inf] and the recursion stops). An unbounded element contains every value, so
// there the containment check proves nothing: the table states which rows are in that case,
// and the test checks that they are, so that a change in what comes out bounded shows.
enum class Bounded {
  Always,            // full column rank, or dependent columns that are exactly zero
  ThroughTranspose,  // wide: only when TransposeWide computes it through its transpose
  WithIntersect,     // only the intersection with the transposed enclosure is bounded
  Never,             // rank-deficient without exactly zero columns, either way round
};

bool IsBounded(Bounded bounded, bool intersect, bool transpose_wide) {
  switch (bounded) {
    case Bounded::Always:
      return true;
    case Bounded::ThroughTranspose:
      return transpose_wide;
    case Bounded::WithIntersect:
      return intersect;
    case Bounded::Never:
      break;
  }
  return false;
}

// Runs every flag combination, plain and bisected, and checks each against every exact
// pseudo-inverse given, and that it is bounded where `bounded` says so and has unbounded
// elements elsewhere. A must not change.
void ExpectAllEnclose(const IntervalMatrix& a, const std::vector<RationalMatrix>& exacts,
                      int bisect_depth, Bounded bounded) {
  const IntervalMatrix before = a;
  for (const bool intersect : {true, false}) {
    for (const bool transpose_wide : {true, false}) {
      SCOPED_TRACE(std::string(intersect ? "intersect " : "") +
                   (transpose_wide ? "transpose-wide" : ""));
      const IntervalMatrix plain = PseudoInverse(a, intersect, transpose_wide);
      const IntervalMatrix bisected =
          PseudoInverseBisect(a, intersect, transpose_wide, bisect_depth, 0);
      for (const RationalMatrix& exact : exacts) {
        ExpectEncloses(plain, exact);
        ExpectEncloses(bisected, exact);
      }
      if (IsBounded(bounded, intersect, transpose_wide)) {
        EXPECT_LT(MaxWidth(plain), kInf);
        EXPECT_LT(MaxWidth(bisected), kInf);
      } else {
        EXPECT_EQ(MaxWidth(plain), kInf);
        EXPECT_EQ(MaxWidth(bisected), kInf);
      }
      const Interval residual = PenroseResidual(a, plain);
      EXPECT_EQ(residual.LBound, 0);
    }
  }
  ExpectSame(a, before);
}

struct IntegerCase {
  const char* name;
  Rows a;
  Bounded bounded;
};

const IntegerCase kIntegerCases[] = {
    {"square full rank", {{1, 2}, {3, 4}}, Bounded::Always},
    {"square 3x3 full rank", {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}, Bounded::Always},
    {"tall full rank", {{1, 0}, {1, 1}, {1, 2}}, Bounded::Always},
    {"tall 4x3", {{1, -2, 3}, {0, 1, -1}, {2, 2, 1}, {-3, 0, 1}}, Bounded::Always},
    {"wide full rank", {{1, 2, 3}, {4, 5, 6}}, Bounded::ThroughTranspose},
    {"wide 2x4", {{1, 0, -1, 2}, {3, 1, 0, -2}}, Bounded::ThroughTranspose},
    {"rank 2 of 3", {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}, Bounded::Never},
    {"rank 1 tall", {{1, 2}, {2, 4}, {3, 6}}, Bounded::Never},
    {"rank 1 wide", {{1, -1, 2}, {-2, 2, -4}}, Bounded::Never},
    {"all ones", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, Bounded::Never},
    {"zero first column", {{0, 1}, {0, 2}, {0, 3}}, Bounded::Always},
    {"zero middle column", {{1, 0, 2}, {3, 0, 1}}, Bounded::Always},
    {"zero matrix", {{0, 0, 0}, {0, 0, 0}}, Bounded::Always},
    {"zero row", {{1, 2, 3}, {0, 0, 0}, {4, 0, 1}}, Bounded::WithIntersect},
    {"single row", {{3, 4, 12}}, Bounded::ThroughTranspose},
    {"single column", {{2}, {-1}, {2}}, Bounded::Always},
    {"repeated columns", {{1, 1, 2}, {2, 2, 1}, {0, 0, 3}, {1, 1, 1}}, Bounded::Never},
};

TEST(PseudoInverseTest, ContainmentPointMatricesEncloseTheirExactPseudoInverse) {
  for (const IntegerCase& c : kIntegerCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> rows;
    for (const auto& row : c.a) rows.emplace_back(row.begin(), row.end());
    ExpectAllEnclose(Points(rows), {test::ExactPseudoInverse(ToInteger(c.a))}, 2, c.bounded);
  }
}

// Interval matrices [a - 1/64, a + 1/64] around an integer matrix: the exact pseudo-inverses
// of the centre and of vertex matrices (every element at one of its bounds) lie inside.
TEST(PseudoInverseTest, ContainmentIntervalMatricesEncloseCentreAndVertices) {
  const IntegerCase cases[] = {
      {"square", {{1, 2}, {3, 4}}, Bounded::Always},
      {"tall", {{1, 0}, {1, 1}, {1, 2}}, Bounded::Always},
      {"wide", {{2, 1, 0}, {1, 3, 1}}, Bounded::ThroughTranspose},
      {"zero column", {{1, 0}, {0, 0}, {2, 0}}, Bounded::Never},
      {"3x3", {{4, 1, 0}, {1, 4, 1}, {0, 1, 4}}, Bounded::Always},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All vertices for up to 6 elements, a spread of them otherwise.
    ExpectAllEnclose(test::Around(c.a, 1.0 / 64), test::CentreAndVertices(c.a, 6), 3, c.bounded);
  }
}

// A tall matrix with dyadic bounds: the vertices at all lower and at all upper bounds,
// scaled by 16 to integers.
TEST(PseudoInverseTest, ContainmentDyadicIntervalMatrix) {
  const IntervalMatrix a = Intervals({{Interval(0.75, 1.25), Interval(-0.5, -0.375)},
                                      {Interval(2, 2.125), Interval(1, 1.5)},
                                      {Interval(0.25, 0.25), Interval(3, 3.0625)}});
  std::vector<RationalMatrix> exacts;
  for (const bool upper : {false, true}) {
    IntegerMatrix vertex(3, std::vector<Rational::Int>(2));
    for (std::int32_t i = 0; i < 3; ++i) {
      for (std::int32_t j = 0; j < 2; ++j) {
        const double bound = upper ? a.At(i, j).UBound : a.At(i, j).LBound;
        vertex[i][j] = static_cast<Rational::Int>(bound * 16);
      }
    }
    exacts.push_back(test::ExactPseudoInverse(vertex, 16));
  }
  ExpectAllEnclose(a, exacts, 2, Bounded::Always);
}

}  // namespace
}  // namespace velstrand
