// DifferenceAvx512: the AVX-512 row loop of the element-wise interval difference.
//
// Compiled for AVX-512 by target attributes and called only on the AVX-512 path. The
// instructions round in the direction in force and raise the flags as the scalar ones do;
// lanes outside the row and the lanes of the bound not wanted are masked, which keeps them
// from raising any flag.
#include <immintrin.h>

#include <cstdint>

#include "DifferenceRows.h"

// GCC 12 reports its own _mm512_undefined_pd, used inside the permutation intrinsics, as maybe
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velstrand::kernels {

__attribute__((target("avx512f"))) bool SubtractRowAvx512(const Interval* x, const Interval* y,
                                                          Interval* out, std::int32_t cols) {
  // Four intervals per vector, lower bounds in the even lanes and upper bounds in the odd.
  constexpr __mmask8 kLower = 0x55;
  constexpr __mmask8 kUpper = 0xAA;
  const __m512d neg_zero = _mm512_set1_pd(-0.0);
  const double* xs = &x[0].LBound;
  const double* ys = &y[0].LBound;
  double* outs = &out[0].LBound;
  bool valid = true;
  for (std::int32_t j = 0; j < cols; j += 4) {
    const std::int32_t left = cols - j;
    const __mmask8 lanes = left >= 4 ? 0xFF : static_cast<__mmask8>((1u << (2 * left)) - 1u);
    const __m512d xv = _mm512_maskz_loadu_pd(lanes, xs + 2 * j);
    const __m512d yv = _mm512_maskz_loadu_pd(lanes, ys + 2 * j);
    // Each interval's bounds swapped: [x.UBound, x.LBound] and [y.UBound, y.LBound].
    const __m512d x_swapped = _mm512_permute_pd(xv, 0x55);
    const __m512d y_swapped = _mm512_permute_pd(yv, 0x55);
    const __mmask8 ordered = _mm512_mask_cmp_pd_mask(lanes & kLower, xv, x_swapped, _CMP_LE_OQ) &
                             _mm512_mask_cmp_pd_mask(lanes & kLower, yv, y_swapped, _CMP_LE_OQ);
    valid &= ordered == (lanes & kLower);
    // Even lanes: y.UBound - x.LBound, negated; odd lanes: x.UBound - y.LBound.
    const __m512d lower = _mm512_maskz_sub_pd(lanes & kLower, y_swapped, xv);
    const __m512d upper = _mm512_maskz_sub_pd(lanes & kUpper, xv, y_swapped);
    const __m512d result =
        _mm512_mask_blend_pd(kUpper,
                             _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(lower),
                                                                  _mm512_castpd_si512(neg_zero))),
                             upper);
    _mm512_mask_storeu_pd(outs + 2 * j, lanes, result);
  }
  return valid;
}

}  // namespace velstrand::kernels

#pragma GCC diagnostic pop
