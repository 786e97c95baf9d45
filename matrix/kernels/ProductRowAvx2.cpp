// ProductRowAvx2: the AVX2 row kernel of the interval product, under rounding upward.
//
// Only this function is compiled for AVX2 (a target attribute, not a file-wide flag), so no
// inline function shared with other files is ever emitted with AVX2 instructions.
#include <immintrin.h>

#include "ProductRows.h"

namespace velstrand::kernels {
namespace {

// Columns j .. j + 4 * kChunks - 1 of one row. A left factor a(i, k) without a zero bound
// takes the two products per bound of its sign class, reading zeros from the +0 or -0 copy,
// exactly as ProductRowAvx512 does and for the reasons given there. One that touches zero
// takes, per lane, the steps of MulFinite: four products per bound, each replaced by +0
// (upper) or -0 (negated lower) when a factor is zero, the Max chains in the reference's
// order (VMAXPD returns its second operand on ties and on NaN, like Max). Then the addition.
template <int kChunks>
__attribute__((target("avx2"))) inline void Columns(const Interval* arow, const PackedRhs& b,
                                                    std::int32_t k_first, std::int32_t k_last,
                                                    std::int32_t j, double* neg_lower,
                                                    double* upper) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d neg_zero = _mm256_set1_pd(-0.0);
  const __m256d all_set = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  __m256d neg_sum[kChunks];
  __m256d sum[kChunks];
  for (int n = 0; n < kChunks; ++n) {
    neg_sum[n] = k_first == 0 ? neg_zero : _mm256_loadu_pd(neg_lower + j + 4 * n);
    sum[n] = k_first == 0 ? zero : _mm256_loadu_pd(upper + j + 4 * n);
  }
  for (std::int32_t k = k_first; k < k_last; ++k) {
    const double a = arow[k].LBound;
    const double bb = arow[k].UBound;
    const __m256d va = _mm256_set1_pd(a);
    const __m256d vb = _mm256_set1_pd(bb);
    const __m256d vna = _mm256_set1_pd(-a);
    const __m256d vnb = _mm256_set1_pd(-bb);
    const double* base = b.Lower + static_cast<std::int64_t>(k) * b.Stride + j;
    if (a > 0.0 || bb < 0.0) {
      // 0 < a: lower from c (+0 copy), upper from d (+0 copy); b < 0: lower from d (-0
      // copy), upper from c (-0 copy).
      const double* y_low =
          base + (a > 0.0 ? PackedRhs::LowerCopy : PackedRhs::UpperMinusZeroCopy) * b.CopyDistance;
      const double* y_up =
          base + (a > 0.0 ? PackedRhs::UpperCopy : PackedRhs::LowerMinusZeroCopy) * b.CopyDistance;
      for (int n = 0; n < kChunks; ++n) {
        const __m256d low_bound = _mm256_loadu_pd(y_low + 4 * n);
        const __m256d up_bound = _mm256_loadu_pd(y_up + 4 * n);
        neg_sum[n] = _mm256_add_pd(neg_sum[n], _mm256_max_pd(_mm256_mul_pd(vna, low_bound),
                                                             _mm256_mul_pd(vnb, low_bound)));
        sum[n] = _mm256_add_pd(
            sum[n], _mm256_max_pd(_mm256_mul_pd(va, up_bound), _mm256_mul_pd(vb, up_bound)));
      }
      continue;
    }
    if (a < 0.0 && bb > 0.0) {
      // Lower from a d (-0 copy) and b c (+0 copy), upper from a c (-0 copy) and b d (+0 copy).
      const double* y1 = base + PackedRhs::UpperMinusZeroCopy * b.CopyDistance;
      const double* y3 = base + PackedRhs::LowerMinusZeroCopy * b.CopyDistance;
      const double* y4 = base + PackedRhs::UpperCopy * b.CopyDistance;
      for (int n = 0; n < kChunks; ++n) {
        neg_sum[n] = _mm256_add_pd(
            neg_sum[n], _mm256_max_pd(_mm256_mul_pd(vna, _mm256_loadu_pd(y1 + 4 * n)),
                                      _mm256_mul_pd(vnb, _mm256_loadu_pd(base + 4 * n))));
        sum[n] =
            _mm256_add_pd(sum[n], _mm256_max_pd(_mm256_mul_pd(va, _mm256_loadu_pd(y3 + 4 * n)),
                                                _mm256_mul_pd(vb, _mm256_loadu_pd(y4 + 4 * n))));
      }
      continue;
    }
    const __m256d za = a == 0.0 ? all_set : zero;
    const __m256d zb = bb == 0.0 ? all_set : zero;
    const double* c_row = base;
    const double* d_row = base + PackedRhs::UpperCopy * b.CopyDistance;
    for (int n = 0; n < kChunks; ++n) {
      const __m256d c = _mm256_loadu_pd(c_row + 4 * n);
      const __m256d d = _mm256_loadu_pd(d_row + 4 * n);
      const __m256d zc = _mm256_cmp_pd(c, zero, _CMP_EQ_OQ);
      const __m256d zd = _mm256_cmp_pd(d, zero, _CMP_EQ_OQ);
      const __m256d zac = _mm256_or_pd(za, zc);
      const __m256d zad = _mm256_or_pd(za, zd);
      const __m256d zbc = _mm256_or_pd(zb, zc);
      const __m256d zbd = _mm256_or_pd(zb, zd);
      const __m256d up =
          _mm256_max_pd(_mm256_max_pd(_mm256_max_pd(_mm256_andnot_pd(zac, _mm256_mul_pd(va, c)),
                                                    _mm256_andnot_pd(zad, _mm256_mul_pd(va, d))),
                                      _mm256_andnot_pd(zbc, _mm256_mul_pd(vb, c))),
                        _mm256_andnot_pd(zbd, _mm256_mul_pd(vb, d)));
      const __m256d neg_low = _mm256_max_pd(
          _mm256_max_pd(_mm256_max_pd(_mm256_blendv_pd(_mm256_mul_pd(vna, c), neg_zero, zac),
                                      _mm256_blendv_pd(_mm256_mul_pd(vna, d), neg_zero, zad)),
                        _mm256_blendv_pd(_mm256_mul_pd(vnb, c), neg_zero, zbc)),
          _mm256_blendv_pd(_mm256_mul_pd(vnb, d), neg_zero, zbd));
      neg_sum[n] = _mm256_add_pd(neg_sum[n], neg_low);
      sum[n] = _mm256_add_pd(sum[n], up);
    }
  }
  for (int n = 0; n < kChunks; ++n) {
    _mm256_storeu_pd(neg_lower + j + 4 * n, neg_sum[n]);
    _mm256_storeu_pd(upper + j + 4 * n, sum[n]);
  }
}

}  // namespace

__attribute__((target("avx2"))) void ProductRowAvx2(const Interval* arow, const PackedRhs& b,
                                                    std::int32_t k_first, std::int32_t k_last,
                                                    std::int32_t j_first, std::int32_t j_last,
                                                    double* neg_lower, double* upper) {
  std::int32_t j = j_first;
  for (; j + 16 <= j_last; j += 16) {
    Columns<4>(arow, b, k_first, k_last, j, neg_lower, upper);
  }
  for (; j < j_last; j += 4) {
    Columns<1>(arow, b, k_first, k_last, j, neg_lower, upper);
  }
}

}  // namespace velstrand::kernels
