// DirectedProduct: the product of two double matrices with every operation rounded one way.
#pragma once

#include <cstdint>

namespace velstrand::kernels {

// The rounding of every multiply-add of a DirectedProduct.
enum class Direction { Nearest, Down, Up };

// A read-only view of a rows x cols double matrix: element (i, j) lies at
// Data[i * RowStep + j * ColStep], so a view of the transpose is the same data with the
// steps swapped. With ReadsMagnitude set the view reads |element| instead.
struct PointView {
  const double* Data = nullptr;
  std::int64_t RowStep = 0;
  std::int64_t ColStep = 0;
  std::int32_t Rows = 0;
  std::int32_t Cols = 0;
  bool ReadsMagnitude = false;

  PointView Transposed() const { return {Data, ColStep, RowStep, Cols, Rows, ReadsMagnitude}; }
  PointView Magnitude() const { return {Data, RowStep, ColStep, Rows, Cols, true}; }
};

// c(i, j) := c(i, j) + sum over k of a(i, k) b(k, j) when `accumulate` is set, and
// := sum over k of a(i, k) b(k, j) otherwise, for the a.rows x b.cols row-major matrix c
// with row stride ldc. Each element is the chain s := fma(a(i, k), b(k, j), s) over k
// ascending, every step one fused multiply-add rounded in `direction` (from +0 without
// `accumulate`). Rounded down, every element is therefore at most the exact sum, and at most
// the result of any ascending chain of additions of products that were each rounded down;
// rounded up, at least. The factors must be finite: an overflow shows as an infinite
// element, which the caller checks for.
//
// The work is blocked and packed for the caches, runs on AVX-512 (with the rounding
// embedded in each instruction), AVX2 with FMA, or portable code as the processor allows,
// and is split over two threads when large and KernelThreads() allows. Every thread that
// computes sets the direction in a RoundingScope of its own, so the caller's direction is
// unchanged on return, and the call may be made inside a RoundingScope of the caller or
// outside one. a.cols must equal b.rows.
void DirectedProduct(Direction direction, const PointView& a, const PointView& b, double* c,
                     std::int64_t ldc, bool accumulate);

}  // namespace velstrand::kernels
