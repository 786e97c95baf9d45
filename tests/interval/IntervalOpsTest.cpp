// Tests of the interval operations: the decision tables, the set operations and the faults.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include <velstrand/interval/Interval.h>
#include <velstrand/interval/Rounding.h>
#include "support/ExpectError.h"

namespace velstrand {
namespace {

// Checks interval arithmetic against tables of operands and expected bounds, many of them
// infinite. The product, quotient, reciprocal and square suites each feed their rows to one
// parameterized test, which compares both bounds through ExpectSame and then confirms that
// rounding is back to nearest. Plain tests cover sums, set operations and operations that must
// throw. A rounding direction left behind would alter later arithmetic, so it is checked after
// failing operations as well.
const double kInf = Infinity;

// The name becomes part of the test's name through CaseName, so it must be unique within its suite
// and hold just letters, digits or underscores.
struct BinaryCase {
  const char* name;
  Interval x;
  Interval y;
  Interval expected;
};

// Bounds are compared with no tolerance. A zero of either sign passes, since 0.0 == -0.0, and a
// NaN bound fails.
void ExpectSame(const Interval& actual, const Interval& expected) {
  EXPECT_EQ(actual.LBound, expected.LBound);
  EXPECT_EQ(actual.UBound, expected.UBound);
}

std::string CaseName(const ::testing::TestParamInfo<BinaryCase>& info) {
  return info.param.name;
}

class IntervalOpsMultiplyTest : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(IntervalOpsMultiplyTest, FollowsDecisionTable) {
  ExpectSame(GetParam().x * GetParam().y, GetParam().expected);
  EXPECT_TRUE(IsRoundToNearest());
}

// A zero bound times an infinite one counts as 0, not NaN: [0, 0] times the entire line is [0, 0].
// In Rows4And6, [0, 5] * [-inf, 3] takes its upper bound from 5 * 3 = 15 and its lower from 5 *
// -inf. The Exchanged rows swap the operands of the row before and expect the same result.
INSTANTIATE_TEST_SUITE_P(
    Rows, IntervalOpsMultiplyTest,
    ::testing::Values(BinaryCase{"Positive", {1, 2}, {3, 4}, {3, 8}},
                      BinaryCase{"Straddling", {-1, 2}, {-3, 4}, {-6, 8}},
                      BinaryCase{"NegativeTimesPositive", {-2, -1}, {3, 4}, {-8, -3}},
                      BinaryCase{"ZeroTimesEntire", {0, 0}, {-kInf, kInf}, {0, 0}},
                      BinaryCase{"EntireTimesZero", {-kInf, kInf}, {0, 0}, {0, 0}},
                      BinaryCase{"FiniteTimesEntire", {1, 2}, {-kInf, kInf}, {-kInf, kInf}},
                      BinaryCase{"Rows5And6", {0, 5}, {1, kInf}, {0, kInf}},
                      BinaryCase{"Rows4And6", {0, 5}, {-kInf, 3}, {-kInf, 15}},
                      BinaryCase{"Rows3And7", {-5, kInf}, {-3, 0}, {-kInf, 15}},
                      BinaryCase{"Rows3And7BothUnboundedAbove", {0, kInf}, {0, kInf}, {0, kInf}},
                      BinaryCase{"Rows5And7", {-kInf, 0}, {0, kInf}, {-kInf, 0}},
                      BinaryCase{"Row7BothUnboundedBelow", {-kInf, 0}, {-kInf, 0}, {0, kInf}},
                      BinaryCase{"Row6", {-kInf, 3}, {0, 5}, {-kInf, 15}},
                      BinaryCase{"Row6NegativeUpper", {-kInf, -1}, {0, 2}, {-kInf, 0}},
                      BinaryCase{"Row8ZeroTimesInfinity", {-kInf, 0}, {-kInf, 5}, {-kInf, kInf}},
                      BinaryCase{"Row8Exchanged", {-kInf, 5}, {-kInf, 0}, {-kInf, kInf}},
                      BinaryCase{"Row8NegativeSide", {-kInf, 0}, {-kInf, -3}, {0, kInf}},
                      BinaryCase{"Row8NegativeSideExchanged", {-kInf, -3}, {-kInf, 0}, {0, kInf}},
                      BinaryCase{
                          "UnboundedBelowTimesStraddling", {-kInf, 5}, {-1, 2}, {-kInf, kInf}},
                      BinaryCase{"FiniteTimesNonPositiveRay", {1, 2}, {-kInf, 0}, {-kInf, 0}},
                      BinaryCase{"NegativeRays", {-kInf, -1}, {-kInf, -1}, {1, kInf}}),
    CaseName);

class IntervalOpsDivideTest : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(IntervalOpsDivideTest, IsProductWithReciprocal) {
  ExpectSame(GetParam().x / GetParam().y, GetParam().expected);
  EXPECT_TRUE(IsRoundToNearest());
}

// ZeroByZero gives [0, 0] because the reciprocal of [0, 0] is the entire line and zero times that
// is zero. [6, 8] / [2, 4] becomes [6, 8] * [0.25, 0.5] = [1.5, 4].
INSTANTIATE_TEST_SUITE_P(
    Cases, IntervalOpsDivideTest,
    ::testing::Values(BinaryCase{"ByZero", {1, 2}, {0, 0}, {-kInf, kInf}},
                      BinaryCase{"ZeroByZero", {0, 0}, {0, 0}, {0, 0}},
                      BinaryCase{"ByStraddling", {1, 2}, {-1, 1}, {-kInf, kInf}},
                      BinaryCase{"ByTouchingZero", {1, 2}, {0, 4}, {0.25, kInf}},
                      BinaryCase{"Positive", {6, 8}, {2, 4}, {1.5, 4}}),
    CaseName);

struct UnaryCase {
  const char* name;
  Interval x;
  Interval expected;
};

std::string UnaryName(const ::testing::TestParamInfo<UnaryCase>& info) {
  return info.param.name;
}

class IntervalOpsReciprocalTest : public ::testing::TestWithParam<UnaryCase> {};

TEST_P(IntervalOpsReciprocalTest, FollowsTable) {
  ExpectSame(Reciprocal(GetParam().x), GetParam().expected);
  EXPECT_TRUE(IsRoundToNearest());
}

// A zero strictly inside, or [0, 0] itself, gives the entire line, while a zero at one end keeps
// the sign and gives a ray: [0, 4] becomes [0.25, inf]. Elsewhere the bounds change places, 1/4
// and 1/2 for [2, 4], and an infinite bound inverts to 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, IntervalOpsReciprocalTest,
    ::testing::Values(UnaryCase{"Zero", {0, 0}, {-kInf, kInf}},
                      UnaryCase{"Straddling", {-1, 1}, {-kInf, kInf}},
                      UnaryCase{"LowerZero", {0, 4}, {0.25, kInf}},
                      UnaryCase{"UpperZero", {-4, 0}, {-kInf, -0.25}},
                      UnaryCase{"Positive", {2, 4}, {0.25, 0.5}},
                      UnaryCase{"Negative", {-4, -2}, {-0.5, -0.25}},
                      // 1/3 rounded to nearest is below 1/3, so it is also the downward result.
                      UnaryCase{"Third", {1, 3}, {1.0 / 3.0, 1}},
                      UnaryCase{"UnboundedFromZero", {0, kInf}, {0, kInf}},
                      UnaryCase{"Unbounded", {2, kInf}, {0, 0.5}}),
    UnaryName);

class IntervalOpsSqrTest : public ::testing::TestWithParam<UnaryCase> {};

TEST_P(IntervalOpsSqrTest, IsNeverNegative) {
  ExpectSame(Sqr(GetParam().x), GetParam().expected);
  EXPECT_TRUE(IsRoundToNearest());
}

// With zero inside, the lower bound is 0 and the upper is the larger square: [-1, 2] gives [0, 4].
// On the negative side the bounds change places, so [-3, -2] gives [4, 9].
INSTANTIATE_TEST_SUITE_P(Rows, IntervalOpsSqrTest,
                         ::testing::Values(UnaryCase{"ContainsZero", {-1, 2}, {0, 4}},
                                           UnaryCase{"Negative", {-3, -2}, {4, 9}},
                                           UnaryCase{"Positive", {2, 3}, {4, 9}},
                                           UnaryCase{"UnboundedBelow", {-kInf, 1}, {0, kInf}}),
                         UnaryName);

TEST(IntervalOpsTest, AdditionSubtractionNegation) {
  ExpectSame(Interval(1, 2) + Interval(3, 4), Interval(4, 6));
  // Subtraction crosses the bounds: 1 - 4 = -3 below and 2 - 3 = -1 above.
  ExpectSame(Interval(1, 2) - Interval(3, 4), Interval(-3, -1));
  ExpectSame(-Interval(1, 2), Interval(-2, -1));
  ExpectSame(Interval(1, 2) + 1.0, Interval(2, 3));
  // The product differs from the square when zero is inside.
  ExpectSame(Interval(-1, 2) * Interval(-1, 2), Interval(-2, 4));
}

TEST(IntervalOpsTest, SumIsRoundedOutward) {
  // The exact sum of these two doubles lies between two neighbouring doubles, so the bounds are
  // those two, one step apart.
  const Interval sum = Interval(0.1) + Interval(0.2);
  EXPECT_EQ(sum.LBound, 0.29999999999999998889776975374843);
  EXPECT_EQ(sum.UBound, 0.30000000000000004440892098500626);
  EXPECT_EQ(std::nextafter(sum.LBound, 1.0), sum.UBound);
}

TEST(IntervalOpsTest, SetOperations) {
  ExpectSame(Intersect(Interval(1, 2), Interval(2, 3)), Interval(2, 2));
  ExpectSame(Intersect(Interval(-kInf, kInf), Interval(1, 2)), Interval(1, 2));
  // Disjoint operands throw here, while Intersects below answers false for the same pair.
  EXPECT_NUMERIC_ERROR(Intersect(Interval(1, 2), Interval(3, 4)), "Empty intersection");
  ExpectSame(Hull(Interval(1, 2), Interval(5, 6)), Interval(1, 6));
  EXPECT_TRUE(Intersects(Interval(1, 2), Interval(2, 3)));
  EXPECT_FALSE(Intersects(Interval(1, 2), Interval(3, 4)));
}

TEST(IntervalOpsTest, NaNOperandOfRealAdditionBreaksInvariant) {
  // The NaN reaches both bounds without an invalid-operation fault, so the bounds check is what
  // reports it.
  EXPECT_NUMERIC_ERROR(Interval(1, 2) + std::nan(""), "LBound > UBound");
}

// The operation is a callable so that it runs inside the error check of its row, not while the
// table is built.
struct FaultCase {
  const char* name;
  std::function<Interval()> operation;
  const char* text;
};

TEST(IntervalOpsTest, FaultsThrowAndRestoreDirection) {
  const double big = 1e200;
  // Its reciprocal is 2^1074, beyond the double range, which ends just under 2^1024.
  const double tiny = std::numeric_limits<double>::denorm_min();
  // The last two rows fail in the lower bound, which would be inf + -inf and inf - inf.
  const FaultCase cases[] = {
      {"ProductOverflow", [&] { return Interval(big) * Interval(big); }, "Floating point overflow"},
      {"NegativeProductOverflow", [&] { return Interval(-big) * Interval(big); },
       "Floating point overflow"},
      {"SumOverflow", [] { return Interval(1.7e308) + Interval(1.7e308); },
       "Floating point overflow"},
      {"DifferenceOverflow", [] { return Interval(-1.7e308) - Interval(1.7e308); },
       "Floating point overflow"},
      {"SquareOverflow", [&] { return Sqr(Interval(big, big)); }, "Floating point overflow"},
      {"ReciprocalOverflow", [&] { return Reciprocal(Interval(tiny, 1.0)); },
       "Floating point overflow"},
      {"OppositeInfinities", [] { return Interval(kInf, kInf) + Interval(-kInf, 0); },
       "Invalid floating point operation"},
      {"SameInfinitiesSubtracted", [] { return Interval(kInf, kInf) - Interval(0, kInf); },
       "Invalid floating point operation"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NUMERIC_ERROR(c.operation(), c.text);
    EXPECT_TRUE(IsRoundToNearest());
  }
}

TEST(IntervalOpsTest, DelegatingRowsRestoreDirection) {
  // Rows 3, 4 and 5 delegate to the negation and an inner multiplication.
  ExpectSame(Interval(-5, kInf) * Interval(-3, 0), Interval(-kInf, 15));
  // Checked after each product, so a direction left behind is tied to the operands that caused it.
  EXPECT_TRUE(IsRoundToNearest());
  ExpectSame(Interval(0, 5) * Interval(-kInf, 3), Interval(-kInf, 15));
  EXPECT_TRUE(IsRoundToNearest());
  ExpectSame(Interval(-kInf, 0) * Interval(0, kInf), Interval(-kInf, 0));
  EXPECT_TRUE(IsRoundToNearest());
}

}  // namespace
}  // namespace velstrand
