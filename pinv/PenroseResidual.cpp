// PenroseResidual: the four Penrose residuals in interval arithmetic and their summed squares.
#include "PenroseResidual.h"

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/MidRad.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include "ComputeControl.h"
#include "StepObserver.h"

namespace velstrand {
namespace {

// From this many element multiplications on, a product is formed in midpoint-radius form;
// below it, and on the reference path, by interval operations as ever.
constexpr std::int64_t kMidRadWork = std::int64_t{1} << 21;

IntervalMatrix ResidualProduct(const IntervalMatrix& a, const IntervalMatrix& b) {
  const std::int64_t work = static_cast<std::int64_t>(a.RowSize()) * a.ColSize() * b.ColSize();
  if (work >= kMidRadWork && kernels::ActiveKernelPath() != kernels::KernelPath::Reference) {
    return MidRadProduct(a, b);
  }
  return Product(a, b);
}

}  // namespace

Interval PenroseResidual(const IntervalMatrix& A, const IntervalMatrix& P) {
  const FloatStateGuard state;
  if (P.ColSize() != A.RowSize() || P.RowSize() != A.ColSize()) {
    throw NumericError(kWrongSize);
  }
  const Interval r1 = SumOfSquares(Difference(ResidualProduct(ResidualProduct(P, A), P), P));
  CheckpointReached();
  const Interval r2 = SumOfSquares(Difference(ResidualProduct(ResidualProduct(A, P), A), A));
  CheckpointReached();
  Interval S = r2 + r1;
  // The transposed copy of each product is formed first, then the minuend.
  {
    const IntervalMatrix transposed = Transpose(ResidualProduct(A, P));
    const Interval r3 = SumOfSquares(Difference(ResidualProduct(A, P), transposed));
    S = S + r3;
  }
  CheckpointReached();
  {
    const IntervalMatrix transposed = Transpose(ResidualProduct(P, A));
    const Interval r4 = SumOfSquares(Difference(ResidualProduct(P, A), transposed));
    S = S + r4;
  }
  return S;
}

}  // namespace velstrand
