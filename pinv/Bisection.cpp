// Bisection: the recursive halving of the widest input element and the hull of both halves.
#include "Bisection.h"

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>

namespace velstrand {
namespace {

// `leaves`: the options without a bisection depth, for the enclosure of one sub-matrix.
IntervalMatrix Bisect(const IntervalMatrix& A, const PinvOptions& leaves, int MaxDepth, int Depth) {
  if (MaxDepth < Depth) {
    throw NumericError(kBisectionDepthBelowDepth);
  }
  if (Depth == MaxDepth) {
    return ComputeEnclosure(A, leaves);
  }
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return IntervalMatrix(A.ColSize(), A.RowSize());
  }

  IntervalMatrix lower;
  IntervalMatrix upper;
  SplitWidest(A, lower, upper, -1, -1);
  const IntervalMatrix r_upper = Bisect(upper, leaves, MaxDepth, Depth + 1);
  const IntervalMatrix r_lower = Bisect(lower, leaves, MaxDepth, Depth + 1);
  return Hull(r_lower, r_upper);
}

}  // namespace

IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, bool IntersectTransp,
                                   bool TransposeWide, int MaxDepth, int Depth) {
  const FloatStateGuard state;
  PinvOptions leaves;
  leaves.IntersectTransp = IntersectTransp;
  leaves.TransposeWide = TransposeWide;
  return Bisect(A, leaves, MaxDepth, Depth);
}

IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, const PinvOptions& options) {
  const FloatStateGuard state;
  PinvOptions leaves = options;
  leaves.BisectDepth.reset();
  return Bisect(A, leaves, options.BisectDepth.value_or(0), 0);
}

}  // namespace velstrand
