// ParallelBisection: the bisection refinement with its leaves on several threads, cancellable.
#pragma once

#include <cstdint>
#include <stop_token>

#include "ComputeControl.h"
#include "MethodChoice.h"
#include "matrix/Matrix.h"

namespace velstrand {

// Thrown when MaxDepth - Depth exceeds kMaxParallelLevels: the 2^levels leaves could not
// even be counted.
inline constexpr const char* kBisectionTooDeep = "Bisection depth too large";
inline constexpr int kMaxParallelLevels = 62;

struct ComputeOptions {
  int Threads = 0;                      // threads that compute leaves; 0: all hardware threads
  std::stop_token Stop;                 // a stop request ends the computation with Cancelled
  ComputeProgress* Progress = nullptr;  // leaves done of 2^(MaxDepth - Depth), or columns done
};

// The result of PseudoInverseBisect(A, Method, IntersectTransp, TransposeWide, MaxDepth, Depth),
// bit for bit: the same leaves, joined by the same hulls in the same tree (lower result first).
// The top levels of the tree are cut into subtrees that Options.Threads threads (the calling
// thread among them) take in the sequential order, upper halves first; each thread rounds in
// its own floating-point environment.
//
// Failures: when leaves fail, the error passed on is the one the sequential recursion meets
// first; subtrees after a failed one stop at their next leaf or Greville column. A stop request
// ends the computation the same way and throws Cancelled, unless a failure that the
// sequential order meets first is already known, which is then passed on.
// Throws NumericError("Bisection depth below current depth") when MaxDepth < Depth and
// NumericError("Bisection depth too large") when MaxDepth - Depth > 62. A is not changed.
IntervalMatrix PseudoInverseBisectParallel(const IntervalMatrix& A, PinvMethod Method,
                                           bool IntersectTransp, bool TransposeWide, int MaxDepth,
                                           int Depth, const ComputeOptions& Options);

// The threads a bisection computes on when asked for requested: requested itself, or one
// per hardware thread (at most 1024) for 0.
int ResolveBisectionThreads(int requested);

// The levels cut at the top of the tree of a bisection levels deep of a rows x cols matrix
// on threads threads, whose 2^result subtree results are held until their hull: 0 (one
// subtree, the whole tree) for a single thread, otherwise enough for 32 subtrees per thread,
// cut down for large matrices until their results fit into 64 MiB, to no fewer than two
// subtrees per thread; never more than levels.
int BisectionSubtreeLevels(int levels, int threads, std::int32_t rows, std::int32_t cols);

// ComputeEnclosure(A, Method, IntersectTransp, TransposeWide) on the calling thread, with
// Options.Progress counting the Greville columns done of all the runs it makes (n, plus m
// for the run on A^T when intersecting; m for a wide matrix computed through its
// transpose; none for the augmented system) and a stop request checked after every column.
// Throws Cancelled when stopped. Options.Threads is not used.
IntervalMatrix ComputeEnclosureControlled(const IntervalMatrix& A, PinvMethod Method,
                                          bool IntersectTransp, bool TransposeWide,
                                          const ComputeOptions& Options);

}  // namespace velstrand
