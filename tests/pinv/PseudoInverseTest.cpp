// Tests of PseudoInverse, PseudoInverseBisect and PenroseResidual: worked examples and containment.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "ExactRational.h"
#include "matrix/MatrixOps.h"
#include "pinv/Bisection.h"
#include "pinv/PenroseResidual.h"
#include "pinv/PseudoInverse.h"
#include "text/RealText.h"

namespace velstrand {
namespace {

using test::CompareDoubleRational;
using test::Rational;
using test::RationalMatrix;

constexpr double kInf = Infinity;

IntervalMatrix Intervals(std::initializer_list<std::initializer_list<Interval>> rows) {
  IntervalMatrix a(static_cast<std::int32_t>(rows.size()),
                   static_cast<std::int32_t>(rows.begin()->size()));
  std::int32_t i = 0;
  for (const auto& row : rows) {
    std::int32_t j = 0;
    for (const Interval& x : row) a.Row(i)[j++] = x;
    ++i;
  }
  return a;
}

IntervalMatrix Points(const std::vector<std::vector<double>>& rows) {
  IntervalMatrix a(static_cast<std::int32_t>(rows.size()),
                   static_cast<std::int32_t>(rows[0].size()));
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < a.ColSize(); ++j) a.Row(i)[j] = Interval(rows[i][j]);
  }
  return a;
}

// Bit-for-bit equality of every bound (the sign of a zero bound aside).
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

void ExpectUnbounded(const IntervalMatrix& p, std::int32_t rows, std::int32_t cols) {
  ASSERT_EQ(p.RowSize(), rows);
  ASSERT_EQ(p.ColSize(), cols);
  EXPECT_TRUE(AllContain(p, Interval(-kInf, kInf)));
}

template <typename F>
std::string ErrorText(F f) {
  try {
    f();
  } catch (const NumericError& error) {
    return error.what();
  }
  return "no error";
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
      SCOPED_TRACE(IntervalText(c.a) + (intersect ? " intersected" : " plain"));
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
  EXPECT_EQ(ErrorText([] {
              PseudoInverse(Points({{1e200, 1e200}}), true, true);
            }),
            "Floating point overflow");
}

// ---------------------------------------------------------------------------------------
// Bisection.

TEST(PseudoInverseBisectTest, OneByOneNarrowsWithDepth) {
  const Interval expected[] = {Interval(0.25, 2), Interval(0.375, 1.5), Interval(0.4375, 1.25),
                               Interval(0.46875, 1.125)};
  for (int depth = 0; depth < 4; ++depth) {
    SCOPED_TRACE("MaxDepth " + std::to_string(depth));
    ExpectSame(PseudoInverseBisect(Intervals({{Interval(1, 2)}}), true, true, depth, 0),
               Intervals({{expected[depth]}}));
  }
}

TEST(PseudoInverseBisectTest, DepthZeroAndPointMatricesEqualThePlainComputation) {
  const IntervalMatrix interval =
      Intervals({{Interval(1, 1.125), Interval(2, 2)}, {Interval(3, 3), Interval(3.75, 4)}});
  ExpectSame(PseudoInverseBisect(interval, true, true, 0, 0), PseudoInverse(interval, true, true));
  ExpectSame(PseudoInverseBisect(interval, false, true, 0, 0),
             PseudoInverse(interval, false, true));
  const IntervalMatrix point = Points({{1, 2, 0}, {3, 4, 1}});
  ExpectSame(PseudoInverseBisect(point, true, true, 3, 0), PseudoInverse(point, true, true));
}

TEST(PseudoInverseBisectTest, StartsFromTheGivenDepth) {
  ExpectSame(PseudoInverseBisect(Intervals({{Interval(1, 2)}}), true, true, 3, 2),
             Intervals({{Interval(0.375, 1.5)}}));
}

TEST(PseudoInverseBisectTest, MaxDepthBelowDepthIsRejected) {
  EXPECT_EQ(ErrorText([] { PseudoInverseBisect(Points({{2}}), true, true, 2, 3); }),
            "Bisection depth below current depth");
  EXPECT_EQ(ErrorText([] { PseudoInverseBisect(Points({{2}}), true, true, -1, 0); }),
            "Bisection depth below current depth");
}

TEST(PseudoInverseBisectTest, ErrorBelowEndsTheCall) {
  EXPECT_EQ(ErrorText([] {
              PseudoInverseBisect(Intervals({{Interval(1e200, 2e200)}, {Interval(1, 1)}}), true,
                                  true, 2, 0);
            }),
            "Floating point overflow");
}

// ---------------------------------------------------------------------------------------
// Penrose residual.

TEST(PenroseResidualTest, Examples) {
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

TEST(PenroseResidualTest, WrongSizeIsRejected) {
  const IntervalMatrix a = Points({{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(ErrorText([&] { PenroseResidual(a, IntervalMatrix(2, 3)); }), "Wrong matrix size");
  EXPECT_EQ(ErrorText([&] { PenroseResidual(a, IntervalMatrix(3, 3)); }), "Wrong matrix size");
  EXPECT_EQ(ErrorText([&] { PenroseResidual(a, IntervalMatrix(2, 2)); }), "Wrong matrix size");
  const IntervalMatrix square = Points({{1, 2}, {3, 4}});
  EXPECT_EQ(PenroseResidual(square, IntervalMatrix(2, 2)).LBound, 30);  // P = 0 leaves |A|^2
}

// ---------------------------------------------------------------------------------------
// Containment of exact pseudo-inverses.

using test::IntegerMatrix;

IntegerMatrix ToInteger(const std::vector<std::vector<long long>>& a) {
  IntegerMatrix r;
  for (const auto& row : a) r.emplace_back(row.begin(), row.end());
  return r;
}

// Every element of the enclosure p contains the element of the exact pseudo-inverse.
void ExpectEncloses(const IntervalMatrix& p, const RationalMatrix& exact) {
  ASSERT_EQ(static_cast<std::size_t>(p.RowSize()), exact.size());
  ASSERT_EQ(static_cast<std::size_t>(p.ColSize()), exact[0].size());
  for (std::int32_t i = 0; i < p.RowSize(); ++i) {
    for (std::int32_t j = 0; j < p.ColSize(); ++j) {
      const Interval x = p.At(i, j);
      const Rational& r = exact[i][j];
      EXPECT_LE(CompareDoubleRational(x.LBound, r), 0)
          << "(" << i << "," << j << ") " << IntervalText(x) << " misses "
          << static_cast<double>(r.Num()) / static_cast<double>(r.Den());
      EXPECT_GE(CompareDoubleRational(x.UBound, r), 0)
          << "(" << i << "," << j << ") " << IntervalText(x) << " misses "
          << static_cast<double>(r.Num()) / static_cast<double>(r.Den());
    }
  }
}

// Runs every flag combination, plain and bisected, and checks each against every exact
// pseudo-inverse given. A must not change.
void ExpectAllEnclose(const IntervalMatrix& a, const std::vector<RationalMatrix>& exacts,
                      int bisectDepth) {
  const IntervalMatrix before = a;
  for (const bool intersect : {true, false}) {
    for (const bool transposeWide : {true, false}) {
      SCOPED_TRACE(std::string(intersect ? "intersect " : "") +
                   (transposeWide ? "transpose-wide" : ""));
      const IntervalMatrix plain = PseudoInverse(a, intersect, transposeWide);
      const IntervalMatrix bisected =
          PseudoInverseBisect(a, intersect, transposeWide, bisectDepth, 0);
      for (const RationalMatrix& exact : exacts) {
        ExpectEncloses(plain, exact);
        ExpectEncloses(bisected, exact);
      }
      const Interval residual = PenroseResidual(a, plain);
      EXPECT_EQ(residual.LBound, 0);
    }
  }
  ExpectSame(a, before);
}

struct IntegerCase {
  const char* name;
  std::vector<std::vector<long long>> a;
};

const IntegerCase kIntegerCases[] = {
    {"square full rank", {{1, 2}, {3, 4}}},
    {"square 3x3 full rank", {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}},
    {"tall full rank", {{1, 0}, {1, 1}, {1, 2}}},
    {"tall 4x3", {{1, -2, 3}, {0, 1, -1}, {2, 2, 1}, {-3, 0, 1}}},
    {"wide full rank", {{1, 2, 3}, {4, 5, 6}}},
    {"wide 2x4", {{1, 0, -1, 2}, {3, 1, 0, -2}}},
    {"rank 2 of 3", {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}},
    {"rank 1 tall", {{1, 2}, {2, 4}, {3, 6}}},
    {"rank 1 wide", {{1, -1, 2}, {-2, 2, -4}}},
    {"all ones", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
    {"zero first column", {{0, 1}, {0, 2}, {0, 3}}},
    {"zero middle column", {{1, 0, 2}, {3, 0, 1}}},
    {"zero matrix", {{0, 0, 0}, {0, 0, 0}}},
    {"zero row", {{1, 2, 3}, {0, 0, 0}, {4, 0, 1}}},
    {"single row", {{3, 4, 12}}},
    {"single column", {{2}, {-1}, {2}}},
    {"repeated columns", {{1, 1, 2}, {2, 2, 1}, {0, 0, 3}, {1, 1, 1}}},
};

TEST(PseudoInverseContainmentTest, PointMatricesEncloseTheirExactPseudoInverse) {
  for (const IntegerCase& c : kIntegerCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> rows;
    for (const auto& row : c.a) rows.emplace_back(row.begin(), row.end());
    ExpectAllEnclose(Points(rows), {test::ExactPseudoInverse(ToInteger(c.a))}, 2);
  }
}

// Interval matrices [a - 1/64, a + 1/64] around an integer matrix: the exact pseudo-inverses
// of the centre and of vertex matrices (every element at one of its bounds) lie inside.
TEST(PseudoInverseContainmentTest, IntervalMatricesEncloseCentreAndVertices) {
  const IntegerCase cases[] = {
      {"square", {{1, 2}, {3, 4}}},
      {"tall", {{1, 0}, {1, 1}, {1, 2}}},
      {"wide", {{2, 1, 0}, {1, 3, 1}}},
      {"zero column", {{1, 0}, {0, 0}, {2, 0}}},
      {"3x3", {{4, 1, 0}, {1, 4, 1}, {0, 1, 4}}},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t m = c.a.size();
    const std::size_t n = c.a[0].size();
    IntervalMatrix a(static_cast<std::int32_t>(m), static_cast<std::int32_t>(n));
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        const double v = static_cast<double>(c.a[i][j]);
        a.Row(static_cast<std::int32_t>(i))[j] = Interval(v - 1.0 / 64, v + 1.0 / 64);
      }
    }
    std::vector<RationalMatrix> exacts{test::ExactPseudoInverse(ToInteger(c.a))};
    // Vertices, scaled by 64 to integers: element e at its lower bound when bit e of the
    // pattern is set; all 2^(mn) patterns for small matrices, a spread of them otherwise.
    const std::size_t elements = m * n;
    const unsigned long long patterns = elements <= 6 ? (1ULL << elements) : 64;
    for (unsigned long long k = 0; k < patterns; ++k) {
      const unsigned long long pattern = elements <= 6 ? k : (k * 2654435761ULL) ^ (k << 5);
      IntegerMatrix vertex = test::detail::Scaled(ToInteger(c.a), 64);
      for (std::size_t e = 0; e < elements; ++e) {
        vertex[e / n][e % n] += ((pattern >> e) & 1) != 0 ? -1 : 1;
      }
      exacts.push_back(test::ExactPseudoInverse(vertex, 64));
    }
    ExpectAllEnclose(a, exacts, 3);
  }
}

// A tall matrix with dyadic bounds: the vertices at all lower and at all upper bounds,
// scaled by 16 to integers.
TEST(PseudoInverseContainmentTest, DyadicIntervalMatrix) {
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
  ExpectAllEnclose(a, exacts, 2);
}

}  // namespace
}  // namespace velstrand
