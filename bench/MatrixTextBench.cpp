// velstrand_text_bench: reading and writing the velstrand-cli matrix text of large matrices.
#include <benchmark/benchmark.h>

#include <string>

#include "matrix/MatrixOps.h"
#include "matrix/RandomGenerator.h"
#include "text/MatrixText.h"

namespace {

// The text of a random n x n interval matrix, as velstrand-cli generate writes it.
std::string RandomMatrixText(std::int32_t n) {
  velstrand::RestartRandomGenerator();
  velstrand::IntervalMatrix a;
  velstrand::FillRandom(a, n, n, -10, 10, 0.01);
  velstrand::MatrixTextOptions generated;
  generated.Outward = false;
  std::string text;
  velstrand::AppendMatrix(text, a, generated);
  return text;
}

// Goal: a 1000 x 1000 interval matrix (about 40 MB of text) reads in well under a second.
void BM_ReadMatrix(benchmark::State& state) {
  const std::string text = RandomMatrixText(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    velstrand::IntervalMatrix a = velstrand::ReadMatrix(text);
    benchmark::DoNotOptimize(a);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadMatrix)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Results are written outward: each bound in the shortest decimal on its outward side.
void BM_WriteMatrix(benchmark::State& state) {
  const velstrand::IntervalMatrix a =
      velstrand::ReadMatrix(RandomMatrixText(static_cast<std::int32_t>(state.range(0))));
  for (auto _ : state) {
    std::string text;
    velstrand::AppendMatrix(text, a);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteMatrix)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
