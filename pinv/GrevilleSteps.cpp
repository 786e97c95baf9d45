// GrevilleSteps: the Greville residual and update on the matrix product and difference kernels.
#include "GrevilleSteps.h"

#include <cmath>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/kernels/KernelParts.h>
#include <velstrand/matrix/kernels/KernelPath.h>

namespace velstrand {

using kernels::ActiveKernelPath;
using kernels::KernelPath;
using kernels::ProductInto;
using kernels::SubtractProductInto;

namespace {

// matrix with rows x cols elements, its storage kept when it has those counts already.
IntervalMatrix& Sized(IntervalMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  matrix.SetRowSize(rows);
  matrix.SetColSize(cols);
  return matrix;
}

// Finite bounds in order: every operand of a product of these is one the kernels form
// without the multiplication table.
bool IsFiniteInterval(const Interval& x) {
  return std::isfinite(x.LBound) && std::isfinite(x.UBound) && x.LBound <= x.UBound;
}

// The first `count` rows of `from` into the first `count` columns of `to`, bound by bound (the
// invariant is the product's to check); false when a bound is not finite or an interval
// breaks the invariant.
bool TransposeInto(const IntervalMatrix& from, std::int32_t count, IntervalMatrix& to) {
  std::vector<const Interval*> rows(static_cast<std::size_t>(count));
  for (std::int32_t l = 0; l < count; ++l) {
    rows[l] = from.Row(l);
  }
  bool finite = true;
  for (std::int32_t i = 0; i < to.RowSize(); ++i) {
    Interval* out = to.Row(i);
    for (std::int32_t l = 0; l < count; ++l) {
      const Interval& x = rows[l][i];
      finite &= IsFiniteInterval(x);
      out[l].LBound = x.LBound;
      out[l].UBound = x.UBound;
    }
  }
  return finite;
}

}  // namespace

const IntervalMatrix& GrevilleIdentity(std::int32_t m, GrevilleWorkspace& work) {
  IntervalMatrix& I = work.Identity;
  if (I.RowSize() != m || I.ColSize() != m) {
    SetIdentity(Sized(I, m, m));
  }
  return I;
}

GrevilleColumns::GrevilleColumns(const IntervalMatrix& A)
    : Source(A), Rows(A.ColSize(), A.RowSize()) {
  for (std::int32_t i = 0; i < A.RowSize(); ++i) {
    const Interval* row = A.Row(i);
    for (std::int32_t j = 0; j < A.ColSize(); ++j) {
      Finite &= IsFiniteInterval(row[j]);
      Rows.Row(j)[i].LBound = row[j].LBound;
      Rows.Row(j)[i].UBound = row[j].UBound;
    }
  }
  Packed = Finite && kernels::PackFactor(Rows, PackedRows);
}

IntervalVectorCol GrevilleResidual(const GrevilleColumns& columns, std::int32_t j,
                                   const IntervalMatrix& P, const IntervalVectorCol& a,
                                   GrevilleWorkspace& work,
                                   const GrevilleResidualOptions& options) {
  const IntervalMatrix& A = columns.Source;
  const std::int32_t m = A.RowSize();
  const IntervalMatrix& I = GrevilleIdentity(m, work);
  const auto written_out = [&] {
    return IntervalVectorCol(Product(Difference(I, Product(GetCols(A, 0, j - 1), P)), a));
  };
  const bool fits = ActiveKernelPath() != KernelPath::Reference && j >= 1 && j <= A.ColSize() &&
                    P.RowSize() == j && P.ColSize() == m && a.Length() == m &&
                    columns.Rows.RowSize() == A.ColSize() && columns.Rows.ColSize() == m;
  if (!fits) {
    return written_out();
  }
  IntervalMatrix& residual_map = Sized(work.Map, m, m);
  if (!columns.Finite) {
    // A[0..j-1] * P, read from A in place, then I minus it in the same storage.
    if (!SubtractProductInto(I, A, j, P, residual_map)) {
      return written_out();
    }
    return IntervalVectorCol(Product(residual_map, a));
  }
  // With every factor finite the map is formed transposed, as R = I - P^T A^T, so that the
  // product with a reads R along its rows instead of packing the map column by column.
  // Element (k, i) of P^T A^T takes the products P(l, k) * A(i, l), factors in the other order,
  // which for finite factors gives the same lower bound bit for bit and the same upper bound
  // up to the sign of a zero; the running upper sum starts at +0 and is rounded upward, so it
  // cannot tell those apart, and I is symmetric: R is the transpose of I - A[0..j-1] P, bit
  // for bit. The product (I - A P) * a broadcasts a(k) against the map's row i as its
  // column k; a^T R broadcasts the same a(k) against row k of R, the same intervals: c^T.
  // P^T as the update that formed P left it (finite), or copied here.
  const bool kept = options.FromLastUpdate && work.TransposedRows == j &&
                    work.TransposedP.RowSize() == m && work.TransposedP.ColSize() == A.ColSize();
  IntervalMatrix& transposed_p = Sized(work.TransposedP, m, A.ColSize());
  IntervalMatrix& a_row = Sized(work.ColumnRow, 1, m);
  bool finite = kept || TransposeInto(P, j, transposed_p);
  Interval* a_out = a_row.Row(0);
  for (std::int32_t k = 0; k < m; ++k) {
    const Interval& x = a.Row(k)[0];
    finite &= IsFiniteInterval(x);
    a_out[k].LBound = x.LBound;
    a_out[k].UBound = x.UBound;
  }
  IntervalMatrix& c_row = Sized(work.ResidualRow, 1, m);
  // The cores pack the rows of R they formed as the right factor of a^T R.
  const kernels::ProductPacking residual_packing{
      .Rhs = columns.Packed ? &columns.PackedRows : nullptr, .Result = &work.PackedMap};
  if (!finite ||
      !SubtractProductInto(I, transposed_p, j, columns.Rows, residual_map, residual_packing) ||
      !ProductInto(a_row, m, residual_map, c_row, {.Rhs = &work.PackedMap})) {
    return written_out();
  }
  IntervalVectorCol c(m);
  const Interval* c_in = c_row.Row(0);
  for (std::int32_t i = 0; i < m; ++i) {
    c.Row(i)[0].LBound = c_in[i].LBound;
    c.Row(i)[0].UBound = c_in[i].UBound;
  }
  return c;
}

IntervalMatrix GrevilleUpdate(const IntervalMatrix& P, const IntervalMatrix& I,
                              const IntervalVectorCol& a, const IntervalVectorRow& b,
                              GrevilleWorkspace& work) {
  const auto written_out = [&] { return AppendRow(Product(P, Difference(I, Product(a, b))), b); };
  work.TransposedRows = 0;
  const std::int32_t m = I.RowSize();
  const bool fits = ActiveKernelPath() != KernelPath::Reference && m >= 1 && I.ColSize() == m &&
                    a.Length() == m && b.Length() == m && P.ColSize() == m;
  if (!fits) {
    return written_out();
  }
  // a * b, then I minus it in the same storage, packed as it is written, then P times that
  // into all but the last row of the result, which takes b.
  IntervalMatrix& projector = Sized(work.Map, m, m);
  if (!SubtractProductInto(I, a, 1, b, projector, {.Result = &work.PackedMap})) {
    return written_out();
  }
  // The transpose of the result goes where the next residual step reads it, when the
  // storage the residual step laid out has room for it; each core writes its rows there.
  const std::int32_t rows = P.RowSize();
  IntervalMatrix& transposed = work.TransposedP;
  const bool keep_transposed = transposed.RowSize() == m && transposed.ColSize() > rows;
  bool transposed_written = false;
  IntervalMatrix result(rows + 1, m);
  if (!ProductInto(P, m, projector, result,
                   {.Rhs = &work.PackedMap,
                    .Transposed = keep_transposed ? &transposed : nullptr,
                    .TransposedWritten = keep_transposed ? &transposed_written : nullptr})) {
    return written_out();
  }
  Interval* last = result.Row(rows);
  const Interval* row = b.Row(0);
  bool b_finite = true;
  for (std::int32_t k = 0; k < m; ++k) {
    last[k] = row[k];
    b_finite &= IsFiniteInterval(row[k]);
  }
  if (transposed_written && b_finite) {
    for (std::int32_t k = 0; k < m; ++k) {
      transposed.Row(k)[rows].LBound = row[k].LBound;
      transposed.Row(k)[rows].UBound = row[k].UBound;
    }
    work.TransposedRows = rows + 1;
  }
  return result;
}

}  // namespace velstrand
