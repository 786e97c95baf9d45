// HullBench: sharpness, share proved and time of the hull method against the augmented system.
//
// The matrices are random m x n interval matrices with midpoints drawn by FillRandom in
// [-10, 10) and a common radius r, as in the augmented-system benchmark. For every case the
// hull is timed on one thread (a single run, which also gives its statistics) and on two, and
// the augmented system alone. After the runs a Markdown table sums up:
// per element the ratio of the outer width to the inner width (median and largest, over the
// elements with an inner interval of positive width), the elements proved sharp, the pieces
// split, and the times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/SharpHull.h>

namespace velstrand::bench {
namespace {

struct Size {
  std::int32_t Rows;
  std::int32_t Cols;
};
constexpr Size kSizes[] = {{5, 3}, {10, 5}, {20, 10}, {50, 20}, {200, 100}};
constexpr double kRadii[] = {1e-6, 1e-4, 1e-3, 1e-2, 1e-1};
// What is timed: the hull on one thread, on two, or the augmented system alone.
enum class Run { Hull1, Hull2, Augmented };

struct Outcome {
  std::string Status = "ok";  // "ok" or the error text
  double MedianRatio = NAN;
  double MaxRatio = NAN;
  std::int64_t Proved = 0;
  std::int64_t Elements = 0;
  std::int64_t Split = 0;
  std::int64_t Vertices = 0;
  double Seconds[3] = {NAN, NAN, NAN};
};

std::map<std::string, Outcome>& Outcomes() {
  static std::map<std::string, Outcome> outcomes;
  return outcomes;
}

std::string Key(Size size, double radius) {
  char key[64];
  std::snprintf(key, sizeof key, "%dx%d/r=%g", size.Rows, size.Cols, radius);
  return key;
}

IntervalMatrix TestMatrix(Size size, double radius) {
  RestartRandomGenerator();
  IntervalMatrix centre;
  FillRandom(centre, size.Rows, size.Cols, -10, 10, 0);
  return EpsExtend(centre, radius);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

SharpHullResult Hull(const IntervalMatrix& a, int threads) {
  SharpHullOptions options;
  options.Threads = threads;
  return SharpHull(a, options);
}

// The statistics of one hull result.
void Summarise(const SharpHullResult& hull, Outcome& outcome) {
  std::vector<double> ratios;
  for (std::int32_t i = 0; i < hull.Outer.RowSize(); ++i) {
    for (std::int32_t j = 0; j < hull.Outer.ColSize(); ++j) {
      const std::optional<Interval> inner = hull.Inner.At(i, j);
      if (inner && inner->Width() > 0) {
        ratios.push_back(hull.Outer.At(i, j).Width() / inner->Width());
      }
    }
  }
  if (!ratios.empty()) {
    outcome.MedianRatio = Median(ratios);
    outcome.MaxRatio = *std::max_element(ratios.begin(), ratios.end());
  }
  outcome.Proved = hull.Stats.ProvedSharp;
  outcome.Elements = hull.Stats.Elements;
  outcome.Split = hull.Stats.PiecesSplit;
  outcome.Vertices = hull.Stats.VertexEvaluations;
}

// One timed run; the first hull run of a case also gives its statistics.
void RunCase(benchmark::State& state, Size size, double radius, Run run) {
  const IntervalMatrix a = TestMatrix(size, radius);
  const std::string key = Key(size, radius);
  const bool first = Outcomes().find(key) == Outcomes().end();
  Outcome& outcome = Outcomes()[key];
  std::int64_t runs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    try {
      if (run == Run::Augmented) {
        benchmark::DoNotOptimize(PseudoInverseAugmented(a));
      } else {
        const SharpHullResult hull = Hull(a, run == Run::Hull1 ? 1 : 2);
        if (first && runs == 0) {
          Summarise(hull, outcome);
        }
      }
    } catch (const NumericError& error) {
      // A refusal costs time too; it is timed like a result.
      outcome.Status = error.what();
    }
    ++runs;
  }
  outcome.Seconds[static_cast<int>(run)] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(runs);
  if (outcome.Status == "ok") {
    state.counters["proved"] = static_cast<double>(outcome.Proved);
    state.counters["median_ratio"] = outcome.MedianRatio;
  }
  state.SetLabel(outcome.Status == "ok" ? "ok" : "not verified");
}

std::string Number(double v) {
  if (std::isnan(v)) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string Seconds(double v) {
  if (std::isnan(v)) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g s", v);
  return text;
}

void PrintTable() {
  std::printf(
      "\n| size | radius | outer / inner width, median / max | proved sharp | pieces split | "
      "vertices | hull, 1 thread | hull, 2 threads | augmented alone | hull / augmented (1 "
      "thread) |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Size size : kSizes) {
    for (const double radius : kRadii) {
      const auto it = Outcomes().find(Key(size, radius));
      if (it == Outcomes().end()) {
        continue;
      }
      const Outcome& o = it->second;
      if (o.Status != "ok") {
        std::printf("| %d x %d | %g | not verified | - | - | - | %s | %s | %s | - |\n", size.Rows,
                    size.Cols, radius, Seconds(o.Seconds[0]).c_str(), Seconds(o.Seconds[1]).c_str(),
                    Seconds(o.Seconds[2]).c_str());
        continue;
      }
      const double share = 100.0 * static_cast<double>(o.Proved) / static_cast<double>(o.Elements);
      std::printf(
          "| %d x %d | %g | %s / %s | %lld of %lld (%.0f%%) | %lld | %lld | %s | %s | %s | "
          "%s |\n",
          size.Rows, size.Cols, radius, Number(o.MedianRatio).c_str(), Number(o.MaxRatio).c_str(),
          static_cast<long long>(o.Proved), static_cast<long long>(o.Elements), share,
          static_cast<long long>(o.Split), static_cast<long long>(o.Vertices),
          Seconds(o.Seconds[0]).c_str(), Seconds(o.Seconds[1]).c_str(),
          Seconds(o.Seconds[2]).c_str(), Number(o.Seconds[0] / o.Seconds[2]).c_str());
    }
  }
}

void RegisterCases() {
  const char* names[] = {"hull_1thread", "hull_2threads", "augmented"};
  for (const Size size : kSizes) {
    for (const double radius : kRadii) {
      for (const Run run : {Run::Hull1, Run::Hull2, Run::Augmented}) {
        const std::string name =
            std::string(names[static_cast<int>(run)]) + "/" + Key(size, radius);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), RunCase, size, radius, run)
                      ->Unit(benchmark::kMillisecond);
        if (run == Run::Augmented) {
          b->MinTime(0.2);
        } else {
          b->Iterations(1);
        }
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
