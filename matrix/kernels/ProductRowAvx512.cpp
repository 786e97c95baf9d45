// ProductRowAvx512: the AVX-512 row kernel of the interval product, eight columns per vector.
//
// Every multiplication and addition carries its rounding in the instruction
// (_MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC), so the kernel neither reads nor changes the
// rounding direction in force. Only these functions are compiled for AVX-512 (target
// attributes, not a file-wide flag), so no shared inline function is emitted with AVX-512
// instructions.
//
// Why two products per bound give the reference's bits. For finite x = [a, b] and
// y = [c, d] the reference forms four products per bound and takes Min / Max chains. Rounding
// is monotone, so the extreme of the four rounded products is the rounded product of the
// classic pair: for a > 0 the lower bound comes from a c or b c and the upper from a d or
// b d; for b < 0 from a d, b d and a c, b c; for a < 0 < b from a d, b c and a c, b d. Equal
// values have equal bits, except for zeros:
// - Lower bounds, carried negated: every zero the reference forms there is -0 (a zero factor
//   gives +0 before negation; an underflowing product rounded up toward a negated lower bound
//   can only give -0). The kernel gives a product with a zero bound of b the sign -0 by
//   reading that bound from the copy whose zeros have the sign opposite to the scalar factor
//   (+0 for a negative factor, -0 for a positive one), so the negated lower candidates carry
//   exactly the reference's zeros and the choice among equal values cannot matter.
// - Upper bounds: the reference may end with -0 where this kernel has +0 or the reverse, but
//   only for a zero product, and the running upper sum starts at +0 and, under rounding
//   upward, never becomes -0, so s + (+0) and s + (-0) are the same double.
// Intervals a(i, k) with a zero bound (touching zero) take the full four-product chains with
// masked products, exactly as the reference forms them.
#include <immintrin.h>

#include "ProductRows.h"

// GCC 12 reports its own _mm512_undefined_pd, used inside the rounding intrinsics, as maybe
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velstrand::kernels {
namespace {

constexpr int kUp = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;

// The four bound rows of b at one k: lower and upper, each with +0 and with -0 for zeros.
enum BoundRow { kLowerPlus, kUpperPlus, kLowerMinus, kUpperMinus };

// Which row each of the four products reads, by the sign class of a(i, k): the negated lower
// candidates (-a) * y1 and (-b) * y2, the upper candidates a * y3 and b * y4.
struct ProductRowsOfClass {
  BoundRow y1, y2, y3, y4;
};
constexpr ProductRowsOfClass kClassRows[3] = {
    {kLowerPlus, kLowerPlus, kUpperPlus, kUpperPlus},     // 0 < a: c, c; d, d
    {kUpperMinus, kUpperMinus, kLowerMinus, kLowerMinus},  // b < 0: d, d; c, c
    {kUpperMinus, kLowerPlus, kLowerMinus, kUpperPlus},   // a < 0 < b: d, c; c, d
};

// Columns j .. j + 8 * kChunks - 1 of one row.
template <int kChunks>
__attribute__((target("avx512f"))) inline void Columns(const Interval* arow, const PackedRhs& b,
                                                       std::int32_t j, double* lower,
                                                       double* upper) {
  const __m512d zero = _mm512_setzero_pd();
  const __m512d neg_zero = _mm512_set1_pd(-0.0);
  __m512d neg_sum[kChunks];
  __m512d sum[kChunks];
  for (int n = 0; n < kChunks; ++n) {
    neg_sum[n] = neg_zero;  // the negated lower bound of the starting [0, 0]
    sum[n] = zero;
  }
  for (std::int32_t k = 0; k < b.inner; ++k) {
    const double a = arow[k].LBound;
    const double bb = arow[k].UBound;
    const std::int64_t offset = static_cast<std::int64_t>(k) * b.stride + j;
    const __m512d va = _mm512_set1_pd(a);
    const __m512d vb = _mm512_set1_pd(bb);
    const __m512d vna = _mm512_set1_pd(-a);
    const __m512d vnb = _mm512_set1_pd(-bb);
    if (a != 0.0 && bb != 0.0) {
      const double* rows[4] = {b.lower + offset, b.upper + offset, b.lower_minus_zero + offset,
                               b.upper_minus_zero + offset};
      const ProductRowsOfClass& cls = kClassRows[2 - 2 * (a > 0.0) - (bb < 0.0)];
      const double* y1 = rows[cls.y1];
      const double* y2 = rows[cls.y2];
      const double* y3 = rows[cls.y3];
      const double* y4 = rows[cls.y4];
      for (int n = 0; n < kChunks; ++n) {
        const __m512d neg_low =
            _mm512_max_pd(_mm512_mul_round_pd(vna, _mm512_loadu_pd(y1 + 8 * n), kUp),
                          _mm512_mul_round_pd(vnb, _mm512_loadu_pd(y2 + 8 * n), kUp));
        const __m512d up =
            _mm512_max_pd(_mm512_mul_round_pd(va, _mm512_loadu_pd(y3 + 8 * n), kUp),
                          _mm512_mul_round_pd(vb, _mm512_loadu_pd(y4 + 8 * n), kUp));
        neg_sum[n] = _mm512_add_round_pd(neg_sum[n], neg_low, kUp);
        sum[n] = _mm512_add_round_pd(sum[n], up, kUp);
      }
      continue;
    }
    // a(i, k) touches zero: the reference's chains, a product with a zero factor being +0
    // (upper) or -0 (negated lower), in its operand order (VMAXPD returns its second operand
    // on ties, like Max).
    const __mmask8 ka = a != 0.0 ? 0xFF : 0x00;
    const __mmask8 kb = bb != 0.0 ? 0xFF : 0x00;
    for (int n = 0; n < kChunks; ++n) {
      const __m512d c = _mm512_loadu_pd(b.lower + offset + 8 * n);
      const __m512d d = _mm512_loadu_pd(b.upper + offset + 8 * n);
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
