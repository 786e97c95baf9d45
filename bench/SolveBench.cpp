// SolveBench: x = A+ b enclosed directly and as a product, against an inner estimate.
//
// The systems are random m x n matrices with midpoints drawn by FillRandom in [-10, 10) and a
// right-hand side drawn the same way, both widened by a common radius. For every case the
// solve by the augmented method (the direct enclosure intersected with the product) and the
// product of the pseudo-inverse enclosure with b are compared with the (non-verified) inner
// estimate of x, element by element, and timed, as is the direct enclosure alone. A table
// in Markdown sums it up after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/InnerEstimate.h>
#include <velstrand/pinv/LeastSquares.h>

namespace velstrand::bench {
namespace {

struct Size {
  std::int32_t Rows;
  std::int32_t Cols;
};
constexpr Size kSizes[] = {{10, 5}, {20, 10}, {50, 20}, {200, 100}};
constexpr double kRadii[] = {1e-6, 1e-3, 1e-2};
enum class Form { Solve, Product, Direct };
constexpr const char* kFormNames[] = {"solve", "product", "direct"};

struct Outcome {
  std::string Status = "ok";
  double MedianRatio = NAN;  // median over elements of width / inner width
  double Seconds = 0;
};

std::map<std::string, Outcome>& Outcomes() {
  static std::map<std::string, Outcome> outcomes;
  return outcomes;
}

std::string CaseName(Size size, double radius, Form form) {
  char name[96];
  std::snprintf(name, sizeof name, "%s/%dx%d/r=%g", kFormNames[static_cast<int>(form)], size.Rows,
                size.Cols, radius);
  return name;
}

struct System {
  IntervalMatrix A;
  IntervalVectorCol B;
};

System TestSystem(Size size, double radius) {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, size.Rows, size.Cols, -10, 10, 0);
  IntervalMatrix b;
  FillRandom(b, size.Rows, 1, -10, 10, 0);
  return {EpsExtend(a, radius), IntervalVectorCol(EpsExtend(b, radius))};
}

IntervalMatrix Run(Form form, const System& s) {
  SolveOptions options;
  options.Method = PinvMethod::Augmented;
  switch (form) {
    case Form::Solve:
      return SolveLeastSquares(s.A, s.B, options);
    case Form::Product:
      return Product(PseudoInverseAugmented(s.A), s.B);
    case Form::Direct:
      break;
  }
  return LeastSquaresAugmented(s.A, s.B);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

void RunCase(benchmark::State& state, Size size, double radius, Form form) {
  const System s = TestSystem(size, radius);
  static std::map<std::string, IntervalMatrix> inner_cache;
  const std::string key = CaseName(size, radius, Form::Solve);
  if (inner_cache.find(key) == inner_cache.end()) {
    inner_cache[key] = InnerEstimateSolve(s.A, s.B);
  }
  const IntervalMatrix& inner = inner_cache[key];
  Outcome outcome;
  try {
    const IntervalMatrix x = Run(form, s);
    std::vector<double> ratios;
    for (std::int32_t i = 0; i < x.RowSize(); ++i) {
      if (inner.At(i, 0).Width() > 0) {
        ratios.push_back(x.At(i, 0).Width() / inner.At(i, 0).Width());
      }
    }
    if (!ratios.empty()) {
      outcome.MedianRatio = Median(ratios);
    }
  } catch (const NumericError& error) {
    outcome.Status = error.what();
  }
  std::int64_t runs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(Run(form, s));
    } catch (const NumericError&) {
      // A refusal is timed like a result.
    }
    ++runs;
  }
  outcome.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(runs);
  state.counters["median_ratio"] = outcome.MedianRatio;
  state.SetLabel(outcome.Status);
  Outcomes()[CaseName(size, radius, form)] = outcome;
}

std::string Ratio(const Outcome& o) {
  if (o.Status != "ok") {
    return "not verified";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", o.MedianRatio);
  return text;
}

void PrintTable() {
  std::printf(
      "\n| size | radius | median width / inner: solve | product form | time: solve | product "
      "form | direct alone |\n|---|---|---|---|---|---|---|\n");
  for (const Size size : kSizes) {
    for (const double radius : kRadii) {
      const auto find = [&](Form form) {
        const auto it = Outcomes().find(CaseName(size, radius, form));
        return it == Outcomes().end() ? nullptr : &it->second;
      };
      const Outcome* solve = find(Form::Solve);
      const Outcome* product = find(Form::Product);
      const Outcome* direct = find(Form::Direct);
      if (solve == nullptr || product == nullptr || direct == nullptr) {
        continue;
      }
      std::printf("| %d x %d | %g | %s | %s | %.3g ms | %.3g ms | %.3g ms |\n", size.Rows,
                  size.Cols, radius, Ratio(*solve).c_str(), Ratio(*product).c_str(),
                  solve->Seconds * 1e3, product->Seconds * 1e3, direct->Seconds * 1e3);
    }
  }
}

void RegisterCases() {
  for (const Size size : kSizes) {
    for (const double radius : kRadii) {
      for (const Form form : {Form::Solve, Form::Product, Form::Direct}) {
        benchmark::RegisterBenchmark(CaseName(size, radius, form).c_str(), RunCase, size, radius,
                                     form)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.1);
      }
    }
  }
}

}  // namespace
}  // namespace velstrand::bench

int main(int argc, char** argv) {
  velstrand::bench::RegisterCases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  velstrand::bench::PrintTable();
  return 0;
}
