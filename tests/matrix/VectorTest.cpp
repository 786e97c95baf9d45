// Tests of VectorCol and VectorRow: shapes, conversions and element access.
#include <gtest/gtest.h>

#include <velstrand/matrix/MatrixOps.h>
#include "support/ExpectError.h"

namespace velstrand {
namespace {

// The fixed dimension stays 1 even in an empty vector; Length follows the other one.
TEST(VectorTest, DefaultShapes) {
  const IntervalVectorCol col;
  EXPECT_EQ(col.RowSize(), 0);
  EXPECT_EQ(col.ColSize(), 1);
  EXPECT_EQ(col.Length(), 0);
  const IntervalVectorRow row;
  EXPECT_EQ(row.RowSize(), 1);
  EXPECT_EQ(row.ColSize(), 0);
  EXPECT_EQ(row.Length(), 0);
}

TEST(VectorTest, ConversionsCheckShape) {
  EXPECT_NUMERIC_ERROR(IntervalVectorCol v(IntervalMatrix(3, 2)), "Wrong matrix size");
  EXPECT_NUMERIC_ERROR(IntervalVectorRow v(IntervalMatrix(2, 3)), "Wrong matrix size");
  // Shape is judged by the counts alone, so a 0 x 1 matrix converts although it has no storage,
  // while the 3 x 2 one above fails for its second column.
  const IntervalVectorCol empty_col{IntervalMatrix(0, 1)};
  EXPECT_EQ(empty_col.Length(), 0);
  EXPECT_FALSE(empty_col.HasStorage());
  const IntervalVectorRow empty_row{IntervalMatrix(1, 0)};
  EXPECT_EQ(empty_row.Length(), 0);
}

TEST(VectorTest, ElementReadsAndWrites) {
  IntervalVectorCol v(3);
  // Element takes one index and gives access to the stored interval itself, so the write is
  // visible through At with column 0. Index 3 is the first one past the end.
  v.Element(2) = Interval(1.0, 2.0);
  EXPECT_EQ(v.At(2, 0).UBound, 2.0);
  EXPECT_NUMERIC_ERROR(v.Element(3), "Wrong index of matrix");
}

TEST(VectorTest, AssignmentResizesOrOverwrites) {
  IntervalVectorCol four(4);
  // Marking the last element shows that the whole length was copied, both over an equal vector and
  // into one that has to grow from 2 to 4.
  four.Element(3) = Interval(7.0);
  IntervalVectorCol same(4);
  same = four;
  EXPECT_EQ(same.Element(3).LBound, 7.0);
  IntervalVectorCol shorter(2);
  shorter = four;
  EXPECT_EQ(shorter.Length(), 4);
  EXPECT_EQ(shorter.Element(3).LBound, 7.0);
}

TEST(VectorTest, TransposedColumnBecomesRow) {
  IntervalVectorCol v(3);
  v.Element(1) = Interval(-1.0, 1.0);
  const IntervalMatrix t = Transpose(v);
  EXPECT_EQ(t.RowSize(), 1);
  EXPECT_EQ(t.ColSize(), 3);
  // The conversion succeeds only because the transpose is 1 x 3; element 1 of the column is then
  // found at (0, 1).
  const IntervalVectorRow row(t);
  EXPECT_EQ(row.Length(), 3);
  EXPECT_EQ(row.At(0, 1).LBound, -1.0);
}

}  // namespace
}  // namespace velstrand
