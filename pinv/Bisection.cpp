// Bisection: the recursive halving of the widest input element and the hull of both halves.
#include "Bisection.h"

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>

namespace velstrand {
namespace {

// `leaves`: the options without a bisection depth, for the enclosure of one sub-matrix.
IntervalMatrix Bisect(const IntervalMatrix& A, const PinvOptions& leaves, int max_depth,
                      int depth) {
  if (max_depth < depth) {
    throw NumericError(kBisectionDepthBelowDepth);
  }
  if (depth == max_depth) {
    return ComputeEnclosure(A, leaves);
  }
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return IntervalMatrix(A.ColSize(), A.RowSize());
  }

  IntervalMatrix lower;
  IntervalMatrix upper;
  SplitWidest(A, lower, upper, -1, -1);
  const IntervalMatrix r_upper = Bisect(upper, leaves, max_depth, depth + 1);
  const IntervalMatrix r_lower = Bisect(lower, leaves, max_depth, depth + 1);
  return Hull(r_lower, r_upper);
}

}  // namespace

IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, bool intersect_transp,
                                   bool transpose_wide, int max_depth, int depth) {
  const FloatStateGuard state;
  PinvOptions leaves;
  leaves.IntersectTransp = intersect_transp;
  leaves.TransposeWide = transpose_wide;
  return Bisect(A, leaves, max_depth, depth);
}

IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, const PinvOptions& options) {
  const FloatStateGuard state;
  PinvOptions leaves = options;
  leaves.BisectDepth.reset();
  return Bisect(A, leaves, options.BisectDepth.value_or(0), 0);
}

}  // namespace velstrand
