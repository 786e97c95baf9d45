// Tests of RunComputation: what each step leaves in the outcome, failures, cancel, and sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stop_token>
#include <string>

#include "EnclosureChecks.h"
#include "interval/Rounding.h"
#include "pinv/Bisection.h"
#include "pinv/Computation.h"
#include "pinv/InnerEstimate.h"
#include "pinv/PenroseResidual.h"
#include "pinv/PseudoInverse.h"

namespace velstrand {
namespace {

using test::Around;
using test::ExpectIdentical;

std::string ErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const NumericError& error) {
    return error.what();
  }
  return "";
}

TEST(RunComputationTest, StepsGiveWhatTheOperationsGiveAlone) {
  const IntervalMatrix a = Around({{1, 0}, {1, 1}, {1, 2}}, 1.0 / 64);
  for (const bool bisect : {false, true}) {
    SCOPED_TRACE(bisect ? "bisected" : "plain");
    ComputeRequest request;
    request.Inner = true;
    if (bisect) {
      request.Pinv.BisectDepth = 3;
    }
    ComputeProgress progress;
    ComputeControl control;
    control.Progress = &progress;
    const ComputeOutcome outcome = RunComputation(a, request, control);
    ASSERT_FALSE(outcome.Failure || outcome.AccuracyFailure || outcome.InnerFailure);
    EXPECT_FALSE(outcome.Cancelled);
    const IntervalMatrix expected =
        bisect ? PseudoInverseBisect(a, true, true, 3, 0) : PseudoInverse(a, true, true);
    ExpectIdentical(outcome.Result, expected);
    const Interval accuracy = PenroseResidual(a, expected);
    EXPECT_EQ(outcome.Accuracy.LBound, accuracy.LBound);
    EXPECT_EQ(outcome.Accuracy.UBound, accuracy.UBound);
    ExpectIdentical(outcome.Inner, InnerEstimate(a));
    EXPECT_EQ(outcome.InnerElements, 6);
    EXPECT_EQ(outcome.InnerSampled, DefaultInnerDerivativeElements(3, 2));
    // Leaves of the bisection; or the columns of A and of A^T for the intersection, of which
    // the run on the wide A^T stops early, at its third column, with an unbounded row.
    EXPECT_EQ(progress.Total(), bisect ? 8U : 5U);
    EXPECT_EQ(progress.Done(), bisect ? 8U : 4U);
  }
}

TEST(RunComputationTest, FailuresEndTheirStepAndWhatDependsOnIt) {
  ComputeRequest request;
  request.Inner = true;
  // An enclosure that overflows: no accuracy and no inner estimate are computed. The
  // pseudo-inverse diag(1, 2^1070) lies beyond the double range.
  const ComputeOutcome overflow =
      RunComputation(test::Points({{1.0, 0.0}, {0.0, 0x1p-1070}}), request, {});
  EXPECT_EQ(ErrorOf(overflow.Failure), kGrevilleOverflow);
  EXPECT_FALSE(overflow.AccuracyFailure || overflow.InnerFailure);

  // The inner estimate refuses an infinite bound; the enclosure and its accuracy stand.
  IntervalMatrix unbounded = Around({{1, 2}}, 0);
  unbounded.Row(0)[1] = Interval(-Infinity, 2);
  const ComputeOutcome inner = RunComputation(unbounded, request, {});
  EXPECT_FALSE(inner.Failure || inner.AccuracyFailure);
  EXPECT_EQ(ErrorOf(inner.InnerFailure), kInnerEstimateNeedsFiniteBounds);
  EXPECT_TRUE(IsRoundToNearest());
}

TEST(RunComputationTest, WithoutAccuracyOnlyTheEnclosureIsComputed) {
  ComputeRequest request;
  request.Accuracy = false;
  const IntervalMatrix a = Around({{1, 2}, {3, 4}}, 0);
  const ComputeOutcome outcome = RunComputation(a, request, {});
  ExpectIdentical(outcome.Result, PseudoInverse(a, true, true));
  EXPECT_EQ(outcome.Accuracy.LBound, 0);
  EXPECT_EQ(outcome.Accuracy.UBound, 0);
  EXPECT_EQ(outcome.Inner.RowSize(), 0);
}

TEST(RunComputationTest, StopRequestedBeforehandCancels) {
  std::stop_source stop;
  stop.request_stop();
  ComputeControl control;
  control.Stop = stop.get_token();
  for (const bool bisect : {false, true}) {
    ComputeRequest request;
    if (bisect) {
      request.Pinv.BisectDepth = 4;
    }
    const ComputeOutcome outcome = RunComputation(Around({{1, 2}, {3, 4}}, 0.1), request, control);
    EXPECT_TRUE(outcome.Cancelled);
    EXPECT_FALSE(outcome.Failure);
  }
}

TEST(RunComputationTest, MachineEpsilon) {
  EXPECT_EQ(MachineEpsilon(), 0x1p-63);
}

}  // namespace
}  // namespace velstrand
