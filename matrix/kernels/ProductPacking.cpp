// ProductPacking: the factors of the interval matrix product in the row kernels' layout.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Packing.h"
#include "ProductJob.h"
#include "SecondCore.h"

namespace velstrand::kernels {
namespace {

// From this many packed elements on, each core packs half of the rows: below it the hand-over
// costs more than it saves. Waking the second core takes tens of microseconds on a virtual
// machine, about what packing 2^16 elements takes on one core.
constexpr std::int64_t kParallelPacking = 1 << 17;

// PackRhs with element(k, j) as b(k, j). With `rows` given, element(k, j) is rows[k][j] and
// the AVX-512 path packs whole rows at once.
template <typename Element>
bool PackElements(std::int32_t inner, std::int32_t cols, Element element, ProductJob& job,
                  const Interval* const* rows) {
  const std::int32_t stride = (cols + 7) / 8 * 8;
  const std::size_t size = static_cast<std::size_t>(inner) * stride;
  job.PackedStorage = std::make_unique_for_overwrite<double[]>(4 * size);
  double* const lower = job.PackedStorage.get();
  double* const upper = lower + size;
  double* const lower_minus_zero = upper + size;
  double* const upper_minus_zero = lower_minus_zero + size;
  job.RhsFinite.assign(static_cast<std::size_t>(cols), 1);
  unsigned char* const col_finite = job.RhsFinite.data();
  job.Rhs =
      PackedRhs{lower, upper, lower_minus_zero, upper_minus_zero, static_cast<std::int64_t>(size),
                inner, stride};
  // Rows [k_first, k_last) of b, their infinite columns marked in finite_cols.
  const auto pack_rows = [&](std::int32_t k_first, std::int32_t k_last,
                             unsigned char* finite_cols) {
    bool valid = true;
#if defined(__x86_64__)
    if (rows != nullptr && job.Path == KernelPath::Avx512) {
      for (std::int32_t k = k_first; k < k_last && valid; ++k) {
        const std::size_t offset = static_cast<std::size_t>(k) * stride;
        valid = PackRowAvx512(rows[k], cols, stride, lower + offset, upper + offset,
                              lower_minus_zero + offset, upper_minus_zero + offset, finite_cols);
      }
      return valid;
    }
#else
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
  };
  if (KernelThreads() < 2 || inner < 2 || static_cast<std::int64_t>(size) < kParallelPacking) {
    return pack_rows(0, inner, col_finite);
  }
  // The second core packs the lower half of the rows, marking its infinite columns apart.
  const std::int32_t middle = inner / 2;
  std::vector<unsigned char> helper_finite(static_cast<std::size_t>(cols), 1);
  bool helper_valid = true;
  bool caller_valid = true;
  RunOnBothCores([&] { helper_valid = pack_rows(middle, inner, helper_finite.data()); },
                 [&] { caller_valid = pack_rows(0, middle, col_finite); });
  for (std::int32_t j = 0; j < cols; ++j) {
    col_finite[j] &= helper_finite[j];
  }
  return helper_valid && caller_valid;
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
