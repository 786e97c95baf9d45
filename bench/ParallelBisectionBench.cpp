// ParallelBisectionBench: the bisection at depth 16 on a 6 x 6 interval matrix, sequential and on 1 and 2 threads.
#include <benchmark/benchmark.h>

#include "matrix/MatrixOps.h"
#include "matrix/RandomGenerator.h"
#include "pinv/Bisection.h"
#include "pinv/ParallelBisection.h"

namespace velstrand::bench {
namespace {

constexpr int kDepth = 16;

// What the Generate command produces for a 6 x 6 matrix: bounds in [-10, 10), widths below 0.01.
IntervalMatrix GeneratedMatrix() {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, 6, 6, -10.0, 10.0, 0.01);
  return a;
}

void BM_BisectSequential(benchmark::State& state) {
  const IntervalMatrix a = GeneratedMatrix();
  for (auto _ : state) {
    benchmark::DoNotOptimize(PseudoInverseBisect(a, true, true, kDepth, 0));
  }
  state.SetItemsProcessed(state.iterations() << kDepth);
}
BENCHMARK(BM_BisectSequential)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BisectParallel(benchmark::State& state) {
  const IntervalMatrix a = GeneratedMatrix();
  ComputeOptions options;
  options.Threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        PseudoInverseBisectParallel(a, PinvMethod::Greville, true, true, kDepth, 0, options));
  }
  state.SetItemsProcessed(state.iterations() << kDepth);
}
BENCHMARK(BM_BisectParallel)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
}  // namespace velstrand::bench

BENCHMARK_MAIN();
