// PseudoInverse: the interval Greville recursion over the columns of A.
#include "PseudoInverse.h"

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/Vector.h>
#include "ComputeControl.h"
#include "GrevilleSteps.h"
#include "StepObserver.h"

namespace velstrand {

IntervalMatrix PseudoInverse(const IntervalMatrix& A, bool intersect_transp, bool transpose_wide) {
  const FloatStateGuard state;
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  if (m == 0 || n == 0) {
    return IntervalMatrix(n, m);
  }

  if (transpose_wide && m < n) {
    return Transpose(PseudoInverse(Transpose(A), false, false));
  }

  IntervalMatrix I(m, m);
  SetIdentity(I);

  // First column: a^T / s, widened by a hull with a^T when the norm may vanish; a zero
  // column stays the zero row.
  IntervalVectorCol a = GetCol(A, 0);
  Interval s = SumOfSquares(a);
  IntervalMatrix P = Transpose(a);
  if (s.LBound > 0) {
    P = Divide(P, s);
  } else if (s.LBound == 0 && s.UBound > 0) {
    P = Hull(P, Divide(P, s));
  }
  GrevilleColumnDone();

  const GrevilleColumns columns(A);
  GrevilleWorkspace work;
  for (std::int32_t j = 1; j < n; ++j) {
    a = GetCol(A, j);
    // c = (I - A[0..j-1] * P) * a.
    const IntervalVectorCol c = GrevilleResidual(columns, j, P, a, work);
    s = SumOfSquares(c);

    // The new row: c^T / s for a residual that cannot vanish, Z for one that is exactly
    // zero, and the hull of both when the residual may or may not vanish.
    IntervalVectorRow b;
    if (s.LBound > 0) {
      b = IntervalVectorRow(Divide(Transpose(c), s));
    } else {
      const IntervalMatrix Z = Divide(Product(Product(Transpose(a), Transpose(P)), P),
                                      SumOfSquares(Product(P, a)) + 1.0);
      if (s.UBound == 0) {
        b = IntervalVectorRow(Z);
      } else {
        b = IntervalVectorRow(Hull(Divide(Transpose(c), s), Z));
      }
    }

    if (AllContain(b, Interval(-Infinity, Infinity))) {
      P.SetRowSize(n);
      P.SetColSize(m);
      FillUnbounded(P);
      return P;
    }

    // P = P * (I - a * b) with b appended as its last row.
    P = GrevilleUpdate(P, I, a, b, work);
    GrevilleColumnDone();
  }

  if (intersect_transp) {
    const IntervalMatrix Q = PseudoInverse(Transpose(A), false, false);
    return Intersect(P, Transpose(Q));
  }
  return P;
}

}  // namespace velstrand
