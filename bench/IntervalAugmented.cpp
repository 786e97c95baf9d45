// IntervalAugmented: the augmented system with interval products, kept to compare widths.
//
// The method PseudoInverseAugmented used before its products took midpoint-radius form.
#include "IntervalAugmented.h"

#include <Eigen/Dense>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/AugmentedSystem.h>

namespace velstrand::bench {
namespace {

// At most this many inflation steps are tried before the enclosure is given up.
constexpr int kMaxIterations = 15;
// Each inflation step widens an element by this share of its width on both sides, plus the
// smallest normal double so that a point element grows too.
constexpr double kRelativeInflation = 0.1;
constexpr double kAbsoluteInflation = std::numeric_limits<double>::min();
// Narrowing steps after the inclusion has been proved.
constexpr int kRefinementSteps = 2;

[[noreturn]] void NotVerified() {
  throw NumericError(kEnclosureNotVerified);
}

// The midpoint matrix of M = [[I_m, A], [A^T, 0]] for a tall m x n matrix A with finite bounds.
Eigen::MatrixXd AugmentedMidpoint(const IntervalMatrix& A) {
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  Eigen::MatrixXd mid = Eigen::MatrixXd::Zero(m + n, m + n);
  for (std::int32_t i = 0; i < m; ++i) {
    mid(i, i) = 1.0;
    const Interval* row = A.Row(i);
    for (std::int32_t j = 0; j < n; ++j) {
      const double c = row[j].Mid();
      mid(i, m + j) = c;
      mid(m + j, i) = c;
    }
  }
  return mid;
}

// An approximate inverse by LU with partial pivoting, computed under rounding to nearest. Any
// matrix would keep the enclosure sound; a good one is what makes the inclusion succeed.
Eigen::MatrixXd ApproximateInverse(const Eigen::MatrixXd& mid) {
  RoundingScope scope;
  SetRoundToNearest();
  const Eigen::PartialPivLU<Eigen::MatrixXd> lu(mid);
  Eigen::MatrixXd inverse = lu.inverse();
  if (!inverse.allFinite()) {
    NotVerified();
  }
  return inverse;
}

// Rows r0 .. r0 + rows - 1 and columns c0 .. c0 + cols - 1 of c as point intervals.
IntervalMatrix PointBlock(const Eigen::MatrixXd& c, std::int32_t r0, std::int32_t c0,
                          std::int32_t rows, std::int32_t cols) {
  IntervalMatrix block(rows, cols);
  for (std::int32_t i = 0; i < rows; ++i) {
    Interval* row = block.Row(i);
    for (std::int32_t j = 0; j < cols; ++j) {
      row[j] = Interval(c(r0 + i, c0 + j));
    }
  }
  return block;
}

// Columns c0 .. c0 + cols - 1 of the identity of order rows.
IntervalMatrix IdentityColumns(std::int32_t rows, std::int32_t c0, std::int32_t cols) {
  IntervalMatrix block(rows, cols);
  for (std::int32_t j = 0; j < cols; ++j) {
    block.Row(c0 + j)[j] = Interval(1.0);
  }
  return block;
}

// [top; bottom] for equal column counts.
IntervalMatrix StackRows(const IntervalMatrix& top, const IntervalMatrix& bottom) {
  IntervalMatrix result(top.RowSize() + bottom.RowSize(), top.ColSize());
  for (std::int32_t i = 0; i < result.RowSize(); ++i) {
    const Interval* source = i < top.RowSize() ? top.Row(i) : bottom.Row(i - top.RowSize());
    Interval* row = result.Row(i);
    for (std::int32_t j = 0; j < result.ColSize(); ++j) {
      row[j] = source[j];
    }
  }
  return result;
}

// [left, right] for equal row counts.
IntervalMatrix JoinColumns(const IntervalMatrix& left, const IntervalMatrix& right) {
  IntervalMatrix result(left.RowSize(), left.ColSize() + right.ColSize());
  for (std::int32_t i = 0; i < result.RowSize(); ++i) {
    const Interval* l = left.Row(i);
    const Interval* r = right.Row(i);
    Interval* row = result.Row(i);
    for (std::int32_t j = 0; j < left.ColSize(); ++j) {
      row[j] = l[j];
    }
    for (std::int32_t j = 0; j < right.ColSize(); ++j) {
      row[left.ColSize() + j] = r[j];
    }
  }
  return result;
}

// Every element widened by a tenth of its width plus a tiny amount on both sides; the
// widening is an interval addition, so the result contains x whatever the amount.
IntervalMatrix Inflate(const IntervalMatrix& x) {
  IntervalMatrix result(x.RowSize(), x.ColSize());
  for (std::int32_t i = 0; i < x.RowSize(); ++i) {
    const Interval* source = x.Row(i);
    Interval* row = result.Row(i);
    for (std::int32_t j = 0; j < x.ColSize(); ++j) {
      const double delta = kRelativeInflation * source[j].Width() + kAbsoluteInflation;
      if (!std::isfinite(delta)) {
        NotVerified();
      }
      row[j] = source[j] + Interval(-delta, delta);
    }
  }
  return result;
}

// True when every element of inner lies in the interior of the matching element of outer.
bool StrictlyInside(const IntervalMatrix& inner, const IntervalMatrix& outer) {
  for (std::int32_t i = 0; i < inner.RowSize(); ++i) {
    const Interval* in = inner.Row(i);
    const Interval* out = outer.Row(i);
    for (std::int32_t j = 0; j < inner.ColSize(); ++j) {
      if (!(out[j].LBound < in[j].LBound && in[j].UBound < out[j].UBound)) {
        return false;
      }
    }
  }
  return true;
}

// The enclosure for a tall m x n matrix A (m >= n >= 1) with finite bounds.
IntervalMatrix EncloseTall(const IntervalMatrix& A) {
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  const std::int32_t size = m + n;
  const IntervalMatrix At = Transpose(A);

  const Eigen::MatrixXd C = ApproximateInverse(AugmentedMidpoint(A));
  const IntervalMatrix C1 = PointBlock(C, 0, 0, size, m);  // Y0, the first m columns of C
  const IntervalMatrix C2 = PointBlock(C, 0, m, size, n);

  // The products with M are formed block by block: its identity and zero blocks contribute
  // exact terms, and the A and A^T blocks enter separately, as independent intervals.
  //   H = C M - I = [C1 + C2 A^T - I_left, C1 A - I_right]   (H = -G)
  IntervalMatrix H;
  {
    IntervalMatrix left = Difference(Product(C2, At), Difference(IdentityColumns(size, 0, m), C1));
    IntervalMatrix right = Difference(Product(C1, A), IdentityColumns(size, m, n));
    H = JoinColumns(left, right);
  }
  //   Res = [I_m; 0] - M Y0 = [I_m - Y1 - A Y2; -(A^T Y1)]   with Y0 = [Y1; Y2]
  //   Z = C Res
  IntervalMatrix Z;
  {
    const IntervalMatrix Y1 = PointBlock(C, 0, 0, m, m);
    const IntervalMatrix Y2 = PointBlock(C, m, 0, n, m);
    IntervalMatrix top = Difference(Difference(IdentityColumns(m, 0, m), Y1), Product(A, Y2));
    IntervalMatrix bottom = Difference(IntervalMatrix(n, m), Product(At, Y1));
    Z = Product(PointBlock(C, 0, 0, size, size), StackRows(top, bottom));
  }

  // Z + G X is evaluated as Z - H X, the same enclosure.
  IntervalMatrix X = Z;
  bool verified = false;
  for (int iteration = 0; iteration < kMaxIterations && !verified; ++iteration) {
    const IntervalMatrix inflated = Inflate(X);
    X = Difference(Z, Product(H, inflated));
    verified = StrictlyInside(X, inflated);
  }
  if (!verified) {
    NotVerified();
  }
  for (int step = 0; step < kRefinementSteps; ++step) {
    X = Intersect(Difference(Z, Product(H, X)), X);
  }

  // The last n rows of Y0 + X.
  IntervalMatrix result(n, m);
  for (std::int32_t i = 0; i < n; ++i) {
    const Interval* x = X.Row(m + i);
    Interval* row = result.Row(i);
    for (std::int32_t j = 0; j < m; ++j) {
      row[j] = Interval(C(m + i, j)) + x[j];
    }
  }
  return result;
}

}  // namespace

IntervalMatrix PseudoInverseIntervalAugmented(const IntervalMatrix& A) {
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return IntervalMatrix(A.ColSize(), A.RowSize());
  }
  if (!AllBoundsFinite(A)) {
    NotVerified();
  }
  try {
    if (A.RowSize() < A.ColSize()) {
      return Transpose(EncloseTall(Transpose(A)));
    }
    return EncloseTall(A);
  } catch (const NumericError& error) {
    // Overflow or an invalid operation inside the iteration means the inclusion failed.
    const std::string_view text = error.what();
    if (text == kFloatOverflow || text == kFloatInvalid) {
      NotVerified();
    }
    throw;
  }
}

}  // namespace velstrand::bench
