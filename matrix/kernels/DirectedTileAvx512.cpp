// DirectedTileAvx512: the 8 x 24 register tile of DirectedProduct with embedded rounding.
//
// Only these functions are compiled for AVX-512 (target attributes), and they are called
// only when the processor has it. The rounding of every multiply-add is part of the
// instruction, so the tile gives the same bits under any direction the thread has set.
#include <immintrin.h>

#include "DirectedKernels.h"

// GCC 12 reports its own _mm512_undefined_pd, used inside the rounding intrinsics, as maybe
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velstrand::kernels {
namespace {

constexpr std::int32_t kRows = 8;
constexpr std::int32_t kVectors = 3;  // of 8 columns each

template <int kRounding>
__attribute__((target("avx512f"))) void Tile(std::int32_t kc, const double* a, const double* b,
                                             double* c, std::int64_t ldc, bool load) {
  __m512d sum[kRows][kVectors];
#pragma GCC unroll 8
  for (int i = 0; i < kRows; ++i) {
#pragma GCC unroll 3
    for (int v = 0; v < kVectors; ++v) {
      sum[i][v] = load ? _mm512_loadu_pd(c + i * ldc + 8 * v) : _mm512_setzero_pd();
    }
  }
  for (std::int32_t p = 0; p < kc; ++p) {
    const __m512d b0 = _mm512_loadu_pd(b);
    const __m512d b1 = _mm512_loadu_pd(b + 8);
    const __m512d b2 = _mm512_loadu_pd(b + 16);
#pragma GCC unroll 8
    for (int i = 0; i < kRows; ++i) {
      const __m512d ai = _mm512_set1_pd(a[i]);
      sum[i][0] = _mm512_fmadd_round_pd(ai, b0, sum[i][0], kRounding);
      sum[i][1] = _mm512_fmadd_round_pd(ai, b1, sum[i][1], kRounding);
      sum[i][2] = _mm512_fmadd_round_pd(ai, b2, sum[i][2], kRounding);
    }
    a += kRows;
    b += 8 * kVectors;
  }
#pragma GCC unroll 8
  for (int i = 0; i < kRows; ++i) {
#pragma GCC unroll 3
    for (int v = 0; v < kVectors; ++v) {
      _mm512_storeu_pd(c + i * ldc + 8 * v, sum[i][v]);
    }
  }
}

}  // namespace

TileShape DirectedTileAvx512(Direction direction) {
  switch (direction) {
    case Direction::Down:
      return {kRows, 8 * kVectors, Tile<_MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC>};
    case Direction::Up:
      return {kRows, 8 * kVectors, Tile<_MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC>};
    case Direction::Nearest:
      break;
  }
  return {kRows, 8 * kVectors, Tile<_MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC>};
}

}  // namespace velstrand::kernels

#pragma GCC diagnostic pop
