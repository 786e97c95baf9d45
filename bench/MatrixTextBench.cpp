// velstrand_text_bench: reading and writing the velstrand-cli matrix text of large matrices.
#include <benchmark/benchmark.h>

#include <string>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/text/MatrixText.h>

namespace {

// The text of a random rows x cols interval matrix, as velstrand-cli generate writes it.
std::string RandomMatrixText(std::int32_t rows, std::int32_t cols) {
  velstrand::RestartRandomGenerator();
  velstrand::IntervalMatrix a;
  velstrand::FillRandom(a, rows, cols, -10, 10, 0.01);
  velstrand::MatrixTextOptions generated;
  generated.Outward = false;
  std::string text;
  velstrand::AppendMatrix(text, a, generated);
  return text;
}

// Goals: a 1000 x 1000 interval matrix (about 40 MB of text) reads in well under a second;
// a 1600 x 800 one reads and writes in under half a second together.
void BmReadMatrix(benchmark::State& state) {
  const std::string text = RandomMatrixText(static_cast<std::int32_t>(state.range(0)),
                                            static_cast<std::int32_t>(state.range(1)));
  for (auto _ : state) {
    velstrand::IntervalMatrix a = velstrand::ReadMatrix(text);
    benchmark::DoNotOptimize(a);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BmReadMatrix)
    ->Args({100, 100})
    ->Args({1000, 1000})
    ->Args({1600, 800})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Results are written outward: each bound in the shortest decimal on its outward side.
void BmWriteMatrix(benchmark::State& state) {
  const velstrand::IntervalMatrix a = velstrand::ReadMatrix(RandomMatrixText(
      static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1))));
  for (auto _ : state) {
    std::string text;
    velstrand::AppendMatrix(text, a);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BmWriteMatrix)
    ->Args({100, 100})
    ->Args({1000, 1000})
    ->Args({1600, 800})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
