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
#include "MemoryEstimate.h"
#include "StepObserver.h"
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

// One bisection split into 2^cut_levels subtrees. Subtree t is reached from A by taking, at
// level l, the upper half when bit (cut_levels - 1 - l) of t is 0 and the lower half when it
// is 1, so the subtrees are numbered in the order the sequential recursion visits them.
class SubtreeRun {
 public:
  // `leaves`: the options without a bisection depth, for the enclosure of one sub-matrix.
  SubtreeRun(const IntervalMatrix& A, const PinvOptions& leaves, int levels, int cut_levels,
             const ComputeControl& control)
      : a_(A),
        leaves_(leaves),
        levels_(levels),
        cut_levels_(cut_levels),
        stop_(control.Stop),
        progress_(control.Progress),
        slots_(std::size_t{1} << cut_levels) {}

  // Takes subtrees in increasing order until none is left; run by every thread of the pool.
  void Work() {
    Observer observer(*this);
    const StepObserverScope scope(&observer);
    for (;;) {
      const std::size_t t = next_.fetch_add(1, std::memory_order_relaxed);
      if (t >= slots_.size()) {
        return;
      }
      if (stop_.stop_requested()) {
        return;
      }
      if (t > first_failed_.load(std::memory_order_relaxed)) {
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
        std::size_t seen = first_failed_.load(std::memory_order_relaxed);
        while (t < seen && !first_failed_.compare_exchange_weak(seen, t)) {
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
  struct Observer final : StepObserver {
    explicit Observer(const SubtreeRun& run) : run(run) {}
    void ColumnDone() override { run.CheckContinue(current); }
    void Checkpoint() override { run.CheckContinue(current); }
    const SubtreeRun& run;
    std::size_t current = 0;
  };

  void CheckContinue(std::size_t t) const {
    if (stop_.stop_requested() || t > first_failed_.load(std::memory_order_relaxed)) {
      throw Cancelled();
    }
  }

  IntervalMatrix Subtree(std::size_t t) const {
    return Bisect(BisectionSubtree(a_, cut_levels_, t), levels_ - cut_levels_, t);
  }

  // The sequential recursion below the cut: upper half first, hull with the lower result first.
  IntervalMatrix Bisect(const IntervalMatrix& A, int levels, std::size_t t) const {
    if (levels == 0) {
      CheckContinue(t);
      IntervalMatrix result = ComputeEnclosure(A, leaves_);
      if (progress_ != nullptr) {
        progress_->Advance();
      }
      return result;
    }
    IntervalMatrix lower;
    IntervalMatrix upper;
    SplitWidest(A, lower, upper, -1, -1);
    const IntervalMatrix r_upper = Bisect(upper, levels - 1, t);
    const IntervalMatrix r_lower = Bisect(lower, levels - 1, t);
    return Hull(r_lower, r_upper);
  }

  const IntervalMatrix& a_;
  const PinvOptions leaves_;
  const int levels_;
  const int cut_levels_;
  const std::stop_token stop_;
  ComputeProgress* const progress_;
  std::vector<Slot> slots_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> first_failed_{std::numeric_limits<std::size_t>::max()};
};

}  // namespace

int ResolveThreads(int requested) {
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
  int thread_bits = 0;
  while ((1 << thread_bits) < threads) {
    ++thread_bits;
  }
  // One n x m result: its elements and its row pointers.
  const std::uint64_t result_bytes = MemoryNeed(cols, rows, sizeof(Interval), sizeof(void*));
  int cut = thread_bits + kSubtreeLevelsPerThread;
  while (cut > thread_bits + 1 && (result_bytes << cut) > kSubtreeResultBudget) {
    --cut;
  }
  return std::min(levels, cut);
}

IntervalMatrix PseudoInverseBisectParallel(const IntervalMatrix& A, const PinvOptions& options,
                                           const ComputeControl& control) {
  const int levels = options.BisectDepth.value_or(0);
  if (levels < 0) {
    throw NumericError(kBisectionDepthBelowDepth);
  }
  if (levels > kMaxParallelLevels) {
    throw NumericError(kBisectionTooDeep);
  }
  if (control.Progress != nullptr) {
    control.Progress->Start(std::uint64_t{1} << levels);
  }
  if (levels > 0 && (A.RowSize() == 0 || A.ColSize() == 0)) {
    return IntervalMatrix(A.ColSize(), A.RowSize());
  }

  const int threads = ResolveThreads(control.Threads);
  const int cut_levels = BisectionSubtreeLevels(levels, threads, A.RowSize(), A.ColSize());
  PinvOptions leaves = options;
  leaves.BisectDepth.reset();
  SubtreeRun run(A, leaves, levels, cut_levels, control);
  {
    const int helpers = std::min(threads, 1 << cut_levels) - 1;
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

IntervalMatrix BisectionSubtree(const IntervalMatrix& A, int CutLevels, std::uint64_t Index) {
  IntervalMatrix current(A);
  for (int l = 0; l < CutLevels; ++l) {
    IntervalMatrix lower;
    IntervalMatrix upper;
    SplitWidest(current, lower, upper, -1, -1);
    const bool take_lower = ((Index >> (CutLevels - 1 - l)) & 1U) != 0;
    current = std::move(take_lower ? lower : upper);
  }
  return current;
}

}  // namespace velstrand
