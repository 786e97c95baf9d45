// Tests of the matrix algebra: sizes and indices, element rules and the plain-arithmetic helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include "support/ExpectError.h"

namespace velstrand {
namespace {

// Small interval matrices are built from literals, passed to one operation and compared bound by
// bound with exact doubles. Make takes the column count from the first row, so its list needs at
// least one row and no later row may be longer. Failing calls are matched by their message, and
// several tests then check that operands, targets or the rounding mode came through unchanged. The
// random fill test restarts the generator before drawing, since its results depend on the position
// in the sequence.
IntervalMatrix Make(std::initializer_list<std::initializer_list<Interval>> rows) {
  IntervalMatrix m(static_cast<int>(rows.size()), static_cast<int>(rows.begin()->size()));
  int i = 0;
  for (const auto& row : rows) {
    int j = 0;
    for (const Interval& x : row) {
      m.Row(i)[j++] = x;
    }
    ++i;
  }
  return m;
}

// The comparison has no tolerance, so a bound off by one rounding step fails; infinities compare
// equal to themselves.
void ExpectElement(const IntervalMatrix& m, int i, int j, double lower, double upper) {
  EXPECT_EQ(m.At(i, j).LBound, lower) << "(" << i << ", " << j << ")";
  EXPECT_EQ(m.At(i, j).UBound, upper) << "(" << i << ", " << j << ")";
}

TEST(MatrixOpsTest, SizeChecks) {
  const IntervalMatrix a(2, 3);
  const IntervalMatrix b(3, 2);
  // Each lambda has its own type, so std::function is what lets them share one array and one loop.
  const std::function<void()> mismatched[] = {
      [&] { Product(a, a); },
      [&] { Difference(a, b); },
      [&] { Intersect(a, b); },
      [&] { Hull(a, b); },
      [&] { AppendRow(IntervalMatrix(2, 4), IntervalVectorRow(IntervalMatrix(1, 3))); },
  };
  for (const auto& operation : mismatched) {
    EXPECT_NUMERIC_ERROR(operation(), "Wrong matrix size");
  }
  IntervalMatrix not_square = a;
  EXPECT_NUMERIC_ERROR(SetIdentity(not_square), "Wrong matrix size");
  // The refusal must come before any write: element (0, 0) is still [0, 0], not the 1 of an
  // identity.
  ExpectElement(not_square, 0, 0, 0, 0);
}

TEST(MatrixOpsTest, IndexChecks) {
  const IntervalMatrix a(2, 3);
  EXPECT_NUMERIC_ERROR(GetCol(a, 3), "Wrong index of matrix");
  EXPECT_NUMERIC_ERROR(GetCols(a, -1, 1), "Wrong index of matrix");
  EXPECT_NUMERIC_ERROR(GetCols(a, 0, 3), "Wrong index of matrix");
  // Both indices are valid here, but the range is inclusive at both ends and must not run
  // backwards.
  EXPECT_NUMERIC_ERROR(GetCols(a, 2, 1), "Wrong index of matrix");
  // Only the column index is checked, so a matrix without rows still yields a column, of length 0.
  EXPECT_EQ(GetCol(IntervalMatrix(0, 3), 1).Length(), 0);
}

TEST(MatrixOpsTest, ProductAccumulatesInOrder) {
  // With an inner size of 0 each element is an empty sum, which must be [0, 0] in a full 2 x 3
  // result.
  const IntervalMatrix p = Product(IntervalMatrix(2, 0), IntervalMatrix(0, 3));
  EXPECT_EQ(p.RowSize(), 2);
  EXPECT_EQ(p.ColSize(), 3);
  ExpectElement(p, 1, 2, 0, 0);

  ExpectElement(Product(Make({{{1, 2}}}), Make({{{3, 4}}})), 0, 0, 3, 8);

  // 1 + 2^-60 - 1, summed left to right with outward rounding at each step.
  const IntervalMatrix row = Make({{Interval(1), Interval(0x1p-60), Interval(-1)}});
  const IntervalMatrix ones = Make({{Interval(1)}, {Interval(1)}, {Interval(1)}});
  // The first sum is [1, 1 + 2^-52], and subtracting 1 leaves [0, 2^-52]. Adding 1 and -1 first
  // would give 2^-60 exactly, so this fixes the order of summation.
  ExpectElement(Product(row, ones), 0, 0, 0, 0x1p-52);
}

TEST(MatrixOpsTest, ElementWiseOperations) {
  const IntervalMatrix a = Make({{{0, 1}}});
  const IntervalMatrix b = Make({{{2, 3}}});
  EXPECT_NUMERIC_ERROR(Intersect(a, b), "Empty intersection");
  ExpectElement(Intersect(Make({{{0, 2}}}), Make({{{1, 3}}})), 0, 0, 1, 2);
  ExpectElement(Hull(a, b), 0, 0, 0, 3);
  // Opposite bounds are subtracted: 0 - 3 = -3 and 1 - 2 = -1.
  ExpectElement(Difference(a, b), 0, 0, -3, -1);
  const IntervalMatrix quotient = Divide(Make({{{6, 8}, {0, 0}}}), Interval(2, 4));
  ExpectElement(quotient, 0, 0, 1.5, 4);
  ExpectElement(quotient, 0, 1, 0, 0);
  // Division by [0, 0] is no error; the element becomes unbounded.
  ExpectElement(Divide(Make({{{1, 2}}}), Interval(0, 0)), 0, 0, -Infinity, Infinity);
}

TEST(MatrixOpsTest, TransposeAndColumns) {
  const IntervalMatrix a =
      Make({{Interval(1), Interval(2), Interval(3)}, {Interval(4), Interval(5), Interval(6)}});
  const IntervalMatrix t = Transpose(a);
  EXPECT_EQ(t.RowSize(), 3);
  ExpectElement(t, 2, 1, 6, 6);
  const IntervalVectorCol col = GetCol(a, 1);
  EXPECT_EQ(col.Length(), 2);
  ExpectElement(col, 1, 0, 5, 5);
  const IntervalMatrix cols = GetCols(a, 1, 2);
  EXPECT_EQ(cols.ColSize(), 2);
  ExpectElement(cols, 0, 0, 2, 2);
  EXPECT_EQ(GetCols(a, 2, 2).ColSize(), 1);
}

TEST(MatrixOpsTest, AppendRow) {
  const IntervalVectorRow r(Make({{Interval(7), Interval(8), Interval(9)}}));
  const IntervalMatrix grown = AppendRow(IntervalMatrix(2, 3), r);
  EXPECT_EQ(grown.RowSize(), 3);
  ExpectElement(grown, 2, 1, 8, 8);
  // A matrix with no rows still has a column count, which the first appended row has to match.
  const IntervalMatrix first = AppendRow(IntervalMatrix(0, 3), r);
  EXPECT_EQ(first.RowSize(), 1);
  ExpectElement(first, 0, 2, 9, 9);
}

TEST(MatrixOpsTest, IdentityAndUnbounded) {
  IntervalMatrix m(3, 3);
  // A nonzero element off the diagonal shows that SetIdentity clears old contents as well as
  // setting the ones.
  m.Row(0)[1] = Interval(5);
  SetIdentity(m);
  ExpectElement(m, 1, 1, 1, 1);
  ExpectElement(m, 0, 1, 0, 0);
  IntervalMatrix empty;
  EXPECT_NO_THROW(SetIdentity(empty));

  EXPECT_FALSE(AllContain(m, Interval(-Infinity, Infinity)));
  FillUnbounded(m);
  EXPECT_TRUE(AllContain(m, Interval(-Infinity, Infinity)));
  // One element that lacks part of the interval, here the negative half, is enough to make the
  // answer false.
  m.Row(2)[2] = Interval(0, Infinity);
  EXPECT_FALSE(AllContain(m, Interval(-Infinity, Infinity)));
  // With no elements there is nothing to contradict the claim, so the answer is true.
  EXPECT_TRUE(AllContain(IntervalMatrix(0, 4), Interval(-Infinity, Infinity)));
}

TEST(MatrixOpsTest, SumOfSquaresUsesSquare) {
  // The square of [-1, 2] is [0, 4], so the sum with [9, 9] is [9, 13]. Multiplying [-1, 2] by
  // itself as two independent intervals would give [-2, 4] and a lower bound of 7.
  const Interval s = SumOfSquares(Make({{{-1, 2}, {3, 3}}}));
  EXPECT_EQ(s.LBound, 9);
  EXPECT_EQ(s.UBound, 13);
  EXPECT_EQ(SumOfSquares(IntervalMatrix(0, 2)).UBound, 0);
}

TEST(MatrixOpsTest, MaxWidth) {
  EXPECT_EQ(MaxWidth(IntervalMatrix()), 0);
  EXPECT_EQ(MaxWidth(Make({{Interval(1), Interval(2)}})), 0);
  EXPECT_EQ(MaxWidth(Make({{{0, 1}, {0, 4}}, {{1, 2}, {5, 5}}})), 4);
  EXPECT_EQ(MaxWidth(Make({{{0, 1}, {-Infinity, 0}}})), Infinity);
  // Finite bounds whose difference, 3.4e308, exceeds the largest double are an error, while an
  // infinite bound simply gives an infinite width.
  EXPECT_NUMERIC_ERROR(MaxWidth(Make({{{-1.7e308, 1.7e308}}})), "Floating point overflow");
}

// The shown width is never below the exact one: 1 - (-2^-60) is 1 to nearest but 1 + 2^-52
// rounded up; exact differences stay as they are, and the faults are those of MaxWidth.
TEST(MatrixOpsTest, MaxWidthUp) {
  EXPECT_EQ(MaxWidthUp(IntervalMatrix()), 0);
  EXPECT_EQ(MaxWidth(Make({{{-0x1p-60, 1}}})), 1);
  EXPECT_EQ(MaxWidthUp(Make({{{-0x1p-60, 1}}})), 1 + 0x1p-52);
  EXPECT_EQ(MaxWidthUp(Make({{{0, 1}, {0, 4}}, {{1, 2}, {5, 5}}})), 4);
  EXPECT_EQ(MaxWidthUp(Make({{{0, 1}, {-Infinity, 0}}})), Infinity);
  EXPECT_TRUE(IsRoundToNearest());
  EXPECT_NUMERIC_ERROR(MaxWidthUp(Make({{{-1.7e308, 1.7e308}}})), "Floating point overflow");
  // The rounding mode outlives the call, so it must be restored on the throwing path too, or later
  // arithmetic would round upward.
  EXPECT_TRUE(IsRoundToNearest());
}

TEST(MatrixOpsTest, EpsExtend) {
  const IntervalMatrix a = Make({{{1, 2}}});
  ExpectElement(EpsExtend(a, 0.5), 0, 0, 0.5, 2.5);
  ExpectElement(EpsExtend(a, 0), 0, 0, 1, 2);
  ExpectElement(EpsExtend(a, 0x1p-63), 0, 0, 1, 2);  // below half the spacing: unchanged
  // A negative value shrinks the interval: 1 + 0.75 = 1.75 passes 2 - 0.75 = 1.25, so the bounds
  // cross.
  EXPECT_NUMERIC_ERROR(EpsExtend(a, -0.75), "LBound > UBound");
  EXPECT_NUMERIC_ERROR(EpsExtend(Make({{{-1e308, 1e308}}}), 1e308), "Floating point overflow");
  ExpectElement(a, 0, 0, 1, 2);
  EXPECT_TRUE(IsRoundToNearest());
}

TEST(MatrixOpsTest, SplitWidestPicksFirstWidest) {
  const IntervalMatrix a = Make({{{0, 1}, {0, 4}}, {{0, 4}, {5, 5}}});
  IntervalMatrix first;
  IntervalMatrix second;
  // Passing -1, -1 leaves the choice to the function. Elements (0, 1) and (1, 0) both have width
  // 4, and the earlier one in row order is cut at its midpoint 2.
  SplitWidest(a, first, second, -1, -1);
  ExpectElement(first, 0, 1, 0, 2);
  ExpectElement(second, 0, 1, 2, 4);
  // Elements other than the one cut are copied whole into both halves.
  ExpectElement(first, 1, 0, 0, 4);
  ExpectElement(second, 0, 0, 0, 1);
  ExpectElement(a, 0, 1, 0, 4);

  // Explicit indices override the search, so the element that lost the tie is cut instead.
  SplitWidest(a, first, second, 1, 0);
  ExpectElement(first, 1, 0, 0, 2);
  ExpectElement(second, 1, 0, 2, 4);

  const IntervalMatrix point = Make({{Interval(3), Interval(4)}});
  // When every width is 0 the split still succeeds and both halves equal the input; the targets
  // also change from 2 x 2 to 1 x 2.
  SplitWidest(point, first, second, -1, -1);
  ExpectElement(first, 0, 0, 3, 3);
  ExpectElement(second, 0, 0, 3, 3);
  ExpectElement(second, 0, 1, 4, 4);

  // [-Infinity, +Infinity] has no midpoint and a point at an infinity nothing to cut,
  // wherever they stand; the targets stay as they were.
  const IntervalMatrix uncuttable[] = {
      Make({{{-Infinity, Infinity}}}),
      Make({{{0, 4}, {-Infinity, Infinity}}}),
      Make({{{0, 4}, {Infinity, Infinity}}}),
      Make({{{-Infinity, -Infinity}, {0, 4}}}),
  };
  for (const IntervalMatrix& u : uncuttable) {
    EXPECT_NUMERIC_ERROR(SplitWidest(u, first, second, -1, -1),
                         "An element with an infinite bound cannot be bisected");
    // The 4 was left by the split of `point`, so a target written before the refusal would show
    // here.
    ExpectElement(first, 0, 1, 4, 4);
  }
  // Naming the unbounded element explicitly does not get round the refusal.
  EXPECT_NUMERIC_ERROR(SplitWidest(uncuttable[1], first, second, 0, 1),
                       "An element with an infinite bound cannot be bisected");
  // An unbounded neighbour does not matter when a finite element is named; it is copied unchanged.
  SplitWidest(uncuttable[1], first, second, 0, 0);
  ExpectElement(first, 0, 0, 0, 2);
  ExpectElement(second, 0, 1, -Infinity, Infinity);
  // One infinite bound is the widest element and is cut at that bound.
  SplitWidest(Make({{{0, 4}, {1, Infinity}}}), first, second, -1, -1);
  // The first half equals the element that was cut, so repeating this split makes no progress on
  // it.
  ExpectElement(first, 0, 1, 1, Infinity);
  ExpectElement(second, 0, 1, Infinity, Infinity);
}

TEST(MatrixOpsTest, FillRandom) {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, 20, 30, -10, 10, 0.01);
  ASSERT_EQ(a.RowSize(), 20);
  ASSERT_EQ(a.ColSize(), 30);
  bool varied = false;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 30; ++j) {
      const Interval x = a.At(i, j);
      EXPECT_GE(x.LBound, -10.0);
      // The limit is just under 10: the upper end of the range itself is not reached.
      EXPECT_LE(x.LBound, -10.0 + 20.0 * 32766 / 32767);
      EXPECT_GE(x.Width(), 0.0);
      EXPECT_LE(x.Width(), 0.01 * 32766 / 32767 + 1e-15);
      // A constant fill could meet all the range checks above, so at least one lower bound must
      // differ from the first.
      varied = varied || x.LBound != a.At(0, 0).LBound;
    }
  }
  EXPECT_TRUE(varied);

  // The same sequence after a restart; rows = 0 draws nothing.
  RestartRandomGenerator();
  IntervalMatrix none;
  // If this empty fill consumed a draw, the next fill would start later in the sequence and its
  // last element would be expected to differ from that of `a`.
  FillRandom(none, 0, 4, -10, 10, 0.01);
  EXPECT_EQ(none.ColSize(), 4);
  EXPECT_FALSE(none.HasStorage());
  IntervalMatrix again;
  FillRandom(again, 20, 30, -10, 10, 0.01);
  ExpectElement(again, 19, 29, a.At(19, 29).LBound, a.At(19, 29).UBound);

  IntervalMatrix constant;
  // Equal limits and a zero width leave no freedom, so the elements are exactly the point 2.5.
  FillRandom(constant, 3, 3, 2.5, 2.5, 0.0);
  ExpectElement(constant, 2, 2, 2.5, 2.5);
}

}  // namespace
}  // namespace velstrand
