// ProductKernel: the interval matrix product, vectorised across output columns and split over two cores.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "KernelPath.h"
#include "KernelParts.h"
#include "Kernels.h"
#include "ProductRows.h"
#include "SecondCore.h"
#include "interval/Rounding.h"
#include "matrix/ReferenceOps.h"

namespace velstrand::kernels {
namespace {

// Below this many interval multiplications the hand-over to the second core costs more than
// it saves.
constexpr std::int64_t kParallelWork = 1 << 17;

// A tile: columns of b that, with kTileInner terms and the four packed copies, fill about
// half the first-level data cache (40 columns at most at the end of a row).
constexpr std::int32_t kTileCols = 48;
constexpr std::int32_t kTileInner = 16;

using RowKernel = void (*)(const Interval*, const PackedRhs&, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, double*, double*);

RowKernel SelectRowKernel(KernelPath path) {
#if defined(__x86_64__)
  if (path == KernelPath::Avx512) {
    return ProductRowAvx512;
  }
  if (path == KernelPath::Avx2) {
    return ProductRowAvx2;
  }
#else
  (void)path;
#endif
  return ProductRowScalar;
}

// The calling thread's buffer for the packed right factor, grown on demand and kept, so that a
// product allocates no fresh (and, when large, freshly mapped) memory for it.
std::vector<double>& PackingBuffer(std::size_t size) {
  thread_local std::vector<double> buffer;
  if (buffer.size() < size) {
    buffer.resize(size);
  }
  return buffer;
}

bool IsFinite(const Interval& x) { return std::isfinite(x.LBound) && std::isfinite(x.UBound); }
bool IsValid(const Interval& x) { return x.LBound <= x.UBound; }

// Everything the row kernels read, prepared once per product.
struct ProductJob {
  const IntervalMatrix* a = nullptr;
  IntervalMatrix* result = nullptr;
  PackedRhs rhs;
  std::vector<unsigned char> row_finite;  // a(i, k) finite for every k
  std::vector<unsigned char> col_finite;  // b(k, j) finite for every k
  RowKernel kernel = nullptr;
  bool kernel_rounds_itself = false;
};

// Computes rows [first, last) of the result where both factors are finite. The work runs in
// tiles of kTileCols columns by kTileInner terms, all rows of a tile in turn, so that the
// packed part of b a tile reads stays in the first-level cache; each element still takes
// its terms in ascending k. Returns false when a bound overflowed (shown by an infinite
// bound, which finite factors give only then).
bool ComputeRows(const ProductJob& job, std::int32_t first, std::int32_t last) {
  const std::int32_t stride = job.rhs.stride;
  const std::size_t sums_size = static_cast<std::size_t>(last - first) * stride;
  thread_local std::vector<double> sums;
  if (sums.size() < 2 * sums_size) {
    sums.resize(2 * sums_size);
  }
  double* const neg_lower = sums.data();
  double* const upper = neg_lower + sums_size;
  std::fill(neg_lower, neg_lower + sums_size, -0.0);  // the sum [0, 0], lower bound negated
  std::fill(upper, upper + sums_size, 0.0);
  {
    RoundingScope scope;
    if (!job.kernel_rounds_itself) {
      SetRounding(RoundUp);
    }
    for (std::int32_t j = 0, j_last = 0; j < stride; j = j_last) {
      j_last = stride - j <= kTileCols + 8 ? stride : j + kTileCols;
      for (std::int32_t k = 0; k < job.rhs.inner; k += kTileInner) {
        const std::int32_t k_last = std::min(k + kTileInner, job.rhs.inner);
        for (std::int32_t i = first; i < last; ++i) {
          if (job.row_finite[i]) {
            const std::size_t row = static_cast<std::size_t>(i - first) * stride;
            job.kernel(job.a->Row(i), job.rhs, k, k_last, j, j_last, neg_lower + row,
                       upper + row);
          }
        }
      }
    }
  }
  const std::int32_t cols = job.result->ColSize();
  bool clean = true;
  for (std::int32_t i = first; i < last; ++i) {
    if (!job.row_finite[i]) {
      continue;
    }
    const std::size_t row = static_cast<std::size_t>(i - first) * stride;
    Interval* out = job.result->Row(i);
    for (std::int32_t j = 0; j < cols; ++j) {
      if (job.col_finite[j]) {
        const double lower = -neg_lower[row + j];
        clean = clean && std::isfinite(lower) && std::isfinite(upper[row + j]);
        out[j].LBound = lower;
        out[j].UBound = upper[row + j];
      }
    }
  }
  return clean;
}

}  // namespace

bool ProductInto(const IntervalMatrix& a, std::int32_t inner, const IntervalMatrix& b,
                 IntervalMatrix& result) {
  const std::int32_t rows = a.RowSize();
  const std::int32_t cols = b.ColSize();
  if (rows == 0 || cols == 0 || inner == 0) {
    return true;
  }

  ProductJob job;
  job.a = &a;
  job.result = &result;
  job.row_finite.assign(static_cast<std::size_t>(rows), 1);
  job.col_finite.assign(static_cast<std::size_t>(cols), 1);
  // One pass over each factor, without branches in the inner loops: an element that breaks
  // the invariant (the reference's checked copy throws for it) sends the whole product to the
  // reference; an infinite bound marks its row of a or column of b.
  bool valid = true;
  for (std::int32_t i = 0; i < rows; ++i) {
    const Interval* row = a.Row(i);
    bool finite = true;
    for (std::int32_t k = 0; k < inner; ++k) {
      valid &= IsValid(row[k]);
      finite &= IsFinite(row[k]);
    }
    job.row_finite[i] = finite;
  }
  const std::int32_t stride = (cols + 7) / 8 * 8;
  // Four arrays of inner x stride bounds: lower, upper, and both again with -0 for zeros.
  // Every entry is written below, so the buffer is reused from call to call as it is.
  const std::size_t size = static_cast<std::size_t>(inner) * stride;
  std::vector<double>& packed = PackingBuffer(4 * size);
  double* const lower = packed.data();
  double* const upper = lower + size;
  double* const lower_minus_zero = upper + size;
  double* const upper_minus_zero = lower_minus_zero + size;
  unsigned char* const col_finite = job.col_finite.data();
  for (std::int32_t k = 0; k < inner && valid; ++k) {
    const Interval* row = b.Row(k);
    const std::size_t offset = static_cast<std::size_t>(k) * stride;
    for (std::int32_t j = 0; j < cols; ++j) {
      const double p = row[j].LBound;
      const double q = row[j].UBound;
      const bool finite = IsFinite(row[j]);
      valid &= IsValid(row[j]);
      col_finite[j] &= finite;
      // +0.0 turns -0 into +0 (rounding to nearest is in force here) and changes nothing else.
      const double p_plus = finite ? p + 0.0 : 0.0;
      const double q_plus = finite ? q + 0.0 : 0.0;
      lower[offset + j] = p_plus;
      upper[offset + j] = q_plus;
      lower_minus_zero[offset + j] = p_plus == 0.0 ? -0.0 : p_plus;
      upper_minus_zero[offset + j] = q_plus == 0.0 ? -0.0 : q_plus;
    }
    for (std::int32_t j = cols; j < stride; ++j) {
      lower[offset + j] = 0.0;
      upper[offset + j] = 0.0;
      lower_minus_zero[offset + j] = -0.0;
      upper_minus_zero[offset + j] = -0.0;
    }
  }
  if (!valid) {
    return false;
  }
  job.rhs = PackedRhs{lower,  upper, lower_minus_zero, upper_minus_zero,
                     static_cast<std::int64_t>(size), inner, stride};
  const KernelPath path = ActiveKernelPath();
  job.kernel = SelectRowKernel(path);
  job.kernel_rounds_itself = path == KernelPath::Avx512;

  bool clean = true;
  const std::int64_t work = static_cast<std::int64_t>(rows) * inner * cols;
  if (KernelThreads() >= 2 && rows >= 2 && work >= kParallelWork) {
    const std::int32_t middle = rows / 2;
    bool helper_clean = true;
    RunOnBothCores([&] { helper_clean = ComputeRows(job, middle, rows); },
                   [&] { clean = ComputeRows(job, 0, middle); });
    clean = clean && helper_clean;
  } else {
    clean = ComputeRows(job, 0, rows);
  }
  if (!clean) {
    return false;
  }

  // Elements with an infinite bound among their factors go through the multiplication table,
  // in row-major order, so the first of them to fail is the first the reference meets.
  for (std::int32_t i = 0; i < rows; ++i) {
    Interval* out = result.Row(i);
    for (std::int32_t j = 0; j < cols; ++j) {
      if (!job.row_finite[i] || !job.col_finite[j]) {
        out[j] = reference::ProductElement(a, b, i, j);
      }
    }
  }
  return true;
}

IntervalMatrix Product(const IntervalMatrix& a, const IntervalMatrix& b) {
  if (ActiveKernelPath() == KernelPath::Reference) {
    return reference::Product(a, b);
  }
  if (a.ColSize() != b.RowSize()) {
    throw NumericError(kWrongSize);
  }
  IntervalMatrix result(a.RowSize(), b.ColSize());
  if (!ProductInto(a, a.ColSize(), b, result)) {
    // An element breaking the invariant, or an overflow: the per-operation code throws it,
    // or an earlier failure, exactly.
    return reference::Product(a, b);
  }
  return result;
}

}  // namespace velstrand::kernels
