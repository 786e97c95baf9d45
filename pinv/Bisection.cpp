// Bisection: the recursive halving of the widest input element and the hull of both halves.
#include "Bisection.h"

#include "matrix/MatrixOps.h"

namespace velstrand {

IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, bool IntersectTransp,
                                   bool TransposeWide, int MaxDepth, int Depth) {
  return PseudoInverseBisect(A, PinvMethod::Greville, IntersectTransp, TransposeWide, MaxDepth,
                             Depth);
}

IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, PinvMethod Method, bool IntersectTransp,
                                   bool TransposeWide, int MaxDepth, int Depth) {
  if (MaxDepth < Depth) {
    throw NumericError(kBisectionDepthBelowDepth);
  }
  if (Depth == MaxDepth) {
    return ComputeEnclosure(A, Method, IntersectTransp, TransposeWide);
  }
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return IntervalMatrix(A.ColSize(), A.RowSize());
  }

  IntervalMatrix lower;
  IntervalMatrix upper;
  SplitWidest(A, lower, upper, -1, -1);
  const IntervalMatrix RUpper =
      PseudoInverseBisect(upper, Method, IntersectTransp, TransposeWide, MaxDepth, Depth + 1);
  const IntervalMatrix RLower =
      PseudoInverseBisect(lower, Method, IntersectTransp, TransposeWide, MaxDepth, Depth + 1);
  return Hull(RLower, RUpper);
}

}  // namespace velstrand
