// VertexNarrowing: signs of the derivative, vertex matrices and their tightly enclosed values.
#include "VertexNarrowing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/kernels/KernelPath.h>

namespace velstrand {
namespace {

// Everything below runs under rounding upward: every sum and product is an upper bound of its
// exact value, and a lower bound is the negated upper bound of the negation. Sums run in one
// fixed order, so the bits do not depend on the processor.

// acc1[c] += sum over r of a(r, c) x1[r] and acc2[c] += sum over r of a(r, c) x2[r] for the
// rows x cols matrix a: each element's terms are added in the order of r, four rows at a time,
// the same on every path, so the bits do not depend on it.

// Element c of the sums over the four rows from a0 (cols apart), with the coefficients
// p[0..3] and q[0..3].
inline void AddFourRowsAt(const double* a0, std::int32_t cols, std::int32_t c, const double* p,
                          double* acc1, const double* q, double* acc2) {
  const double b0 = a0[c];
  const double b1 = a0[cols + c];
  const double b2 = a0[2 * cols + c];
  const double b3 = a0[3 * cols + c];
  acc1[c] = (((acc1[c] + b0 * p[0]) + b1 * p[1]) + b2 * p[2]) + b3 * p[3];
  acc2[c] = (((acc2[c] + b0 * q[0]) + b1 * q[1]) + b2 * q[2]) + b3 * q[3];
}

// The rows from `first` on, one at a time.
inline void AddRowsFrom(std::int32_t first, const double* a, std::int32_t rows, std::int32_t cols,
                        const double* x1, double* acc1, const double* x2, double* acc2) {
  for (std::int32_t r = first; r < rows; ++r) {
    const double* row = a + static_cast<std::ptrdiff_t>(r) * cols;
    for (std::int32_t c = 0; c < cols; ++c) {
      acc1[c] = acc1[c] + row[c] * x1[r];
      acc2[c] = acc2[c] + row[c] * x2[r];
    }
  }
}

void PortableRowCombinations(const double* a, std::int32_t rows, std::int32_t cols,
                             const double* x1, double* acc1, const double* x2, double* acc2) {
  std::int32_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    const double* a0 = a + static_cast<std::ptrdiff_t>(r) * cols;
    for (std::int32_t c = 0; c < cols; ++c) {
      AddFourRowsAt(a0, cols, c, x1 + r, acc1, x2 + r, acc2);
    }
  }
  AddRowsFrom(r, a, rows, cols, x1, acc1, x2, acc2);
}

#if defined(__x86_64__)
// The same sums, four elements c at a time (multiplications and additions apart, as above).
__attribute__((noinline, target("avx2"))) void Avx2RowCombinations(const double* a,
                                                                   std::int32_t rows,
                                                                   std::int32_t cols,
                                                                   const double* x1, double* acc1,
                                                                   const double* x2, double* acc2) {
  const std::int32_t vector_cols = cols - cols % 4;
  std::int32_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    const double* a0 = a + static_cast<std::ptrdiff_t>(r) * cols;
    const double* a1 = a0 + cols;
    const double* a2 = a1 + cols;
    const double* a3 = a2 + cols;
    const __m256d p0 = _mm256_set1_pd(x1[r]);
    const __m256d p1 = _mm256_set1_pd(x1[r + 1]);
    const __m256d p2 = _mm256_set1_pd(x1[r + 2]);
    const __m256d p3 = _mm256_set1_pd(x1[r + 3]);
    const __m256d q0 = _mm256_set1_pd(x2[r]);
    const __m256d q1 = _mm256_set1_pd(x2[r + 1]);
    const __m256d q2 = _mm256_set1_pd(x2[r + 2]);
    const __m256d q3 = _mm256_set1_pd(x2[r + 3]);
    for (std::int32_t c = 0; c < vector_cols; c += 4) {
      const __m256d b0 = _mm256_loadu_pd(a0 + c);
      const __m256d b1 = _mm256_loadu_pd(a1 + c);
      const __m256d b2 = _mm256_loadu_pd(a2 + c);
      const __m256d b3 = _mm256_loadu_pd(a3 + c);
      __m256d s = _mm256_add_pd(_mm256_loadu_pd(acc1 + c), _mm256_mul_pd(b0, p0));
      s = _mm256_add_pd(s, _mm256_mul_pd(b1, p1));
      s = _mm256_add_pd(s, _mm256_mul_pd(b2, p2));
      _mm256_storeu_pd(acc1 + c, _mm256_add_pd(s, _mm256_mul_pd(b3, p3)));
      __m256d t = _mm256_add_pd(_mm256_loadu_pd(acc2 + c), _mm256_mul_pd(b0, q0));
      t = _mm256_add_pd(t, _mm256_mul_pd(b1, q1));
      t = _mm256_add_pd(t, _mm256_mul_pd(b2, q2));
      _mm256_storeu_pd(acc2 + c, _mm256_add_pd(t, _mm256_mul_pd(b3, q3)));
    }
    for (std::int32_t c = vector_cols; c < cols; ++c) {
      AddFourRowsAt(a0, cols, c, x1 + r, acc1, x2 + r, acc2);
    }
  }
  AddRowsFrom(r, a, rows, cols, x1, acc1, x2, acc2);
}
#endif

void AddRowCombinations(const double* a, std::int32_t rows, std::int32_t cols, const double* x1,
                        double* acc1, const double* x2, double* acc2) {
#if defined(__x86_64__)
  const kernels::KernelPath path = kernels::ActiveKernelPath();
  if (path == kernels::KernelPath::Avx2 || path == kernels::KernelPath::Avx512) {
    Avx2RowCombinations(a, rows, cols, x1, acc1, x2, acc2);
    return;
  }
#endif
  PortableRowCombinations(a, rows, cols, x1, acc1, x2, acc2);
}

// A vertex matrix V (m x n) with its transpose, for the products with the augmented matrix
// M = [[I, V], [V^T, 0]].
struct Vertex {
  std::vector<double> V;
  std::vector<double> T;
};

// Upper bounds of w - M x (up) and of its negation (neg), each of length m + n, where
// w - M x = [w_top - x_top - V x_bottom; w_bottom - V^T x_top].
void ResidualBounds(const Vertex& v, std::int32_t m, std::int32_t n, const std::vector<double>& w,
                    const std::vector<double>& x, std::vector<double>& negated,
                    std::vector<double>& up, std::vector<double>& neg) {
  const std::size_t size = static_cast<std::size_t>(m) + n;
  for (std::size_t c = 0; c < size; ++c) {
    negated[c] = -x[c];
  }
  for (std::int32_t k = 0; k < m; ++k) {
    up[k] = w[k] + negated[k];
    neg[k] = x[k] - w[k];
  }
  for (std::int32_t l = 0; l < n; ++l) {
    up[m + l] = w[m + l];
    neg[m + l] = -w[m + l];
  }
  AddRowCombinations(v.T.data(), n, m, negated.data() + m, up.data(), x.data() + m, neg.data());
  AddRowCombinations(v.V.data(), m, n, negated.data(), up.data() + m, x.data(), neg.data() + m);
}

// Upper bound of the 2-norm of a vector known within [-neg, up].
double NormUp(const std::vector<double>& up, const std::vector<double>& neg) {
  double sum = 0.0;
  for (std::size_t c = 0; c < up.size(); ++c) {
    const double mag = std::max(up[c], neg[c]);
    sum += mag * mag;
  }
  return std::sqrt(Opaque(sum));
}

// Buffers of one column's work.
struct Workspace {
  Vertex Plus;
  Vertex Minus;
  std::vector<double> W, U, Y, Z, Negated, Up, Neg, SUp, SNeg;
};

// Upper bounds of u^T M^-1 w and of its negation.
struct Bounds {
  double Hi;
  double NegLo;
};

// Refinement steps at most. Each multiplies both residuals by about ||X (M - Mc)||, the rest
// s^T M^-1 r by its square; the steps end once the rest is below kRestShare of the value.
constexpr int kRefinements = 4;
constexpr double kRestShare = 0x1p-46;

// u^T M^-1 w for u = e_{m+i} (in ws.U) and w (in ws.W), from z0 = X w and y0 = X u (X,
// transposed, is xt): z and y are refined by their residuals, and with r = w - M z within
// [-Neg, Up] and s = u - M y within [-SNeg, SUp], u^T M^-1 w = z(m + i) + y^T r + s^T M^-1 r.
Bounds EncloseValue(const Vertex& v, std::int32_t m, std::int32_t n, std::int32_t i,
                    const PointMatrix& xt, double inverse_norm, const std::vector<double>& z0,
                    const std::vector<double>& y0, Workspace& ws) {
  const std::int32_t size = m + n;
  ws.Z = z0;
  ws.Y = y0;
  Bounds bounds{};
  for (int step = 0;; ++step) {
    ResidualBounds(v, m, n, ws.W, ws.Z, ws.Negated, ws.Up, ws.Neg);
    ResidualBounds(v, m, n, ws.U, ws.Y, ws.Negated, ws.SUp, ws.SNeg);
    if (step > 0) {
      // y^T r from above and -(y^T r) from above.
      double dot_up = 0.0;
      double dot_neg = 0.0;
      for (std::int32_t c = 0; c < size; ++c) {
        const double y = ws.Y[c];
        if (y >= 0.0) {
          dot_up += y * ws.Up[c];
          dot_neg += y * ws.Neg[c];
        } else {
          dot_up += (-y) * ws.Neg[c];
          dot_neg += (-y) * ws.Up[c];
        }
      }
      const double rest = Opaque(NormUp(ws.SUp, ws.SNeg) * NormUp(ws.Up, ws.Neg) * inverse_norm);
      const double value = ws.Z[static_cast<std::size_t>(m) + i];
      bounds = {Opaque((value + dot_up) + rest), Opaque((-value + dot_neg) + rest)};
      if (step == kRefinements || !(rest > kRestShare * std::fabs(value))) {
        return bounds;
      }
    }
    // z + X r and y + X s (approximations; any rounding serves).
    AddRowCombinations(xt.Row(0), size, size, ws.Up.data(), ws.Z.data(), ws.SUp.data(),
                       ws.Y.data());
  }
}

PointMatrix TransposeOf(const PointMatrix& a) {
  PointMatrix t(a.Cols(), a.Rows());
  for (std::int32_t i = 0; i < a.Rows(); ++i) {
    for (std::int32_t j = 0; j < a.Cols(); ++j) {
      t(j, i) = a(i, j);
    }
  }
  return t;
}

}  // namespace

VertexNarrowing::VertexNarrowing(const IntervalMatrix& A, const IntervalMatrix* outer,
                                 const DerivativeFactors& factors)
    : m_(A.RowSize()), n_(A.ColSize()) {
  const std::int32_t m = m_;
  const std::int32_t n = n_;
  lo_ = PointMatrix(m, n);
  hi_ = PointMatrix(m, n);
  mid_ = factors.AMid;
  rad_ = factors.ARad;
  p_mid_ = factors.PMid;
  p_rad_ = factors.PRad;
  q_mid_ = factors.QMid;
  q_rad_ = factors.QRad;
  PointMatrix s_mid = factors.SMid;
  PointMatrix s_rad = factors.SRad;
  if (q_mid_.Rows() == 0) {
    // A square box: Q enters the derivative only through S = 0, and X only as a value near
    // P P^T.
    q_mid_ = PointMatrix(n, n);
    q_rad_ = PointMatrix(n, n);
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t l = 0; l < n; ++l) {
        double sum = 0.0;
        for (std::int32_t k = 0; k < m; ++k) {
          sum += p_mid_(i, k) * p_mid_(l, k);
        }
        q_mid_(i, l) = sum;
      }
    }
  }
  if (s_mid.Rows() == 0) {
    s_mid = PointMatrix(m, m);
    s_rad = PointMatrix(m, m);
  }
  for (std::int32_t k = 0; k < m; ++k) {
    const Interval* row = A.Row(k);
    for (std::int32_t l = 0; l < n; ++l) {
      lo_(k, l) = row[l].LBound;
      hi_(k, l) = row[l].UBound;
    }
  }
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::int32_t i = 0; outer != nullptr && i < n; ++i) {
    const Interval* row = outer->Row(i);
    for (std::int32_t k = 0; k < m; ++k) {
      const double c = p_mid_(i, k);
      p_rad_(i, k) = std::min(p_rad_(i, k), std::max(row[k].UBound - c, c - row[k].LBound));
    }
  }
  pt_mid_ = TransposeOf(p_mid_);
  pt_rad_ = TransposeOf(p_rad_);
  st_mid_ = TransposeOf(s_mid);
  st_rad_ = TransposeOf(s_rad);
  // X = [[S, P^T], [P, -Q]] at the centre, stored transposed: row c of xt is column c of X.
  const std::int32_t size = m + n;
  xt_ = PointMatrix(size, size);
  for (std::int32_t r = 0; r < m; ++r) {
    for (std::int32_t c = 0; c < m; ++c) {
      xt_(c, r) = s_mid(r, c);
    }
    for (std::int32_t c = 0; c < n; ++c) {
      xt_(m + c, r) = p_mid_(c, r);
      xt_(r, m + c) = p_mid_(c, r);
    }
  }
  for (std::int32_t r = 0; r < n; ++r) {
    for (std::int32_t c = 0; c < n; ++c) {
      xt_(m + c, m + r) = -q_mid_(r, c);
    }
  }
  const double pi = factors.InverseNorm;
  if (pi > 0.0 && std::isfinite(pi)) {
    const double bound =
        std::max(1.0, Opaque(0.5 * (pi * pi) + (0.5 * pi) * std::sqrt(Opaque(pi * pi + 4.0))));
    inverse_norm_ = std::isfinite(bound) ? bound : 0.0;
  }
}

// One column of the result: the derivative of its element i in a(k, l) is
// -P(i, k) b(l) + Q(i, l) d(k), b and d within their distances of BMid and DMid over the box.
// The right-hand side is e_Unit, or with Unit < 0 the box [RhsLo, RhsHi] (m elements), whose
// entry k has the derivative P(i, k).
struct VertexNarrowing::Column {
  const double* BMid;
  const double* BRad;
  const double* DMid;
  const double* DRad;
  std::int32_t Unit = -1;
  const double* RhsLo = nullptr;
  const double* RhsHi = nullptr;
  const double* RhsMid = nullptr;
  const double* RhsRad = nullptr;
};

void VertexNarrowing::NarrowColumn(std::int32_t j, IntervalMatrix& outer,
                                   InnerMatrix& inner) const {
  Column column{pt_mid_.Row(j), pt_rad_.Row(j), st_mid_.Row(j), st_rad_.Row(j)};
  column.Unit = j;
  NarrowElements(column, j, outer, inner);
}

void VertexNarrowing::NarrowSolution(const IntervalMatrix& b, const PointMatrix& b_mid,
                                     const PointMatrix& b_rad, const PointMatrix& x_mid,
                                     const PointMatrix& h_mid, const PointMatrix& h_rad,
                                     IntervalMatrix& x, InnerMatrix& inner) const {
  const std::int32_t m = m_;
  const std::int32_t n = n_;
  std::vector<double> lo(static_cast<std::size_t>(m));
  std::vector<double> hi(lo.size());
  for (std::int32_t k = 0; k < m; ++k) {
    lo[k] = b.Row(k)[0].LBound;
    hi[k] = b.Row(k)[0].UBound;
  }
  std::vector<double> x_rad(static_cast<std::size_t>(n));
  {
    RoundingScope scope;
    SetRounding(RoundUp);
    for (std::int32_t l = 0; l < n; ++l) {
      const double c = x_mid(l, 0);
      x_rad[l] = std::max(x.Row(l)[0].UBound - c, c - x.Row(l)[0].LBound);
    }
  }
  Column column{x_mid.Row(0), x_rad.data(), h_mid.Row(0), h_rad.Row(0)};
  column.RhsLo = lo.data();
  column.RhsHi = hi.data();
  column.RhsMid = b_mid.Row(0);
  column.RhsRad = b_rad.Row(0);
  NarrowElements(column, 0, x, inner);
}

void VertexNarrowing::NarrowElements(const Column& column, std::int32_t j, IntervalMatrix& outer,
                                     InnerMatrix& inner) const {
  if (!Usable()) {
    return;
  }
  const std::int32_t m = m_;
  const std::int32_t n = n_;
  const std::size_t size = static_cast<std::size_t>(m) + n;
  const std::size_t elements = static_cast<std::size_t>(m) * n;
  Workspace ws;
  for (Vertex* v : {&ws.Plus, &ws.Minus}) {
    v->V.resize(elements);
    v->T.resize(elements);
  }
  for (std::vector<double>* b :
       {&ws.W, &ws.U, &ws.Y, &ws.Z, &ws.Negated, &ws.Up, &ws.Neg, &ws.SUp, &ws.SNeg}) {
    b->assign(size, 0.0);
  }
  std::vector<double> w_plus(size, 0.0);
  std::vector<double> w_minus(size, 0.0);
  std::vector<double> z_plus(size, 0.0);
  std::vector<double> z_minus(size, 0.0);
  RoundingScope scope;
  SetRounding(RoundUp);
  if (column.Unit >= 0) {
    w_plus[static_cast<std::size_t>(column.Unit)] = 1.0;
    w_minus = w_plus;
    z_plus.assign(xt_.Row(column.Unit), xt_.Row(column.Unit) + size);
    z_minus = z_plus;
  }
  const double* b_mid = column.BMid;
  const double* b_rad = column.BRad;
  const double* d_mid = column.DMid;
  const double* d_rad = column.DRad;
  std::vector<double> b_far(static_cast<std::size_t>(n));
  for (std::int32_t l = 0; l < n; ++l) {
    b_far[l] = std::fabs(b_mid[l]) + b_rad[l];
  }
  std::vector<double> q_far(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const double* a_mid = p_mid_.Row(i);
    const double* a_rad = p_rad_.Row(i);
    const double* q_mid = q_mid_.Row(i);
    const double* q_rad = q_rad_.Row(i);
    for (std::int32_t l = 0; l < n; ++l) {
      q_far[l] = std::fabs(q_mid[l]) + q_rad[l];
    }
    // The derivative -a(k) b(l) + d(k) q(l) within [-nlo, hi]; its sign names the vertices.
    double undecided = 0.0;
    for (std::int32_t k = 0; k < m; ++k) {
      const double a = a_mid[k];
      const double abs_a = std::fabs(a);
      const double ar = a_rad[k];
      const double d = d_mid[k];
      const double abs_d = std::fabs(d);
      const double dr = d_rad[k];
      const double* lo = lo_.Row(k);
      const double* hi = hi_.Row(k);
      const double* mid = mid_.Row(k);
      const double* rad = rad_.Row(k);
      double* plus = ws.Plus.V.data() + static_cast<std::size_t>(k) * n;
      double* minus = ws.Minus.V.data() + static_cast<std::size_t>(k) * n;
      for (std::int32_t l = 0; l < n; ++l) {
        const double spread =
            (abs_a * b_rad[l] + ar * b_far[l]) + (abs_d * q_rad[l] + dr * q_far[l]);
        const double up = ((-a) * b_mid[l] + d * q_mid[l]) + spread;
        const double nlo = (a * b_mid[l] + (-d) * q_mid[l]) + spread;
        double vp = mid[l];
        double vm = mid[l];
        if (nlo < 0.0) {
          vp = hi[l];
          vm = lo[l];
        } else if (up < 0.0) {
          vp = lo[l];
          vm = hi[l];
        } else if (rad[l] > 0.0) {
          undecided += rad[l] * std::max(up, nlo);
        }
        plus[l] = vp;
        minus[l] = vm;
        ws.Plus.T[static_cast<std::size_t>(l) * m + k] = vp;
        ws.Minus.T[static_cast<std::size_t>(l) * m + k] = vm;
      }
      if (column.Unit < 0) {
        // The right-hand side's entry k, of derivative P(i, k) within ar of a.
        const double up_k = a + ar;
        const double nlo_k = (-a) + ar;
        double wp = column.RhsMid[k];
        double wm = wp;
        if (nlo_k < 0.0) {
          wp = column.RhsHi[k];
          wm = column.RhsLo[k];
        } else if (up_k < 0.0) {
          wp = column.RhsLo[k];
          wm = column.RhsHi[k];
        } else if (column.RhsRad[k] > 0.0) {
          undecided += column.RhsRad[k] * std::max(up_k, nlo_k);
        }
        w_plus[k] = wp;
        w_minus[k] = wm;
      }
    }
    if (column.Unit < 0) {
      // z0 = X w for either vertex (an approximation).
      std::fill(z_plus.begin(), z_plus.end(), 0.0);
      std::fill(z_minus.begin(), z_minus.end(), 0.0);
      AddRowCombinations(xt_.Row(0), m, static_cast<std::int32_t>(size), w_plus.data(),
                         z_plus.data(), w_minus.data(), z_minus.data());
    }
    const std::vector<double> y0(xt_.Row(m + i), xt_.Row(m + i) + size);
    std::fill(ws.U.begin(), ws.U.end(), 0.0);
    ws.U[static_cast<std::size_t>(m) + i] = 1.0;
    ws.W = w_plus;
    const Bounds top = EncloseValue(ws.Plus, m, n, i, xt_, inverse_norm_, z_plus, y0, ws);
    ws.W = w_minus;
    const Bounds bottom = EncloseValue(ws.Minus, m, n, i, xt_, inverse_norm_, z_minus, y0, ws);
    const double hi = Opaque(top.Hi + undecided);
    const double neg_lo = Opaque(bottom.NegLo + undecided);
    const double lo = -neg_lo;
    Interval& e = outer.Row(i)[j];
    if (std::isfinite(hi) && std::isfinite(lo)) {
      const double new_lo = std::max(e.LBound, lo);
      const double new_hi = std::min(e.UBound, hi);
      if (new_lo <= new_hi) {
        e = Interval(new_lo, new_hi);
      }
    }
    const double in_lo = bottom.Hi;
    const double in_hi = -top.NegLo;
    if (std::isfinite(in_lo) && std::isfinite(in_hi) && in_lo <= in_hi) {
      std::optional<Interval>& f = inner.Row(i)[j];
      f = f ? Interval(std::min(f->LBound, in_lo), std::max(f->UBound, in_hi))
            : Interval(in_lo, in_hi);
    }
  }
}

}  // namespace velstrand
