// AugmentedBench: widths, tightness against the inner estimate and time of both enclosure methods.
//
// The matrices are random m x n interval matrices with midpoints drawn by FillRandom in
// [-10, 10) and a common radius r. For every case the enclosure is computed once for its
// widths, compared element by element with the (non-verified) inner estimate, and then
// timed. After the runs a table sums everything up in Markdown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "matrix/MatrixOps.h"
#include "matrix/RandomGenerator.h"
#include "pinv/AugmentedSystem.h"
#include "pinv/InnerEstimate.h"
#include "pinv/PseudoInverse.h"

namespace velstrand::bench {
namespace {

struct Size {
  std::int32_t rows;
  std::int32_t cols;
};
constexpr Size kSizes[] = {{5, 3}, {20, 10}, {50, 20}, {100, 50}, {200, 100}};
constexpr double kRadii[] = {0, 1e-9, 1e-6, 1e-3};
enum class Method { Greville, Augmented };

struct Outcome {
  std::string status;  // "ok", "unbounded" (some element infinite) or the error text
  double medianWidth = 0;
  double maxWidth = 0;
  double medianRatio = NAN;  // enclosure width / inner width, over elements of positive inner width
  double maxRatio = NAN;
  double seconds = 0;
};

struct Case {
  Size size;
  double radius;
  Method method;
};

std::map<std::string, Outcome>& Outcomes() {
  static std::map<std::string, Outcome> outcomes;
  return outcomes;
}

std::string CaseName(const Case& c) {
  char name[96];
  std::snprintf(name, sizeof name, "%s/%dx%d/r=%g",
                c.method == Method::Greville ? "greville" : "augmented", c.size.rows, c.size.cols,
                c.radius);
  return name;
}

IntervalMatrix TestMatrix(Size size, double radius) {
  RestartRandomGenerator();
  IntervalMatrix centre;
  FillRandom(centre, size.rows, size.cols, -10, 10, 0);
  return EpsExtend(centre, radius);
}

// The inner estimate of each matrix with derivative vertices for every element, computed once
// and shared by both methods.
const IntervalMatrix& Inner(Size size, double radius, const IntervalMatrix& a) {
  static std::map<std::tuple<std::int32_t, std::int32_t, double>, IntervalMatrix> cache;
  const auto key = std::make_tuple(size.rows, size.cols, radius);
  auto it = cache.find(key);
  if (it == cache.end()) {
    it = cache.emplace(key, InnerEstimate(a, std::numeric_limits<std::int64_t>::max())).first;
  }
  return it->second;
}

IntervalMatrix Enclose(Method method, const IntervalMatrix& a) {
  return method == Method::Greville ? PseudoInverse(a, true, true) : PseudoInverseAugmented(a);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

Outcome Measure(const IntervalMatrix& p, const IntervalMatrix& inner) {
  Outcome outcome;
  std::vector<double> widths;
  std::vector<double> ratios;
  for (std::int32_t i = 0; i < p.RowSize(); ++i) {
    for (std::int32_t j = 0; j < p.ColSize(); ++j) {
      const double width = p.At(i, j).Width();
      widths.push_back(width);
      const double innerWidth = inner.At(i, j).Width();
      if (innerWidth > 0) {
        ratios.push_back(width / innerWidth);
      }
    }
  }
  outcome.medianWidth = Median(widths);
  outcome.maxWidth = *std::max_element(widths.begin(), widths.end());
  outcome.status = std::isinf(outcome.maxWidth) ? "unbounded" : "ok";
  if (!ratios.empty()) {
    outcome.medianRatio = Median(ratios);
    outcome.maxRatio = *std::max_element(ratios.begin(), ratios.end());
  }
  return outcome;
}

void RunCase(benchmark::State& state, Case c) {
  const IntervalMatrix a = TestMatrix(c.size, c.radius);
  const IntervalMatrix& inner = Inner(c.size, c.radius, a);
  Outcome outcome;
  try {
    outcome = Measure(Enclose(c.method, a), inner);
  } catch (const NumericError& error) {
    outcome.status = error.what();
  }
  const bool failed = outcome.status != "ok" && outcome.status != "unbounded";

  std::int64_t runs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(Enclose(c.method, a));
    } catch (const NumericError&) {
      // A refusal costs time too; it is timed like a result.
    }
    ++runs;
  }
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(runs);
  if (!failed) {
    state.counters["max_width"] = outcome.maxWidth;
    state.counters["median_width"] = outcome.medianWidth;
    state.counters["max_ratio"] = outcome.maxRatio;
  }
  state.SetLabel(failed ? "not verified" : outcome.status);
  Outcomes()[CaseName(c)] = outcome;
}

std::string Number(double v) {
  if (std::isnan(v)) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", v);
  return text;
}

void PrintTable() {
  std::printf(
      "\n| size | radius | Greville median / max width | Greville max ratio | augmented median / "
      "max width | augmented median / max ratio | Greville time | augmented time |\n"
      "|---|---|---|---|---|---|---|---|\n");
  for (const Size size : kSizes) {
    for (const double radius : kRadii) {
      const auto g = Outcomes().find(CaseName({size, radius, Method::Greville}));
      const auto a = Outcomes().find(CaseName({size, radius, Method::Augmented}));
      if (g == Outcomes().end() || a == Outcomes().end()) {
        continue;
      }
      auto widths = [](const Outcome& o) {
        return o.status == "ok" || o.status == "unbounded"
                   ? Number(o.medianWidth) + " / " + Number(o.maxWidth)
                   : std::string("not verified");
      };
      auto ratios = [](const Outcome& o, bool withMedian) {
        if (o.status != "ok" && o.status != "unbounded") {
          return std::string("-");
        }
        return withMedian ? Number(o.medianRatio) + " / " + Number(o.maxRatio) : Number(o.maxRatio);
      };
      std::printf("| %d x %d | %g | %s | %s | %s | %s | %.3g s | %.3g s |\n", size.rows, size.cols,
                  radius, widths(g->second).c_str(), ratios(g->second, false).c_str(),
                  widths(a->second).c_str(), ratios(a->second, true).c_str(), g->second.seconds,
                  a->second.seconds);
    }
  }
}

void RegisterCases() {
  for (const Size size : kSizes) {
    for (const double radius : kRadii) {
      for (const Method method : {Method::Greville, Method::Augmented}) {
        const Case c{size, radius, method};
        benchmark::RegisterBenchmark(CaseName(c).c_str(), RunCase, c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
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
