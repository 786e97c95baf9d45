// ProductPacking: the factors of the interval matrix product in the row kernels' layout.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Packing.h"
#include "ProductJob.h"

namespace velstrand::kernels {
namespace {

// The calling thread's buffer for the packed right factor, grown on demand and kept, so that a
// product allocates no fresh (and, when large, freshly mapped) memory for it.
std::vector<double>& PackingBuffer(std::size_t size) {
  thread_local std::vector<double> buffer;
  if (buffer.size() < size) {
    buffer.resize(size);
  }
  return buffer;
}

// PackRhs with element(k, j) as b(k, j). With `rows` given, element(k, j) is rows[k][j] and
// the AVX-512 path packs whole rows at once.
template <typename Element>
bool PackElements(std::int32_t inner, std::int32_t cols, Element element, ProductJob& job,
                  const Interval* const* rows) {
  const std::int32_t stride = (cols + 7) / 8 * 8;
  const std::size_t size = static_cast<std::size_t>(inner) * stride;
  std::vector<double>& packed = PackingBuffer(4 * size);
  double* const lower = packed.data();
  double* const upper = lower + size;
  double* const lower_minus_zero = upper + size;
  double* const upper_minus_zero = lower_minus_zero + size;
  job.RhsFinite.assign(static_cast<std::size_t>(cols), 1);
  unsigned char* const col_finite = job.RhsFinite.data();
  job.Rhs =
      PackedRhs{lower, upper, lower_minus_zero, upper_minus_zero, static_cast<std::int64_t>(size),
                inner, stride};
  bool valid = true;
#if defined(__x86_64__)
  if (rows != nullptr && job.Path == KernelPath::Avx512) {
    for (std::int32_t k = 0; k < inner && valid; ++k) {
      const std::size_t offset = static_cast<std::size_t>(k) * stride;
      valid = PackRowAvx512(rows[k], cols, stride, lower + offset, upper + offset,
                            lower_minus_zero + offset, upper_minus_zero + offset, col_finite);
    }
    return valid;
  }
#else
  (void)rows;
#endif
  for (std::int32_t k = 0; k < inner && valid; ++k) {
    const std::size_t offset = static_cast<std::size_t>(k) * stride;
    for (std::int32_t j = 0; j < cols; ++j) {
      const Interval& x = element(k, j);
      const double p = x.LBound;
      const double q = x.UBound;
      const bool finite = IsFinite(x);
      valid &= IsValid(x);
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
  return valid;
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
