// GrevilleBench: interval Greville, product and bisection: fast kernels, reference, plain doubles.
//
// Every case runs in one process, side by side; after the runs a table gives each interval
// timing as a multiple of the plain-double floor of the same size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/PseudoInverse.h>
#include "DominantMatrix.h"
#include "PointGreville.h"

namespace velstrand::bench {
namespace {

using kernels::KernelPath;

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

// How an interval case runs: on which kernel path (the best one of this machine unless
// `forced`) and on how many threads.
struct Variant {
  const char* Name;
  bool Forced;
  KernelPath Path;
  int Threads;
};

const Variant kFast1{"fast_1thread", false, KernelPath::Avx512, 1};
const Variant kFast2{"fast_2threads", false, KernelPath::Avx512, 2};
const Variant kReference{"reference", true, KernelPath::Reference, 1};
// The fallbacks for processors without AVX-512 (or without AVX2), where this one has them.
const Variant kAvx2{"avx2_1thread", true, KernelPath::Avx2, 1};
const Variant kScalar{"scalar_1thread", true, KernelPath::Scalar, 1};

// "group/variant/n", built without string concatenation (GCC 12 warns falsely on it).
std::string CaseName(const char* group, const char* variant, int n) {
  char name[96];
  std::snprintf(name, sizeof name, "%s/%s/%d", group, variant, n);
  return name;
}

void Select(const Variant& v) {
  kernels::SetKernelPath(v.Forced ? v.Path : kernels::BestKernelPath());
  kernels::SetKernelThreads(v.Threads);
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
      benchmark::DoNotOptimize(baseline::PointPseudoInverse(a));
    }
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(CaseName(group, "floor_native", n).c_str(),
                               [make, n](benchmark::State& state) {
                                 const PointMatrix a = Midpoints(make(n));
                                 for (auto _ : state) {
                                   benchmark::DoNotOptimize(native::PointPseudoInverse(a));
                                 }
                               })
      ->Unit(benchmark::kMillisecond);
  std::vector<Variant> variants{kFast1, kFast2};
  if (with_reference) {
    variants.push_back(kReference);
  }
  if (n == 100) {
    for (const Variant& fallback : {kAvx2, kScalar}) {
      if (kernels::KernelPathAvailable(fallback.Path)) {
        variants.push_back(fallback);
      }
    }
  }
  for (const Variant& v : variants) {
    auto* registered = benchmark::RegisterBenchmark(
        CaseName(group, v.Name, n).c_str(), [make, n, v](benchmark::State& state) {
          const IntervalMatrix a = make(n);
          Select(v);
          for (auto _ : state) {
            benchmark::DoNotOptimize(PseudoInverse(a, false, true));
          }
          Restore();
        });
    registered->Unit(benchmark::kMillisecond);
    if (v.Path == KernelPath::Reference) {
      registered->Iterations(1);  // seconds per run
    }
  }
}

void RegisterProduct(std::int32_t n) {
  benchmark::RegisterBenchmark(CaseName("Product", "floor", n).c_str(),
                               [n](benchmark::State& state) {
                                 const PointMatrix a = Midpoints(DominantMatrix(n));
                                 for (auto _ : state) {
                                   benchmark::DoNotOptimize(baseline::PointProduct(a, a));
                                 }
                               })
      ->Unit(benchmark::kMicrosecond);
  for (const Variant& v : {kFast1, kFast2, kReference}) {
    benchmark::RegisterBenchmark(CaseName("Product", v.Name, n).c_str(),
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
        CaseName("Bisection6x6depth10", v.Name, 6).c_str(),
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

// Collects the time per iteration of every run, for the tables of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With --benchmark_repetitions the fastest repetition counts: on a shared machine the
      // slower ones measure the other load.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        const double iterations = static_cast<double>(run.iterations);
        Keep(real_, run, run.real_accumulated_time / iterations);
        Keep(cpu_, run, run.cpu_accumulated_time / iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Two tables: the CPU time of the calling thread, which the other load on a shared machine
  // disturbs least (one-thread cases only), and wall-clock time, which alone shows what the
  // second core brings.
  void PrintRatios() const {
    PrintTable("CPU time of the calling thread", cpu_,
               {"floor_native", "fast_1thread", "avx2_1thread", "scalar_1thread", "reference"});
    PrintTable("wall-clock time", real_, {"fast_1thread", "fast_2threads", "reference"});
    std::printf("\nBisection of a 6 x 6 matrix to depth 10 (CPU / wall-clock):\n");
    for (const auto& [name, time] : cpu_) {
      if (name.rfind("Bisection", 0) == 0) {
        std::printf("%-36s %10.3f ms %10.3f ms\n", name.c_str(), time * 1e3, real_.at(name) * 1e3);
      }
    }
  }

 private:
  using Times = std::map<std::string, double>;

  static void Keep(Times& times, const Run& run, double seconds) {
    // "group/variant/n", without the "/iterations:1" of the single-run cases.
    std::string name = run.run_name.str();
    name = name.substr(0, name.find("/iterations:"));
    const auto [it, inserted] = times.emplace(name, seconds);
    if (!inserted && seconds < it->second) {
      it->second = seconds;
    }
  }

  static void PrintTable(const char* title, const Times& times,
                         const std::vector<const char*>& variants) {
    std::printf("\nTime as a multiple of the plain-double floor, %s:\n", title);
    std::printf("%-28s %12s", "case", "floor");
    for (const char* variant : variants) {
      std::printf(" %14s", variant);
    }
    std::printf("\n");
    for (const auto& [name, floor] : times) {
      const auto slash = name.find("/floor/");
      if (slash == std::string::npos) {
        continue;
      }
      const std::string group = name.substr(0, slash);
      const int size = std::stoi(name.substr(slash + 7));
      std::printf("%-20s n=%-5d %10.3f ms", group.c_str(), size, floor * 1e3);
      for (const char* variant : variants) {
        const auto it = times.find(CaseName(group.c_str(), variant, size));
        if (it == times.end()) {
          std::printf(" %14s", "-");
        } else {
          std::printf(" %13.2fx", it->second / floor);
        }
      }
      std::printf("\n");
    }
  }

  Times real_;
  Times cpu_;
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
