// Tests of EigenMatrix: interval matrices to and from Eigen matrices, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <velstrand/matrix/EigenMatrix.h>
#include "support/ExpectError.h"

namespace velstrand {
namespace {

// Interval matrices are built from Eigen bounds, read back as separate lower and upper matrices
// and compared with the inputs. A second test expects a numeric error for bounds of different
// shapes, for inverted bounds and for NaN.
TEST(EigenMatrixTest, BoundsRoundTripBitForBit) {
  Eigen::MatrixXd lower(2, 3);
  // The values fill row by row: negative infinity ends the first row, the smallest subnormal and
  // -0.0 open the second.
  lower << -0.1, 1, -std::numeric_limits<double>::infinity(), 0x1p-1074, -0.0, 3;
  const Eigen::MatrixXd upper = lower.array() + 0.25;
  const IntervalMatrix a = FromEigen(lower, upper);
  ASSERT_EQ(a.RowSize(), 2);
  ASSERT_EQ(a.ColSize(), 3);
  EXPECT_EQ(a(0, 0).LBound, -0.1);
  EXPECT_EQ(a(1, 2).UBound, 3.25);
  const Eigen::MatrixXd lo = LowerBounds(a);
  const Eigen::MatrixXd hi = UpperBounds(a);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The sign is compared apart because -0.0 == 0.0 holds, so the next check alone would miss a
      // lost sign at (1, 1).
      EXPECT_EQ(std::signbit(lo(i, j)), std::signbit(lower(i, j)));
      EXPECT_EQ(lo(i, j), lower(i, j));
      EXPECT_EQ(hi(i, j), upper(i, j));
    }
  }
  // A point matrix from one Eigen matrix, also from an expression of one.
  const IntervalMatrix point = FromEigen(lower.topRows(1) * 2);
  EXPECT_EQ(point(0, 1).LBound, 2.0);
  EXPECT_EQ(point(0, 1).UBound, 2.0);
}

TEST(EigenMatrixTest, RefusesShapesThatDifferAndInvertedBounds) {
  EXPECT_NUMERIC_ERROR(FromEigen(Eigen::MatrixXd::Zero(2, 2), Eigen::MatrixXd::Zero(2, 3)),
                       "Wrong matrix size");
  EXPECT_NUMERIC_ERROR(FromEigen(Eigen::MatrixXd::Ones(1, 1), Eigen::MatrixXd::Zero(1, 1)),
                       "LBound > UBound");
  // NaN fails every ordered comparison, yet it is refused with the message for inverted bounds.
  EXPECT_NUMERIC_ERROR(FromEigen(Eigen::MatrixXd::Constant(1, 1, std::nan(""))), "LBound > UBound");
}

}  // namespace
}  // namespace velstrand
