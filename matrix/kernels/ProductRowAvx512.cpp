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

#include <cstdint>

#include "ProductRows.h"

// GCC 12 reports its own _mm512_undefined_pd, used inside the rounding intrinsics, as maybe
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velstrand::kernels {
namespace {

constexpr int kUp = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;

// Which of the four arrays of PackedRhs (0 lower, 1 upper, 2 lower with -0, 3 upper with -0)
// the products read, by the sign class of a(i, k): the negated lower candidates (-a) * y1 and
// (-b) * y2, the upper candidates a * y3 and b * y4.
// Class 0, 0 < a: y1 = y2 = c (+0), y3 = y4 = d (+0).
// Class 1, b < 0: y1 = y2 = d (-0), y3 = y4 = c (-0).
// Class 2, a < 0 < b: y1 = d (-0), y2 = c (+0), y3 = c (-0), y4 = d (+0).

// Columns j .. j + 8 * kChunks - 1 of one row.
template <int kChunks>
__attribute__((target("avx512f"))) inline void Columns(const Interval* arow, const PackedRhs& b,
                                                       std::int32_t k_first, std::int32_t k_last,
                                                       std::int32_t j, double* neg_lower,
                                                       double* upper) {
  const __m512d zero = _mm512_setzero_pd();
  const __m512d neg_zero = _mm512_set1_pd(-0.0);
  __m512d neg_sum[kChunks];
  __m512d sum[kChunks];
  for (int n = 0; n < kChunks; ++n) {
    neg_sum[n] = k_first == 0 ? neg_zero : _mm512_loadu_pd(neg_lower + j + 8 * n);
    sum[n] = k_first == 0 ? zero : _mm512_loadu_pd(upper + j + 8 * n);
  }
  for (std::int32_t k = k_first; k < k_last; ++k) {
    const double a = arow[k].LBound;
    const double bb = arow[k].UBound;
    const std::int64_t offset = static_cast<std::int64_t>(k) * b.Stride + j;
    const __m512d va = _mm512_set1_pd(a);
    const __m512d vb = _mm512_set1_pd(bb);
    const __m512d vna = _mm512_set1_pd(-a);
    const __m512d vnb = _mm512_set1_pd(-bb);
    if (a > 0.0 || bb < 0.0) {
      // Classes 0 and 1: both lower candidates read one array and both upper ones another,
      // so each is loaded once.
      const double* base = b.Lower + offset;
      const double* y_low =
          base + (a > 0.0 ? PackedRhs::LowerCopy : PackedRhs::UpperMinusZeroCopy) * b.CopyDistance;
      const double* y_up =
          base + (a > 0.0 ? PackedRhs::UpperCopy : PackedRhs::LowerMinusZeroCopy) * b.CopyDistance;
      for (int n = 0; n < kChunks; ++n) {
        const __m512d low_bound = _mm512_loadu_pd(y_low + 8 * n);
        const __m512d up_bound = _mm512_loadu_pd(y_up + 8 * n);
        const __m512d neg_low = _mm512_max_pd(_mm512_mul_round_pd(vna, low_bound, kUp),
                                              _mm512_mul_round_pd(vnb, low_bound, kUp));
        const __m512d up = _mm512_max_pd(_mm512_mul_round_pd(va, up_bound, kUp),
                                         _mm512_mul_round_pd(vb, up_bound, kUp));
        neg_sum[n] = _mm512_add_round_pd(neg_sum[n], neg_low, kUp);
        sum[n] = _mm512_add_round_pd(sum[n], up, kUp);
      }
      continue;
    }
    if (a < 0.0 && bb > 0.0) {
      // Class 2.
      const double* base = b.Lower + offset;
      const double* y1 = base + PackedRhs::UpperMinusZeroCopy * b.CopyDistance;
      const double* y2 = base;
      const double* y3 = base + PackedRhs::LowerMinusZeroCopy * b.CopyDistance;
      const double* y4 = base + PackedRhs::UpperCopy * b.CopyDistance;
      for (int n = 0; n < kChunks; ++n) {
        const __m512d neg_low =
            _mm512_max_pd(_mm512_mul_round_pd(vna, _mm512_loadu_pd(y1 + 8 * n), kUp),
                          _mm512_mul_round_pd(vnb, _mm512_loadu_pd(y2 + 8 * n), kUp));
        const __m512d up = _mm512_max_pd(_mm512_mul_round_pd(va, _mm512_loadu_pd(y3 + 8 * n), kUp),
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
      const __m512d c = _mm512_loadu_pd(b.Lower + offset + 8 * n);
      const __m512d d = _mm512_loadu_pd(b.Upper + offset + 8 * n);
      const __mmask8 kc = _mm512_cmp_pd_mask(c, zero, _CMP_NEQ_OQ);
      const __mmask8 kd = _mm512_cmp_pd_mask(d, zero, _CMP_NEQ_OQ);
      const __mmask8 kac = ka & kc;
      const __mmask8 kad = ka & kd;
      const __mmask8 kbc = kb & kc;
      const __mmask8 kbd = kb & kd;
      const __m512d up =
          _mm512_max_pd(_mm512_max_pd(_mm512_max_pd(_mm512_maskz_mul_round_pd(kac, va, c, kUp),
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
    _mm512_storeu_pd(neg_lower + j + 8 * n, neg_sum[n]);
    _mm512_storeu_pd(upper + j + 8 * n, sum[n]);
  }
}

}  // namespace

__attribute__((target("avx512f"))) void ProductRowAvx512(const Interval* arow, const PackedRhs& b,
                                                         std::int32_t k_first, std::int32_t k_last,
                                                         std::int32_t j_first, std::int32_t j_last,
                                                         double* neg_lower, double* upper) {
  // Blocks of six vectors; a last block of up to seven takes the rest, so that the work per
  // a(i, k) is spread over as many columns as the registers hold.
  std::int32_t j = j_first;
  while (j < j_last) {
    const std::int32_t left = (j_last - j) / 8;
    const std::int32_t chunks = left <= 7 ? left : 6;
    switch (chunks) {
      case 1:
        Columns<1>(arow, b, k_first, k_last, j, neg_lower, upper);
        break;
      case 2:
        Columns<2>(arow, b, k_first, k_last, j, neg_lower, upper);
        break;
      case 3:
        Columns<3>(arow, b, k_first, k_last, j, neg_lower, upper);
        break;
      case 4:
        Columns<4>(arow, b, k_first, k_last, j, neg_lower, upper);
        break;
      case 5:
        Columns<5>(arow, b, k_first, k_last, j, neg_lower, upper);
        break;
      case 7:
        Columns<7>(arow, b, k_first, k_last, j, neg_lower, upper);
        break;
      default:
        Columns<6>(arow, b, k_first, k_last, j, neg_lower, upper);
        break;
    }
    j += 8 * chunks;
  }
}

}  // namespace velstrand::kernels

#pragma GCC diagnostic pop
