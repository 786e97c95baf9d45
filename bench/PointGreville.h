// PointGreville: the Greville recursion in plain doubles, arranged as the interval version.
//
// The floor the interval timings are measured against: the same steps in the same order
// (residual as (I - A[0..j-1] P) a, update as P (I - a b), every dot product with k
// ascending), each on doubles under rounding to nearest and without any enclosure.
#pragma once

#include <cstdint>
#include <vector>

namespace velstrand::bench {

// A row-major matrix of doubles.
struct PointMatrix {
  std::int32_t Rows = 0;
  std::int32_t Cols = 0;
  std::vector<double> Values;

  PointMatrix() = default;
  PointMatrix(std::int32_t r, std::int32_t c)
      : Rows(r), Cols(c), Values(static_cast<std::size_t>(r) * c, 0.0) {}
  double& operator()(std::int32_t i, std::int32_t j) {
    return Values[static_cast<std::size_t>(i) * Cols + j];
  }
  double operator()(std::int32_t i, std::int32_t j) const {
    return Values[static_cast<std::size_t>(i) * Cols + j];
  }
};

// The floor is built twice from the same source: for baseline x86-64 like the shipped
// program, and with -O3 -march=native for the processor at hand (bench/CMakeLists.txt).
namespace baseline {
// The n x m pseudo-inverse of the m x n matrix A (m >= n) by the recursion above.
PointMatrix PointPseudoInverse(const PointMatrix& A);
// The product in the same element order as the interval product.
PointMatrix PointProduct(const PointMatrix& a, const PointMatrix& b);
}  // namespace baseline
namespace native {
PointMatrix PointPseudoInverse(const PointMatrix& A);
PointMatrix PointProduct(const PointMatrix& a, const PointMatrix& b);
}  // namespace native

}  // namespace velstrand::bench
