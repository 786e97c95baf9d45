// ProductJob: what the parts of the interval matrix product share: the packed factors and the job.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <velstrand/interval/Interval.h>
#include <velstrand/matrix/Matrix.h>
#include <velstrand/matrix/kernels/KernelParts.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include <velstrand/matrix/kernels/ProductRows.h>

namespace velstrand::kernels {

using RowKernel = void (*)(const Interval*, const PackedRhs&, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, double*, double*);

inline bool IsFinite(const Interval& x) {
  return std::isfinite(x.LBound) && std::isfinite(x.UBound);
}
inline bool IsValid(const Interval& x) {
  return x.LBound <= x.UBound;
}

// Everything the row kernels read, prepared once per product: the rows whose intervals they
// broadcast, `inner` each, and the packed factor whose columns they run along.
struct ProductJob {
  std::vector<const Interval*> Left;
  std::vector<unsigned char> LeftFinite;  // every interval of the left row finite
  PackedRhs Rhs;
  std::vector<unsigned char> RhsFinite;  // every interval of the packed column finite
  KernelPath Path = KernelPath::Scalar;  // read once per product
  RowKernel Kernel = nullptr;
  bool KernelRoundsItself = false;
  double* NegLower = nullptr;  // the running sums, left.size() rows of rhs.stride
  double* Upper = nullptr;
  // The storage of the packed factor and of the sums, owned by the job rather than kept per
  // thread: the emulated thread-local storage of MinGW-w64 frees a thread_local buffer's
  // storage before the buffer's destructor runs at the exit of a worker thread.
  std::unique_ptr<double[]> PackedStorage;
  std::unique_ptr<double[]> SumsStorage;
};

// Packs b(k, j) = rows[k][j], k < inner, j < cols, as the right factor of the row kernels:
// four arrays (lower, upper, and both again with -0 for zeros) of inner x stride bounds in the
// job's packed_storage, every entry of which is written. Marks
// columns with an infinite bound; returns false when an interval breaks the invariant (the
// per-operation code's checked copy throws for it). On the AVX-512 path whole rows are packed
// at once.
bool PackRhs(std::int32_t inner, std::int32_t cols, const Interval* const* rows, ProductJob& job);

// The same with b(k, j) = rows[j][k]: the rows of a matrix packed as the columns of b.
bool PackRhsTransposed(std::int32_t inner, std::int32_t cols, const Interval* const* rows,
                       ProductJob& job);

// Lays out `packed` for inner x cols, every column marked finite.
void LayOutFactor(std::int32_t inner, std::int32_t cols, PackedFactor& packed);

// Packs rows [first, last) of b into the layout of `packed` (laid out for b's counts), their
// infinite columns marked in finite_cols; false when an interval breaks the invariant.
bool PackFactorRows(KernelPath path, const IntervalMatrix& b, std::int32_t first, std::int32_t last,
                    const PackedFactor& packed, unsigned char* finite_cols);

// Marks the left rows with an infinite bound among their first `inner` intervals; returns
// false when an interval breaks the invariant.
bool ScanLeft(std::int32_t inner, ProductJob& job);

// Writes the elements of result that have an infinite bound among their factors (a left row
// or a packed column that the job marked), as the per-operation code computes them; the
// first of them to fail throws what the per-operation code throws first. The product takes
// the first `inner` columns of a and rows of b.
void FillUnboundedElements(const IntervalMatrix& a, const IntervalMatrix& b, std::int32_t inner,
                           const ProductJob& job, IntervalMatrix& result);

}  // namespace velstrand::kernels
