// AugmentedSystem: the augmented-system enclosure by residual iteration with epsilon-inflation.
#include "AugmentedSystem.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/MidRad.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include <velstrand/matrix/kernels/SecondCore.h>
#include "ComputeControl.h"
#include "StepObserver.h"

namespace velstrand {
namespace {

using kernels::DirectedProduct;
using kernels::Direction;

// At most this many inflation steps are tried before the enclosure is given up.
constexpr int kMaxIterations = 15;
// Each inflation step widens an element by this share of its width on both sides, plus the
// smallest normal double so that a point element grows too.
constexpr double kRelativeInflation = 0.1;
constexpr double kAbsoluteInflation = std::numeric_limits<double>::min();
// Narrowing steps after the inclusion has been proved.
constexpr int kRefinementSteps = 2;

using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Products with C of at least this many multiply-adds are rounded to nearest with an a priori
// bound of their rounding (one double product fewer); smaller ones keep the directed pair,
// whose bounds are tighter and exact where the products are, at a cost that does not matter.
constexpr std::int64_t kNearestWork = std::int64_t{1} << 24;

// Products of a matrix with a vector of at least this many terms are split over both cores.
constexpr std::int64_t kSplitVector = std::int64_t{1} << 20;

// The side of the square blocks in which a matrix is copied transposed.
constexpr std::int32_t kTransposeBlock = 64;

// Normal equations of at least this order are inverted in two halves of columns on both
// cores.
constexpr std::int32_t kSplitInverse = 128;

// An element wider than this share of its magnitude is wider than the few units in the last
// place of an enclosed decimal: its radius, not the rounding, sets the widths of the result.
constexpr double kRadiusShare = 0x1p-26;

[[noreturn]] void NotVerified() {
  throw NumericError(kEnclosureNotVerified);
}

// An interval matrix as its lower and upper bounds.
struct Bounds {
  PointMatrix Lower;
  PointMatrix Upper;
};

Bounds BoundsOf(const IntervalMatrix& a) {
  Bounds b{PointMatrix::Unset(a.RowSize(), a.ColSize()),
           PointMatrix::Unset(a.RowSize(), a.ColSize())};
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    const Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      b.Lower(i, j) = row[j].LBound;
      b.Upper(i, j) = row[j].UBound;
    }
  }
  return b;
}

bool AllFinite(const Bounds& x) {
  return AllFinite(x.Lower) && AllFinite(x.Upper);
}

// True when some element of a is wider than kRadiusShare of its magnitude.
bool WiderThanRounding(const IntervalMatrix& a) {
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    const Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      const double magnitude = std::max(std::fabs(row[j].LBound), std::fabs(row[j].UBound));
      if (row[j].UBound - row[j].LBound > kRadiusShare * magnitude) {
        return true;
      }
    }
  }
  return false;
}

// EncloseProduct of C (or a block of it) and an interval factor b; EncloseProductNearest for
// large products.
void EncloseWithC(const PointView& c, const PointView& b_mid, const PointView& b_rad,
                  PointMatrix& lower, PointMatrix& upper, PointMatrix& scratch) {
  const std::int64_t work = std::int64_t{c.Rows} * c.Cols * b_mid.Cols;
  if (work >= kNearestWork) {
    EncloseProductNearest(c, nullptr, b_mid, &b_rad, lower, upper, scratch);
  } else {
    EncloseProduct(c, nullptr, b_mid, &b_rad, lower, upper, scratch);
  }
}

// y(i) := y(i) (when accumulate is set) + the sum over k of |a(i, k)| x(k), every product and
// every sum rounded up, for x >= 0 with one column: a bound from above whatever the order of
// the terms, as each step adds a nonnegative term rounded up. It streams a once, where
// DirectedProduct would pack it for tiles of many columns; eight rows at a time keep eight
// sums in flight, and large matrices are split over both cores.
void UpperMagnitudeTimesVector(const PointView& a, const double* x, double* y, bool accumulate) {
  const std::int32_t terms = a.Cols;
  const auto part = [&](std::int32_t first, std::int32_t last) {
    RoundingScope scope;
    SetRounding(RoundUp);
    constexpr std::int32_t kRows = 8;
    std::int32_t i = first;
    for (; i + kRows <= last; i += kRows) {
      double sum[kRows];
      for (std::int32_t r = 0; r < kRows; ++r) {
        sum[r] = accumulate ? y[i + r] : 0.0;
      }
      const double* column = a.Data + i * a.RowStep;
      for (std::int32_t k = 0; k < terms; ++k) {
        const double xk = x[k];
        for (std::int32_t r = 0; r < kRows; ++r) {
          sum[r] = sum[r] + std::fabs(column[r * a.RowStep]) * xk;
        }
        column += a.ColStep;
      }
      for (std::int32_t r = 0; r < kRows; ++r) {
        y[i + r] = Opaque(sum[r]);
      }
    }
    for (; i < last; ++i) {
      double sum = accumulate ? y[i] : 0.0;
      const double* row = a.Data + i * a.RowStep;
      for (std::int32_t k = 0; k < terms; ++k) {
        sum = sum + std::fabs(row[k * a.ColStep]) * x[k];
      }
      y[i] = Opaque(sum);
    }
  };
  const std::int32_t middle = a.Rows / 2;
  if (kernels::KernelThreads() >= 2 && std::int64_t{a.Rows} * terms >= kSplitVector) {
    kernels::RunOnBothCores([&] { part(middle, a.Rows); }, [&] { part(0, middle); });
  } else {
    part(0, a.Rows);
  }
}

// The right-hand side [top; bottom] of the system, m + n rows by `cols`: top is the identity
// (cols == m) or an m x cols interval matrix or zero, bottom the identity (cols == n) or an
// n x cols interval matrix or zero.
struct RightHandSide {
  std::int32_t Cols = 0;
  bool IdentityTop = false;
  bool IdentityBottom = false;
  const IntervalMatrix* Top = nullptr;
  const IntervalMatrix* Bottom = nullptr;
};

// The part of the solution that is returned: rows First .. First + Count - 1, as they are or
// transposed.
struct ReturnedRows {
  std::int32_t First = 0;
  std::int32_t Count = 0;
  bool Transposed = false;
};

// Element (i, j) of the right-hand side, i counted over all m + n rows.
Interval RhsAt(const RightHandSide& rhs, std::int32_t m, std::int32_t i, std::int32_t j) {
  if (i < m) {
    if (rhs.IdentityTop) {
      return Interval(i == j ? 1.0 : 0.0);
    }
    return rhs.Top != nullptr ? rhs.Top->Row(i)[j] : Interval(0.0);
  }
  if (rhs.IdentityBottom) {
    return Interval(i - m == j ? 1.0 : 0.0);
  }
  return rhs.Bottom != nullptr ? rhs.Bottom->Row(i - m)[j] : Interval(0.0);
}

// An approximate inverse C of mid(M), of order m + n.
struct ApproximateInverse {
  PointMatrix C;
  // For C from the normal equations, the diagonal of the nearest product mid(A) P before it
  // was subtracted from the identity (see NearestLeftProduct); empty for LU.
  std::vector<double> ProductDiagonal;
};

// An approximate inverse of mid(M) = [[I, A], [A^T, 0]] from its block form
// [[I - A P, P^T], [P, -(A^T A)^-1]] with P = (A^T A)^-1 A^T, the normal equations solved by
// Cholesky: products of m x n matrices instead of a factorisation of order m + n. Empty when
// A^T A is not positive definite in floating point.
std::optional<ApproximateInverse> StructuredInverse(const PointMatrix& a_mid) {
  const std::int32_t m = a_mid.Rows();
  const std::int32_t n = a_mid.Cols();
  const PointView a = a_mid.View();
  PointMatrix gram = PointMatrix::Unset(n, n);
  DirectedProduct(Direction::Nearest, a.Transposed(), a, gram.Row(0), n, false);
  PointMatrix q = PointMatrix::Unset(n, n);
  {
    RoundingScope scope;
    SetRoundToNearest();
    const Eigen::LLT<Eigen::MatrixXd> llt(Eigen::Map<const RowMajor>(gram.Row(0), n, n));
    if (llt.info() != Eigen::Success) {
      return std::nullopt;
    }
    // The columns of the inverse in two halves, one on each core: the same halves on one
    // thread too, so that the bits do not depend on the threads.
    const std::int32_t half = n / 2;
    const auto solve = [&](std::int32_t first, std::int32_t count) {
      RoundingScope piece_scope;
      SetRoundToNearest();
      Eigen::Map<RowMajor, 0, Eigen::OuterStride<>>(q.Row(0) + first, n, count,
                                                    Eigen::OuterStride<>(n)) =
          llt.solve(Eigen::MatrixXd::Identity(n, n).middleCols(first, count));
    };
    if (n < kSplitInverse) {
      solve(0, n);
    } else if (kernels::KernelThreads() >= 2) {
      kernels::RunOnBothCores([&] { solve(half, n - half); }, [&] { solve(0, half); });
    } else {
      solve(0, half);
      solve(half, n - half);
    }
  }
  PointMatrix p = PointMatrix::Unset(n, m);
  DirectedProduct(Direction::Nearest, q.View(), a.Transposed(), p.Row(0), m, false);
  // A P straight into the top left block of c, then negated there.
  PointMatrix c = PointMatrix::Unset(m + n, m + n);
  DirectedProduct(Direction::Nearest, a, p.View(), c.Row(0), m + n, false);
  std::vector<double> diagonal(static_cast<std::size_t>(m));
  for (std::int32_t i = 0; i < m; ++i) {
    double* row = c.Row(i);
    diagonal[i] = row[i];
    for (std::int32_t j = 0; j < m; ++j) {
      row[j] = -row[j];
    }
    row[i] += 1.0;
  }
  // P^T in the top right block, in square blocks.
  for (std::int32_t i0 = 0; i0 < m; i0 += kTransposeBlock) {
    for (std::int32_t j0 = 0; j0 < n; j0 += kTransposeBlock) {
      for (std::int32_t i = i0; i < std::min(i0 + kTransposeBlock, m); ++i) {
        double* row = c.Row(i) + m;
        for (std::int32_t j = j0; j < std::min(j0 + kTransposeBlock, n); ++j) {
          row[j] = p(j, i);
        }
      }
    }
  }
  for (std::int32_t i = 0; i < n; ++i) {
    double* row = c.Row(m + i);
    std::copy_n(p.Row(i), m, row);
    for (std::int32_t j = 0; j < n; ++j) {
      row[m + j] = -q(i, j);
    }
  }
  if (!AllFinite(c)) {
    return std::nullopt;
  }
  return ApproximateInverse{std::move(c), std::move(diagonal)};
}

// t := the nearest product of C2, the last n columns of a C from the normal equations, with
// mid(A^T), size x m, read off C instead of formed. DirectedProduct makes each element one
// chain of fused multiply-adds over k ascending, so element (i, j) of P^T mid(A^T) is the
// chain of element (j, i) of mid(A) P, which the top left block of C holds negated (its
// diagonal saved before the identity was added), and element (i, j) of -Q mid(A^T) is the
// negated chain of P(i, j) = (Q mid(A^T))(i, j), which C(j, m + i) holds: t(i, j) is -C(j, i)
// off the diagonal, bit for bit the product. t has rows of stride ldt.
void NearestLeftProduct(const ApproximateInverse& inverse, double* t, std::int64_t ldt) {
  const std::int32_t m = static_cast<std::int32_t>(inverse.ProductDiagonal.size());
  const std::int32_t size = inverse.C.Rows();
  // In square blocks, so that the transposed reads stay in the cache.
  for (std::int32_t i0 = 0; i0 < size; i0 += kTransposeBlock) {
    for (std::int32_t j0 = 0; j0 < m; j0 += kTransposeBlock) {
      for (std::int32_t i = i0; i < std::min(i0 + kTransposeBlock, size); ++i) {
        double* row = t + i * ldt;
        for (std::int32_t j = j0; j < std::min(j0 + kTransposeBlock, m); ++j) {
          row[j] = -inverse.C(j, i);
        }
      }
    }
  }
  for (std::int32_t i = 0; i < m; ++i) {
    t[i * ldt + i] = inverse.ProductDiagonal[i];
  }
}

// An approximate inverse of mid(M) by LU with partial pivoting of the whole matrix: slower,
// but it does not square the condition number as the normal equations do.
std::optional<ApproximateInverse> LuInverse(const PointMatrix& a_mid) {
  const std::int32_t m = a_mid.Rows();
  const std::int32_t n = a_mid.Cols();
  RoundingScope scope;
  SetRoundToNearest();
  Eigen::MatrixXd mid = Eigen::MatrixXd::Zero(m + n, m + n);
  for (std::int32_t i = 0; i < m; ++i) {
    mid(i, i) = 1.0;
    for (std::int32_t j = 0; j < n; ++j) {
      mid(i, m + j) = a_mid(i, j);
      mid(m + j, i) = a_mid(i, j);
    }
  }
  const Eigen::PartialPivLU<Eigen::MatrixXd> lu(mid);
  PointMatrix c = PointMatrix::Unset(m + n, m + n);
  Eigen::Map<RowMajor>(c.Row(0), m + n, m + n) = lu.inverse();
  if (!AllFinite(c)) {
    return std::nullopt;
  }
  return ApproximateInverse{std::move(c), {}};
}

// The iteration for the tall m x n matrix A (m >= n >= 1) with finite bounds, given as
// midpoints and radii, and the approximate inverse of mid(M). Returns the rows `returned`
// names of an enclosure of the solutions Y of M Y = rhs, or nothing when the inclusion is not
// proved.
//
// The element loops run rounded up throughout: a lower bound p - q rounded down is formed
// as -(q - p) rounded up. Large matrices are made once and reused.
std::optional<IntervalMatrix> Iterate(const PointMatrix& a_mid, const PointMatrix& a_rad,
                                      const ApproximateInverse& inverse, const RightHandSide& rhs,
                                      const ReturnedRows& returned) {
  const PointMatrix& c = inverse.C;
  const std::int32_t m = a_mid.Rows();
  const std::int32_t n = a_mid.Cols();
  const std::int32_t size = m + n;
  const std::int32_t q = rhs.Cols;
  const PointView a = a_mid.View();
  const PointView ar = a_rad.View();
  const PointView at = a.Transposed();
  const PointView art = ar.Transposed();
  const PointView c_view = c.View();

  // Y0, the approximate solution: for the identity on top the first m columns of c, for the
  // identity below the last n.
  PointMatrix y0_store;
  PointView y0 = rhs.IdentityBottom ? c.Block(0, m, size, n) : c.Block(0, 0, size, m);
  if (!rhs.IdentityTop && !rhs.IdentityBottom) {
    PointMatrix rhs_mid = PointMatrix::Unset(size, q);
    for (std::int32_t i = 0; i < size; ++i) {
      for (std::int32_t j = 0; j < q; ++j) {
        rhs_mid(i, j) = RhsAt(rhs, m, i, j).Mid();
      }
    }
    y0_store = PointMatrix::Unset(size, q);
    DirectedProduct(Direction::Nearest, c_view, rhs_mid.View(), y0_store.Row(0), q, false);
    if (!AllFinite(y0_store)) {
      return std::nullopt;
    }
    y0 = y0_store.View();
  }
  const PointView y0_top{y0.Data, y0.RowStep, 1, m, q, false};
  const PointView y0_bottom{y0.Data + m * y0.RowStep, y0.RowStep, 1, n, q, false};
  CheckpointReached();

  // Z = C Res with Res = rhs - M Y0 = [top - Y0t - A Y0b; bottom - A^T Y0t], the A and A^T
  // blocks of M entering separately, as independent intervals. The products A Y0b and A^T Y0t
  // are formed in z's storage before Z itself, under directed rounding, since Res is their
  // small difference from the right-hand side; the products with C, whose rounding matters
  // little beside Res and |H|, are rounded to nearest and bounded a priori. Each large buffer
  // is allocated once, at the largest size it takes, and passed on from phase to phase: Res
  // holds the blocks of C M later, size x m.
  Bounds z{PointMatrix::Unset(size, q), PointMatrix::Unset(size, q)};
  Bounds res{PointMatrix::Unset(size, std::max(q, m)), PointMatrix::Unset(size, std::max(q, m))};
  res.Lower.Reshape(size, q);
  res.Upper.Reshape(size, q);
  PointMatrix scratch = PointMatrix::Unset(size, q);
  {
    {
      Bounds& ay = z;
      EncloseProduct(a, &ar, y0_bottom, nullptr, ay.Lower, ay.Upper, scratch);
      RoundingScope scope;
      SetRounding(RoundUp);
      for (std::int32_t i = 0; i < m; ++i) {
        const double* y = y0.Data + i * y0.RowStep;
        for (std::int32_t j = 0; j < q; ++j) {
          const Interval r = RhsAt(rhs, m, i, j);
          res.Lower(i, j) = -(ay.Upper(i, j) - Opaque(-(y[j] - r.LBound)));
          res.Upper(i, j) = Opaque(r.UBound - y[j]) - ay.Lower(i, j);
        }
      }
    }
    CheckpointReached();
    {
      Bounds& aty = z;
      EncloseProduct(at, &art, y0_top, nullptr, aty.Lower, aty.Upper, scratch);
      RoundingScope scope;
      SetRounding(RoundUp);
      for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < q; ++j) {
          const Interval r = RhsAt(rhs, m, m + i, j);
          res.Lower(m + i, j) = -(aty.Upper(i, j) - r.LBound);
          res.Upper(m + i, j) = r.UBound - aty.Lower(i, j);
        }
      }
    }
    if (!AllFinite(res)) {
      return std::nullopt;
    }
    ToMidRad(res.Lower, res.Upper);
    CheckpointReached();
    const PointView res_rad = res.Upper.View();
    EncloseWithC(c_view, res.Lower.View(), res_rad, z.Lower, z.Upper, scratch);
  }
  if (!AllFinite(z)) {
    return std::nullopt;
  }
  CheckpointReached();

  // |H| for H = C M - I = [C1 + C2 A^T - I_left, C1 A - I_right], a bound of |G| for G = -H,
  // with C1 and C2 the first m and the last n columns of C. The blocks of C M are formed in
  // the storage Res no longer needs.
  //
  // For few right-hand sides |H| is not formed whole. With the products rounded to nearest,
  // |H| <= D + |C2| W1 + |C1| W2 with D = |T1 + C1 - I_left| + n eta on the left and
  // |T2 - I_right| + m eta on the right (T1 and T2 the nearest products of C2 and C1 with
  // mid(A^T) and mid(A)), W1 = rad(A^T) + gamma_n |mid(A^T)| and W2 = rad(A) + gamma_m |mid(A)|:
  // the bounds of EncloseProductNearest, their radius products left unformed. Then |H| |X| is
  // bounded by D |X| + |C2| (W1 |X1|) + |C1| (W2 |X2|), where X1 and X2 are the first m and the
  // last n rows of X: products with q columns instead of two of order (m + n) x n x m.
  const std::int64_t h_work = std::int64_t{size} * n * m;
  constexpr std::int64_t kBoundUses = kMaxIterations + kRefinementSteps;
  const bool factored = h_work >= kNearestWork &&
                        kBoundUses * q * (std::int64_t{size} * size + std::int64_t{m} * n) < h_work;
  // The nearest product of C2 and mid(A^T) needs no forming for C from the normal equations.
  const bool left_known = h_work >= kNearestWork && !inverse.ProductDiagonal.empty();
  PointMatrix h_mag = PointMatrix::Unset(size, size);
  PointMatrix w_left;
  PointMatrix w_right;
  if (factored) {
    // T1 in the left block of h_mag, replaced there element by element by D.
    if (left_known) {
      NearestLeftProduct(inverse, h_mag.Row(0), size);
    } else {
      DirectedProduct(Direction::Nearest, c.Block(0, m, size, n), at, h_mag.Row(0), size, false);
    }
    const NearestRounding left = NearestRoundingOf(n);
    {
      RoundingScope scope;
      SetRounding(RoundUp);
      for (std::int32_t i = 0; i < size; ++i) {
        const double* c_row = c.Row(i);
        double* h = h_mag.Row(i);
        for (std::int32_t j = 0; j < m; ++j) {
          const double identity = i == j ? 1.0 : 0.0;
          const double t = h[j];
          const double sum_lower = -Opaque(-t - c_row[j]);
          const double lower = -Opaque(identity - sum_lower);
          const double upper = Opaque(t + c_row[j]) - identity;
          h[j] = std::max(std::fabs(lower), std::fabs(upper)) + left.Subnormal;
        }
      }
    }
    CheckpointReached();
    PointMatrix& t = res.Lower;
    t.Reshape(size, n);
    DirectedProduct(Direction::Nearest, c.Block(0, 0, size, m), a, t.Row(0), n, false);
    const NearestRounding right = NearestRoundingOf(m);
    {
      RoundingScope scope;
      SetRounding(RoundUp);
      for (std::int32_t i = 0; i < size; ++i) {
        double* h = h_mag.Row(i) + m;
        for (std::int32_t j = 0; j < n; ++j) {
          const double identity = i == m + j ? 1.0 : 0.0;
          const double lower = -Opaque(identity - t(i, j));
          const double upper = t(i, j) - identity;
          h[j] = std::max(std::fabs(lower), std::fabs(upper)) + right.Subnormal;
        }
      }
    }
    WidenByRounding(at, &art, left.Gamma, w_left);
    WidenByRounding(a, &ar, right.Gamma, w_right);
  } else {
    Bounds& block = res;
    if (left_known) {
      block.Lower.Reshape(size, m);
      NearestLeftProduct(inverse, block.Lower.Row(0), m);
      BoundNearestProduct(c.Block(0, m, size, n), nullptr, at, &art, block.Lower, block.Upper,
                          scratch);
    } else {
      EncloseWithC(c.Block(0, m, size, n), at, art, block.Lower, block.Upper, scratch);
    }
    {
      RoundingScope scope;
      SetRounding(RoundUp);
      for (std::int32_t i = 0; i < size; ++i) {
        const double* c_row = c.Row(i);
        double* h = h_mag.Row(i);
        for (std::int32_t j = 0; j < m; ++j) {
          const double identity = i == j ? 1.0 : 0.0;
          const double sum_lower = -Opaque(-block.Lower(i, j) - c_row[j]);
          const double lower = -Opaque(identity - sum_lower);
          const double upper = Opaque(block.Upper(i, j) + c_row[j]) - identity;
          h[j] = std::max(std::fabs(lower), std::fabs(upper));
        }
      }
    }
    CheckpointReached();
    EncloseWithC(c.Block(0, 0, size, m), a, ar, block.Lower, block.Upper, scratch);
    RoundingScope scope;
    SetRounding(RoundUp);
    for (std::int32_t i = 0; i < size; ++i) {
      double* h = h_mag.Row(i) + m;
      for (std::int32_t j = 0; j < n; ++j) {
        const double identity = i == m + j ? 1.0 : 0.0;
        const double lower = -Opaque(identity - block.Lower(i, j));
        const double upper = block.Upper(i, j) - identity;
        h[j] = std::max(std::fabs(lower), std::fabs(upper));
      }
    }
  }
  if (!AllFinite(h_mag)) {
    return std::nullopt;
  }
  CheckpointReached();

  // X = Z + G X with G X within plus or minus |H| |X|: each step inflates X, bounds the
  // correction by |H| |inflated X| and tests whether the new X lies strictly inside the
  // inflated one. The inflated X is formed twice, the same way, rather than stored. X starts
  // as Z in the storage of Res.
  Bounds x = std::move(res);
  x.Lower.Reshape(size, q);
  x.Upper.Reshape(size, q);
  std::copy(z.Lower.Values().begin(), z.Lower.Values().end(), x.Lower.Values().begin());
  std::copy(z.Upper.Values().begin(), z.Upper.Values().end(), x.Upper.Values().begin());
  PointMatrix& mag = scratch;
  mag.Reshape(size, q);
  PointMatrix bound = PointMatrix::Unset(size, q);
  // Rows row_first .. row_first + row_count - 1 of bound := |H| mag, rounded up.
  PointMatrix left_terms = PointMatrix::Unset(factored ? n : 0, q);
  PointMatrix right_terms = PointMatrix::Unset(factored ? m : 0, q);
  const auto bound_rows = [&](std::int32_t row_first, std::int32_t row_count) {
    if (factored && q == 1) {
      UpperMagnitudeTimesVector(h_mag.Block(row_first, 0, row_count, size), mag.Row(0),
                                bound.Row(row_first), false);
      UpperMagnitudeTimesVector(w_left.View(), mag.Row(0), left_terms.Row(0), false);
      UpperMagnitudeTimesVector(c.Block(row_first, m, row_count, n), left_terms.Row(0),
                                bound.Row(row_first), true);
      UpperMagnitudeTimesVector(w_right.View(), mag.Row(m), right_terms.Row(0), false);
      UpperMagnitudeTimesVector(c.Block(row_first, 0, row_count, m), right_terms.Row(0),
                                bound.Row(row_first), true);
      return;
    }
    DirectedProduct(Direction::Up, h_mag.Block(row_first, 0, row_count, size), mag.View(),
                    bound.Row(row_first), q, false);
    if (!factored) {
      return;
    }
    DirectedProduct(Direction::Up, w_left.View(), mag.Block(0, 0, m, q), left_terms.Row(0), q,
                    false);
    DirectedProduct(Direction::Up, c.Block(row_first, m, row_count, n).Magnitude(),
                    left_terms.View(), bound.Row(row_first), q, true);
    DirectedProduct(Direction::Up, w_right.View(), mag.Block(m, 0, n, q), right_terms.Row(0), q,
                    false);
    DirectedProduct(Direction::Up, c.Block(row_first, 0, row_count, m).Magnitude(),
                    right_terms.View(), bound.Row(row_first), q, true);
  };
  const std::size_t elements = static_cast<std::size_t>(size) * q;
  PointMatrix::Storage& x_lo = x.Lower.Values();
  PointMatrix::Storage& x_up = x.Upper.Values();
  const PointMatrix::Storage& z_lo = z.Lower.Values();
  const PointMatrix::Storage& z_up = z.Upper.Values();
  PointMatrix::Storage& mags = mag.Values();
  const PointMatrix::Storage& bounds = bound.Values();
  // The direction is set around each element loop alone: DirectedProduct sets its own.
  const auto inflated = [&](std::size_t e, double& lower, double& upper) {
    const double delta =
        Opaque(kRelativeInflation * Opaque(x_up[e] - x_lo[e])) + kAbsoluteInflation;
    lower = -Opaque(delta - x_lo[e]);
    upper = x_up[e] + delta;
  };
  bool verified = false;
  for (int iteration = 0; iteration < kMaxIterations && !verified; ++iteration) {
    {
      RoundingScope scope;
      SetRounding(RoundUp);
      for (std::size_t e = 0; e < elements; ++e) {
        double lower = 0;
        double upper = 0;
        inflated(e, lower, upper);
        mags[e] = std::max(std::fabs(lower), std::fabs(upper));
      }
    }
    if (!AllFinite(mag)) {
      return std::nullopt;
    }
    bound_rows(0, size);
    verified = true;
    {
      RoundingScope scope;
      SetRounding(RoundUp);
      for (std::size_t e = 0; e < elements; ++e) {
        double lower = 0;
        double upper = 0;
        inflated(e, lower, upper);
        x_lo[e] = -Opaque(bounds[e] - z_lo[e]);
        x_up[e] = z_up[e] + bounds[e];
        verified &= lower < x_lo[e] && x_up[e] < upper;
      }
    }
    if (!AllFinite(x)) {
      return std::nullopt;
    }
    CheckpointReached();
  }
  if (!verified) {
    return std::nullopt;
  }
  for (int step = 0; step < kRefinementSteps; ++step) {
    for (std::size_t e = 0; e < elements; ++e) {
      mags[e] = std::max(std::fabs(x_lo[e]), std::fabs(x_up[e]));
    }
    // The last step narrows only the rows that are returned.
    const bool last = step + 1 == kRefinementSteps;
    const std::int32_t row_first = last ? returned.First : 0;
    const std::int32_t row_count = last ? returned.Count : size;
    bound_rows(row_first, row_count);
    RoundingScope scope;
    SetRounding(RoundUp);
    const std::size_t row_end = static_cast<std::size_t>(row_first + row_count) * q;
    for (std::size_t e = static_cast<std::size_t>(row_first) * q; e < row_end; ++e) {
      x_lo[e] = std::max(x_lo[e], -Opaque(bounds[e] - z_lo[e]));
      x_up[e] = std::min(x_up[e], z_up[e] + bounds[e]);
    }
    CheckpointReached();
  }

  // The returned rows of Y0 + X.
  const std::int32_t first = returned.First;
  IntervalMatrix result =
      returned.Transposed ? IntervalMatrix(q, returned.Count) : IntervalMatrix(returned.Count, q);
  RoundingScope scope;
  SetRounding(RoundUp);
  // In square blocks, so that the transposed writes stay in the cache.
  for (std::int32_t i0 = 0; i0 < returned.Count; i0 += kTransposeBlock) {
    for (std::int32_t j0 = 0; j0 < q; j0 += kTransposeBlock) {
      for (std::int32_t i = i0; i < std::min(i0 + kTransposeBlock, returned.Count); ++i) {
        const double* y = y0.Data + (first + i) * y0.RowStep;
        for (std::int32_t j = j0; j < std::min(j0 + kTransposeBlock, q); ++j) {
          Interval& element = returned.Transposed ? result.Row(j)[i] : result.Row(i)[j];
          element.SetLBound(-Opaque(-x.Lower(first + i, j) - y[j]));
          element.SetUBound(y[j] + x.Upper(first + i, j));
        }
      }
    }
  }
  return result;
}

// The rows `returned` names of an enclosure of the solutions of M Y = rhs for the tall matrix
// A with finite bounds, M = [[I, A], [A^T, 0]]. The approximate inverse comes from the normal
// equations first; when that fails or does not prove the inclusion, from LU.
IntervalMatrix EncloseTall(const IntervalMatrix& A, const RightHandSide& rhs,
                           const ReturnedRows& returned) {
  Bounds bounds = BoundsOf(A);
  ToMidRad(bounds.Lower, bounds.Upper);
  const PointMatrix& a_mid = bounds.Lower;
  const PointMatrix& a_rad = bounds.Upper;
  std::optional<ApproximateInverse> c = StructuredInverse(a_mid);
  CheckpointReached();
  if (c) {
    if (std::optional<IntervalMatrix> result = Iterate(a_mid, a_rad, *c, rhs, returned)) {
      return std::move(*result);
    }
  }
  c = LuInverse(a_mid);
  CheckpointReached();
  if (c) {
    if (std::optional<IntervalMatrix> result = Iterate(a_mid, a_rad, *c, rhs, returned)) {
      return std::move(*result);
    }
  }
  NotVerified();
}

}  // namespace

IntervalMatrix PseudoInverseAugmented(const IntervalMatrix& A) {
  const FloatStateGuard state;
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return IntervalMatrix(A.ColSize(), A.RowSize());
  }
  if (!AllBoundsFinite(A)) {
    NotVerified();
  }
  // For the tall (or transposed wide) m x n matrix B, M^-1 = [[I - B B+, (B+)^T],
  // [B+, -(B^T B)^-1]]: B+ is the last n rows of the solution for [I_m; 0], m columns, and
  // its transpose the first m rows of the solution for [0; I_n], n columns. The system with
  // fewer columns costs a fraction n / m of the other's products. Where the radius of A sets
  // the widths, both give the same widths up to rounding, since the radius enters both
  // through the same symmetric sums (to ten digits and more on random matrices). A point
  // matrix, or one whose elements only enclose decimals, has widths that come from rounding
  // alone, and they differ between the two by tens of percent element by element: it keeps
  // the identity on top, as does a square matrix.
  const bool wide = A.RowSize() < A.ColSize();
  const IntervalMatrix tall = wide ? Transpose(A) : IntervalMatrix();
  const IntervalMatrix& b = wide ? tall : A;
  const std::int32_t m = b.RowSize();
  const std::int32_t n = b.ColSize();
  RightHandSide rhs;
  if (m > n && WiderThanRounding(b)) {
    rhs.Cols = n;
    rhs.IdentityBottom = true;
    // The top rows are (B+)^T, which is A+ itself for a wide A.
    return EncloseTall(b, rhs, {.First = 0, .Count = m, .Transposed = !wide});
  }
  rhs.Cols = m;
  rhs.IdentityTop = true;
  return EncloseTall(b, rhs, {.First = m, .Count = n, .Transposed = wide});
}

IntervalMatrix LeastSquaresAugmented(const IntervalMatrix& A, const IntervalMatrix& b) {
  const FloatStateGuard state;
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  if (b.RowSize() != m || b.ColSize() != 1) {
    throw NumericError(kWrongSize);
  }
  if (m == 0 || n == 0) {
    return IntervalMatrix(n, 1);
  }
  if (!AllBoundsFinite(A) || !AllBoundsFinite(b)) {
    NotVerified();
  }
  RightHandSide rhs;
  rhs.Cols = 1;
  if (m < n) {
    rhs.Bottom = &b;
    return EncloseTall(Transpose(A), rhs, {.First = 0, .Count = n});
  }
  rhs.Top = &b;
  return EncloseTall(A, rhs, {.First = m, .Count = n});
}

}  // namespace velstrand
