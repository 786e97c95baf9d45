// ProductPacking: the factors of the interval matrix product in the row kernels' layout.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KernelParts.h"
#include "Packing.h"
#include "ProductJob.h"
#include "SecondCore.h"

namespace velstrand::kernels {
namespace {

// From this many packed elements on, each core packs half of the rows: below it the hand-over
// costs more than it saves. Waking the second core takes tens of microseconds on a virtual
// machine, about what packing 2^16 elements takes on one core.
constexpr std::int64_t kParallelPacking = 1 << 17;

// The layout of a packed factor of inner x cols in `storage`, which is allocated again only
// when it holds fewer than `capacity` doubles (every packing writes all it lays out).
PackedRhs LayOut(std::int32_t inner, std::int32_t cols, std::unique_ptr<double[]>& storage,
                 std::size_t& capacity) {
  const std::int32_t stride = (cols + 7) / 8 * 8;
  const std::size_t size = static_cast<std::size_t>(inner) * stride;
  if (storage == nullptr || capacity < 4 * size) {
    storage = std::make_unique_for_overwrite<double[]>(4 * size);
    capacity = 4 * size;
  }
  double* const lower = storage.get();
  return PackedRhs{
      lower, lower + size, lower + 2 * size, lower + 3 * size, static_cast<std::int64_t>(size),
      inner, stride};
}

// Rows [k_first, k_last) of b into the layout `rhs` (in storage the caller owns), with
// element(k, j) as b(k, j), their infinite columns marked in finite_cols. With `rows` given,
// element(k, j) is rows[k][j] and the AVX-512 path packs whole rows at once.
template <typename Element>
bool PackRowRange(KernelPath path, const PackedRhs& rhs, std::int32_t cols, Element element,
                  const Interval* const* rows, std::int32_t k_first, std::int32_t k_last,
                  unsigned char* finite_cols) {
  const std::int32_t stride = rhs.Stride;
  double* const lower = const_cast<double*>(rhs.Lower);
  double* const upper = const_cast<double*>(rhs.Upper);
  double* const lower_minus_zero = const_cast<double*>(rhs.LowerMinusZero);
  double* const upper_minus_zero = const_cast<double*>(rhs.UpperMinusZero);
  bool valid = true;
#if defined(__x86_64__)
  if (rows != nullptr && path == KernelPath::Avx512) {
    for (std::int32_t k = k_first; k < k_last && valid; ++k) {
      const std::size_t offset = static_cast<std::size_t>(k) * stride;
      valid = PackRowAvx512(rows[k], cols, stride, lower + offset, upper + offset,
                            lower_minus_zero + offset, upper_minus_zero + offset, finite_cols);
    }
    return valid;
  }
#else
  (void)path;
  (void)rows;
#endif
  for (std::int32_t k = k_first; k < k_last && valid; ++k) {
    const std::size_t offset = static_cast<std::size_t>(k) * stride;
    for (std::int32_t j = 0; j < cols; ++j) {
      const Interval& x = element(k, j);
      const double p = x.LBound;
      const double q = x.UBound;
      const bool finite = IsFinite(x);
      valid &= IsValid(x);
      finite_cols[j] &= finite;
      // +0.0 turns -0 into +0 (rounding to nearest is in force here) and changes nothing
      // else.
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
  return valid;
}

// PackRhs with element(k, j) as b(k, j), into the job's own storage. With `rows` given,
// element(k, j) is rows[k][j].
template <typename Element>
bool PackElements(std::int32_t inner, std::int32_t cols, Element element, ProductJob& job,
                  const Interval* const* rows) {
  std::size_t capacity = 0;
  job.Rhs = LayOut(inner, cols, job.PackedStorage, capacity);
  job.RhsFinite.assign(static_cast<std::size_t>(cols), 1);
  unsigned char* const col_finite = job.RhsFinite.data();
  const std::size_t size = static_cast<std::size_t>(job.Rhs.CopyDistance);
  if (KernelThreads() < 2 || inner < 2 || static_cast<std::int64_t>(size) < kParallelPacking) {
    return PackRowRange(job.Path, job.Rhs, cols, element, rows, 0, inner, col_finite);
  }
  // The second core packs the lower half of the rows, marking its infinite columns apart.
  const std::int32_t middle = inner / 2;
  std::vector<unsigned char> helper_finite(static_cast<std::size_t>(cols), 1);
  bool helper_valid = true;
  bool caller_valid = true;
  RunOnBothCores(
      [&] {
        helper_valid = PackRowRange(job.Path, job.Rhs, cols, element, rows, middle, inner,
                                    helper_finite.data());
      },
      [&] {
        caller_valid = PackRowRange(job.Path, job.Rhs, cols, element, rows, 0, middle, col_finite);
      });
  for (std::int32_t j = 0; j < cols; ++j) {
    col_finite[j] &= helper_finite[j];
  }
  return helper_valid && caller_valid;
}

// The rows of b as pointers, for the packing.
std::vector<const Interval*> RowPointers(const IntervalMatrix& b, std::int32_t count) {
  std::vector<const Interval*> rows(static_cast<std::size_t>(count));
  for (std::int32_t k = 0; k < count; ++k) {
    rows[k] = b.Row(k);
  }
  return rows;
}

}  // namespace

bool PackRhs(std::int32_t inner, std::int32_t cols, const Interval* const* rows, ProductJob& job) {
  const auto element = [rows](std::int32_t k, std::int32_t j) -> const Interval& {
    return rows[k][j];
  };
  return PackElements(inner, cols, element, job, rows);
}

bool PackRhsTransposed(std::int32_t inner, std::int32_t cols, const Interval* const* rows,
                       ProductJob& job) {
  const auto element = [rows](std::int32_t k, std::int32_t j) -> const Interval& {
    return rows[j][k];
  };
  return PackElements(inner, cols, element, job, nullptr);
}

void LayOutFactor(std::int32_t inner, std::int32_t cols, PackedFactor& packed) {
  packed.Rhs = LayOut(inner, cols, packed.Storage, packed.Capacity);
  packed.Finite.assign(static_cast<std::size_t>(cols), 1);
}

bool PackFactorRows(KernelPath path, const IntervalMatrix& b, std::int32_t first, std::int32_t last,
                    const PackedFactor& packed, unsigned char* finite_cols) {
  const std::vector<const Interval*> rows = RowPointers(b, last);
  const auto element = [&rows](std::int32_t k, std::int32_t j) -> const Interval& {
    return rows[k][j];
  };
  return PackRowRange(path, packed.Rhs, b.ColSize(), element, rows.data(), first, last,
                      finite_cols);
}

bool PackFactor(const IntervalMatrix& b, PackedFactor& packed) {
  const KernelPath path = ActiveKernelPath();
  LayOutFactor(b.RowSize(), b.ColSize(), packed);
  return path != KernelPath::Reference &&
         PackFactorRows(path, b, 0, b.RowSize(), packed, packed.Finite.data());
}

bool ScanLeft(std::int32_t inner, ProductJob& job) {
  bool valid = true;
  job.LeftFinite.assign(job.Left.size(), 1);
  for (std::size_t i = 0; i < job.Left.size(); ++i) {
    const Interval* row = job.Left[i];
    bool finite = true;
    for (std::int32_t k = 0; k < inner; ++k) {
      valid &= IsValid(row[k]);
      finite &= IsFinite(row[k]);
    }
    job.LeftFinite[i] = finite;
  }
  return valid;
}

}  // namespace velstrand::kernels
