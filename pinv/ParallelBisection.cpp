// ParallelBisection: bisection subtrees on the ordered scheduler, joined in the sequential tree.
#include "ParallelBisection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <velstrand/interval/NumericError.h>
#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include "Bisection.h"
#include "MemoryEstimate.h"
#include "StepObserver.h"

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
        progress_(control.Progress),
        results_(std::size_t{1} << cut_levels) {}

  std::size_t Subtrees() const { return results_.size(); }

  // Computes subtree t into its slot; one task of the ordered scheduler.
  void Compute(std::size_t t) {
    results_[t] = Bisect(BisectionSubtree(a_, cut_levels_, t), levels_ - cut_levels_);
  }

  // After every subtree is computed: their hull in the sequential tree.
  IntervalMatrix Join() {
    std::vector<IntervalMatrix> level = std::move(results_);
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
  // The sequential recursion below the cut: upper half first, hull with the lower result first.
  // Before each leaf the scheduler may end the subtree (a stop, or a failure before it).
  IntervalMatrix Bisect(const IntervalMatrix& A, int levels) const {
    if (levels == 0) {
      CheckpointReached();
      IntervalMatrix result = ComputeEnclosure(A, leaves_);
      if (progress_ != nullptr) {
        progress_->Advance();
      }
      return result;
    }
    IntervalMatrix lower;
    IntervalMatrix upper;
    SplitWidest(A, lower, upper, -1, -1);
    const IntervalMatrix r_upper = Bisect(upper, levels - 1);
    const IntervalMatrix r_lower = Bisect(lower, levels - 1);
    return Hull(r_lower, r_upper);
  }

  const IntervalMatrix& a_;
  const PinvOptions leaves_;
  const int levels_;
  const int cut_levels_;
  ComputeProgress* const progress_;
  std::vector<IntervalMatrix> results_;
};

}  // namespace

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
  const FloatStateGuard state;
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
  OrderedRunOptions pool;
  pool.Threads = threads;
  pool.Stop = control.Stop;
  RunOrdered(run.Subtrees(), pool, [&run](std::size_t t) { run.Compute(t); });
  return run.Join();
}

IntervalMatrix BisectionSubtree(const IntervalMatrix& A, int cut_levels, std::uint64_t index) {
  const FloatStateGuard state;
  IntervalMatrix current(A);
  for (int l = 0; l < cut_levels; ++l) {
    IntervalMatrix lower;
    IntervalMatrix upper;
    SplitWidest(current, lower, upper, -1, -1);
    const bool take_lower = ((index >> (cut_levels - 1 - l)) & 1U) != 0;
    current = std::move(take_lower ? lower : upper);
  }
  return current;
}

}  // namespace velstrand
