// ParametricEnclosure: the mean-value form of A+ and A+ b around the centre of the box.
#include "ParametricEnclosure.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "AugmentedSystem.h"
#include "ComputeControl.h"
#include "ParametricSum.h"
#include "interval/Rounding.h"
#include "matrix/MatrixOps.h"
#include "matrix/MidRad.h"

namespace velstrand {
namespace {

using kernels::DirectedProduct;
using kernels::Direction;

// The box as a centre inside it, a radius (every point lies within it of the centre) and an
// inner radius (the centre plus or minus it stays inside the box).
struct Centred {
  PointMatrix mid;
  PointMatrix rad;
  PointMatrix inner;
};

Centred CentreOf(const IntervalMatrix& box) {
  const std::int32_t rows = box.RowSize();
  const std::int32_t cols = box.ColSize();
  Centred c{PointMatrix(rows, cols), PointMatrix(rows, cols), PointMatrix(rows, cols)};
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::int32_t i = 0; i < rows; ++i) {
    const Interval* row = box.Row(i);
    for (std::int32_t j = 0; j < cols; ++j) {
      const double lo = row[j].LBound;
      const double hi = row[j].UBound;
      const double mid = std::clamp(Opaque(0.5 * lo + 0.5 * hi), lo, hi);
      c.mid(i, j) = mid;
      c.rad(i, j) = std::max(mid - lo, hi - mid);
      c.inner(i, j) = std::min(-(lo - mid), -(mid - hi));
    }
  }
  return c;
}

IntervalMatrix PointBox(const PointMatrix& a) {
  IntervalMatrix p(a.Rows(), a.Cols());
  for (std::int32_t i = 0; i < a.Rows(); ++i) {
    for (std::int32_t j = 0; j < a.Cols(); ++j) {
      p.Row(i)[j] = Interval(a(i, j));
    }
  }
  return p;
}

// A point near the middle of every element (any point inside serves).
PointMatrix MidOf(const IntervalMatrix& x) {
  PointMatrix mid(x.RowSize(), x.ColSize());
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::int32_t i = 0; i < x.RowSize(); ++i) {
    for (std::int32_t j = 0; j < x.ColSize(); ++j) {
      const Interval e = x.Row(i)[j];
      mid(i, j) = std::clamp(Opaque(0.5 * e.LBound + 0.5 * e.UBound), e.LBound, e.UBound);
    }
  }
  return mid;
}

// An upper bound of the distance from centre to every point of [lower, upper].
PointMatrix Distance(const PointMatrix& lower, const PointMatrix& upper,
                     const PointMatrix& centre) {
  PointMatrix d(centre.Rows(), centre.Cols());
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::size_t e = 0; e < d.Values().size(); ++e) {
    d.Values()[e] =
        std::max(upper.Values()[e] - centre.Values()[e], centre.Values()[e] - lower.Values()[e]);
  }
  return d;
}

PointMatrix Distance(const IntervalMatrix& box, const PointMatrix& centre) {
  PointMatrix lower(box.RowSize(), box.ColSize());
  PointMatrix upper(box.RowSize(), box.ColSize());
  for (std::int32_t i = 0; i < box.RowSize(); ++i) {
    for (std::int32_t j = 0; j < box.ColSize(); ++j) {
      lower(i, j) = box.Row(i)[j].LBound;
      upper(i, j) = box.Row(i)[j].UBound;
    }
  }
  return Distance(lower, upper, centre);
}

// A factor of the coefficients: a double near its value at the centre, and a bound of its
// distance from that double over the whole box.
struct Factor {
  PointMatrix mid;
  PointMatrix rad;
};

// The product x y of two factors; with identity set, I - x y (x y square).
Factor ProductFactor(const PointView& x_mid, const PointView& x_rad, const PointView& y_mid,
                     const PointView& y_rad, bool identity) {
  const std::int32_t rows = x_mid.rows;
  const std::int32_t cols = y_mid.cols;
  Factor f{PointMatrix(rows, cols), PointMatrix()};
  DirectedProduct(Direction::Nearest, x_mid, y_mid, f.mid.Row(0), cols, false);
  PointMatrix lower;
  PointMatrix upper;
  PointMatrix scratch;
  EncloseProduct(x_mid, &x_rad, y_mid, &y_rad, lower, upper, scratch);
  if (identity) {
    RoundingScope scope;
    SetRounding(RoundUp);
    for (std::int32_t i = 0; i < rows; ++i) {
      for (std::int32_t j = 0; j < cols; ++j) {
        const double one = i == j ? 1.0 : 0.0;
        f.mid(i, j) = one - f.mid(i, j);
        const double lo = -(upper(i, j) - one);
        const double hi = one - lower(i, j);
        lower(i, j) = lo;
        upper(i, j) = hi;
      }
    }
  }
  f.rad = Distance(lower, upper, f.mid);
  return f;
}

// |x| + y element by element, rounded up.
PointMatrix SumUp(const PointMatrix& x, const PointMatrix& y) {
  PointMatrix s(x.Rows(), x.Cols());
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::size_t e = 0; e < s.Values().size(); ++e) {
    s.Values()[e] = std::fabs(x.Values()[e]) + y.Values()[e];
  }
  return s;
}

PointMatrix ProductUp(const PointView& x, const PointView& y) {
  PointMatrix p(x.rows, y.cols);
  DirectedProduct(Direction::Up, x, y, p.Row(0), y.cols, false);
  return p;
}

// The coefficient factors a, b, g, h (g and h may be empty) of a linearisation.
struct Linearization {
  Factor a;  // N x K
  Factor b;  // L x J
  Factor g;  // N x L
  Factor h;  // K x J
  bool has_gh = false;
};

// The first-order sums (upper and lower) and the remainder bound E of the linearisation over
// the box with radius r and inner radius rin (K x L).
struct Sums {
  PointMatrix upper;
  PointMatrix lower;
  PointMatrix remainder;
};

Sums Linearize(const Linearization& lin, const PointMatrix& r, const PointMatrix& rin) {
  Sums s;
  FirstOrderFactors f{&lin.a.mid, &lin.b.mid, lin.has_gh ? &lin.g.mid : nullptr,
                      lin.has_gh ? &lin.h.mid : nullptr};
  FirstOrderSums(f, r, rin, s.upper, s.lower);
  // E = |a0| (R db) + da (R (|b0| + db)) [+ |g0| (R^T dh) + dg (R^T (|h0| + dh))].
  const PointView rv = r.View();
  s.remainder = ProductUp(lin.a.mid.View().Magnitude(), ProductUp(rv, lin.b.rad.View()).View());
  const PointMatrix b_abs = SumUp(lin.b.mid, lin.b.rad);
  DirectedProduct(Direction::Up, lin.a.rad.View(), ProductUp(rv, b_abs.View()).View(),
                  s.remainder.Row(0), s.remainder.Cols(), true);
  if (lin.has_gh) {
    DirectedProduct(Direction::Up, lin.g.mid.View().Magnitude(),
                    ProductUp(rv.Transposed(), lin.h.rad.View()).View(), s.remainder.Row(0),
                    s.remainder.Cols(), true);
    const PointMatrix h_abs = SumUp(lin.h.mid, lin.h.rad);
    DirectedProduct(Direction::Up, lin.g.rad.View(),
                    ProductUp(rv.Transposed(), h_abs.View()).View(), s.remainder.Row(0),
                    s.remainder.Cols(), true);
  }
  CheckpointReached();
  return s;
}

// Centre +- (upper + remainder) intersected with the box's enclosure, and the inner intervals
// [centre.hi - lower + remainder, centre.lo + lower - remainder].
ParametricResult Assemble(const IntervalMatrix& centre, const IntervalMatrix& box, const Sums& s) {
  const std::int32_t rows = box.RowSize();
  const std::int32_t cols = box.ColSize();
  ParametricResult result{box, InnerMatrix(rows, cols)};
  if (!AllFinite(s.upper) || !AllFinite(s.lower) || !AllFinite(s.remainder)) {
    return result;
  }
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j) {
      const Interval c = centre.Row(i)[j];
      const double e = s.remainder(i, j);
      const double spread = s.upper(i, j) + e;
      const double lo = -(spread - c.LBound);
      const double hi = c.UBound + spread;
      Interval& outer = result.Outer.Row(i)[j];
      outer = Interval(std::max(outer.LBound, lo), std::min(outer.UBound, hi));
      const double inner_lo = (c.UBound - s.lower(i, j)) + e;
      const double inner_hi = -((e - s.lower(i, j)) - c.LBound);
      if (inner_lo <= inner_hi) {
        result.Inner.Row(i)[j] = Interval(inner_lo, inner_hi);
      }
    }
  }
  return result;
}

// The enclosure of the function at the centre, narrowed by that of the box; the box's alone
// when the centre's cannot be proved.
template <typename Enclose>
IntervalMatrix CentreEnclosure(const Enclose& enclose, const IntervalMatrix& box) {
  try {
    return Intersect(enclose(), box);
  } catch (const NumericError& error) {
    if (std::string_view(error.what()) != kEnclosureNotVerified) {
      throw;
    }
    return box;
  }
}

ParametricResult PseudoInverseTall(const IntervalMatrix& A) {
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  const IntervalMatrix box = PseudoInverseAugmented(A);
  const Centred c = CentreOf(A);
  const IntervalMatrix centre =
      CentreEnclosure([&] { return PseudoInverseAugmented(PointBox(c.mid)); }, box);
  CheckpointReached();
  Linearization lin;
  lin.a.mid = MidOf(centre);
  lin.a.rad = Distance(box, lin.a.mid);
  lin.b = lin.a;
  if (m > n) {
    lin.has_gh = true;
    const PointView p = lin.a.mid.View();
    const PointView pr = lin.a.rad.View();
    const PointView ar = c.rad.View();
    lin.g = ProductFactor(p, pr, p.Transposed(), pr.Transposed(), false);
    lin.h = ProductFactor(c.mid.View(), ar, p, pr, true);
  }
  return Assemble(centre, box, Linearize(lin, c.rad, c.inner));
}

ParametricResult Transposed(const ParametricResult& r) {
  ParametricResult t{Transpose(r.Outer), InnerMatrix(r.Inner.ColSize(), r.Inner.RowSize())};
  for (std::int32_t i = 0; i < t.Inner.RowSize(); ++i) {
    for (std::int32_t j = 0; j < t.Inner.ColSize(); ++j) {
      t.Inner.Row(i)[j] = r.Inner.Row(j)[i];
    }
  }
  return t;
}

}  // namespace

bool ParametricPays(std::int32_t m, std::int32_t n) {
  return static_cast<std::int64_t>(m) * n <= kParametricMaxElements;
}

ParametricResult ParametricPseudoInverse(const IntervalMatrix& A) {
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return {IntervalMatrix(A.ColSize(), A.RowSize()), InnerMatrix(A.ColSize(), A.RowSize())};
  }
  if (A.RowSize() < A.ColSize()) {
    const IntervalMatrix At = Transpose(A);
    return Transposed(PseudoInverseTall(At));
  }
  return PseudoInverseTall(A);
}

ParametricResult ParametricLeastSquares(const IntervalMatrix& A, const IntervalMatrix& b) {
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  const IntervalMatrix x_box = LeastSquaresAugmented(A, b);
  if (m == 0 || n == 0) {
    return {x_box, InnerMatrix(n, 1)};
  }
  const IntervalMatrix p_box = PseudoInverseAugmented(A);
  const Centred c = CentreOf(A);
  const Centred cb = CentreOf(b);
  const IntervalMatrix a_centre = PointBox(c.mid);
  const IntervalMatrix p_centre =
      CentreEnclosure([&] { return PseudoInverseAugmented(a_centre); }, p_box);
  const IntervalMatrix x_centre =
      CentreEnclosure([&] { return LeastSquaresAugmented(a_centre, PointBox(cb.mid)); }, x_box);
  CheckpointReached();

  Linearization lin;
  lin.a.mid = MidOf(p_centre);
  lin.a.rad = Distance(p_box, lin.a.mid);
  lin.b.mid = MidOf(x_centre);
  lin.b.rad = Distance(x_box, lin.b.mid);
  const PointView p = lin.a.mid.View();
  const PointView pr = lin.a.rad.View();
  const PointView x = lin.b.mid.View();
  const PointView xr = lin.b.rad.View();
  const PointView ac = c.mid.View();
  const PointView ar = c.rad.View();
  if (m > n) {
    // G = P P^T, h = b - A x.
    lin.has_gh = true;
    lin.g = ProductFactor(p, pr, p.Transposed(), pr.Transposed(), false);
    Factor ax = ProductFactor(ac, ar, x, xr, false);
    lin.h.mid = PointMatrix(m, 1);
    lin.h.rad = PointMatrix(m, 1);
    RoundingScope scope;
    SetRounding(RoundUp);
    for (std::int32_t k = 0; k < m; ++k) {
      // b - A x lies within cb.rad + ax.rad of cb.mid - ax.mid; the rounding of that
      // difference joins the radius.
      const double hi = cb.mid(k, 0) - ax.mid(k, 0);
      const double lo = -(ax.mid(k, 0) - cb.mid(k, 0));
      lin.h.mid(k, 0) = hi;
      lin.h.rad(k, 0) = ((cb.rad(k, 0) + ax.rad(k, 0)) + (hi - lo));
    }
  } else if (m < n) {
    // G = I - P A, h = P^T x.
    lin.has_gh = true;
    lin.g = ProductFactor(p, pr, ac, ar, true);
    lin.h = ProductFactor(p.Transposed(), pr.Transposed(), x, xr, false);
  }
  Sums s = Linearize(lin, c.rad, c.inner);
  // The parameters b_k, whose coefficients P(i, k) have exact signs: sum of rb |P0| up,
  // sum of rbin |P0| down, and the remainder dP rb.
  PointMatrix b_upper = ProductUp(p.Magnitude(), cb.rad.View());
  PointMatrix b_lower(n, 1);
  DirectedProduct(Direction::Down, p.Magnitude(), cb.inner.View(), b_lower.Row(0), 1, false);
  PointMatrix b_remainder = ProductUp(pr, cb.rad.View());
  {
    RoundingScope scope;
    SetRounding(RoundUp);
    for (std::int32_t i = 0; i < n; ++i) {
      s.upper(i, 0) = s.upper(i, 0) + b_upper(i, 0);
      s.lower(i, 0) = -(-s.lower(i, 0) - b_lower(i, 0));
      s.remainder(i, 0) = s.remainder(i, 0) + b_remainder(i, 0);
    }
  }
  return Assemble(x_centre, x_box, s);
}

}  // namespace velstrand
