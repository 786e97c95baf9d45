// Tests of the inner estimate: within the verified enclosure, close to the vertex extremes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/InnerEstimate.h>
#include "EnclosureChecks.h"
#include "support/ExpectError.h"

namespace velstrand {
namespace {

using test::Around;
using test::CentreAndVertices;
using test::ExpectEncloses;
using test::ExpectSame;
using test::ExpectWithin;
using test::FullRankCase;
using test::kFullRankCases;
using test::Rational;
using test::RationalMatrix;
using test::ToInteger;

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
    const std::vector<RationalMatrix> exacts = CentreAndVertices(c.a, 8);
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
