// ClusterBisection: one bisection spread over the processes of an MPI job, bit for bit.
#pragma once

#include <cstdint>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/ComputeControl.h>
#include <velstrand/pinv/Enclosure.h>

namespace velstrand::cluster {

// What the processes of a job sent each other during one bisection.
struct ClusterTraffic {
  std::uint64_t Bytes = 0;     // payload bytes, both directions
  std::uint64_t Messages = 0;  // messages, both directions
  std::uint64_t Subtrees = 0;  // subtrees handed out
};

// On rank 0 of MPI_COMM_WORLD, while every other rank is in ServeBisectionSubtrees: the
// result of PseudoInverseBisectParallel(A, options, control), bit for bit, and the same
// outcome when it fails or is stopped. Rank 0 cuts the top of the tree into subtrees, hands
// them out in the sequential order (upper halves first) to whichever rank is free, and joins
// their results by the same hulls in the same tree; each rank computes its subtrees through
// PseudoInverseBisectParallel on control.Threads threads of its own (0: its hardware threads).
// control.Progress counts the leaves done of 2^BisectDepth.
//
// When subtrees fail, the error passed on is the one the sequential recursion meets first
// (the ranks on later subtrees are stopped); a failure in another rank's subtree is rethrown
// here as the same NumericError, or as std::bad_alloc. A stop request (control.Stop) stops
// every rank on its subtrees and waits for their answers, then throws Cancelled, unless every
// subtree before the first failed one is done, whose failure is then passed on. Throws
// NumericError("Bisection depth below current depth") for a negative BisectDepth and
// NumericError("Bisection depth too large") above 62. A job of one rank, or a bisection of
// depth 0, computes on rank 0 alone. traffic, when given, receives what the ranks sent.
IntervalMatrix PseudoInverseBisectCluster(const IntervalMatrix& A, const PinvOptions& options,
                                          const ComputeControl& control,
                                          ClusterTraffic* traffic = nullptr);

// On every rank but 0: computes the subtrees that rank 0 hands out, until
// ReleaseClusterWorkers. Any other failure on this rank (an MPI error among them) aborts the
// whole job with a message on standard error.
void ServeBisectionSubtrees();

// On rank 0: lets every other rank leave ServeBisectionSubtrees.
void ReleaseClusterWorkers();

}  // namespace velstrand::cluster
