// ProductRowAvx512: the AVX-512 row kernel of the interval product, eight columns per vector.
//
// Every multiplication and addition carries its rounding in the instruction
// (_MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC), so the kernel neither reads nor changes the
// rounding direction in force. Only these functions are compiled for AVX-512 (target
// attributes, not a file-wide flag), so no shared inline function is emitted with AVX-512
// instructions.
#include <immintrin.h>

#include "ProductRows.h"

// GCC 12 reports its own _mm512_undefined_pd, used inside the rounding intrinsics, as maybe
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velstrand::kernels {
namespace {

constexpr int kUp = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;

// Columns j .. j + 8 * kChunks - 1 of one row, lane by lane the steps of MulFinite and the
// sum: masked products give +0 (upper) or -0 (negated lower) where a factor is zero, the
// Max chains keep the reference's operand order (VMAXPD returns its second operand on ties
// and on NaN, like Max), and the lower bound is carried negated.
template <int kChunks>
__attribute__((target("avx512f"))) inline void Columns(const Interval* arow, const PackedRhs& b,
                                                       std::int32_t j, double* lower,
                                                       double* upper) {
  const __m512d zero = _mm512_setzero_pd();
  const __m512d neg_zero = _mm512_set1_pd(-0.0);
  __m512d neg_sum[kChunks];
  __m512d sum[kChunks];
  for (int n = 0; n < kChunks; ++n) {
    neg_sum[n] = neg_zero;
    sum[n] = zero;
  }
  for (std::int32_t k = 0; k < b.inner; ++k) {
    const double a = arow[k].LBound;
    const double bb = arow[k].UBound;
    const __m512d va = _mm512_set1_pd(a);
    const __m512d vb = _mm512_set1_pd(bb);
    const __m512d vna = _mm512_set1_pd(-a);
    const __m512d vnb = _mm512_set1_pd(-bb);
    const __mmask8 ka = a != 0.0 ? 0xFF : 0x00;
    const __mmask8 kb = bb != 0.0 ? 0xFF : 0x00;
    const double* c_row = b.lower + static_cast<std::int64_t>(k) * b.stride + j;
    const double* d_row = b.upper + static_cast<std::int64_t>(k) * b.stride + j;
    for (int n = 0; n < kChunks; ++n) {
      const __m512d c = _mm512_loadu_pd(c_row + 8 * n);
      const __m512d d = _mm512_loadu_pd(d_row + 8 * n);
      const __mmask8 kc = _mm512_cmp_pd_mask(c, zero, _CMP_NEQ_OQ);
      const __mmask8 kd = _mm512_cmp_pd_mask(d, zero, _CMP_NEQ_OQ);
      const __mmask8 kac = ka & kc;
      const __mmask8 kad = ka & kd;
      const __mmask8 kbc = kb & kc;
      const __mmask8 kbd = kb & kd;
      const __m512d up = _mm512_max_pd(
          _mm512_max_pd(_mm512_max_pd(_mm512_maskz_mul_round_pd(kac, va, c, kUp),
                                      _mm512_maskz_mul_round_pd(kad, va, d, kUp)),
                        _mm512_maskz_mul_round_pd(kbc, vb, c, kUp)),
          _mm512_maskz_mul_round_pd(kbd, vb, d, kUp));
      const __m512d neg_low = _mm512_max_pd(
          _mm512_max_pd(_mm512_max_pd(_mm512_mask_mul_round_pd(neg_zero, kac, vna, c, kUp),
                                      _mm512_mask_mul_round_pd(neg_zero, kad, vna, d, kUp)),
                        _mm512_mask_mul_round_pd(neg_zero, kbc, vnb, c, kUp)),
          _mm512_mask_mul_round_pd(neg_zero, kbd, vnb, d, kUp));
      neg_sum[n] = _mm512_add_round_pd(neg_sum[n], neg_low, kUp);
      sum[n] = _mm512_add_round_pd(sum[n], up, kUp);
    }
  }
  for (int n = 0; n < kChunks; ++n) {
    const __m512i negated =
        _mm512_xor_si512(_mm512_castpd_si512(neg_sum[n]), _mm512_castpd_si512(neg_zero));
    _mm512_storeu_pd(lower + j + 8 * n, _mm512_castsi512_pd(negated));
    _mm512_storeu_pd(upper + j + 8 * n, sum[n]);
  }
}

}  // namespace

__attribute__((target("avx512f"))) void ProductRowAvx512(const Interval* arow,
                                                         const PackedRhs& b, double* lower,
                                                         double* upper) {
  std::int32_t j = 0;
  for (; j + 32 <= b.stride; j += 32) {
    Columns<4>(arow, b, j, lower, upper);
  }
  for (; j < b.stride; j += 8) {
    Columns<1>(arow, b, j, lower, upper);
  }
}

}  // namespace velstrand::kernels

#pragma GCC diagnostic pop
