// AugmentedBench: widths, tightness against the inner estimate and time of both enclosure methods.
//
// The matrices are random m x n interval matrices with midpoints drawn by FillRandom in
// [-10, 10) and a common radius r. For every case the enclosure is computed once for its
// widths, compared element by element with the (non-verified) inner estimate, and then
// timed. After the runs a table sums everything up in Markdown.
//
// The scale cases (names starting with "scale/") time the augmented system once per case on
// 400 x 200 to 1600 x 800 matrices, on one and two threads, beside a floating-point
// pseudo-inverse of the midpoint matrix by LAPACK's SVD on OpenBLAS with as many threads, and
// the interval-product form of the same method; each records the process's peak resident
// memory during its run, and a second table compares them.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/InnerEstimate.h>
#include <velstrand/pinv/PseudoInverse.h>
#include "IntervalAugmented.h"

namespace velstrand::bench {
namespace {

struct Shape {
  std::int32_t Rows;
  std::int32_t Cols;
};
constexpr Shape kSizes[] = {{5, 3}, {20, 10}, {50, 20}, {100, 50}, {200, 100}};
constexpr double kRadii[] = {0, 1e-9, 1e-6, 1e-3};
enum class PinvChoice { Greville, Augmented };

// MedianRatio and MaxRatio start as NAN and keep that value when no element has a positive inner
// width; Number then prints them as "-". Seconds is filled even when the enclosure is refused.
struct Outcome {
  std::string Status;  // "ok", "unbounded" (some element infinite) or the error text
  double MedianWidth = 0;
  double MaxWidth = 0;
  double MedianRatio = NAN;  // enclosure width / inner width, over elements of positive inner width
  double MaxRatio = NAN;
  double Seconds = 0;
};

struct Case {
  Shape Size;
  double Radius;
  PinvChoice Method;
};

// The map lives from the first call to the end of the program. RunCase writes to it under the text
// of CaseName and PrintTable looks the entries up under the same text.
std::map<std::string, Outcome>& Outcomes() {
  static std::map<std::string, Outcome> outcomes;
  return outcomes;
}

// The text is both the benchmark's name and the key in Outcomes, so registration, storing and
// printing must all go through this function. A 5 x 3 Greville case with radius 1e-9 becomes
// "greville/5x3/r=1e-09".
std::string CaseName(const Case& c) {
  char name[96];
  std::snprintf(name, sizeof name, "%s/%dx%d/r=%g",
                c.Method == PinvChoice::Greville ? "greville" : "augmented", c.Size.Rows,
                c.Size.Cols, c.Radius);
  return name;
}

IntervalMatrix TestMatrix(Shape size, double radius) {
  // Restarting for every matrix keeps the draw independent of which cases ran before. Both methods
  // thus get the same matrix, and Inner can use size and radius alone as its key.
  RestartRandomGenerator();
  IntervalMatrix centre;
  // The width argument 0 gives point elements, so the radius comes from EpsExtend alone.
  FillRandom(centre, size.Rows, size.Cols, -10, 10, 0);
  return EpsExtend(centre, radius);
}

// The inner estimate of each matrix with derivative vertices for every element, computed once
// and shared by both methods.
const IntervalMatrix& Inner(Shape size, double radius, const IntervalMatrix& a) {
  // A std::map never moves its elements, so a reference returned earlier stays valid while later
  // cases add entries. The matrix a is read only on the first request for a key.
  static std::map<std::tuple<std::int32_t, std::int32_t, double>, IntervalMatrix> cache;
  const auto key = std::make_tuple(size.Rows, size.Cols, radius);
  auto it = cache.find(key);
  if (it == cache.end()) {
    it = cache.emplace(key, InnerEstimate(a, std::numeric_limits<std::int64_t>::max())).first;
  }
  return it->second;
}

IntervalMatrix Enclose(PinvChoice method, const IntervalMatrix& a) {
  return method == PinvChoice::Greville ? PseudoInverse(a, true, true) : PseudoInverseAugmented(a);
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty, as half -
// 1 would wrap around. An even count averages the two middle values: 1, 2, 4, 10 gives (2 + 4) / 2
// = 3.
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
      const double inner_width = inner.At(i, j).Width();
      // An element of zero inner width would mean a division by zero, so it counts towards the
      // widths but not the ratios.
      if (inner_width > 0) {
        ratios.push_back(width / inner_width);
      }
    }
  }
  outcome.MedianWidth = Median(widths);
  outcome.MaxWidth = *std::max_element(widths.begin(), widths.end());
  // One infinite element makes the largest width infinite, which is enough to mark the whole
  // enclosure as unbounded.
  outcome.Status = std::isinf(outcome.MaxWidth) ? "unbounded" : "ok";
  if (!ratios.empty()) {
    outcome.MedianRatio = Median(ratios);
    outcome.MaxRatio = *std::max_element(ratios.begin(), ratios.end());
  }
  return outcome;
}

void RunCase(benchmark::State& state, Case c) {
  const IntervalMatrix a = TestMatrix(c.Size, c.Radius);
  const IntervalMatrix& inner = Inner(c.Size, c.Radius, a);
  Outcome outcome;
  try {
    // This first enclosure is outside the timed loop: it supplies the widths and ratios, and an
    // error text in Status if the method refuses the matrix.
    outcome = Measure(Enclose(c.Method, a), inner);
  } catch (const NumericError& error) {
    outcome.Status = error.what();
  }
  // An unbounded enclosure is still a result; only an error text counts as a failure.
  const bool failed = outcome.Status != "ok" && outcome.Status != "unbounded";

  std::int64_t runs = 0;
  // The loop is also timed by hand because the table printed at the end reads Seconds from
  // Outcomes, not from the library's report.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(Enclose(c.Method, a));
    } catch (const NumericError&) {
      // A refusal costs time too; it is timed like a result.
    }
    ++runs;
  }
  // The mean over all passes: 0.5 s for 4 runs gives 0.125 s.
  outcome.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(runs);
  // After a refusal the widths are still their initial 0, which would read as a perfect enclosure,
  // so no counters are reported.
  if (!failed) {
    state.counters["max_width"] = outcome.MaxWidth;
    state.counters["median_width"] = outcome.MedianWidth;
    state.counters["max_ratio"] = outcome.MaxRatio;
  }
  state.SetLabel(failed ? "not verified" : outcome.Status);
  // The library may call this function several times for one case while it looks for an iteration
  // count; each call overwrites the entry, so the last one reaches the table.
  Outcomes()[CaseName(c)] = outcome;
}

// Three significant digits, so 0.012345 becomes "0.0123"; an infinite width prints as "inf".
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
  for (const Shape size : kSizes) {
    for (const double radius : kRadii) {
      const auto g = Outcomes().find(CaseName({size, radius, PinvChoice::Greville}));
      const auto a = Outcomes().find(CaseName({size, radius, PinvChoice::Augmented}));
      // A case left out by a benchmark filter has no entry; the row needs both methods and is
      // skipped without them.
      if (g == Outcomes().end() || a == Outcomes().end()) {
        continue;
      }
      auto widths = [](const Outcome& o) {
        return o.Status == "ok" || o.Status == "unbounded"
                   ? Number(o.MedianWidth) + " / " + Number(o.MaxWidth)
                   : std::string("not verified");
      };
      auto ratios = [](const Outcome& o, bool with_median) {
        if (o.Status != "ok" && o.Status != "unbounded") {
          return std::string("-");
        }
        return with_median ? Number(o.MedianRatio) + " / " + Number(o.MaxRatio)
                           : Number(o.MaxRatio);
      };
      std::printf("| %d x %d | %g | %s | %s | %s | %s | %.3g s | %.3g s |\n", size.Rows, size.Cols,
                  radius, widths(g->second).c_str(), ratios(g->second, false).c_str(),
                  widths(a->second).c_str(), ratios(a->second, true).c_str(), g->second.Seconds,
                  a->second.Seconds);
    }
  }
}

// ---- The scale table ----

constexpr Shape kScaleSizes[] = {{400, 200}, {800, 400}, {1600, 800}};
constexpr double kScaleRadii[] = {0, 1e-6};
// Previous selects PseudoInverseIntervalAugmented and appears as "interval_products" in the case
// names.
enum class ScaleMethod { Velstrand, Lapack, Previous };

struct ScaleCase {
  Shape Size;
  double Radius;
  ScaleMethod Method;
  int Threads;
};

// MedianWidth remains NAN for the LAPACK cases, whose result is a point matrix without widths.
struct ScaleOutcome {
  std::string Status;  // "ok" or the error text
  double Seconds = 0;
  double PeakMb = 0;
  double MedianWidth = NAN;
};

std::map<std::string, ScaleOutcome>& ScaleOutcomes() {
  static std::map<std::string, ScaleOutcome> outcomes;
  return outcomes;
}

// Serves as benchmark name and map key like CaseName, with the thread count included so that runs
// on one and two threads stay apart: "scale/velstrand/400x200/r=1e-06/threads:1".
std::string ScaleName(const ScaleCase& c) {
  const char* method = c.Method == ScaleMethod::Velstrand ? "velstrand"
                       : c.Method == ScaleMethod::Lapack  ? "lapack_svd"
                                                          : "interval_products";
  char name[96];
  std::snprintf(name, sizeof name, "scale/%s/%dx%d/r=%g/threads:%d", method, c.Size.Rows,
                c.Size.Cols, c.Radius, c.Threads);
  return name;
}

// Resets the peak resident memory of the process to its current size (Linux 4.0 and later).
void ResetPeakMemory() {
  // The temporary stream is closed at the end of the statement, which flushes the write before the
  // measured work starts. If the file cannot be opened, nothing is reset and the peak still covers
  // the earlier cases.
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory of the process in MB, from /proc/self/status.
double PeakMemoryMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  // Reads word by word until the label, whose next word is the size in kB: 123456 becomes about
  // 120.6 MB. Without that label the result is NAN.
  while (status >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
  }
  return NAN;
}

// The floating-point pseudo-inverse of the point matrix a (m x n, row-major) as NumPy's pinv
// forms it: the thin SVD by LAPACK's dgesdd, singular values below 1e-15 times the largest
// dropped, V S^-1 U^T by one matrix product.
std::vector<double> LapackPinv(std::vector<double> a, int m, int n) {
  // The matrix is taken by value because dgesdd overwrites its input; the caller's midpoints must
  // survive for the next pass.
  const int k = std::min(m, n);
  std::vector<double> s(k);
  std::vector<double> u(static_cast<std::size_t>(m) * k);
  std::vector<double> vt(static_cast<std::size_t>(k) * n);
  // With 'S' only the first k columns of U and rows of V^T are formed, which is why u is m x k and
  // vt is k x n. A nonzero return yields an empty vector.
  if (LAPACKE_dgesdd(LAPACK_ROW_MAJOR, 'S', m, n, a.data(), n, s.data(), u.data(), k, vt.data(),
                     n) != 0) {
    return {};
  }
  // LAPACK returns the singular values in descending order, so s[0] is the largest; with s[0] =
  // 2000 the cutoff is 2e-12.
  const double cutoff = 1e-15 * s[0];
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < k; ++j) {
      // Scales column j of U in place, giving U S^-1. A dropped singular value zeroes its column,
      // so it adds nothing to the product and is never divided by.
      u[static_cast<std::size_t>(i) * k + j] *= s[j] > cutoff ? 1 / s[j] : 0;
    }
  }
  std::vector<double> p(static_cast<std::size_t>(n) * m);
  // Both factors are passed transposed: (n x k) times (k x m) gives the n x m result. The leading
  // dimensions n and k are the row lengths of vt and u as stored, before transposition.
  cblas_dgemm(CblasRowMajor, CblasTrans, CblasTrans, n, m, k, 1.0, vt.data(), n, u.data(), k, 0.0,
              p.data(), m);
  return p;
}

double MedianWidth(const IntervalMatrix& p) {
  std::vector<double> widths;
  for (std::int32_t i = 0; i < p.RowSize(); ++i) {
    for (std::int32_t j = 0; j < p.ColSize(); ++j) {
      widths.push_back(p.At(i, j).Width());
    }
  }
  return Median(widths);
}

void RunScaleCase(benchmark::State& state, ScaleCase c) {
  const IntervalMatrix a = TestMatrix(c.Size, c.Radius);
  ScaleOutcome outcome;
  outcome.Status = "ok";
  if (c.Method == ScaleMethod::Lapack) {
    // Midpoints are collected row by row, matching the row-major layout LapackPinv expects.
    std::vector<double> mid;
    for (std::int32_t i = 0; i < a.RowSize(); ++i) {
      for (std::int32_t j = 0; j < a.ColSize(); ++j) {
        mid.push_back(a.At(i, j).Mid());
      }
    }
    openblas_set_num_threads(c.Threads);
    // Reset after the input is built. The peak restarts from the current resident size, not from
    // zero, so it includes what the process already holds.
    ResetPeakMemory();
    std::int64_t runs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      benchmark::DoNotOptimize(LapackPinv(mid, c.Size.Rows, c.Size.Cols));
      ++runs;
    }
    outcome.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(runs);
    outcome.PeakMb = PeakMemoryMb();
  } else {
    kernels::SetKernelThreads(c.Threads);
    for (auto _ : state) {
      // Memory and clock restart inside the loop, so the stored figures describe a single pass,
      // unlike the LAPACK branch, which averages the time over all passes.
      ResetPeakMemory();
      const auto start = std::chrono::steady_clock::now();
      try {
        const IntervalMatrix p = c.Method == ScaleMethod::Velstrand
                                     ? PseudoInverseAugmented(a)
                                     : PseudoInverseIntervalAugmented(a);
        outcome.Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Time and peak are read before MedianWidth runs, since its list of widths would count
        // too: 1,280,000 doubles, over 10 MB, for the 1600 x 800 case.
        outcome.PeakMb = PeakMemoryMb();
        outcome.MedianWidth = MedianWidth(p);
      } catch (const NumericError& error) {
        outcome.Status = error.what();
      }
    }
    // The thread count is a setting of the kernels, not of this case, and RunCase sets none
    // itself, so it must not be left at 1 here.
    kernels::SetKernelThreads(2);
  }
  state.counters["peak_MB"] = outcome.PeakMb;
  state.SetLabel(outcome.Status);
  ScaleOutcomes()[ScaleName(c)] = outcome;
}

void PrintScaleTable() {
  // Returns null for a case that did not run. The pointers stay valid because nothing is added to
  // the map while printing.
  const auto find = [](Shape size, double radius, ScaleMethod method,
                       int threads) -> const ScaleOutcome* {
    const auto it = ScaleOutcomes().find(ScaleName({size, radius, method, threads}));
    return it == ScaleOutcomes().end() ? nullptr : &it->second;
  };
  std::printf(
      "\n| size | radius | threads | Velstrand | LAPACK SVD pinv | ratio | Velstrand peak memory | "
      "interval products | their peak memory | median width ratio |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Shape size : kScaleSizes) {
    for (const double radius : kScaleRadii) {
      for (const int threads : {1, 2}) {
        const ScaleOutcome* v = find(size, radius, ScaleMethod::Velstrand, threads);
        const ScaleOutcome* l = find(size, radius, ScaleMethod::Lapack, threads);
        if (v == nullptr || l == nullptr) {
          continue;
        }
        // The interval-product form is registered on two threads only, so the rows for one and for
        // two threads both show that same run.
        const ScaleOutcome* previous = find(size, radius, ScaleMethod::Previous, 2);
        const bool ok = v->Status == "ok";
        const bool previous_ok = previous != nullptr && previous->Status == "ok";
        // The strings made by Number live until the whole printf call ends, so their c_str()
        // pointers are valid here. A time ratio of 3 means Velstrand took three times as long as
        // LAPACK.
        std::printf(
            "| %d x %d | %g | %d | %s | %.3g s | %s | %.0f MB | %s | %s | %s |\n", size.Rows,
            size.Cols, radius, threads,
            ok ? (Number(v->Seconds) + " s").c_str() : v->Status.c_str(), l->Seconds,
            ok ? Number(v->Seconds / l->Seconds).c_str() : "-", v->PeakMb,
            previous_ok ? (Number(previous->Seconds) + " s").c_str() : "-",
            previous_ok ? (Number(previous->PeakMb) + " MB").c_str() : "-",
            ok && previous_ok ? Number(v->MedianWidth / previous->MedianWidth).c_str() : "-");
      }
    }
  }
}

// Registers 5 x 4 x 2 = 40 cases for the first table and 24 + 6 = 30 for the scale table.
void RegisterCases() {
  for (const Shape size : kSizes) {
    for (const double radius : kRadii) {
      for (const PinvChoice method : {PinvChoice::Greville, PinvChoice::Augmented}) {
        const Case c{size, radius, method};
        benchmark::RegisterBenchmark(CaseName(c).c_str(), RunCase, c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
      }
    }
  }
  for (const Shape size : kScaleSizes) {
    for (const double radius : kScaleRadii) {
      for (const int threads : {1, 2}) {
        for (const ScaleMethod method : {ScaleMethod::Velstrand, ScaleMethod::Lapack}) {
          const ScaleCase c{size, radius, method, threads};
          auto* b = benchmark::RegisterBenchmark(ScaleName(c).c_str(), RunScaleCase, c)
                        ->Unit(benchmark::kMillisecond);
          // One iteration makes the loop in RunScaleCase pass once; LAPACK repeats for at least
          // half a second and reports a mean.
          if (method == ScaleMethod::Velstrand) {
            b->Iterations(1);
          } else {
            b->MinTime(0.5);
          }
        }
      }
      const ScaleCase previous{size, radius, ScaleMethod::Previous, 2};
      benchmark::RegisterBenchmark(ScaleName(previous).c_str(), RunScaleCase, previous)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
}

}  // namespace
}  // namespace velstrand::bench

int main(int argc, char** argv) {
  // Cases must be registered before the run, and the tables come last because the runs fill the
  // maps they read.
  velstrand::bench::RegisterCases();
  benchmark::Initialize(&argc, argv);
  // An unknown argument ends the program before any case runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  velstrand::bench::PrintTable();
  velstrand::bench::PrintScaleTable();
  return 0;
}
