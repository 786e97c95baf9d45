// PenroseResidual: the four Penrose residuals in interval arithmetic and their summed squares.
#include "PenroseResidual.h"

#include "ComputeControl.h"
#include "matrix/MatrixOps.h"

namespace velstrand {

Interval PenroseResidual(const IntervalMatrix& A, const IntervalMatrix& P) {
  if (P.ColSize() != A.RowSize() || P.RowSize() != A.ColSize()) {
    throw NumericError(kWrongSize);
  }
  const Interval r1 = SumOfSquares(Difference(Product(Product(P, A), P), P));
  CheckpointReached();
  const Interval r2 = SumOfSquares(Difference(Product(Product(A, P), A), A));
  CheckpointReached();
  Interval S = r2 + r1;
  // The transposed copy of each product is formed first, then the minuend.
  {
    const IntervalMatrix transposed = Transpose(Product(A, P));
    const Interval r3 = SumOfSquares(Difference(Product(A, P), transposed));
    S = S + r3;
  }
  CheckpointReached();
  {
    const IntervalMatrix transposed = Transpose(Product(P, A));
    const Interval r4 = SumOfSquares(Difference(Product(P, A), transposed));
    S = S + r4;
  }
  return S;
}

}  // namespace velstrand
