// Tests of the parallel bisection: bit-for-bit equality with the sequential one, failure order,
// cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/InnerEstimate.h>
#include <velstrand/pinv/ParallelBisection.h>
#include <velstrand/pinv/PenroseResidual.h>
#include <velstrand/pinv/PseudoInverse.h>
#include <velstrand/pinv/StepObserver.h>
#include "EnclosureChecks.h"
#include "support/ExpectError.h"

namespace velstrand {
namespace {

// Holds a parallel bisection of the pseudo-inverse to the sequential one, and checks how long
// computations are stopped. A bisection of depth d has 2^d leaves; the tests run it on several
// thread counts and compare the bits of the result, the progress counted in leaves, and the error
// passed on. Most stop tests start a computation on another thread, let it get going and request a
// stop through a shared token, expecting Cancelled. Random matrices come from one restarted
// sequence, so the order in which they are drawn decides their values.
constexpr double kInf = Infinity;

using test::ExpectIdentical;

IntervalMatrix Random(std::int32_t rows, std::int32_t cols, double width) {
  IntervalMatrix a;
  FillRandom(a, rows, cols, -2.0, 2.0, width);
  return a;
}

// values is read row by row and must hold rows * cols entries: in a 2 x 2 matrix values[2] is the
// first element of row 1.
IntervalMatrix Elements(std::int32_t rows, std::int32_t cols, const std::vector<Interval>& values) {
  IntervalMatrix a(rows, cols);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j) a.Row(i)[j] = values[i * cols + j];
  }
  return a;
}

struct EqualityCase {
  const char* name;
  IntervalMatrix a;
  PinvMethod method;
  bool intersect;
  int depth;
};

// The restart comes first and the matrices are drawn in the order of the list, so a random case
// put in the middle changes the random ones after it.
std::vector<EqualityCase> EqualityCases() {
  RestartRandomGenerator();
  std::vector<EqualityCase> cases;
  cases.push_back({"OneByOne", Elements(1, 1, {Interval(1, 2)}), PinvMethod::Greville, true, 5});
  cases.push_back({"Square", Random(4, 4, 0.05), PinvMethod::Greville, true, 8});
  cases.push_back({"SquareNoIntersect", Random(4, 4, 0.05), PinvMethod::Greville, false, 7});
  cases.push_back({"Tall", Random(6, 3, 0.1), PinvMethod::Greville, true, 9});
  cases.push_back({"Wide", Random(3, 5, 0.1), PinvMethod::Greville, true, 6});
  // Wide here speaks of the intervals, filled with width 2.0, and not of the shape, which is
  // square.
  cases.push_back({"WideElements", Random(3, 3, 2.0), PinvMethod::Greville, true, 7});
  cases.push_back({"Point", Elements(2, 2, {Interval(1), Interval(2), Interval(3), Interval(4)}),
                   PinvMethod::Greville, true, 4});
  cases.push_back({"ZeroColumn",
                   Elements(2, 2, {Interval(0), Interval(-1, 1), Interval(0), Interval(1)}),
                   PinvMethod::Greville, true, 6});
  cases.push_back({"BothMethods", Random(4, 3, 0.01), PinvMethod::Both, true, 5});
  // Depth 0 is a single leaf, so 2, 3 or 8 threads are more than there are leaves to share.
  cases.push_back({"DepthZero", Random(5, 4, 0.1), PinvMethod::Greville, true, 0});
  return cases;
}

TEST(ParallelBisectionTest, EqualsSequentialBitForBit) {
  for (const EqualityCase& c : EqualityCases()) {
    const IntervalMatrix before(c.a);
    const IntervalMatrix sequential = PseudoInverseBisect(
        c.a, {.Method = c.method, .IntersectTransp = c.intersect, .BisectDepth = c.depth});
    for (const int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      ComputeProgress progress;
      ComputeControl options;
      options.Threads = threads;
      options.Progress = &progress;
      const IntervalMatrix parallel = PseudoInverseBisectParallel(
          c.a, {.Method = c.method, .IntersectTransp = c.intersect, .BisectDepth = c.depth},
          options);
      ExpectIdentical(parallel, sequential);
      EXPECT_EQ(progress.Total(), std::uint64_t{1} << c.depth);
      EXPECT_EQ(progress.Done(), progress.Total());
      ExpectIdentical(c.a, before);
      // The floating-point rounding mode belongs to the thread. A computation that changes it must
      // leave the caller in round-to-nearest, or later arithmetic here would shift.
      EXPECT_TRUE(IsRoundToNearest());
    }
  }
}

TEST(ParallelBisectionTest, StartingDepthCountsOnlyTheRemainingLevels) {
  RestartRandomGenerator();
  const IntervalMatrix a = Random(3, 3, 0.5);
  ComputeControl options;
  options.Threads = 2;
  // The sequential recursion starts at level 4 and ends at 9, which leaves 9 - 4 = 5 levels, or 32
  // leaves, the same as depth 5 from the top.
  ExpectIdentical(PseudoInverseBisectParallel(a, {.BisectDepth = 5}, options),
                  PseudoInverseBisect(a, true, true, 9, 4));
}

struct FailureCase {
  const char* name;
  IntervalMatrix a;
  int depth;
  const char* first_error;  // met first by the sequential recursion; later leaves fail otherwise
};

// In both matrices the leaves of the first, upper-most subtree fail slowly after a
// computation while every later subtree fails at once: an element [-Infinity, -Infinity]
// has nothing to cut, and splitting it fails.
std::vector<FailureCase> FailureCases() {
  // In the second matrix the element 1e200 is finite, but its square, 1e400, is beyond the largest
  // double, about 1.8e308.
  return {
      {"EmptyIntersectionFirst",
       Elements(2, 2, {Interval(1), Interval(1, 2), Interval(2), Interval(-kInf, -1)}), 10,
       kEmptyIntersection},
      {"OverflowFirst",
       Elements(2, 2, {Interval(-kInf, -1), Interval(1e200), Interval(1), Interval(2)}), 10,
       kFloatOverflow},
  };
}

TEST(ParallelBisectionTest, PassesOnTheFailureTheSequentialOrderMeetsFirst) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_NUMERIC_ERROR(PseudoInverseBisect(c.a, true, true, c.depth, 0), c.first_error);
    for (const int threads : {1, 2, 4, 16}) {
      // Thread timing differs from run to run, so a later subtree that fails before the first may
      // show in some rounds and not in others.
      for (int round = 0; round < 5; ++round) {
        ComputeControl options;
        options.Threads = threads;
        EXPECT_NUMERIC_ERROR(PseudoInverseBisectParallel(c.a, {.BisectDepth = c.depth}, options),
                             c.first_error);
        EXPECT_TRUE(IsRoundToNearest());
      }
    }
  }
}

TEST(ParallelBisectionTest, RejectsDepthsOutOfRange) {
  const IntervalMatrix a = Elements(1, 1, {Interval(1, 2)});
  // The matrix is valid, so the depth is what is refused. 2^63 leaves could not be worked through,
  // so the second refusal has to come before the work.
  EXPECT_NUMERIC_ERROR(PseudoInverseBisectParallel(a, {.BisectDepth = -1}, {}),
                       kBisectionDepthBelowDepth);
  EXPECT_NUMERIC_ERROR(PseudoInverseBisectParallel(a, {.BisectDepth = 63}, {}), kBisectionTooDeep);
}

TEST(ParallelBisectionTest, StopBeforeStartRunsNoLeaf) {
  const IntervalMatrix a = Elements(1, 1, {Interval(1, 2)});
  std::stop_source stop;
  stop.request_stop();
  ComputeProgress progress;
  ComputeControl options;
  options.Threads = 2;
  options.Stop = stop.get_token();
  options.Progress = &progress;
  EXPECT_THROW(PseudoInverseBisectParallel(a, {.BisectDepth = 12}, options), Cancelled);
  EXPECT_EQ(progress.Done(), 0U);
  EXPECT_THROW(ComputeEnclosureControlled(a, {}, options), Cancelled);
}

// Waits until the running computation has done `units` of its work (or has ended), then
// asks it to stop.
void StopAfter(std::stop_source& stop, const ComputeProgress& progress, std::uint64_t units,
               const std::future<IntervalMatrix>& run) {
  // wait_for is both the pause and the test for the end. Without it a run that fails or finishes
  // with fewer units done would keep this loop waiting for good.
  while (progress.Done() < units &&
         run.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
  }
  stop.request_stop();
}

// A square matrix whose Greville run goes through all its columns without an unbounded row:
// a dominant diagonal and narrow elements.
IntervalMatrix LongRunMatrix(std::int32_t size) {
  IntervalMatrix a = Random(size, size, 1e-9);
  // For size 160 this adds 640, so a diagonal element is at least about 638, while the other 159
  // in its row sum to at most about 318 in absolute value.
  for (std::int32_t i = 0; i < size; ++i) a.Row(i)[i] = a.Row(i)[i] + 4.0 * size;
  return a;
}

TEST(ParallelBisectionTest, StopDuringABisectionThrowsCancelled) {
  RestartRandomGenerator();
  const IntervalMatrix a = Random(6, 6, 0.1);
  for (const int threads : {1, 2}) {
    std::stop_source stop;
    ComputeProgress progress;
    ComputeControl options;
    options.Threads = threads;
    options.Stop = stop.get_token();
    options.Progress = &progress;
    // run is declared after the objects its lambda refers to. The future of std::async waits in
    // its destructor, so the computation is over before stop, progress and options go away.
    auto run = std::async(std::launch::async, [&] {
      // Depth 24 means 16777216 leaves, so a stop after 20 of them comes long before the end.
      return PseudoInverseBisectParallel(a, {.BisectDepth = 24}, options);
    });
    StopAfter(stop, progress, 20, run);
    EXPECT_THROW(run.get(), Cancelled) << threads << " threads";
    EXPECT_LT(progress.Done(), progress.Total());
  }
}

TEST(ParallelBisectionTest, StopInsideOneLongLeafThrowsCancelled) {
  RestartRandomGenerator();
  const IntervalMatrix a = LongRunMatrix(160);
  std::stop_source stop;
  ComputeProgress progress;
  ComputeControl options;
  options.Threads = 2;
  options.Stop = stop.get_token();
  options.Progress = &progress;
  auto run = std::async(std::launch::async, [&] {
    return PseudoInverseBisectParallel(a, {.BisectDepth = 0}, options);
  });
  // Progress counts whole leaves and stays 0 while the single leaf runs, so StopAfter would have
  // nothing to wait for. The leaf has to run longer than this pause, or the result is returned and
  // Cancelled is not thrown.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop.request_stop();
  EXPECT_THROW(run.get(), Cancelled);
  EXPECT_EQ(progress.Done(), 0U);
}

TEST(ParallelBisectionTest, PlainRunCountsGrevilleColumnsAndStops) {
  RestartRandomGenerator();
  // columns is the expected count: 4 + 4 = 8 for the square matrix and its transpose, 3 for the
  // columns of the 5 x 3 matrix, and 3 for the rows of the 3 x 5 one.
  struct ColumnCase {
    std::int32_t rows, cols;
    bool intersect;
    std::uint64_t columns;
  };
  // A tall matrix with intersection would end its run on the wide A^T early, at its first
  // unbounded row, and so not reach the count of n + m columns.
  for (const ColumnCase& c :
       {ColumnCase{4, 4, true, 8}, ColumnCase{5, 3, false, 3}, ColumnCase{3, 5, true, 3}}) {
    const IntervalMatrix a = Random(c.rows, c.cols, 1e-3);
    ComputeProgress progress;
    ComputeControl options;
    options.Progress = &progress;
    ExpectIdentical(ComputeEnclosureControlled(
                        a, {.IntersectTransp = c.intersect, .BisectDepth = std::nullopt}, options),
                    PseudoInverse(a, c.intersect, true));
    EXPECT_EQ(progress.Total(), c.columns);
    EXPECT_EQ(progress.Done(), c.columns);
  }

  const IntervalMatrix big = LongRunMatrix(160);
  std::stop_source stop;
  ComputeProgress progress;
  ComputeControl options;
  options.Stop = stop.get_token();
  options.Progress = &progress;
  auto run =
      std::async(std::launch::async, [&] { return ComputeEnclosureControlled(big, {}, options); });
  StopAfter(stop, progress, 10, run);
  EXPECT_THROW(run.get(), Cancelled);
  EXPECT_LT(progress.Done(), progress.Total());
}

// The computations without Greville columns reach checkpoints between their larger steps: an
// observer that only counts them changes no bit of the result, one that throws there ends them.
TEST(ParallelBisectionTest, ComputationsWithoutColumnsStopAtTheirCheckpoints) {
  struct Checkpoints final : StepObserver {
    void ColumnDone() override {}
    void Checkpoint() override {
      ++reached;
      if (stop)
        throw Cancelled();
    }
    int reached = 0;
    bool stop = false;
  };
  RestartRandomGenerator();
  const IntervalMatrix a = Random(7, 4, 1e-6);
  // Computed before an observer is installed, so the residual run below meets the checkpoints of
  // PenroseResidual alone.
  const IntervalMatrix p = PseudoInverseAugmented(a);
  const std::vector<std::pair<const char*, std::function<IntervalMatrix()>>> runs = {
      {"augmented system", [&] { return PseudoInverseAugmented(a); }},
      {"inner estimate", [&] { return InnerEstimate(a); }},
      {"Penrose residual",
       [&] {
         // The residual is a single interval; a 1 x 1 matrix lets it share the comparison used for
         // the other two.
         IntervalMatrix s(1, 1);
         s.Row(0)[0] = PenroseResidual(a, p);
         return s;
       }},
  };
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    const IntervalMatrix unobserved = run();
    Checkpoints counting;
    {
      const StepObserverScope scope(&counting);
      ExpectIdentical(run(), unobserved);
    }
    EXPECT_GT(counting.reached, 0);
    Checkpoints stopping;
    stopping.stop = true;
    const StepObserverScope scope(&stopping);
    EXPECT_THROW(run(), Cancelled);
    // A larger count would mean that the computation went on after Cancelled was thrown.
    EXPECT_EQ(stopping.reached, 1);
  }
}

}  // namespace
}  // namespace velstrand
