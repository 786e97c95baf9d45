// DirectedTileAvx2: the 4 x 12 register tile of DirectedProduct on AVX2 with FMA.
//
// Only this function is compiled for AVX2 and FMA (a target attribute), and it is called only
// when the processor has both. It rounds as the calling thread's direction says.
#include <immintrin.h>

#include "DirectedKernels.h"

namespace velstrand::kernels {
namespace {

constexpr std::int32_t kRows = 4;
constexpr std::int32_t kVectors = 3;  // of 4 columns each

__attribute__((target("avx2,fma"))) void Tile(std::int32_t kc, const double* a, const double* b,
                                              double* c, std::int64_t ldc, bool load) {
  __m256d sum[kRows][kVectors];
#pragma GCC unroll 4
  for (int i = 0; i < kRows; ++i) {
#pragma GCC unroll 3
    for (int v = 0; v < kVectors; ++v) {
      sum[i][v] = load ? _mm256_loadu_pd(c + i * ldc + 4 * v) : _mm256_setzero_pd();
    }
  }
  for (std::int32_t p = 0; p < kc; ++p) {
    const __m256d b0 = _mm256_loadu_pd(b);
    const __m256d b1 = _mm256_loadu_pd(b + 4);
    const __m256d b2 = _mm256_loadu_pd(b + 8);
#pragma GCC unroll 4
    for (int i = 0; i < kRows; ++i) {
      const __m256d ai = _mm256_broadcast_sd(a + i);
      sum[i][0] = _mm256_fmadd_pd(ai, b0, sum[i][0]);
      sum[i][1] = _mm256_fmadd_pd(ai, b1, sum[i][1]);
      sum[i][2] = _mm256_fmadd_pd(ai, b2, sum[i][2]);
    }
    a += kRows;
    b += 4 * kVectors;
  }
#pragma GCC unroll 4
  for (int i = 0; i < kRows; ++i) {
#pragma GCC unroll 3
    for (int v = 0; v < kVectors; ++v) {
      _mm256_storeu_pd(c + i * ldc + 4 * v, sum[i][v]);
    }
  }
}

}  // namespace

TileShape DirectedTileAvx2() {
  return {kRows, 4 * kVectors, Tile};
}

}  // namespace velstrand::kernels
