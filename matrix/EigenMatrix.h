// EigenMatrix: interval matrices to and from Eigen's matrices of doubles.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <limits>

#include <velstrand/matrix/Matrix.h>

namespace velstrand {

// The interval matrix with lower bounds lower and upper bounds upper, of one shape. Throws
// "Wrong matrix size" for shapes that differ or more than 2^31 - 1 rows or columns, and
// "LBound > UBound" for an element whose lower bound is not at or below its upper one (NaN
// among them).
template <typename Lower, typename Upper>
IntervalMatrix FromEigen(const Eigen::MatrixBase<Lower>& lower,
                         const Eigen::MatrixBase<Upper>& upper) {
  constexpr Eigen::Index kLargest = std::numeric_limits<std::int32_t>::max();
  if (lower.rows() != upper.rows() || lower.cols() != upper.cols() || lower.rows() > kLargest ||
      lower.cols() > kLargest) {
    throw NumericError(kWrongSize);
  }
  IntervalMatrix result(static_cast<std::int32_t>(lower.rows()),
                        static_cast<std::int32_t>(lower.cols()));
  for (std::int32_t i = 0; i < result.RowSize(); ++i) {
    for (std::int32_t j = 0; j < result.ColSize(); ++j) {
      result(i, j) = Interval(static_cast<double>(lower(i, j)), static_cast<double>(upper(i, j)));
    }
  }
  return result;
}

// The point matrix of a real Eigen matrix: element (i, j) is [a(i, j), a(i, j)]. Throws
// "Wrong matrix size" for more than 2^31 - 1 rows or columns and "LBound > UBound" for a NaN.
template <typename Derived>
IntervalMatrix FromEigen(const Eigen::MatrixBase<Derived>& a) {
  return FromEigen(a, a);
}

// The lower bounds of a, and its upper bounds, as Eigen matrices of the same shape.
inline Eigen::MatrixXd LowerBounds(const IntervalMatrix& a) {
  Eigen::MatrixXd result(a.RowSize(), a.ColSize());
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      result(i, j) = a(i, j).LBound;
    }
  }
  return result;
}
inline Eigen::MatrixXd UpperBounds(const IntervalMatrix& a) {
  Eigen::MatrixXd result(a.RowSize(), a.ColSize());
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      result(i, j) = a(i, j).UBound;
    }
  }
  return result;
}

}  // namespace velstrand
