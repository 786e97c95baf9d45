// DirectedProduct: a blocked, packed double matrix product in one rounding direction.
#include "DirectedProduct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include "DirectedKernels.h"
#include "KernelPath.h"
#include "SecondCore.h"

namespace velstrand::kernels {
namespace {

// Cache blocking: a packed panel of b (kTermBlock x kColBlock) stays in the last-level cache,
// a packed panel of a (kRowBlock x kTermBlock, 192 KiB) in the second level, while the tiles
// run over them. kColBlock and kRowBlock are multiples of every tile shape.
constexpr std::int32_t kTermBlock = 256;
constexpr std::int32_t kRowBlock = 96;
constexpr std::int32_t kColBlock = 2016;
// Below this many multiply-adds the hand-over to the second core costs more than it saves.
constexpr std::int64_t kParallelWork = std::int64_t{1} << 21;

constexpr std::int32_t kScalarRows = 4;
constexpr std::int32_t kScalarCols = 8;

void ScalarTile(std::int32_t kc, const double* a, const double* b, double* c, std::int64_t ldc,
                bool load) {
  double sum[kScalarRows][kScalarCols];
  for (int i = 0; i < kScalarRows; ++i) {
    for (int j = 0; j < kScalarCols; ++j) {
      sum[i][j] = load ? c[i * ldc + j] : 0.0;
    }
  }
  for (std::int32_t p = 0; p < kc; ++p) {
    for (int i = 0; i < kScalarRows; ++i) {
      for (int j = 0; j < kScalarCols; ++j) {
        sum[i][j] = std::fma(a[i], b[j], sum[i][j]);
      }
    }
    a += kScalarRows;
    b += kScalarCols;
  }
  for (int i = 0; i < kScalarRows; ++i) {
    for (int j = 0; j < kScalarCols; ++j) {
      c[i * ldc + j] = sum[i][j];
    }
  }
}

bool HasFma() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

TileShape SelectTile(Direction direction) {
#if defined(__x86_64__)
  const KernelPath path = ActiveKernelPath();
  if (path == KernelPath::Avx512) {
    return DirectedTileAvx512(direction);
  }
  static const bool kHasFma = HasFma();
  if (path == KernelPath::Avx2 && kHasFma) {
    return DirectedTileAvx2();
  }
#else
  (void)direction;
#endif
  return DirectedTileScalar();
}

double Read(const PointView& v, std::int32_t i, std::int32_t j) {
  const double x = v.Data[i * v.RowStep + j * v.ColStep];
  return v.ReadsMagnitude ? std::fabs(x) : x;
}

// Rows first .. first + rows - 1 and terms p0 .. p0 + kc - 1 of a as panels of tile.rows
// rows, each term's tile.rows values together; rows past the end are zeros.
void PackLeft(const PointView& a, std::int32_t first, std::int32_t rows, std::int32_t p0,
              std::int32_t kc, std::int32_t tile_rows, double* out) {
  for (std::int32_t ir = 0; ir < rows; ir += tile_rows) {
    for (std::int32_t i = 0; i < tile_rows; ++i) {
      const bool inside = ir + i < rows;
      double* target = out + i;
      for (std::int32_t p = 0; p < kc; ++p) {
        target[p * tile_rows] = inside ? Read(a, first + ir + i, p0 + p) : 0.0;
      }
    }
    out += static_cast<std::int64_t>(tile_rows) * kc;
  }
}

// Terms p0 .. p0 + kc - 1 and columns j0 .. j0 + cols - 1 of b as panels of tile.cols
// columns, each term's tile.cols values together; columns past the end are zeros.
void PackRight(const PointView& b, std::int32_t p0, std::int32_t kc, std::int32_t j0,
               std::int32_t cols, std::int32_t tile_cols, double* out) {
  for (std::int32_t jr = 0; jr < cols; jr += tile_cols) {
    const std::int32_t width = std::min(tile_cols, cols - jr);
    for (std::int32_t p = 0; p < kc; ++p) {
      double* target = out + p * tile_cols;
      for (std::int32_t j = 0; j < width; ++j) {
        target[j] = Read(b, p0 + p, j0 + jr + j);
      }
      for (std::int32_t j = width; j < tile_cols; ++j) {
        target[j] = 0.0;
      }
    }
    out += static_cast<std::int64_t>(tile_cols) * kc;
  }
}

void SelectDirection(Direction direction) {
  switch (direction) {
    case Direction::Down:
      SetRounding(RoundDown);
      return;
    case Direction::Up:
      SetRounding(RoundUp);
      return;
    case Direction::Nearest:
      SetRoundToNearest();
      return;
  }
}

// Rows first .. last - 1 of c on the calling thread.
void ComputeRows(Direction direction, const TileShape& tile, const PointView& a, const PointView& b,
                 double* c, std::int64_t ldc, bool accumulate, std::int32_t first,
                 std::int32_t last) {
  RoundingScope scope;
  SelectDirection(direction);
  const std::int32_t inner = a.Cols;
  const std::int32_t cols = b.Cols;
  // The packed panels, as large as this product's blocks need and owned by this call: a
  // thread_local buffer would be destroyed at the exit of a worker thread, which the emulated
  // thread-local storage of MinGW-w64 does after it has already freed the buffer's storage.
  const auto round_up = [](std::int32_t x, std::int32_t step) {
    return (x + step - 1) / step * step;
  };
  const std::int32_t panel_terms = std::min(kTermBlock, inner);
  const auto left = std::make_unique_for_overwrite<double[]>(
      static_cast<std::size_t>(round_up(std::min(kRowBlock, last - first), tile.Rows)) *
      panel_terms);
  const auto right = std::make_unique_for_overwrite<double[]>(
      static_cast<std::size_t>(panel_terms) * round_up(std::min(kColBlock, cols), tile.Cols));
  std::vector<double> edge(static_cast<std::size_t>(tile.Rows) * tile.Cols);
  for (std::int32_t jc = 0; jc < cols; jc += kColBlock) {
    const std::int32_t nc = std::min(kColBlock, cols - jc);
    for (std::int32_t pc = 0; pc < inner; pc += kTermBlock) {
      const std::int32_t kc = std::min(kTermBlock, inner - pc);
      const bool load = accumulate || pc > 0;
      PackRight(b, pc, kc, jc, nc, tile.Cols, right.get());
      for (std::int32_t ic = first; ic < last; ic += kRowBlock) {
        const std::int32_t mc = std::min(kRowBlock, last - ic);
        PackLeft(a, ic, mc, pc, kc, tile.Rows, left.get());
        for (std::int32_t jr = 0; jr < nc; jr += tile.Cols) {
          const double* b_panel = right.get() + static_cast<std::int64_t>(jr) * kc;
          const std::int32_t width = std::min(tile.Cols, nc - jr);
          for (std::int32_t ir = 0; ir < mc; ir += tile.Rows) {
            const double* a_panel = left.get() + static_cast<std::int64_t>(ir) * kc;
            double* target = c + (ic + ir) * ldc + jc + jr;
            const std::int32_t height = std::min(tile.Rows, mc - ir);
            if (height == tile.Rows && width == tile.Cols) {
              tile.Kernel(kc, a_panel, b_panel, target, ldc, load);
              continue;
            }
            // A tile across the edge of c runs on a copy of its part.
            for (std::int32_t i = 0; i < height && load; ++i) {
              std::copy_n(target + i * ldc, width, edge.data() + i * tile.Cols);
            }
            tile.Kernel(kc, a_panel, b_panel, edge.data(), tile.Cols, load);
            for (std::int32_t i = 0; i < height; ++i) {
              std::copy_n(edge.data() + i * tile.Cols, width, target + i * ldc);
            }
          }
        }
      }
    }
  }
}

}  // namespace

TileShape DirectedTileScalar() {
  return {kScalarRows, kScalarCols, ScalarTile};
}

void DirectedProduct(Direction direction, const PointView& a, const PointView& b, double* c,
                     std::int64_t ldc, bool accumulate) {
  const std::int32_t rows = a.Rows;
  const std::int32_t cols = b.Cols;
  if (rows == 0 || cols == 0) {
    return;
  }
  if (a.Cols == 0) {
    for (std::int32_t i = 0; i < rows && !accumulate; ++i) {
      std::fill_n(c + i * ldc, cols, 0.0);
    }
    return;
  }
  const TileShape tile = SelectTile(direction);
  const std::int64_t work = static_cast<std::int64_t>(rows) * cols * a.Cols;
  if (KernelThreads() >= 2 && rows >= 2 * tile.Rows && work >= kParallelWork) {
    const std::int32_t middle = rows / 2 / tile.Rows * tile.Rows;
    RunOnBothCores([&] { ComputeRows(direction, tile, a, b, c, ldc, accumulate, middle, rows); },
                   [&] { ComputeRows(direction, tile, a, b, c, ldc, accumulate, 0, middle); });
    return;
  }
  ComputeRows(direction, tile, a, b, c, ldc, accumulate, 0, rows);
}

}  // namespace velstrand::kernels
