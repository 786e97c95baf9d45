// ParallelBisectionBench: the bisection at depth 16 on a 6 x 6 interval matrix, sequential and on
// 1 and 2 threads, on the best kernel path and forced onto the AVX2 and scalar paths.
#include <benchmark/benchmark.h>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/ParallelBisection.h>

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

void BmBisectSequential(benchmark::State& state) {
  const IntervalMatrix a = GeneratedMatrix();
  for (auto _ : state) {
    benchmark::DoNotOptimize(PseudoInverseBisect(a, true, true, kDepth, 0));
  }
  state.SetItemsProcessed(state.iterations() << kDepth);
}
BENCHMARK(BmBisectSequential)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The parallel bisection on range(0) threads, on the kernel path now selected.
void RunParallel(benchmark::State& state) {
  const IntervalMatrix a = GeneratedMatrix();
  ComputeControl options;
  options.Threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(PseudoInverseBisectParallel(a, {.BisectDepth = kDepth}, options));
  }
  state.SetItemsProcessed(state.iterations() << kDepth);
}

void BmBisectParallel(benchmark::State& state) {
  RunParallel(state);
}
BENCHMARK(BmBisectParallel)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// The same on a fallback path (range(1): 0 AVX2, 1 scalar). How well two threads scale depends
// on how much the two threads compete for what the cores share, which differs between paths.
void BmBisectParallelFallback(benchmark::State& state) {
  const kernels::KernelPath path =
      state.range(1) == 0 ? kernels::KernelPath::Avx2 : kernels::KernelPath::Scalar;
  if (!kernels::KernelPathAvailable(path)) {
    state.SkipWithError("kernel path not available on this processor");
    return;
  }
  kernels::SetKernelPath(path);
  RunParallel(state);
  kernels::SetKernelPath(kernels::BestKernelPath());
}
BENCHMARK(BmBisectParallelFallback)
    ->ArgNames({"threads", "scalar"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
}  // namespace velstrand::bench

BENCHMARK_MAIN();
