// Bisection: the recursive halving of the widest input element and the hull of both halves.
#include "Bisection.h"

#include "matrix/MatrixOps.h"

namespace velstrand {
namespace {

// Leaves is the options without a bisection depth: the enclosure of one sub-matrix.
IntervalMatrix Bisect(const IntervalMatrix& A, const PinvOptions& Leaves, int MaxDepth, int Depth) {
  if (MaxDepth < Depth) {
    throw NumericError(kBisectionDepthBelowDepth);
  }
  if (Depth == MaxDepth) {
    return ComputeEnclosure(A, Leaves);
  }
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return IntervalMatrix(A.ColSize(), A.RowSize());
  }

  IntervalMatrix lower;
  IntervalMatrix upper;
  SplitWidest(A, lower, upper, -1, -1);
  const IntervalMatrix r_upper = Bisect(upper, Leaves, MaxDepth, Depth + 1);
  const IntervalMatrix r_lower = Bisect(lower, Leaves, MaxDepth, Depth + 1);
  return Hull(r_lower, r_upper);
}

}  // namespace

IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, bool IntersectTransp,
                                   bool TransposeWide, int MaxDepth, int Depth) {
  PinvOptions leaves;
  leaves.IntersectTransp = IntersectTransp;
  leaves.TransposeWide = TransposeWide;
  return Bisect(A, leaves, MaxDepth, Depth);
}

IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, const PinvOptions& Options) {
  PinvOptions leaves = Options;
  leaves.BisectDepth.reset();
  return Bisect(A, leaves, Options.BisectDepth.value_or(0), 0);
}

}  // namespace velstrand
