// ProductKernel: the interval matrix product, vectorised across output columns and split over two cores.
#include <cmath>
#include <cstdint>
#include <vector>

#include "KernelPath.h"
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

using RowKernel = void (*)(const Interval*, const PackedRhs&, double*, double*);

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

// Computes rows [first, last) of the result where both factors are finite. Returns false when
// a bound overflowed (shown by an infinite bound, which finite factors give only then).
bool ComputeRows(const ProductJob& job, std::int32_t first, std::int32_t last) {
  std::vector<double> lower(static_cast<std::size_t>(job.rhs.stride));
  std::vector<double> upper(static_cast<std::size_t>(job.rhs.stride));
  const std::int32_t cols = job.result->ColSize();
  bool clean = true;
  RoundingScope scope;
  if (!job.kernel_rounds_itself) {
    SetRounding(RoundUp);
  }
  for (std::int32_t i = first; i < last && clean; ++i) {
    if (!job.row_finite[i]) {
      continue;
    }
    job.kernel(job.a->Row(i), job.rhs, lower.data(), upper.data());
    Interval* out = job.result->Row(i);
    for (std::int32_t j = 0; j < cols; ++j) {
      if (job.col_finite[j]) {
        clean = clean && std::isfinite(lower[j]) && std::isfinite(upper[j]);
        out[j].LBound = lower[j];
        out[j].UBound = upper[j];
      }
    }
  }
  return clean;
}

}  // namespace

IntervalMatrix Product(const IntervalMatrix& a, const IntervalMatrix& b) {
  if (ActiveKernelPath() == KernelPath::Reference) {
    return reference::Product(a, b);
  }
  if (a.ColSize() != b.RowSize()) {
    throw NumericError(kWrongSize);
  }
  IntervalMatrix result(a.RowSize(), b.ColSize());
  const std::int32_t rows = a.RowSize();
  const std::int32_t inner = a.ColSize();
  const std::int32_t cols = b.ColSize();
  if (!result.HasStorage() || inner == 0) {
    return result;
  }

  ProductJob job;
  job.a = &a;
  job.result = &result;
  job.row_finite.assign(static_cast<std::size_t>(rows), 1);
  job.col_finite.assign(static_cast<std::size_t>(cols), 1);
  for (std::int32_t i = 0; i < rows; ++i) {
    const Interval* row = a.Row(i);
    for (std::int32_t k = 0; k < inner; ++k) {
      if (!IsValid(row[k])) {
        return reference::Product(a, b);
      }
      if (!IsFinite(row[k])) {
        job.row_finite[i] = 0;
      }
    }
  }
  const std::int32_t stride = (cols + 7) / 8 * 8;
  // Four arrays of inner x stride bounds: lower, upper, and both again with -0 for zeros.
  const std::size_t size = static_cast<std::size_t>(inner) * stride;
  std::vector<double> packed(4 * size, 0.0);
  double* const lower = packed.data();
  double* const upper = lower + size;
  double* const lower_minus_zero = upper + size;
  double* const upper_minus_zero = lower_minus_zero + size;
  for (std::int32_t k = 0; k < inner; ++k) {
    const Interval* row = b.Row(k);
    const std::size_t offset = static_cast<std::size_t>(k) * stride;
    for (std::int32_t j = 0; j < cols; ++j) {
      if (!IsValid(row[j])) {
        return reference::Product(a, b);
      }
      if (!IsFinite(row[j])) {
        job.col_finite[j] = 0;
        continue;
      }
      const double p = row[j].LBound;
      const double q = row[j].UBound;
      lower[offset + j] = p == 0.0 ? 0.0 : p;
      upper[offset + j] = q == 0.0 ? 0.0 : q;
      lower_minus_zero[offset + j] = p == 0.0 ? -0.0 : p;
      upper_minus_zero[offset + j] = q == 0.0 ? -0.0 : q;
    }
    for (std::int32_t j = cols; j < stride; ++j) {
      lower_minus_zero[offset + j] = -0.0;
      upper_minus_zero[offset + j] = -0.0;
    }
  }
  job.rhs = PackedRhs{lower, upper, lower_minus_zero, upper_minus_zero, inner, stride};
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
    // An overflow: the per-operation code throws it, or an earlier failure, exactly.
    return reference::Product(a, b);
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
  return result;
}

}  // namespace velstrand::kernels
