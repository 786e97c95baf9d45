// Tests of the Interval value: invariant checks, setters, width, midpoint, containment.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <velstrand/interval/Interval.h>
#include "support/ExpectError.h"

namespace velstrand {
namespace {

// Pins down when an Interval checks the order of its bounds: on construction from two bounds, on
// copying and on assignment, but not in the setters. The other tests fix width, midpoint and
// containment, also for infinite, huge and NaN values, where some results are infinite and others
// must throw.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(IntervalTest, ConstructionChecksOnlyTwoBoundForms) {
  const Interval zero;
  EXPECT_EQ(zero.LBound, 0.0);
  EXPECT_EQ(zero.UBound, 0.0);
  const Interval three(3.0);
  EXPECT_EQ(three.LBound, 3.0);
  EXPECT_EQ(three.UBound, 3.0);
  EXPECT_NO_THROW(Interval(1.0, 1.0));
  EXPECT_NO_THROW(Interval(-Infinity, Infinity));
  EXPECT_NUMERIC_ERROR(Interval(2.0, 1.0), "LBound > UBound");
  // Comparisons with NaN are false, so a plain LBound > UBound test would let this through; the
  // check must reject unordered bounds too.
  EXPECT_NUMERIC_ERROR(Interval(kNaN, 1.0), "LBound > UBound");
  EXPECT_NUMERIC_ERROR(Interval(0.0, kNaN), "LBound > UBound");
}

TEST(IntervalTest, SetterMayBreakInvariantUntilNextCopy) {
  Interval x;
  x.SetUBound(-5.0);
  EXPECT_EQ(x.LBound, 0.0);
  EXPECT_EQ(x.UBound, -5.0);
  EXPECT_NUMERIC_ERROR(Interval copy(x), "LBound > UBound");

  Interval target(7.0, 8.0);
  // The check comes before any write, so target keeps [7, 8].
  EXPECT_NUMERIC_ERROR(target = x, "LBound > UBound");
  EXPECT_EQ(target.LBound, 7.0);
  EXPECT_EQ(target.UBound, 8.0);

  Interval nan_bound(1.0, 2.0);
  nan_bound.SetLBound(kNaN);
  EXPECT_NUMERIC_ERROR(Interval copy(nan_bound), "LBound > UBound");
}

TEST(IntervalTest, WidthAndMid) {
  EXPECT_EQ(Interval(1.0, 4.0).Width(), 3.0);
  EXPECT_EQ(Interval(-Infinity, 5.0).Width(), Infinity);
  EXPECT_EQ(Interval(1.0, 4.0).Mid(), 2.5);
  EXPECT_EQ(Interval(-Infinity, 5.0).Mid(), -Infinity);
  EXPECT_EQ(Interval(2.0, Infinity).Mid(), Infinity);
  // The midpoint of two finite bounds never overflows.
  const double big = std::numeric_limits<double>::max();
  // Adding the bounds before halving would overflow to infinity here.
  EXPECT_EQ(Interval(big, big).Mid(), big);
  EXPECT_EQ(Interval(-big, big).Mid(), 0.0);
}

TEST(IntervalTest, WidthAndMidFaults) {
  const double big = std::numeric_limits<double>::max();
  // The width would be twice the largest double, although the midpoint of the same interval is 0.
  EXPECT_NUMERIC_ERROR(Interval(-big, big).Width(), "Floating point overflow");
  EXPECT_NUMERIC_ERROR(Interval(Infinity, Infinity).Width(), "Invalid floating point operation");
  // The infinities cancel as -inf + inf, so no midpoint exists, unlike with one infinite bound.
  EXPECT_NUMERIC_ERROR(Interval(-Infinity, Infinity).Mid(), "Invalid floating point operation");
}

TEST(IntervalTest, Containment) {
  const Interval x(1.0, 2.0);
  EXPECT_TRUE(x.Contains(2.0));
  EXPECT_TRUE(x.Contains(1.0));
  EXPECT_FALSE(x.Contains(2.5));
  EXPECT_FALSE(x.Contains(kNaN));
  EXPECT_TRUE(Interval(0.0, 3.0).Contains(x));
  EXPECT_TRUE(x.Contains(x));
  EXPECT_FALSE(Interval(1.5, 3.0).Contains(x));
  EXPECT_FALSE(x.Contains(Interval(0.0, 3.0)));
}

}  // namespace
}  // namespace velstrand
