// Bisection: the recursive halving of the widest input element and the hull of both halves.
#include "Bisection.h"

#include "PseudoInverse.h"
#include "matrix/MatrixOps.h"

namespace velstrand {

IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, bool IntersectTransp,
                                   bool TransposeWide, int MaxDepth, int Depth) {
  if (MaxDepth < Depth) {
    throw NumericError(kBisectionDepthBelowDepth);
  }
  if (Depth == MaxDepth) {
    return PseudoInverse(A, IntersectTransp, TransposeWide);
  }
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return IntervalMatrix(A.ColSize(), A.RowSize());
  }

  IntervalMatrix lower;
  IntervalMatrix upper;
  SplitWidest(A, lower, upper, -1, -1);
  const IntervalMatrix RUpper =
      PseudoInverseBisect(upper, IntersectTransp, TransposeWide, MaxDepth, Depth + 1);
  const IntervalMatrix RLower =
      PseudoInverseBisect(lower, IntersectTransp, TransposeWide, MaxDepth, Depth + 1);
  return Hull(RLower, RUpper);
}

}  // namespace velstrand
