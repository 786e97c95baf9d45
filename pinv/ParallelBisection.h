// ParallelBisection: the bisection refinement with its leaves on several threads, cancellable.
#pragma once

#include <cstdint>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/ComputeControl.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/OrderedScheduler.h>

namespace velstrand {

// Thrown when the bisection depth exceeds kMaxParallelLevels: the 2^levels leaves could not
// even be counted.
inline constexpr const char* kBisectionTooDeep = "Bisection depth too large";
inline constexpr int kMaxParallelLevels = 62;

// The levels cut at the top of the tree of a bisection levels deep of a rows x cols matrix
// on threads threads, whose 2^result subtree results are held until their hull: 0 (one
// subtree, the whole tree) for a single thread, otherwise enough for 32 subtrees per thread,
// cut down for large matrices until their results fit into 64 MiB, to no fewer than two
// subtrees per thread; never more than levels.
int BisectionSubtreeLevels(int levels, int threads, std::int32_t rows, std::int32_t cols);

// The result of PseudoInverseBisect(A, options), bit for bit: the same leaves, joined by the
// same hulls in the same tree (lower result first). The top levels of the tree are cut into
// subtrees that control.Threads threads (the calling thread among them) take in the
// sequential order, upper halves first, through RunOrdered. control.Progress counts the leaves done
// of 2^BisectDepth.
//
// Failures: when leaves fail, the error passed on is the one the sequential recursion meets
// first; subtrees after a failed one stop at their next leaf or Greville column. A stop request
// ends the computation the same way and throws Cancelled, unless a failure that the
// sequential order meets first is already known, which is then passed on.
// Throws NumericError("Bisection depth below current depth") when BisectDepth < 0 and
// NumericError("Bisection depth too large") when BisectDepth > 62. A is not changed.
IntervalMatrix PseudoInverseBisectParallel(const IntervalMatrix& A, const PinvOptions& options,
                                           const ComputeControl& control);

// The matrix at the root of subtree index when the top cut_levels levels of the bisection of A
// are cut into 2^cut_levels subtrees, numbered in the order the sequential recursion visits
// them: at level l the lower half is taken when bit (cut_levels - 1 - l) of index is 1, the
// upper half when it is 0. Sibling subtrees 2k (upper) and 2k + 1 (lower) are joined as
// Hull(result 2k + 1, result 2k), and so on up the tree. A is not changed.
IntervalMatrix BisectionSubtree(const IntervalMatrix& A, int cut_levels, std::uint64_t index);

}  // namespace velstrand
