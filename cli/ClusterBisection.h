// ClusterBisection: one bisection spread over the processes of an MPI job, bit for bit.
#pragma once

#include <velstrand/cli/ClusterJob.h>
#include <velstrand/matrix/Matrix.h>

namespace velstrand::cli {

// On rank 0 of MPI_COMM_WORLD, while every other rank is in ServeBisectionSubtrees: the
// result of PseudoInverseBisect(A, Method, IntersectTransp, TransposeWide, MaxDepth, 0), bit
// for bit. Rank 0 cuts the top of the tree into subtrees, hands them out in the sequential
// order (upper halves first) to whichever rank is free, and joins their results by the same
// hulls in the same tree; each rank computes its subtree on its own threads. When subtrees
// fail, the error passed on is the one the sequential recursion meets first (the ranks on
// later subtrees are stopped); a failure in another rank's subtree is rethrown here as the
// same NumericError, or as std::bad_alloc. Throws NumericError("Bisection depth below
// current depth") for a negative MaxDepth. A job of one rank computes on rank 0 alone.
IntervalMatrix PseudoInverseBisectCluster(const IntervalMatrix& A,
                                          const ClusterBisectOptions& options);

// On every rank but 0: computes the subtrees that rank 0 hands out, until
// ReleaseClusterWorkers. Any other failure on this rank (an MPI error among them) aborts the
// whole job with a message on standard error.
void ServeBisectionSubtrees();

// On rank 0: lets every other rank leave ServeBisectionSubtrees.
void ReleaseClusterWorkers();

}  // namespace velstrand::cli
