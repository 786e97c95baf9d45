// PackingAvx512: AVX-512 loops into and out of the packed layout of the product kernels.
//
// Only these functions are compiled for AVX-512 (target attributes), and they are called
// only on the AVX-512 path.
#include <immintrin.h>

#include <cfloat>
#include <cstdint>

#include "Packing.h"

// GCC 12 reports its own _mm512_undefined_pd, used inside the rounding intrinsics, as maybe
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velstrand::kernels {
namespace {

// Converts rows of intervals between interleaved pairs of bounds and separate arrays of lower and
// upper bounds, eight columns at a time. Packing zeroes intervals that are not finite and clears
// their column flags; unpacking negates the lower sums, interleaves the bounds again and reads
// such flags to tell an expected infinity from an overflow. Masks cover a short tail, so interval
// memory past cols is neither read nor written. The separate arrays are accessed in whole vectors
// and must extend to a multiple of eight entries.
constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// Lanes 0 .. n - 1 of 8: none for n <= 0, all for n >= 8.
__attribute__((target("avx512f"))) inline __mmask8 FirstLanes(std::int32_t n) {
  // The two guards keep the shift count between 1 and 7; n = 3 gives 0x07.
  return static_cast<__mmask8>(n <= 0 ? 0x00 : n >= 8 ? 0xFF : (1u << n) - 1u);
}

}  // namespace

__attribute__((target("avx512f"))) bool PackRowAvx512(const Interval* row, std::int32_t cols,
                                                      std::int32_t stride, double* lower,
                                                      double* upper, double* lower_minus_zero,
                                                      double* upper_minus_zero,
                                                      unsigned char* col_finite) {
  const __m512i even = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odd = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
  const __m512d zero = _mm512_setzero_pd();
  const __m512d neg_zero = _mm512_set1_pd(-0.0);
  const __m512d largest = _mm512_set1_pd(DBL_MAX);
  // Treats the row as one run of doubles, which relies on an interval being exactly two doubles,
  // lower bound first.
  const double* bounds = &row[0].LBound;
  bool valid = true;
  // Runs to stride, not cols, so the padding is written too; once j reaches cols, the masks are
  // empty and the loads yield zeros.
  for (std::int32_t j = 0; j < stride; j += 8) {
    const std::int32_t left = cols - j;
    const __mmask8 lanes = FirstLanes(left);
    const __m512d first = _mm512_maskz_loadu_pd(FirstLanes(2 * left), bounds + 2 * j);
    // With left = 6 the first load takes four intervals and this one the last two; masked-out
    // lanes are not read from memory.
    const __m512d second =
        _mm512_maskz_loadu_pd(left > 4 ? FirstLanes(2 * left - 8) : 0, bounds + 2 * j + 8);
    const __m512d p = _mm512_permutex2var_pd(first, even, second);
    const __m512d q = _mm512_permutex2var_pd(first, odd, second);
    const __mmask8 finite = _mm512_cmp_pd_mask(_mm512_abs_pd(p), largest, _CMP_LE_OQ) &
                            _mm512_cmp_pd_mask(_mm512_abs_pd(q), largest, _CMP_LE_OQ);
    // The ordered comparison is false for NaN, so a NaN bound fails here just as a lower bound
    // above its upper does.
    valid &= (_mm512_cmp_pd_mask(p, q, _CMP_LE_OQ) & lanes) == lanes;
    if ((finite & lanes) != lanes) {
      for (std::int32_t n = 0; n < 8 && n < left; ++n) {
        // Flags are only ever cleared, so rows packed in turn can share one array of them.
        col_finite[j + n] &= (finite >> n) & 1u;
      }
    }
    // p + 0 (to nearest) turns -0 into +0; lanes with an infinite bound and padding get 0.
    const __m512d p_plus = _mm512_maskz_add_round_pd(finite, p, zero, kNearest);
    const __m512d q_plus = _mm512_maskz_add_round_pd(finite, q, zero, kNearest);
    _mm512_storeu_pd(lower + j, p_plus);
    _mm512_storeu_pd(upper + j, q_plus);
    _mm512_storeu_pd(
        lower_minus_zero + j,
        _mm512_mask_blend_pd(_mm512_cmp_pd_mask(p_plus, zero, _CMP_EQ_OQ), p_plus, neg_zero));
    _mm512_storeu_pd(
        upper_minus_zero + j,
        _mm512_mask_blend_pd(_mm512_cmp_pd_mask(q_plus, zero, _CMP_EQ_OQ), q_plus, neg_zero));
  }
  return valid;
}

__attribute__((target("avx512f"))) bool UnpackRowAvx512(const double* neg_lower,
                                                        const double* upper, std::int32_t cols,
                                                        const unsigned char* col_finite,
                                                        Interval* out) {
  const __m512i low_half = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
  const __m512i high_half = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
  const __m512d neg_zero = _mm512_set1_pd(-0.0);
  const __m512d largest = _mm512_set1_pd(DBL_MAX);
  double* bounds = &out[0].LBound;
  bool clean = true;
  for (std::int32_t j = 0; j < cols; j += 8) {
    const std::int32_t left = cols - j;
    const __mmask8 lanes = FirstLanes(left);
    // Flipping the sign bit negates exactly in any rounding direction; the integer form is used
    // because the floating-point xor needs more than AVX-512F.
    const __m512d lower = _mm512_castsi512_pd(_mm512_xor_si512(
        _mm512_castpd_si512(_mm512_loadu_pd(neg_lower + j)), _mm512_castpd_si512(neg_zero)));
    const __m512d up = _mm512_loadu_pd(upper + j);
    const __mmask8 finite = _mm512_cmp_pd_mask(_mm512_abs_pd(lower), largest, _CMP_LE_OQ) &
                            _mm512_cmp_pd_mask(_mm512_abs_pd(up), largest, _CMP_LE_OQ);
    if ((finite & lanes) != lanes) {
      for (std::int32_t n = 0; n < 8 && n < left; ++n) {
        // An infinite bound counts as an overflow only where the column's flag is still set.
        clean &= ((finite >> n) & 1u) || !col_finite[j + n];
      }
    }
    // Indices 0 to 7 pick from lower and 8 to 15 from up, giving L0, U0 to L3, U3 here and columns
    // 4 to 7 in the second store.
    _mm512_mask_storeu_pd(bounds + 2 * j, FirstLanes(2 * left),
                          _mm512_permutex2var_pd(lower, low_half, up));
    if (left > 4) {
      _mm512_mask_storeu_pd(bounds + 2 * j + 8, FirstLanes(2 * left - 8),
                            _mm512_permutex2var_pd(lower, high_half, up));
    }
  }
  return clean;
}

}  // namespace velstrand::kernels

#pragma GCC diagnostic pop
