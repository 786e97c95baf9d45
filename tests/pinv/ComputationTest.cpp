// Tests of RunComputation: what each step leaves in the outcome, failures, cancel, and sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/InnerEstimate.h>
#include <velstrand/pinv/LeastSquares.h>
#include <velstrand/pinv/MemoryEstimate.h>
#include <velstrand/pinv/PenroseResidual.h>
#include <velstrand/pinv/PseudoInverse.h>
#include <velstrand/pinv/SharpHull.h>
#include "EnclosureChecks.h"
#include "support/ExpectError.h"

namespace velstrand {
namespace {

using test::Around;
using test::ExpectIdentical;

using test::ErrorOf;

TEST(ComputationTest, StepsGiveWhatTheOperationsGiveAlone) {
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

TEST(ComputationTest, FailuresEndTheirStepAndWhatDependsOnIt) {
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

TEST(ComputationTest, WithoutAccuracyOnlyTheEnclosureIsComputed) {
  ComputeRequest request;
  request.Accuracy = false;
  const IntervalMatrix a = Around({{1, 2}, {3, 4}}, 0);
  const ComputeOutcome outcome = RunComputation(a, request, {});
  ExpectIdentical(outcome.Result, PseudoInverse(a, true, true));
  EXPECT_EQ(outcome.Accuracy.LBound, 0);
  EXPECT_EQ(outcome.Accuracy.UBound, 0);
  EXPECT_EQ(outcome.Inner.RowSize(), 0);
}

TEST(ComputationTest, StopRequestedBeforehandCancels) {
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

TEST(ComputationTest, HullGivesSharpHullAndItsOptionsMeanTheSameAsForComputeEnclosure) {
  const IntervalMatrix a = Around({{2, 1}, {1, 3}, {0, 1}}, 1.0 / 32);
  ComputeRequest request;
  request.Pinv = {.Method = PinvMethod::Hull, .HullDepth = 2};
  ComputeControl control;
  control.Threads = 2;
  const ComputeOutcome outcome = RunComputation(a, request, control);
  ASSERT_FALSE(outcome.Failure || outcome.AccuracyFailure);
  SharpHullOptions options;
  options.MaxDepth = 2;
  options.Threads = 1;
  const SharpHullResult hull = SharpHull(a, options);
  ExpectIdentical(outcome.Result, hull.Outer);
  ExpectIdentical(outcome.Result, ComputeEnclosure(a, request.Pinv));
  ASSERT_TRUE(outcome.HullInner && outcome.HullStats);
  for (std::int32_t i = 0; i < hull.Inner.RowSize(); ++i) {
    for (std::int32_t j = 0; j < hull.Inner.ColSize(); ++j) {
      const std::optional<Interval> got = outcome.HullInner->At(i, j);
      const std::optional<Interval> want = hull.Inner.At(i, j);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (want) {
        EXPECT_EQ(got->LBound, want->LBound);
        EXPECT_EQ(got->UBound, want->UBound);
      }
    }
  }
  EXPECT_EQ(outcome.HullStats->ProvedSharp, hull.Stats.ProvedSharp);
  EXPECT_EQ(outcome.HullStats->PiecesSplit, hull.Stats.PiecesSplit);
  EXPECT_EQ(outcome.ResultWidth, MaxWidthUp(hull.Outer));

  // A bisection with the hull at every leaf: the same for both entry points, no inner intervals.
  request.Pinv = {.Method = PinvMethod::Hull, .BisectDepth = 1, .HullDepth = 0};
  const ComputeOutcome bisected = RunComputation(a, request, control);
  ASSERT_FALSE(bisected.Failure);
  ExpectIdentical(bisected.Result, ComputeEnclosure(a, request.Pinv));
  EXPECT_FALSE(bisected.HullInner || bisected.HullStats);
}

TEST(ComputationTest, EpsAndRightHandSidesGiveWhatTheOperationsGiveAlone) {
  const IntervalMatrix a = Around({{1, 0}, {1, 1}, {1, 2}}, 0);
  IntervalMatrix b = Around({{1, 2}, {2, 0}, {4, 1}}, 1.0 / 16);
  ComputeRequest request;
  request.Pinv.Method = PinvMethod::Augmented;
  request.Eps = 1.0 / 128;
  request.RightHand = b;
  request.Inner = true;
  const ComputeOutcome outcome = RunComputation(a, request, {});
  ASSERT_FALSE(outcome.Failure || outcome.SolveFailure || outcome.SolutionInnerFailure);
  const IntervalMatrix widened = EpsExtend(a, 1.0 / 128);
  ExpectIdentical(outcome.Widened, widened);
  ExpectIdentical(outcome.Result, ComputeEnclosure(widened, request.Pinv));
  EXPECT_EQ(outcome.InputWidth, 0);
  EXPECT_EQ(outcome.ResultWidth, MaxWidthUp(outcome.Result));
  ASSERT_EQ(outcome.Solution.ColSize(), 2);
  SolveOptions solve;
  solve.Method = PinvMethod::Augmented;
  solve.PseudoInverse = &outcome.Result;
  for (std::int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    IntervalVectorCol column(3);
    for (std::int32_t i = 0; i < 3; ++i) {
      column.Row(i)[0] = b.At(i, k);
    }
    const IntervalMatrix x = SolveLeastSquares(widened, column, solve);
    const IntervalMatrix inner = InnerEstimateSolve(widened, column);
    for (std::int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(outcome.Solution.At(i, k).LBound, x.At(i, 0).LBound);
      EXPECT_EQ(outcome.Solution.At(i, k).UBound, x.At(i, 0).UBound);
      EXPECT_EQ(outcome.SolutionInner.At(i, k).LBound, inner.At(i, 0).LBound);
      EXPECT_EQ(outcome.SolutionInner.At(i, k).UBound, inner.At(i, 0).UBound);
    }
  }
  EXPECT_EQ(outcome.SolutionWidth, MaxWidthUp(outcome.Solution));

  // A right-hand side of other rows is refused before anything is computed.
  request.RightHand = Around({{1}, {2}}, 0);
  EXPECT_EQ(ErrorOf(RunComputation(a, request, {}).Failure), kWrongSize);
}

// A known result is taken as it is, and the solve runs on it; one of other sizes is refused.
TEST(ComputationTest, KnownResultIsTakenAsTheEnclosure) {
  const IntervalMatrix a = Around({{1, 0}, {1, 1}, {1, 2}}, 1.0 / 64);
  const IntervalMatrix b = Around({{1}, {2}, {4}}, 1.0 / 16);
  // Wider than the enclosure the request would compute, so that its use shows in x.
  const IntervalMatrix known = EpsExtend(PseudoInverse(a, true, true), 0.5);
  ComputeRequest request;
  request.KnownResult = known;
  request.RightHand = b;
  const ComputeOutcome outcome = RunComputation(a, request, {});
  ASSERT_FALSE(outcome.Failure || outcome.SolveFailure || outcome.AccuracyFailure);
  ExpectIdentical(outcome.Result, known);
  ExpectIdentical(outcome.Solution, Product(known, b));
  const Interval residual = PenroseResidual(a, known);
  EXPECT_EQ(outcome.Accuracy.LBound, residual.LBound);
  EXPECT_EQ(outcome.Accuracy.UBound, residual.UBound);

  request.KnownResult = IntervalMatrix(3, 2);
  EXPECT_EQ(ErrorOf(RunComputation(a, request, {}).Failure), kWrongSize);
}

TEST(ComputationTest, RefusalsBeforeTheEnclosure) {
  ComputeRequest request;
  request.Eps = -0.75;
  EXPECT_EQ(ErrorOf(RunComputation(Around({{1, 2}}, 0), request, {}).Failure),
            "LBound > UBound: eps -0.75 turns element (1,1) [1; 1] into [1.75; 0.25]");

  // The m x m matrices of Greville's recursion on a single column of a million rows.
  request.Eps.reset();
  const ComputeOutcome refused = RunComputation(IntervalMatrix(1000000, 1), request, {});
  ASSERT_TRUE(refused.Failure);
  try {
    std::rethrow_exception(refused.Failure);
  } catch (const MemoryRefused& error) {
    EXPECT_EQ(std::string(error.what())
                  .rfind("Not enough memory to compute the pseudo-inverse of a 1000000 x 1 "
                         "matrix (about ",
                         0),
              0U)
        << error.what();
  }
  EXPECT_TRUE(refused.Result.RowSize() == 0);
}

// An element whose bounds are one infinity holds no real number, so no point matrix lies inside:
// refused for every method, before the widths, the widening or the enclosure meet it.
TEST(ComputationTest, RefusesAnElementOfOneInfinity) {
  const double inf = std::numeric_limits<double>::infinity();
  IntervalMatrix a = Around({{1}, {2}, {3}}, 0);
  a.Row(1)[0] = Interval(inf, inf);
  for (const PinvMethod method :
       {PinvMethod::Greville, PinvMethod::Augmented, PinvMethod::Both, PinvMethod::Hull}) {
    ComputeRequest request;
    request.Pinv.Method = method;
    request.Eps = 0x1p-63;
    EXPECT_EQ(ErrorOf(RunComputation(a, request, {}).Failure),
              "Element (2,1) [inf; inf] holds no real number");
  }
  a.Row(1)[0] = Interval(-inf, -inf);
  EXPECT_EQ(ErrorOf(RunComputation(a, {}, {}).Failure),
            "Element (2,1) [-inf; -inf] holds no real number");
  // One infinite bound beside a finite one holds real numbers.
  a.Row(1)[0] = Interval(2, inf);
  EXPECT_FALSE(RunComputation(a, {}, {}).Failure);
}

TEST(ComputationTest, MachineEpsilon) {
  EXPECT_EQ(MachineEpsilon(), 0x1p-63);
}

}  // namespace
}  // namespace velstrand
