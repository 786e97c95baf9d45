// Samples: small test matrices and bit-for-bit comparison shared by the test programs.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include <velstrand/matrix/Matrix.h>

namespace velstrand::test {

// Equality of the bits of two doubles: tells -0 from +0 and compares NaNs by their payload.
inline bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

using Rows = std::vector<std::vector<long long>>;

// [a - radius, a + radius] element by element around an integer matrix (radius 0 gives the
// point matrix).
inline IntervalMatrix Around(const Rows& a, double radius) {
  IntervalMatrix r(static_cast<std::int32_t>(a.size()), static_cast<std::int32_t>(a[0].size()));
  for (std::int32_t i = 0; i < r.RowSize(); ++i) {
    for (std::int32_t j = 0; j < r.ColSize(); ++j) {
      const double v = static_cast<double>(a[i][j]);
      r(i, j) = Interval(v - radius, v + radius);
    }
  }
  return r;
}

// A rows x cols interval matrix from a fixed pattern, of full column rank when tall: element
// (i, j) is [lo, lo + width * (1 + i + j)] with a diagonal that stands out.
inline IntervalMatrix Sample(int rows, int cols, double width) {
  IntervalMatrix a(rows, cols);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const double lo = (i == j ? 4.0 : 0.0) + 0.5 * (i + 1) - 0.25 * (j + 1);
      a(i, j) = Interval(lo, lo + width * (1 + i + j));
    }
  }
  return a;
}

}  // namespace velstrand::test
