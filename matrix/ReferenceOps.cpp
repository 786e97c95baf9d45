// ReferenceOps: product, difference, division, sum of squares, one interval operation per step.
#include "ReferenceOps.h"

namespace velstrand::reference {

Interval ProductElement(const IntervalMatrix& a, const IntervalMatrix& b, std::int32_t i,
                        std::int32_t j) {
  Interval s;
  for (std::int32_t k = 0; k < b.RowSize(); ++k) {
    const Interval x = a.Row(i)[k];
    const Interval y = b.Row(k)[j];
    s = s + x * y;
  }
  return s;
}

IntervalMatrix Product(const IntervalMatrix& a, const IntervalMatrix& b) {
  // Checked here because ProductElement reads rows of b and columns of a with no size check of its
  // own.
  if (a.ColSize() != b.RowSize()) {
    throw NumericError(kWrongSize);
  }
  IntervalMatrix result(a.RowSize(), b.ColSize());
  if (!result.HasStorage()) {
    return result;
  }
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    Interval* rr = result.Row(i);
    for (std::int32_t j = 0; j < b.ColSize(); ++j) {
      rr[j] = ProductElement(a, b, i, j);
    }
  }
  return result;
}

IntervalMatrix Difference(const IntervalMatrix& a, const IntervalMatrix& b) {
  // Both counts must agree: a 2 x 3 and a 3 x 2 matrix are refused although each has six elements.
  if (a.RowSize() != b.RowSize() || a.ColSize() != b.ColSize()) {
    throw NumericError(kWrongSize);
  }
  IntervalMatrix result(a.RowSize(), a.ColSize());
  for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage(); ++i) {
    const Interval* ra = a.Row(i);
    const Interval* rb = b.Row(i);
    Interval* rr = result.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      const Interval x = ra[j];
      const Interval y = rb[j];
      // The bounds cross over: [1, 2] - [0, 5] has lower bound 1 - 5 = -4 and upper bound 2 - 0 =
      // 2.
      rr[j] = x - y;
    }
  }
  return result;
}

IntervalMatrix Divide(const IntervalMatrix& a, const Interval& d) {
  IntervalMatrix result(a.RowSize(), a.ColSize());
  // Returning before Reciprocal means that d is not examined when there are no elements to divide.
  if (!result.HasStorage()) {
    return result;
  }
  // One reciprocal serves every element, so each quotient is rounded twice: [3, 3] divided by [3,
  // 3] comes out slightly wider than [1, 1].
  const Interval r = Reciprocal(d);
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    const Interval* ra = a.Row(i);
    Interval* rr = result.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      const Interval x = ra[j];
      rr[j] = x * r;
    }
  }
  return result;
}

Interval SumOfSquares(const IntervalMatrix& a) {
  Interval s;
  // Without storage no row is touched and the sum stays [0, 0].
  for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage(); ++i) {
    const Interval* ra = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      const Interval x = ra[j];
      // x * x would treat its factors as independent: [-1, 2] would give [-2, 4], though no square
      // is negative.
      s = s + Sqr(x);
    }
  }
  return s;
}

}  // namespace velstrand::reference
