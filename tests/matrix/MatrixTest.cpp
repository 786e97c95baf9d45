// Tests of Matrix: storage states, resizing, deep copies, Assign and the checked accessors.
#include <gtest/gtest.h>

#include <utility>

#include <velstrand/matrix/Matrix.h>
#include "support/ExpectError.h"

namespace velstrand {
namespace {

// Each lower bound encodes its position, so element (1, 2) is [12, 12.5] and a misplaced element
// shows at once. The values stay distinct while cols is at most 10, and all are exact in binary,
// which lets the tests compare with EXPECT_EQ.
IntervalMatrix Numbered(int rows, int cols) {
  IntervalMatrix m(rows, cols);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      m.Row(i)[j] = Interval(10.0 * i + j, 10.0 * i + j + 0.5);
    }
  }
  return m;
}

TEST(MatrixTest, ZeroCountMeansNoStorageButKeepsOtherCount) {
  const IntervalMatrix m(3, 0);
  EXPECT_EQ(m.RowSize(), 3);
  EXPECT_EQ(m.ColSize(), 0);
  EXPECT_FALSE(m.HasStorage());
  EXPECT_NUMERIC_ERROR(m.At(0, 0), "Wrong index of matrix");

  // With no elements to copy, the copy must still take over the column count of 5.
  const IntervalMatrix wide(0, 5);
  const IntervalMatrix copy(wide);
  EXPECT_EQ(copy.RowSize(), 0);
  EXPECT_EQ(copy.ColSize(), 5);
  EXPECT_FALSE(copy.HasStorage());
}

TEST(MatrixTest, FreshStorageIsZero) {
  const IntervalMatrix m(2, 3);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(m.At(i, j).LBound, 0.0);
      EXPECT_EQ(m.At(i, j).UBound, 0.0);
    }
  }
}

TEST(MatrixTest, AccessorsCheckUpperBounds) {
  const IntervalMatrix m = Numbered(2, 3);
  EXPECT_NUMERIC_ERROR(m.At(2, 0), "Wrong index of matrix");
  EXPECT_NUMERIC_ERROR(m.At(0, 3), "Wrong index of matrix");
  EXPECT_NUMERIC_ERROR(m.Row(2), "Wrong index of matrix");
  EXPECT_EQ(m.At(1, 2).LBound, 12.0);
}

TEST(MatrixTest, ElementAccessIsCheckedAndAssignsThroughTheInterval) {
  IntervalMatrix m = Numbered(2, 3);
  m(1, 2) = Interval(-1, 1);
  EXPECT_EQ(m.At(1, 2).LBound, -1.0);
  const IntervalMatrix& view = m;
  EXPECT_EQ(view(0, 1).UBound, 1.5);
  // Each pair puts one index just outside its range, above or below, and keeps the other valid, so
  // a missing check on either side of either index fails here.
  for (const auto& [i, j] : {std::pair{2, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
    EXPECT_NUMERIC_ERROR(m(i, j), "Wrong index of matrix");
    EXPECT_NUMERIC_ERROR(view(i, j), "Wrong index of matrix");
  }
  // Setting only the lower bound does not throw, so the inverted interval can exist; it is the
  // assignment through m(0, 0) that refuses it and leaves the old [0, 0.5] in place.
  Interval inverted;
  inverted.SetLBound(5.0);
  EXPECT_NUMERIC_ERROR(m(0, 0) = inverted, "LBound > UBound");
  EXPECT_EQ(m.At(0, 0).UBound, 0.5);
}

TEST(MatrixTest, NegativeCountsAreRefusedBeforeAllocating) {
  EXPECT_NUMERIC_ERROR(IntervalMatrix(-1, 2), "Negative matrix size");
  EXPECT_NUMERIC_ERROR(IntervalMatrix(2, -1), "Negative matrix size");
  IntervalMatrix m = Numbered(2, 2);
  EXPECT_NUMERIC_ERROR(m.SetRowSize(-3), "Negative matrix size");
  // The refused resize does not keep the former 2 x 2 shape: the matrix is left empty, with both
  // counts zero.
  EXPECT_EQ(m.RowSize(), 0);
  EXPECT_EQ(m.ColSize(), 0);
}

TEST(MatrixTest, AtRejectsInvertedElement) {
  IntervalMatrix m(1, 1);
  // Writing through Row bypasses the bounds check, so the inverted element is stored and found
  // only when At or the copy constructor reads it.
  m.Row(0)[0].SetLBound(5.0);
  EXPECT_NUMERIC_ERROR(m.At(0, 0), "LBound > UBound");
  EXPECT_NUMERIC_ERROR(IntervalMatrix copy(m), "LBound > UBound");
}

TEST(MatrixTest, ResizeKeepsContentsOnlyForEqualCount) {
  IntervalMatrix m = Numbered(2, 2);
  m.SetRowSize(2);
  EXPECT_EQ(m.At(1, 1).LBound, 11.0);
  // A different count discards everything, the rows that would still fit included: element (1, 1)
  // goes from [11, 11.5] back to zero.
  m.SetRowSize(3);
  EXPECT_EQ(m.RowSize(), 3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(m.At(i, j).UBound, 0.0);
    }
  }

  // Storage appears once both counts are nonzero: 4 x 0 has none, 4 x 2 has zeroed elements.
  IntervalMatrix empty;
  empty.SetRowSize(4);
  EXPECT_FALSE(empty.HasStorage());
  empty.SetColSize(2);
  EXPECT_TRUE(empty.HasStorage());
  EXPECT_EQ(empty.At(3, 1).LBound, 0.0);
}

TEST(MatrixTest, CopiesAreDeep) {
  const IntervalMatrix source = Numbered(2, 3);
  IntervalMatrix copy(source);
  copy.Row(0)[0] = Interval(-1.0);
  EXPECT_EQ(source.At(0, 0).LBound, 0.0);
  EXPECT_EQ(copy.At(0, 0).LBound, -1.0);
}

TEST(MatrixTest, AssignReusesOrReallocates) {
  const IntervalMatrix source = Numbered(2, 3);
  IntervalMatrix same(2, 3);
  // The address of the first row identifies the storage; finding it unchanged after Assign shows
  // that equal shapes are overwritten in place.
  const Interval* storage = same.Row(0);
  same.Assign(source);
  EXPECT_EQ(same.Row(0), storage);
  EXPECT_EQ(same.At(1, 2).LBound, 12.0);

  IntervalMatrix other(3, 3);
  other.Assign(source);
  EXPECT_EQ(other.RowSize(), 2);
  EXPECT_EQ(other.At(1, 2).UBound, 12.5);

  same.Assign(same);
  EXPECT_EQ(same.At(1, 2).LBound, 12.0);
}

TEST(MatrixTest, AssignStopsAtInvertedElement) {
  IntervalMatrix source = Numbered(2, 2);
  // Element (1, 0) becomes [10, -100]. Assign copies row by row and throws on reaching it, so the
  // target is left partly written: (0, 1) has already arrived, while (1, 1) is still zero.
  source.Row(1)[0].SetUBound(-100.0);
  IntervalMatrix target(2, 2);
  EXPECT_NUMERIC_ERROR(target.Assign(source), "LBound > UBound");
  EXPECT_EQ(target.At(0, 1).LBound, 1.0);
  EXPECT_EQ(target.At(1, 1).LBound, 0.0);
}

}  // namespace
}  // namespace velstrand
