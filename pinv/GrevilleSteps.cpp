// GrevilleSteps: the Greville residual and update on the matrix product and difference kernels.
#include "GrevilleSteps.h"

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/kernels/KernelParts.h>
#include <velstrand/matrix/kernels/KernelPath.h>

namespace velstrand {

using kernels::ActiveKernelPath;
using kernels::KernelPath;
using kernels::ProductInto;
using kernels::SubtractFromInPlace;

namespace {

// matrix with rows x cols elements, its storage kept when it has those counts already.
IntervalMatrix& Sized(IntervalMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  matrix.SetRowSize(rows);
  matrix.SetColSize(cols);
  return matrix;
}

}  // namespace

IntervalVectorCol GrevilleResidual(const IntervalMatrix& I, const IntervalMatrix& A, std::int32_t j,
                                   const IntervalMatrix& P, const IntervalVectorCol& a,
                                   GrevilleWorkspace& work) {
  const auto written_out = [&] {
    return IntervalVectorCol(Product(Difference(I, Product(GetCols(A, 0, j - 1), P)), a));
  };
  const std::int32_t m = A.RowSize();
  const bool fits = ActiveKernelPath() != KernelPath::Reference && j >= 1 && j <= A.ColSize() &&
                    P.RowSize() == j && I.RowSize() == m && I.ColSize() == P.ColSize() &&
                    a.Length() == P.ColSize();
  if (!fits) {
    return written_out();
  }
  // A[0..j-1] * P, read from A in place, then I minus it in the same storage.
  IntervalMatrix& residual_map = Sized(work.ResidualMap, m, P.ColSize());
  if (!ProductInto(A, j, P, residual_map) || !SubtractFromInPlace(I, residual_map)) {
    return written_out();
  }
  return IntervalVectorCol(Product(residual_map, a));
}

IntervalMatrix GrevilleUpdate(const IntervalMatrix& P, const IntervalMatrix& I,
                              const IntervalVectorCol& a, const IntervalVectorRow& b,
                              GrevilleWorkspace& work) {
  const auto written_out = [&] { return AppendRow(Product(P, Difference(I, Product(a, b))), b); };
  const std::int32_t m = I.RowSize();
  const bool fits = ActiveKernelPath() != KernelPath::Reference && m >= 1 && I.ColSize() == m &&
                    a.Length() == m && b.Length() == m && P.ColSize() == m;
  if (!fits) {
    return written_out();
  }
  // a * b, then I minus it in the same storage, then P times that into all but the last row
  // of the result, which takes b.
  IntervalMatrix& projector = Sized(work.Projector, m, m);
  if (!ProductInto(a, 1, b, projector) || !SubtractFromInPlace(I, projector)) {
    return written_out();
  }
  IntervalMatrix result(P.RowSize() + 1, m);
  if (!ProductInto(P, m, projector, result)) {
    return written_out();
  }
  Interval* last = result.Row(P.RowSize());
  const Interval* row = b.Row(0);
  for (std::int32_t k = 0; k < m; ++k) {
    last[k] = row[k];
  }
  return result;
}

}  // namespace velstrand
