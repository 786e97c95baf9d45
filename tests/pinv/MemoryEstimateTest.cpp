// MemoryEstimate: the estimate against the heap actually taken, for each method and option.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/MemoryEstimate.h>

// Every allocation of this program passes through here and is counted by its usable size, so
// that a test can read the most heap memory held at one time.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void Taken(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  const auto size = static_cast<std::int64_t>(malloc_usable_size(pointer));
  const std::int64_t now = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void Given(void* pointer) {
  if (pointer != nullptr) {
    live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(pointer)),
                         std::memory_order_relaxed);
  }
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  void* pointer = __libc_malloc(size);
  Taken(pointer);
  return pointer;
}
void* calloc(std::size_t count, std::size_t size) {
  void* pointer = __libc_calloc(count, size);
  Taken(pointer);
  return pointer;
}
void* realloc(void* old, std::size_t size) {
  Given(old);
  void* pointer = __libc_realloc(old, size);
  Taken(pointer != nullptr ? pointer : (size == 0 ? nullptr : old));
  return pointer;
}
void* memalign(std::size_t alignment, std::size_t size) {
  void* pointer = __libc_memalign(alignment, size);
  Taken(pointer);
  return pointer;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return memalign(alignment, size);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  void* pointer = memalign(alignment, size);
  if (pointer == nullptr) {
    return ENOMEM;
  }
  *result = pointer;
  return 0;
}
void free(void* pointer) {
  Given(pointer);
  __libc_free(pointer);
}
}

namespace velstrand {
namespace {

// The most heap memory run holds at one time beyond what was held before it. It runs on a
// thread of its own, so that it starts without the buffers the kernels keep per thread.
template <typename Run>
std::uint64_t PeakOf(Run run) {
  const std::int64_t before = live_bytes.load();
  peak_bytes.store(before);
  std::thread(run).join();
  return static_cast<std::uint64_t>(peak_bytes.load() - before);
}

// The computation a shape describes, as the front ends run it: one RunComputation.
void Compute(const IntervalMatrix& A, const ComputeShape& shape) {
  ComputeControl control;
  control.Threads = shape.Threads;
  const ComputeOutcome outcome = RunComputation(A, shape.Request, control);
  ASSERT_FALSE(outcome.Failure || outcome.SolveFailure);
}

ComputeShape Shape(std::int32_t m, std::int32_t n, PinvMethod method) {
  ComputeShape shape;
  shape.Rows = m;
  shape.Cols = n;
  shape.Request.Pinv.Method = method;
  shape.Request.Accuracy = false;
  return shape;
}

TEST(MemoryEstimateTest, CoversWhatEachMethodAndOptionHolds) {
  struct Case {
    std::string name;
    ComputeShape shape;
  };
  std::vector<Case> cases = {
      {"greville tall", Shape(300, 40, PinvMethod::Greville)},
      {"greville one column", Shape(400, 1, PinvMethod::Greville)},
      {"greville square", Shape(150, 150, PinvMethod::Greville)},
      {"greville wide", Shape(40, 300, PinvMethod::Greville)},
      {"augmented tall", Shape(160, 60, PinvMethod::Augmented)},
      {"augmented tall, in whole pages", Shape(600, 300, PinvMethod::Augmented)},
      {"augmented wide", Shape(60, 160, PinvMethod::Augmented)},
      {"both", Shape(120, 80, PinvMethod::Both)},
      {"hull by the parametric enclosure", Shape(90, 40, PinvMethod::Hull)},
      {"hull by the parametric enclosure, wide", Shape(30, 70, PinvMethod::Hull)},
  };
  Case plain{"greville without intersecting", Shape(200, 120, PinvMethod::Greville)};
  plain.shape.Request.Pinv.IntersectTransp = false;
  cases.push_back(plain);
  Case accuracy{"greville, eps and accuracy", Shape(200, 30, PinvMethod::Greville)};
  accuracy.shape.Request.Eps = 1e-9;
  accuracy.shape.Request.Accuracy = true;
  cases.push_back(accuracy);
  Case inner{"augmented and inner estimate", Shape(120, 40, PinvMethod::Augmented)};
  inner.shape.Request.Inner = true;
  cases.push_back(inner);
  for (const auto& [name, m, n] : {std::tuple{"solve tall", 160, 60}, {"solve wide", 60, 160}}) {
    Case solve{name, Shape(m, n, PinvMethod::Augmented)};
    FillRandom(solve.shape.Request.RightHand.emplace(), m, 1, -1, 1, 0.001);
    cases.push_back(solve);
  }
  Case bisection{"bisection on two threads", Shape(60, 20, PinvMethod::Greville)};
  bisection.shape.Request.Pinv.BisectDepth = 3;
  bisection.shape.Threads = 2;
  cases.push_back(bisection);

  for (const Case& c : cases) {
    IntervalMatrix A;
    FillRandom(A, c.shape.Rows, c.shape.Cols, -10, 10, 0.001);
    const std::uint64_t held = PeakOf([&] { Compute(A, c.shape); });
    const std::uint64_t estimate = ComputeMemory(c.shape);
    EXPECT_LE(held, estimate) << c.name;
    // Honest, not merely safe: no more than four times what is held.
    EXPECT_LE(estimate, 4 * held) << c.name << ": held " << held << ", estimated " << estimate;
  }
}

TEST(MemoryEstimateTest, MatrixCountsAndSaturation) {
  EXPECT_EQ(MatrixMemory(3, 4), 3 * 4 * sizeof(Interval) + 3 * 48);
  EXPECT_EQ(MatrixMemory(0, 4), 0U);
  // The identity of a single long column alone is m x m.
  EXPECT_GE(ComputeMemory(Shape(1000000, 1, PinvMethod::Greville)),
            std::uint64_t{1000000} * 1000000 * sizeof(Interval));
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  for (const PinvMethod method : {PinvMethod::Greville, PinvMethod::Augmented}) {
    ComputeShape shape = Shape(kLargest, kLargest, method);
    shape.Request.Pinv.BisectDepth = 30;
    shape.Threads = 1024;
    shape.Request.Accuracy = true;
    EXPECT_EQ(ComputeMemory(shape), std::numeric_limits<std::uint64_t>::max());
  }
}

}  // namespace
}  // namespace velstrand
