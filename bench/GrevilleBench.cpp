// GrevilleBench: interval Greville, product and bisection: fast kernels, reference, plain doubles.
//
// Every case runs in one process, side by side; after the runs a table gives each interval
// timing as a multiple of the plain-double floor of the same size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "PointGreville.h"
#include "matrix/MatrixOps.h"
#include "matrix/kernels/KernelPath.h"
#include "pinv/Bisection.h"
#include "pinv/PseudoInverse.h"

namespace velstrand::bench {
namespace {

using kernels::KernelPath;

// An n x n interval matrix with off-diagonal midpoints in [-1, 1], diagonal midpoints n + 1
// and relative radius 1e-10: the recursion runs to the end without an unbounded row.
IntervalMatrix DominantMatrix(std::int32_t n) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> draw(-1.0, 1.0);
  IntervalMatrix a(n, n);
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      const double mid = i == j ? n + 1.0 : draw(rng);
      const double radius = std::fabs(mid) * 1e-10;
      a.Row(i)[j] = Interval(mid - radius, mid + radius);
    }
  }
  return a;
}

// What the Generate command produces: bounds in [-10, 10), widths below 0.01.
IntervalMatrix RandomMatrix(std::int32_t n) {
  IntervalMatrix a;
  FillRandom(a, n, n, -10.0, 10.0, 0.01);
  return a;
}

PointMatrix Midpoints(const IntervalMatrix& a) {
  PointMatrix p(a.RowSize(), a.ColSize());
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      p(i, j) = a.Row(i)[j].Mid();
    }
  }
  return p;
}

// How an interval case runs: the kernel path and the number of threads.
struct Variant {
  const char* name;
  KernelPath path;
  int threads;
};

const Variant kFast1{"fast_1thread", KernelPath::Avx512, 1};
const Variant kFast2{"fast_2threads", KernelPath::Avx512, 2};
const Variant kReference{"reference", KernelPath::Reference, 1};

// "group/variant/n", built without string concatenation (GCC 12 warns falsely on it).
std::string CaseName(const char* group, const char* variant, int n) {
  char name[96];
  std::snprintf(name, sizeof name, "%s/%s/%d", group, variant, n);
  return name;
}

void Select(const Variant& v) {
  kernels::SetKernelPath(v.path == KernelPath::Reference ? v.path : kernels::BestKernelPath());
  kernels::SetKernelThreads(v.threads);
}

void Restore() {
  kernels::SetKernelPath(kernels::BestKernelPath());
  kernels::SetKernelThreads(2);
}

void RegisterGreville(const char* group, IntervalMatrix (*make)(std::int32_t), std::int32_t n,
                      bool with_reference) {
  benchmark::RegisterBenchmark(CaseName(group, "floor", n).c_str(), [make,
                                                                     n](benchmark::State& state) {
    const PointMatrix a = Midpoints(make(n));
    for (auto _ : state) {
      benchmark::DoNotOptimize(PointPseudoInverse(a));
    }
  })->Unit(benchmark::kMillisecond);
  std::vector<Variant> variants{kFast1, kFast2};
  if (with_reference) {
    variants.push_back(kReference);
  }
  for (const Variant& v : variants) {
    auto* registered = benchmark::RegisterBenchmark(
        CaseName(group, v.name, n).c_str(), [make, n, v](benchmark::State& state) {
          const IntervalMatrix a = make(n);
          Select(v);
          for (auto _ : state) {
            benchmark::DoNotOptimize(PseudoInverse(a, false, true));
          }
          Restore();
        });
    registered->Unit(benchmark::kMillisecond);
    if (v.path == KernelPath::Reference) {
      registered->Iterations(1);  // seconds per run
    }
  }
}

void RegisterProduct(std::int32_t n) {
  benchmark::RegisterBenchmark(CaseName("Product", "floor", n).c_str(),
                               [n](benchmark::State& state) {
                                 const PointMatrix a = Midpoints(DominantMatrix(n));
                                 for (auto _ : state) {
                                   benchmark::DoNotOptimize(PointProduct(a, a));
                                 }
                               })
      ->Unit(benchmark::kMicrosecond);
  for (const Variant& v : {kFast1, kFast2, kReference}) {
    benchmark::RegisterBenchmark(CaseName("Product", v.name, n).c_str(),
                                 [n, v](benchmark::State& state) {
                                   const IntervalMatrix a = DominantMatrix(n);
                                   Select(v);
                                   for (auto _ : state) {
                                     benchmark::DoNotOptimize(Product(a, a));
                                   }
                                   Restore();
                                 })
        ->Unit(benchmark::kMicrosecond);
  }
}

void RegisterBisection() {
  for (const Variant& v : {kFast1, kFast2, kReference}) {
    benchmark::RegisterBenchmark(
        CaseName("Bisection6x6depth10", v.name, 6).c_str(),
        [v](benchmark::State& state) {
          IntervalMatrix a = DominantMatrix(6);
          for (std::int32_t i = 0; i < 6; ++i) {
            a.Row(i)[(i + 1) % 6] = Interval(-0.5, 0.5);
          }
          Select(v);
          for (auto _ : state) {
            benchmark::DoNotOptimize(PseudoInverseBisect(a, true, true, 10, 0));
          }
          Restore();
        })
        ->Unit(benchmark::kMillisecond);
  }
}

// Collects the time per iteration of every run, for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With --benchmark_repetitions the fastest repetition counts: on a shared machine the
      // slower ones measure the other load.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        const auto [it, inserted] = seconds_.emplace(run.run_name.str(), seconds);
        if (!inserted && seconds < it->second) {
          it->second = seconds;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nTime as a multiple of the plain-double floor of the same case:\n");
    std::printf("%-34s %10s %14s %14s %12s\n", "case", "floor", "fast_1thread", "fast_2threads",
                "reference");
    for (const auto& [name, floor] : seconds_) {
      const auto slash = name.find("/floor/");
      if (slash == std::string::npos) {
        continue;
      }
      const std::string group = name.substr(0, slash);
      const std::string size = name.substr(slash + 7);
      std::printf("%-26s n=%-5s %8.3fms", group.c_str(), size.c_str(), floor * 1e3);
      for (const char* variant : {"fast_1thread", "fast_2threads", "reference"}) {
        const auto it = seconds_.find(CaseName(group.c_str(), variant, std::stoi(size)));
        if (it == seconds_.end()) {
          std::printf(" %14s", "-");
        } else {
          std::printf(" %13.2fx", it->second / floor);
        }
      }
      std::printf("\n");
    }
    for (const auto& [name, time] : seconds_) {
      if (name.rfind("Bisection", 0) == 0) {
        std::printf("%-34s %10.3f ms\n", name.c_str(), time * 1e3);
      }
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace
}  // namespace velstrand::bench

int main(int argc, char** argv) {
  using namespace velstrand::bench;
  // Keep freed memory in the process: with glibc's defaults every run that frees more than
  // 128 KiB at the top of the heap hands it back to the system and faults it in again, which
  // on a virtual machine costs more than the arithmetic. Floor and interval runs alike.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  for (const std::int32_t n : {25, 50, 100, 200}) {
    RegisterGreville("GrevilleDominant", DominantMatrix, n, n <= 50);
    RegisterGreville("GrevilleRandom", RandomMatrix, n, n <= 50);
  }
  RegisterProduct(100);
  RegisterProduct(200);
  RegisterBisection();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
