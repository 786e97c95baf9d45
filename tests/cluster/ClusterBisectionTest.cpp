// The bisection across an MPI job: the bits and progress of one process, and a stop.
// Run under mpirun: rank 0 runs the tests, every other rank serves its subtrees.
#include <gtest/gtest.h>
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <stop_token>
#include <thread>

#include <velstrand/cluster/ClusterBisection.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/ParallelBisection.h>
#include "pinv/EnclosureChecks.h"

namespace velstrand::cluster {
namespace {

using test::ExpectIdentical;

IntervalMatrix Random(std::int32_t rows, std::int32_t cols, double width) {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, rows, cols, -10.0, 10.0, width);
  return a;
}

PinvOptions Bisect(PinvMethod method, int depth) {
  PinvOptions options;
  options.Method = method;
  options.BisectDepth = depth;
  return options;
}

int Ranks() {
  int ranks = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  return ranks;
}

TEST(ClusterBisectionTest, SameBitsAsOneProcess) {
  ASSERT_GT(Ranks(), 1) << "run under mpirun with several processes";
  PinvOptions no_intersect = Bisect(PinvMethod::Both, 6);
  no_intersect.IntersectTransp = false;
  const struct {
    IntervalMatrix a;
    PinvOptions options;
    int threads;
  } cases[] = {
      {Random(4, 3, 0.01), Bisect(PinvMethod::Greville, 8), 0},
      {Random(4, 3, 0.01), Bisect(PinvMethod::Greville, 8), 1},
      {Random(3, 5, 0.05), no_intersect, 2},
      {Random(5, 2, 0.1), Bisect(PinvMethod::Augmented, 5), 0},
      {Random(4, 3, 0.01), Bisect(PinvMethod::Greville, 0), 0},
  };
  for (const auto& c : cases) {
    ComputeControl control;
    control.Threads = c.threads;
    ComputeProgress progress;
    control.Progress = &progress;
    ClusterTraffic traffic;
    const IntervalMatrix job = PseudoInverseBisectCluster(c.a, c.options, control, &traffic);
    ExpectIdentical(job, PseudoInverseBisectParallel(c.a, c.options, ComputeControl{}));
    const std::uint64_t leaves = std::uint64_t{1} << *c.options.BisectDepth;
    EXPECT_EQ(progress.Total(), leaves);
    EXPECT_EQ(progress.Done(), leaves);
    // Depth 0 is one enclosure on this rank; a bisection hands out subtrees.
    EXPECT_EQ(traffic.Subtrees == 0, *c.options.BisectDepth == 0);
  }
}

// A stop request in the middle of a bisection that would run for hours ends it as a stop
// ends one process's: RunComputation reports it cancelled. The workers are free afterwards.
TEST(ClusterBisectionTest, StopEndsTheJobCancelled) {
  const IntervalMatrix a = Random(4, 3, 0.01);
  ComputeRequest request;
  request.Pinv = Bisect(PinvMethod::Greville, 30);
  request.Accuracy = false;
  ComputeProgress progress;
  std::stop_source stop;
  ComputeControl control;
  control.Progress = &progress;
  control.Stop = stop.get_token();
  control.Bisection = [](const IntervalMatrix& A, const PinvOptions& options,
                         const ComputeControl& run) {
    return PseudoInverseBisectCluster(A, options, run);
  };
  std::jthread stopper([&progress, &stop] {
    while (progress.Total() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const ComputeOutcome outcome = RunComputation(a, request, control);
  EXPECT_TRUE(outcome.Cancelled);
  EXPECT_FALSE(outcome.Failure);
  EXPECT_LT(progress.Done(), progress.Total());

  // Stopped before it starts: no subtree is computed.
  ClusterTraffic traffic;
  EXPECT_THROW(PseudoInverseBisectCluster(a, request.Pinv, control, &traffic), Cancelled);
  EXPECT_EQ(traffic.Subtrees, 0U);

  const PinvOptions small = Bisect(PinvMethod::Greville, 6);
  ExpectIdentical(PseudoInverseBisectCluster(a, small, ComputeControl{}),
                  PseudoInverseBisectParallel(a, small, ComputeControl{}));
}

}  // namespace
}  // namespace velstrand::cluster

// Rank 0 runs the tests; the other ranks compute the subtrees it hands out.
int main(int argc, char** argv) {
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  if (provided < MPI_THREAD_FUNNELED) {
    std::fprintf(stderr, "cluster_test: the MPI library does not allow threads\n");
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  int status = 0;
  if (rank == 0) {
    testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
    velstrand::cluster::ReleaseClusterWorkers();
  } else {
    velstrand::cluster::ServeBisectionSubtrees();
  }
  MPI_Finalize();
  return status;
}
