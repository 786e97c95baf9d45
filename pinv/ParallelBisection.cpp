// ParallelBisection: subtrees of the bisection on a pool of threads, joined in the sequential tree.
#include "ParallelBisection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Bisection.h"
#include "interval/NumericError.h"
#include "interval/Rounding.h"
#include "matrix/MatrixOps.h"

namespace velstrand {
namespace {

// Subtrees per thread, as a power of two: enough that the last ones to finish keep the
// other threads idle only briefly, few enough that their results take little memory.
constexpr int kSubtreeLevelsPerThread = 5;

// The results of all subtrees are held until the end; for large matrices their number is
// cut down until they fit into this many bytes, to no fewer than two per thread.
constexpr std::uint64_t kSubtreeResultBudget = std::uint64_t{64} << 20;

// One bisection split into 2^cutLevels subtrees. Subtree t is reached from A by taking, at
// level l, the upper half when bit (cutLevels - 1 - l) of t is 0 and the lower half when it
// is 1, so the subtrees are numbered in the order the sequential recursion visits them.
class SubtreeRun {
 public:
  SubtreeRun(const IntervalMatrix& A, PinvMethod Method, bool IntersectTransp, bool TransposeWide,
             int levels, int cutLevels, const ComputeOptions& Options)
      : a_(A),
        method_(Method),
        intersectTransp_(IntersectTransp),
        transposeWide_(TransposeWide),
        levels_(levels),
        cutLevels_(cutLevels),
        stop_(Options.Stop),
        progress_(Options.Progress),
        slots_(std::size_t{1} << cutLevels) {}

  // Takes subtrees in increasing order until none is left; run by every thread of the pool.
  void Work() {
    Observer observer(*this);
    const ColumnObserverScope scope(&observer);
    for (;;) {
      const std::size_t t = next_.fetch_add(1, std::memory_order_relaxed);
      if (t >= slots_.size()) {
        return;
      }
      if (stop_.stop_requested()) {
        return;
      }
      if (t > firstFailed_.load(std::memory_order_relaxed)) {
        continue;
      }
      observer.current = t;
      Slot& slot = slots_[t];
      try {
        slot.result = Subtree(t);
        slot.state = State::Done;
      } catch (const Cancelled&) {
        slot.state = State::Stopped;
      } catch (...) {
        slot.error = std::current_exception();
        slot.state = State::Failed;
        std::size_t seen = firstFailed_.load(std::memory_order_relaxed);
        while (t < seen && !firstFailed_.compare_exchange_weak(seen, t)) {
        }
      }
    }
  }

  // After every thread has finished Work: the hull of all subtrees in the sequential tree,
  // or the first failure in sequential order, or Cancelled when a subtree before any
  // failure was stopped.
  IntervalMatrix Join() {
    for (Slot& slot : slots_) {
      if (slot.state == State::Failed) {
        std::rethrow_exception(slot.error);
      }
      if (slot.state != State::Done) {
        throw Cancelled();
      }
    }
    std::vector<IntervalMatrix> level;
    level.reserve(slots_.size());
    for (Slot& slot : slots_) {
      level.push_back(std::move(slot.result));
    }
    while (level.size() > 1) {
      std::vector<IntervalMatrix> parents;
      parents.reserve(level.size() / 2);
      for (std::size_t i = 0; i < level.size(); i += 2) {
        parents.push_back(Hull(level[i + 1], level[i]));
      }
      level = std::move(parents);
    }
    return std::move(level.front());
  }

 private:
  enum class State { Pending, Done, Failed, Stopped };

  struct Slot {
    IntervalMatrix result;
    std::exception_ptr error;
    State state = State::Pending;
  };

  // Stops the subtree of its thread after a Greville column when the run is cancelled or a
  // subtree earlier in sequential order has failed.
  struct Observer final : ColumnObserver {
    explicit Observer(const SubtreeRun& run) : run(run) {}
    void ColumnDone() override { run.CheckContinue(current); }
    void Checkpoint() override { run.CheckContinue(current); }
    const SubtreeRun& run;
    std::size_t current = 0;
  };

  void CheckContinue(std::size_t t) const {
    if (stop_.stop_requested() || t > firstFailed_.load(std::memory_order_relaxed)) {
      throw Cancelled();
    }
  }

  IntervalMatrix Subtree(std::size_t t) const {
    IntervalMatrix current(a_);
    for (int l = 0; l < cutLevels_; ++l) {
      IntervalMatrix lower;
      IntervalMatrix upper;
      SplitWidest(current, lower, upper, -1, -1);
      const bool takeLower = ((t >> (cutLevels_ - 1 - l)) & 1U) != 0;
      current = std::move(takeLower ? lower : upper);
    }
    return Bisect(current, levels_ - cutLevels_, t);
  }

  // The sequential recursion below the cut: upper half first, hull with the lower result first.
  IntervalMatrix Bisect(const IntervalMatrix& A, int levels, std::size_t t) const {
    if (levels == 0) {
      CheckContinue(t);
      IntervalMatrix result = ComputeEnclosure(A, method_, intersectTransp_, transposeWide_);
      if (progress_ != nullptr) {
        progress_->Advance();
      }
      return result;
    }
    IntervalMatrix lower;
    IntervalMatrix upper;
    SplitWidest(A, lower, upper, -1, -1);
    const IntervalMatrix RUpper = Bisect(upper, levels - 1, t);
    const IntervalMatrix RLower = Bisect(lower, levels - 1, t);
    return Hull(RLower, RUpper);
  }

  const IntervalMatrix& a_;
  const PinvMethod method_;
  const bool intersectTransp_;
  const bool transposeWide_;
  const int levels_;
  const int cutLevels_;
  const std::stop_token stop_;
  ComputeProgress* const progress_;
  std::vector<Slot> slots_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> firstFailed_{std::numeric_limits<std::size_t>::max()};
};

// The columns that the Greville runs of ComputeEnclosure go through when none stops early.
std::uint64_t GrevilleColumns(const IntervalMatrix& A, PinvMethod Method, bool IntersectTransp,
                              bool TransposeWide) {
  const std::uint64_t m = static_cast<std::uint64_t>(std::max(A.RowSize(), 0));
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(A.ColSize(), 0));
  if (Method == PinvMethod::Augmented || m == 0 || n == 0) {
    return 0;
  }
  if (TransposeWide && m < n) {
    return m;
  }
  return IntersectTransp ? n + m : n;
}

}  // namespace

int ResolveBisectionThreads(int requested) {
  if (requested > 0) {
    return requested;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(std::min(hardware, 1024U));
}

int BisectionSubtreeLevels(int levels, int threads, std::int32_t rows, std::int32_t cols) {
  if (threads <= 1) {
    return 0;
  }
  int threadBits = 0;
  while ((1 << threadBits) < threads) {
    ++threadBits;
  }
  const std::uint64_t resultBytes =
      static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) * sizeof(Interval) +
      static_cast<std::uint64_t>(cols) * sizeof(void*);
  int cut = threadBits + kSubtreeLevelsPerThread;
  while (cut > threadBits + 1 && (resultBytes << cut) > kSubtreeResultBudget) {
    --cut;
  }
  return std::min(levels, cut);
}

IntervalMatrix PseudoInverseBisectParallel(const IntervalMatrix& A, PinvMethod Method,
                                           bool IntersectTransp, bool TransposeWide, int MaxDepth,
                                           int Depth, const ComputeOptions& Options) {
  if (MaxDepth < Depth) {
    throw NumericError(kBisectionDepthBelowDepth);
  }
  const long long levelCount = static_cast<long long>(MaxDepth) - Depth;
  if (levelCount > kMaxParallelLevels) {
    throw NumericError(kBisectionTooDeep);
  }
  const int levels = static_cast<int>(levelCount);
  if (Options.Progress != nullptr) {
    Options.Progress->Start(std::uint64_t{1} << levels);
  }
  if (levels > 0 && (A.RowSize() == 0 || A.ColSize() == 0)) {
    return IntervalMatrix(A.ColSize(), A.RowSize());
  }

  const int threads = ResolveBisectionThreads(Options.Threads);
  const int cutLevels = BisectionSubtreeLevels(levels, threads, A.RowSize(), A.ColSize());
  SubtreeRun run(A, Method, IntersectTransp, TransposeWide, levels, cutLevels, Options);
  {
    const int helpers = std::min(threads, 1 << cutLevels) - 1;
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<std::size_t>(helpers));
    try {
      for (int i = 0; i < helpers; ++i) {
        pool.emplace_back([&run] {
          // A new thread computes in an environment of its own: rounding to nearest and no
          // pending faults, whatever the creating thread had.
          SetRoundToNearest();
          ClearFloatFaults();
          run.Work();
        });
      }
    } catch (const std::system_error&) {
      // The threads that could be started, and this one, share the subtrees.
    }
    run.Work();
  }
  return run.Join();
}

IntervalMatrix ComputeEnclosureControlled(const IntervalMatrix& A, PinvMethod Method,
                                          bool IntersectTransp, bool TransposeWide,
                                          const ComputeOptions& Options) {
  if (Options.Progress != nullptr) {
    Options.Progress->Start(GrevilleColumns(A, Method, IntersectTransp, TransposeWide));
  }
  if (Options.Stop.stop_requested()) {
    throw Cancelled();
  }
  ColumnCounter counter(Options.Stop, Options.Progress);
  const ColumnObserverScope scope(&counter);
  return ComputeEnclosure(A, Method, IntersectTransp, TransposeWide);
}

}  // namespace velstrand
