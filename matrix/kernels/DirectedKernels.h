// DirectedKernels: the register-tile kernels of DirectedProduct, one per instruction set.
#pragma once

#include <cstdint>

#include <velstrand/matrix/kernels/DirectedProduct.h>

namespace velstrand::kernels {

// Computes one tile of rows x cols elements of c (row stride ldc): starting from c(i, j) when
// `load` is set and from +0 otherwise, adds a[p * rows + i] * b[p * cols + j] for p < kc
// ascending, each step one fused multiply-add. a and b are the packed panels of the factors.
using TileKernel = void (*)(std::int32_t kc, const double* a, const double* b, double* c,
                            std::int64_t ldc, bool load);

struct TileShape {
  std::int32_t Rows;
  std::int32_t Cols;
  TileKernel Kernel;
};

// 8 x 24 with the rounding of `direction` embedded in every instruction; needs AVX-512F.
TileShape DirectedTileAvx512(Direction direction);
// 4 x 12 under the thread's rounding direction; needs AVX2 and FMA.
TileShape DirectedTileAvx2();
// 4 x 8 under the thread's rounding direction; portable.
TileShape DirectedTileScalar();

}  // namespace velstrand::kernels
