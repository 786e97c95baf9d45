// ParametricBench: width over the first-order hull, outer/inner and time of the parametric
// enclosure against the augmented system.
//
// The matrices are random m x n interval matrices with midpoints drawn by FillRandom in
// [-10, 10) and a common radius r, as in the other benchmarks. The first-order hull of
// element (i, j) is the centre's value plus or minus r times the sum over (k, l) of
// |-P(i, k) P(l, j) + Q(i, l) S(k, j)| with P = A+, Q = (A^T A)^-1, S = I - A A+ at the centre,
// computed here in plain doubles (rounding to nearest) on its own, once per size. For every
// case the parametric enclosure and the augmented system alone are timed, and a Markdown table
// sums up after the runs: the median and largest outer width over the first-order hull width,
// the same median for `both` (the Greville enclosure intersected with the augmented method)
// with the plain augmented system and with the parametric one (up to 200 x 100), the median
// outer/inner width over the elements with an inner interval, and the times.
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
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/ParametricEnclosure.h>
#include <velstrand/pinv/PseudoInverse.h>

namespace velstrand::bench {
namespace {

struct Size {
  std::int32_t Rows;
  std::int32_t Cols;
};
constexpr Size kSizes[] = {{20, 10}, {50, 20}, {100, 50}, {200, 100}, {400, 200}};
constexpr double kRadii[] = {1e-6, 1e-4, 1e-3, 1e-2};
// `both` is compared for sizes up to this many elements (the Greville enclosure is slow).
constexpr std::int64_t kBothElements = 20000;
enum class Run { Parametric, Augmented };

struct Outcome {
  std::string Status = "ok";
  double MedianHull = NAN;  // outer width / first-order hull width
  double MaxHull = NAN;
  double BothBefore = NAN;   // median width of `both` over the hull, augmented system plain
  double BothAfter = NAN;    // the same with the parametric enclosure
  double MedianInner = NAN;  // outer width / inner width
  double InnerShare = NAN;   // elements with an inner interval of positive width
  double Seconds[2] = {NAN, NAN};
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

IntervalMatrix Centre(Size size) {
  RestartRandomGenerator();
  IntervalMatrix centre;
  FillRandom(centre, size.Rows, size.Cols, -10, 10, 0);
  return centre;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Per element of the n x m pseudo-inverse, the first-order hull width over r: twice the sum
// of |coefficient| over all entries (k, l) of the tall matrix.
std::vector<double> HullWidthPerRadius(Size size) {
  static std::map<std::string, std::vector<double>> cache;
  const std::string key = Key(size, 0);
  if (const auto it = cache.find(key); it != cache.end()) {
    return it->second;
  }
  const IntervalMatrix a = Centre(size);
  const std::int32_t m = size.Rows;
  const std::int32_t n = size.Cols;
  const IntervalMatrix pc = PseudoInverseAugmented(a);
  std::vector<double> P(static_cast<std::size_t>(n) * m);
  std::vector<double> Q(static_cast<std::size_t>(n) * n, 0.0);
  std::vector<double> S(static_cast<std::size_t>(m) * m, 0.0);
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < m; ++j) P[i * m + j] = pc.At(i, j).Mid();
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t l = 0; l < n; ++l)
      for (std::int32_t k = 0; k < m; ++k) Q[i * n + l] += P[i * m + k] * P[l * m + k];
  for (std::int32_t k = 0; k < m; ++k)
    for (std::int32_t j = 0; j < m; ++j) {
      double ap = k == j ? 1.0 : 0.0;
      for (std::int32_t l = 0; l < n; ++l) ap -= a.At(k, l).Mid() * P[l * m + j];
      S[k * m + j] = ap;
    }
  std::vector<double> width(static_cast<std::size_t>(n) * m, 0.0);
  for (std::int32_t i = 0; i < n; ++i) {
    double* w = width.data() + static_cast<std::size_t>(i) * m;
    for (std::int32_t k = 0; k < m; ++k) {
      const double pik = P[i * m + k];
      for (std::int32_t l = 0; l < n; ++l) {
        const double qil = Q[i * n + l];
        const double* pl = P.data() + static_cast<std::size_t>(l) * m;
        const double* sk = S.data() + static_cast<std::size_t>(k) * m;
        for (std::int32_t j = 0; j < m; ++j) w[j] += std::fabs(qil * sk[j] - pik * pl[j]);
      }
    }
  }
  for (double& w : width) w *= 2;
  cache[key] = width;
  return width;
}

double MedianOverHull(const IntervalMatrix& x, const std::vector<double>& hull, double radius,
                      double* largest) {
  std::vector<double> ratios;
  for (std::int32_t i = 0; i < x.RowSize(); ++i)
    for (std::int32_t j = 0; j < x.ColSize(); ++j) {
      const double h = hull[static_cast<std::size_t>(i) * x.ColSize() + j] * radius;
      if (h > 0)
        ratios.push_back(x.At(i, j).Width() / h);
    }
  if (largest != nullptr)
    *largest = *std::max_element(ratios.begin(), ratios.end());
  return Median(ratios);
}

void Summarise(const ParametricResult& r, Size size, double radius, const IntervalMatrix& a,
               Outcome& o) {
  const std::vector<double> hull = HullWidthPerRadius(size);
  o.MedianHull = MedianOverHull(r.Outer, hull, radius, &o.MaxHull);
  std::vector<double> ratios;
  for (std::int32_t i = 0; i < r.Outer.RowSize(); ++i)
    for (std::int32_t j = 0; j < r.Outer.ColSize(); ++j) {
      const std::optional<Interval> in = r.Inner.At(i, j);
      if (in && in->Width() > 0)
        ratios.push_back(r.Outer.At(i, j).Width() / in->Width());
    }
  o.InnerShare = static_cast<double>(ratios.size()) /
                 static_cast<double>(r.Outer.RowSize() * r.Outer.ColSize());
  if (!ratios.empty())
    o.MedianInner = Median(ratios);
  if (static_cast<std::int64_t>(size.Rows) * size.Cols <= kBothElements) {
    const IntervalMatrix greville = PseudoInverse(a, true, true);
    o.BothBefore =
        MedianOverHull(Intersect(greville, PseudoInverseAugmented(a)), hull, radius, nullptr);
    o.BothAfter = MedianOverHull(
        ComputeEnclosure(a, {.Method = PinvMethod::Both, .BisectDepth = std::nullopt}), hull,
        radius, nullptr);
  }
}

void RunCase(benchmark::State& state, Size size, double radius, Run run) {
  const IntervalMatrix a = EpsExtend(Centre(size), radius);
  Outcome& outcome = Outcomes()[Key(size, radius)];
  std::int64_t runs = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    try {
      if (run == Run::Augmented) {
        benchmark::DoNotOptimize(PseudoInverseAugmented(a));
      } else {
        const ParametricResult r = ParametricPseudoInverse(a);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (runs == 0 && std::isnan(outcome.MedianHull)) {
          state.PauseTiming();
          Summarise(r, size, radius, a, outcome);
          state.ResumeTiming();
        }
        ++runs;
        continue;
      }
    } catch (const NumericError& error) {
      outcome.Status = error.what();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  outcome.Seconds[static_cast<int>(run)] = seconds / static_cast<double>(runs);
  state.SetLabel(outcome.Status == "ok" ? "ok" : "not verified");
}

std::string Number(double v, const char* format = "%.4g") {
  if (std::isnan(v))
    return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

void PrintTable() {
  std::printf(
      "\n| size | radius | outer / first-order hull, median / max | `both` / hull, median: "
      "plain augmented -> parametric | outer / inner, median | elements with inner | "
      "augmented alone | parametric | parametric / augmented |\n"
      "|---|---|---|---|---|---|---|---|---|\n");
  for (const Size size : kSizes) {
    for (const double radius : kRadii) {
      const auto it = Outcomes().find(Key(size, radius));
      if (it == Outcomes().end())
        continue;
      const Outcome& o = it->second;
      if (o.Status != "ok") {
        std::printf("| %d x %d | %g | not verified | - | - | - | %s s | %s s | - |\n", size.Rows,
                    size.Cols, radius, Number(o.Seconds[1], "%.3g").c_str(),
                    Number(o.Seconds[0], "%.3g").c_str());
        continue;
      }
      std::printf("| %d x %d | %g | %s / %s | %s -> %s | %s | %s%% | %s s | %s s | %s |\n",
                  size.Rows, size.Cols, radius, Number(o.MedianHull).c_str(),
                  Number(o.MaxHull).c_str(), Number(o.BothBefore).c_str(),
                  Number(o.BothAfter).c_str(), Number(o.MedianInner).c_str(),
                  Number(100 * o.InnerShare, "%.0f").c_str(), Number(o.Seconds[1], "%.3g").c_str(),
                  Number(o.Seconds[0], "%.3g").c_str(),
                  Number(o.Seconds[0] / o.Seconds[1], "%.3g").c_str());
    }
  }
}

void RegisterCases() {
  for (const Size size : kSizes) {
    for (const double radius : kRadii) {
      for (const Run run : {Run::Parametric, Run::Augmented}) {
        const std::string name =
            std::string(run == Run::Parametric ? "parametric/" : "augmented/") + Key(size, radius);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), RunCase, size, radius, run)
                      ->Unit(benchmark::kMillisecond);
        if (static_cast<std::int64_t>(size.Rows) * size.Cols >= 20000) {
          b->Iterations(run == Run::Parametric ? 1 : 3);
        } else {
          b->MinTime(0.2);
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
