// ParametricSum: the first-order sums, on AVX2 or in portable code, on one or two threads.
#include "ParametricSum.h"

#include <algorithm>
#include <cstdint>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MidRad.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include <velstrand/matrix/kernels/SecondCore.h>
#include "ComputeControl.h"
#include "StepObserver.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velstrand {
namespace {

// Rows of the result per block between checkpoints, and the least work (steps) per block for
// which the second thread is used.
constexpr std::int32_t kRowsPerBlock = 8;
constexpr std::int64_t kParallelSteps = 1 << 18;

// One row i of the sums, with the thread rounding up. The accumulators hold the upper sum and
// the negated lower sum, both rounded up.
struct RowJob {
  const double* ARow;  // K
  const double* GRow;  // L, or null
  const PointMatrix* B;
  const PointMatrix* H;
  const PointMatrix* R;
  const PointMatrix* Rin;
  double* Upper;
  double* NegatedLower;
};

// The step of one element j for the coefficient -ai b + gl h: u >= c and v >= -c, so that
// max(u, v) >= |c| and, where -u or -v is positive, it proves the sign of c and bounds |c|
// from below; otherwise -max(u, v) <= s c for either sign s.
inline void Step(double na, double pa, double gl, double ngl, double bj, double hj, double r,
                 double nrin, double& upper, double& negated_lower) {
  const double u = na * bj + gl * hj;
  const double v = pa * bj + ngl * hj;
  const double high = u > v ? u : v;
  const double w = -u > -v ? -u : -v;
  const double z = -u < -v ? -u : -v;
  const double low = w > 0.0 ? w : z;
  upper = upper + r * high;
  negated_lower = negated_lower + nrin * low;
}

__attribute__((noinline)) void PortableRow(const RowJob& job) {
  const std::int32_t K = job.R->Rows();
  const std::int32_t L = job.R->Cols();
  const std::int32_t J = job.B->Cols();
  for (std::int32_t k = 0; k < K; ++k) {
    const double pa = job.ARow[k];
    const double na = -pa;
    const double* r_row = job.R->Row(k);
    const double* rin_row = job.Rin->Row(k);
    const double* h_row = job.H != nullptr ? job.H->Row(k) : nullptr;
    for (std::int32_t l = 0; l < L; ++l) {
      const double r = r_row[l];
      if (r == 0.0) {
        continue;
      }
      const double nrin = -rin_row[l];
      const double gl = job.GRow != nullptr ? job.GRow[l] : 0.0;
      const double* b_row = job.B->Row(l);
      for (std::int32_t j = 0; j < J; ++j) {
        Step(na, pa, gl, -gl, b_row[j], h_row != nullptr ? h_row[j] : 0.0, r, nrin, job.Upper[j],
             job.NegatedLower[j]);
      }
    }
  }
}

#if defined(__x86_64__)
// The same steps, four elements j at a time; the last J % 4 as in PortableRow.
__attribute__((noinline, target("avx2"))) void Avx2Row(const RowJob& job) {
  const std::int32_t K = job.R->Rows();
  const std::int32_t L = job.R->Cols();
  const std::int32_t J = job.B->Cols();
  const std::int32_t vector_j = J - J % 4;
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d zero = _mm256_setzero_pd();
  for (std::int32_t k = 0; k < K; ++k) {
    const double pa = job.ARow[k];
    const double na = -pa;
    const double* r_row = job.R->Row(k);
    const double* rin_row = job.Rin->Row(k);
    const double* h_row = job.H != nullptr ? job.H->Row(k) : nullptr;
    const __m256d vna = _mm256_set1_pd(na);
    const __m256d vpa = _mm256_set1_pd(pa);
    for (std::int32_t l = 0; l < L; ++l) {
      const double r = r_row[l];
      if (r == 0.0) {
        continue;
      }
      const double nrin = -rin_row[l];
      const double gl = job.GRow != nullptr ? job.GRow[l] : 0.0;
      const double* b_row = job.B->Row(l);
      const __m256d vr = _mm256_set1_pd(r);
      const __m256d vnrin = _mm256_set1_pd(nrin);
      const __m256d vgl = _mm256_set1_pd(gl);
      const __m256d vngl = _mm256_set1_pd(-gl);
      for (std::int32_t j = 0; j < vector_j; j += 4) {
        const __m256d bj = _mm256_loadu_pd(b_row + j);
        const __m256d hj = h_row != nullptr ? _mm256_loadu_pd(h_row + j) : zero;
        const __m256d u = _mm256_add_pd(_mm256_mul_pd(vna, bj), _mm256_mul_pd(vgl, hj));
        const __m256d v = _mm256_add_pd(_mm256_mul_pd(vpa, bj), _mm256_mul_pd(vngl, hj));
        const __m256d high = _mm256_max_pd(u, v);
        const __m256d nu = _mm256_xor_pd(u, sign);
        const __m256d nv = _mm256_xor_pd(v, sign);
        const __m256d w = _mm256_max_pd(nu, nv);
        const __m256d z = _mm256_min_pd(nu, nv);
        const __m256d low = _mm256_blendv_pd(z, w, _mm256_cmp_pd(w, zero, _CMP_GT_OQ));
        _mm256_storeu_pd(job.Upper + j,
                         _mm256_add_pd(_mm256_loadu_pd(job.Upper + j), _mm256_mul_pd(vr, high)));
        _mm256_storeu_pd(job.NegatedLower + j, _mm256_add_pd(_mm256_loadu_pd(job.NegatedLower + j),
                                                             _mm256_mul_pd(vnrin, low)));
      }
      for (std::int32_t j = vector_j; j < J; ++j) {
        Step(na, pa, gl, -gl, b_row[j], h_row != nullptr ? h_row[j] : 0.0, r, nrin, job.Upper[j],
             job.NegatedLower[j]);
      }
    }
  }
}
#endif

bool UseAvx2() {
#if defined(__x86_64__)
  const kernels::KernelPath path = kernels::ActiveKernelPath();
  return path == kernels::KernelPath::Avx2 || path == kernels::KernelPath::Avx512;
#else
  return false;
#endif
}

// Rows first .. last - 1 of the sums, rounded up throughout.
void Rows(const FirstOrderFactors& f, const PointMatrix& r, const PointMatrix& rin,
          PointMatrix& upper, PointMatrix& negated_lower, std::int32_t first, std::int32_t last,
          bool avx2) {
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::int32_t i = first; i < last; ++i) {
    const RowJob job{f.A->Row(i),  f.G != nullptr ? f.G->Row(i) : nullptr,
                     f.B,          f.G != nullptr ? f.H : nullptr,
                     &r,           &rin,
                     upper.Row(i), negated_lower.Row(i)};
#if defined(__x86_64__)
    if (avx2) {
      Avx2Row(job);
      continue;
    }
#endif
    PortableRow(job);
  }
}

}  // namespace

void FirstOrderSums(const FirstOrderFactors& factors, const PointMatrix& r, const PointMatrix& rin,
                    PointMatrix& upper, PointMatrix& lower) {
  const std::int32_t N = factors.A->Rows();
  const std::int32_t J = factors.B->Cols();
  upper = PointMatrix(N, J);
  PointMatrix negated_lower(N, J);
  std::int64_t active = 0;
  for (const double x : r.Values()) {
    active += x != 0.0 ? 1 : 0;
  }
  const bool avx2 = UseAvx2();
  const std::int64_t steps_per_row = active * J;
  const bool parallel =
      kernels::KernelThreads() >= 2 && steps_per_row * kRowsPerBlock >= kParallelSteps;
  const std::int32_t block = parallel ? 2 * kRowsPerBlock : kRowsPerBlock;
  for (std::int32_t first = 0; first < N; first += block) {
    const std::int32_t last = std::min(N, first + block);
    if (parallel && last - first > 1) {
      const std::int32_t middle = first + (last - first) / 2;
      kernels::RunOnBothCores(
          [&] { Rows(factors, r, rin, upper, negated_lower, middle, last, avx2); },
          [&] { Rows(factors, r, rin, upper, negated_lower, first, middle, avx2); });
    } else {
      Rows(factors, r, rin, upper, negated_lower, first, last, avx2);
    }
    CheckpointReached();
  }
  lower = std::move(negated_lower);
  for (double& x : lower.Values()) {
    x = -x;
  }
}

}  // namespace velstrand
