// PointGreville: plain-double matrix steps and the Greville recursion built from them.
#include "PointGreville.h"

#include <algorithm>

// The namespace of this build of the floor: baseline, or native when compiled for the
// processor at hand.
#if !defined(VELSTRAND_POINT_FLOOR)
#define VELSTRAND_POINT_FLOOR baseline
#endif

namespace velstrand::bench::VELSTRAND_POINT_FLOOR {
namespace {

// Builds the pseudo-inverse of a matrix column by column on plain doubles. PointPseudoInverse
// inverts the first column alone, then for every further column computes what the earlier columns
// leave unexplained, turns that into a new row, corrects the rows found so far and appends the new
// one. The helpers return new matrices and leave their arguments unchanged, and none of them
// checks shapes, so callers must pass sizes that fit together.
PointMatrix Identity(std::int32_t n) {
  PointMatrix r(n, n);
  for (std::int32_t i = 0; i < n; ++i) {
    r(i, i) = 1.0;
  }
  return r;
}

PointMatrix Transpose(const PointMatrix& a) {
  PointMatrix r(a.Cols, a.Rows);
  for (std::int32_t i = 0; i < r.Rows; ++i) {
    for (std::int32_t j = 0; j < r.Cols; ++j) {
      r(i, j) = a(j, i);
    }
  }
  return r;
}

PointMatrix Difference(const PointMatrix& a, const PointMatrix& b) {
  PointMatrix r(a.Rows, a.Cols);
  for (std::size_t e = 0; e < r.Values.size(); ++e) {
    r.Values[e] = a.Values[e] - b.Values[e];
  }
  return r;
}

// Multiplies by 1 / s, so each element is rounded twice and can differ in its last bit from a true
// division: 49 * (1 / 49) gives just under 1. Callers pass a nonzero s.
PointMatrix Divide(const PointMatrix& a, double s) {
  const double reciprocal = 1.0 / s;
  PointMatrix r(a.Rows, a.Cols);
  for (std::size_t e = 0; e < r.Values.size(); ++e) {
    r.Values[e] = a.Values[e] * reciprocal;
  }
  return r;
}

double SumOfSquares(const PointMatrix& a) {
  double s = 0.0;
  for (const double v : a.Values) {
    s = s + v * v;
  }
  return s;
}

PointMatrix GetCols(const PointMatrix& a, std::int32_t from, std::int32_t to) {
  PointMatrix r(a.Rows, to - from + 1);
  for (std::int32_t i = 0; i < a.Rows; ++i) {
    for (std::int32_t j = from; j <= to; ++j) {
      r(i, j - from) = a(i, j);
    }
  }
  return r;
}

// Relies on row-major storage: the new last row is simply the values after those of a. The row
// must hold a.Cols values.
PointMatrix AppendRow(const PointMatrix& a, const PointMatrix& row) {
  PointMatrix r(a.Rows + 1, a.Cols);
  std::copy(a.Values.begin(), a.Values.end(), r.Values.begin());
  std::copy(row.Values.begin(), row.Values.end(),
            r.Values.begin() + static_cast<std::ptrdiff_t>(a.Values.size()));
  return r;
}

}  // namespace

PointMatrix PointProduct(const PointMatrix& a, const PointMatrix& b) {
  // Row i of the result accumulates a(i, k) * b(k, :) for k ascending: every element is
  // 0 + a(i, 0) b(0, j) + a(i, 1) b(1, j) + ..., the interval product's order.
  PointMatrix r(a.Rows, b.Cols);
  for (std::int32_t i = 0; i < a.Rows; ++i) {
    double* out = &r.Values[static_cast<std::size_t>(i) * b.Cols];
    for (std::int32_t k = 0; k < a.Cols; ++k) {
      const double x = a(i, k);
      const double* row = &b.Values[static_cast<std::size_t>(k) * b.Cols];
      for (std::int32_t j = 0; j < b.Cols; ++j) {
        out[j] = out[j] + x * row[j];
      }
    }
  }
  return r;
}

PointMatrix PointPseudoInverse(const PointMatrix& A) {
  const std::int32_t m = A.Rows;
  const std::int32_t n = A.Cols;
  const PointMatrix I = Identity(m);
  PointMatrix a = GetCols(A, 0, 0);
  double s = SumOfSquares(a);
  PointMatrix P = Transpose(a);
  // A zero first column keeps P as its transpose, all zeros, which is already its pseudo-inverse.
  if (s > 0) {
    P = Divide(P, s);
  }
  for (std::int32_t j = 1; j < n; ++j) {
    a = GetCols(A, j, j);
    // P still has j rows here, matching columns 0 to j - 1, so c is the part of column j outside
    // their span.
    const PointMatrix c = PointProduct(Difference(I, PointProduct(GetCols(A, 0, j - 1), P)), a);
    s = SumOfSquares(c);
    PointMatrix b;
    if (s > 0) {
      b = Divide(Transpose(c), s);
    } else {
      // Taken when column j depends on the earlier ones. The added 1.0 keeps the divisor at 1 or
      // more. With both columns (1, 0), P is [1 0], c is 0 and b is [1 0] / 2 = [0.5 0].
      b = Divide(PointProduct(PointProduct(Transpose(a), Transpose(P)), P),
                 SumOfSquares(PointProduct(P, a)) + 1.0);
    }
    // Needs b from the old P, and must come before the append, while P * a still fits. In the
    // example above the old row becomes [0.5 0], equal to b.
    P = PointProduct(P, Difference(I, PointProduct(a, b)));
    P = AppendRow(P, b);
  }
  return P;
}

}  // namespace velstrand::bench::VELSTRAND_POINT_FLOOR
