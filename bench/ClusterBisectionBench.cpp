// ClusterBisectionBench: the bisection across the processes of an MPI job: time, leaves per
// second and bytes sent per leaf. Run it under mpirun (bench/cluster_bench.sh).
#include <benchmark/benchmark.h>
#include <mpi.h>

#include <cstdio>

#include <velstrand/cluster/ClusterBisection.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>

namespace velstrand::bench {
namespace {

// What velstrand-cli generate 4 3 prints: bounds in [-10, 10), widths below 0.01.
IntervalMatrix GeneratedMatrix() {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, 4, 3, -10.0, 10.0, 0.01);
  return a;
}

// The bisection of the 4 x 3 matrix at depth range(0), with the window's flags, on every
// process of the job and every hardware thread of each.
void BmClusterBisect(benchmark::State& state) {
  const IntervalMatrix a = GeneratedMatrix();
  cluster::ClusterTraffic traffic;
  PinvOptions options;
  options.BisectDepth = static_cast<int>(state.range(0));
  const ComputeControl control;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cluster::PseudoInverseBisectCluster(a, options, control, &traffic));
  }
  const double leaves = static_cast<double>(std::uint64_t{1} << *options.BisectDepth);
  int ranks = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  state.SetItemsProcessed(state.iterations() << *options.BisectDepth);
  state.counters["ranks"] = ranks;
  state.counters["subtrees"] = static_cast<double>(traffic.Subtrees);
  state.counters["messages"] = static_cast<double>(traffic.Messages);
  state.counters["bytes_per_leaf"] = static_cast<double>(traffic.Bytes) / leaves;
}
BENCHMARK(BmClusterBisect)
    ->ArgName("depth")
    ->Arg(5)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace velstrand::bench

// Rank 0 runs the benchmarks; the other ranks compute the subtrees it hands out.
int main(int argc, char** argv) {
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  if (provided < MPI_THREAD_FUNNELED) {
    std::fprintf(stderr, "velstrand_cluster_bench: the MPI library does not allow threads\n");
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    velstrand::cluster::ReleaseClusterWorkers();
  } else {
    velstrand::cluster::ServeBisectionSubtrees();
  }
  MPI_Finalize();
  return 0;
}
