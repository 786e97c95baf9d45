// MidRad: interval matrix products in midpoint-radius form on directed double products.
//
// An interval matrix <mid, rad> holds [mid - rad, mid + rad] element by element. The product
// of <ma, ra> and <mb, rb> lies in <ma mb, |ma| rb + ra (|mb| + rb)>; its midpoint product is
// formed once rounded down and once rounded up, the radius products rounded up, so that a
// product costs two to four double matrix products instead of interval operations per term.
// Its overestimation against the interval product is at most a factor 1.5 in the radius, and
// none when a factor is a point matrix or no element of the factors contains zero.
#pragma once

#include <cstdint>
#include <vector>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/matrix/PointStorage.h>
#include <velstrand/matrix/kernels/DirectedProduct.h>

namespace velstrand {

using kernels::PointView;

// A dense row-major rows x cols matrix of doubles, zero when made by the constructor.
class PointMatrix {
 public:
  using Storage = std::vector<double, PointAllocator<double>>;

  PointMatrix() = default;
  PointMatrix(std::int32_t rows, std::int32_t cols)
      : rows_(rows), cols_(cols), values_(static_cast<std::size_t>(rows) * cols, 0.0) {}

  // A rows x cols matrix whose values are unset, for a caller that overwrites them all.
  static PointMatrix Unset(std::int32_t rows, std::int32_t cols) {
    PointMatrix a;
    a.Reshape(rows, cols);
    return a;
  }

  // Gives the matrix rows x cols elements, keeping the storage it has when large enough; the
  // values are left as they are (new ones unset), so the caller overwrites them.
  void Reshape(std::int32_t rows, std::int32_t cols) {
    values_.resize(static_cast<std::size_t>(rows) * cols);
    rows_ = rows;
    cols_ = cols;
  }

  std::int32_t Rows() const { return rows_; }
  std::int32_t Cols() const { return cols_; }
  double* Row(std::int32_t i) { return values_.data() + static_cast<std::int64_t>(i) * cols_; }
  const double* Row(std::int32_t i) const {
    return values_.data() + static_cast<std::int64_t>(i) * cols_;
  }
  double& operator()(std::int32_t i, std::int32_t j) { return Row(i)[j]; }
  double operator()(std::int32_t i, std::int32_t j) const { return Row(i)[j]; }
  Storage& Values() { return values_; }
  const Storage& Values() const { return values_; }
  // The whole matrix, or the block of rows x cols elements from (row, col).
  PointView View() const { return Block(0, 0, rows_, cols_); }
  PointView Block(std::int32_t row, std::int32_t col, std::int32_t rows, std::int32_t cols) const {
    return {
        values_.data() + static_cast<std::int64_t>(row) * cols_ + col, cols_, 1, rows, cols, false};
  }

 private:
  std::int32_t rows_ = 0;
  std::int32_t cols_ = 0;
  Storage values_;
};

// True when every element is finite.
bool AllFinite(const PointMatrix& a);

// Replaces the finite intervals [lower, upper] of two matrices of one shape by their
// midpoints and radii, in place: lower becomes mid, upper becomes rad, rounded so that
// [mid - rad, mid + rad] contains each interval.
void ToMidRad(PointMatrix& lower, PointMatrix& upper);

// Lower and upper bounds of a matrix containing the product of the interval matrices
// <a_mid, *a_rad> and <b_mid, *b_rad>; a null radius makes that factor a point matrix, and
// saves the radius products it would need. The factors must be finite; an overflow leaves an
// infinite bound. lower, upper and scratch (for the radius) are reshaped, keeping their
// storage when large enough, so that a caller running many products allocates once.
void EncloseProduct(const PointView& a_mid, const PointView* a_rad, const PointView& b_mid,
                    const PointView* b_rad, PointMatrix& lower, PointMatrix& upper,
                    PointMatrix& scratch);

// Lower and upper bounds of a matrix containing the product of <a_mid, *a_rad> and
// <b_mid, *b_rad>, at most one radius given (a null radius makes that factor a point matrix),
// with one double product fewer than EncloseProduct: the midpoint product is formed once,
// rounded to nearest, and its rounding error is bounded a priori inside the radius product.
// For k = a_mid.cols, each element of the chain of k fused multiply-adds rounded to nearest
// lies within gamma |a_mid| |b_mid| + k eta of the exact sum (gamma = k u / (1 - k u), u the
// unit roundoff, eta the smallest subnormal, which bounds each rounding in the subnormal
// range), so the radius |a_mid| (rb + gamma |b_mid|) + k eta with a radius rb of b, or
// (ra + gamma |a_mid|) |b_mid| + k eta with a radius ra of a, rounded up, covers the radius and
// the rounding together. The bounds are wider than EncloseProduct's by up to about k units in
// the last place of |a_mid| |b_mid|, which is small beside any radius in the factors. Same
// conditions and buffers as EncloseProduct; scratch holds the factor with the radius.
void EncloseProductNearest(const PointView& a_mid, const PointView* a_rad, const PointView& b_mid,
                           const PointView* b_rad, PointMatrix& lower, PointMatrix& upper,
                           PointMatrix& scratch);

// EncloseProductNearest for a caller that has the nearest product already: lower holds it
// on entry (rows of a_mid x cols of b_mid, each element the chain of fused multiply-adds
// rounded to nearest that DirectedProduct forms), and the bounds are completed from it, the
// same bits as EncloseProductNearest gives.
void BoundNearestProduct(const PointView& a_mid, const PointView* a_rad, const PointView& b_mid,
                         const PointView* b_rad, PointMatrix& lower, PointMatrix& upper,
                         PointMatrix& scratch);

// The a priori bound of EncloseProductNearest for products of `terms` terms: each element of
// the nearest product lies within Gamma |a_mid| |b_mid| + Subnormal of the exact sum. Both
// are rounded up.
struct NearestRounding {
  double Gamma = 0;
  double Subnormal = 0;
};
NearestRounding NearestRoundingOf(std::int32_t terms);

// widened := rad + gamma |mid| element by element, rounded up (gamma |mid| when rad is null):
// the factor with a radius of EncloseProductNearest, reshaped to the shape of mid.
void WidenByRounding(const PointView& mid, const PointView* rad, double gamma,
                     PointMatrix& widened);

// An interval matrix containing the product of a and b: a' b' lies in it for all point
// matrices a' in a and b' in b. Factors with an infinite bound, and products that overflow
// in midpoint-radius form, are formed by Product instead, which also throws what it throws
// (the same errors, the same texts). Throws "Wrong matrix size" unless
// a.ColSize() == b.RowSize().
IntervalMatrix MidRadProduct(const IntervalMatrix& a, const IntervalMatrix& b);

}  // namespace velstrand
