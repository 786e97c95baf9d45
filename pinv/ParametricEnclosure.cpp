// ParametricEnclosure: the mean-value form of A+ and A+ b around the centre of the box.
#include "ParametricEnclosure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/MidRad.h>
#include "AugmentedSystem.h"
#include "ComputeControl.h"
#include "ParametricSum.h"
#include "SpectralBound.h"
#include "StepObserver.h"
#include "VertexNarrowing.h"

namespace velstrand {
namespace {

using kernels::DirectedProduct;
using kernels::Direction;

// The box as a centre inside it, a radius (every point lies within it of the centre) and an
// inner radius (the centre plus or minus it stays inside the box).
struct Centred {
  PointMatrix Mid;
  PointMatrix Rad;
  PointMatrix Inner;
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
      c.Mid(i, j) = mid;
      c.Rad(i, j) = std::max(mid - lo, hi - mid);
      c.Inner(i, j) = std::min(-(lo - mid), -(mid - hi));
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
// A factor f of the coefficients, as a function of the point A + t D of the segment from the
// centre (t = 0) to a point of the box (t = 1): a double near its value at the centre, and
// bounds of its distance from that double at the centre (near), at every point of the box
// (full), and averaged over t from 0 to 1 on every segment (half). Without a better bound,
// half is full.
struct Factor {
  PointMatrix Mid;
  PointMatrix Near;
  PointMatrix Full;
  PointMatrix Half;
};

// |x| + y element by element, rounded up: a bound of the magnitude of a value within y of x.
PointMatrix AbsPlus(const PointMatrix& x, const PointMatrix& y) {
  PointMatrix s(x.Rows(), x.Cols());
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::size_t e = 0; e < s.Values().size(); ++e) {
    s.Values()[e] = std::fabs(x.Values()[e]) + y.Values()[e];
  }
  return s;
}

PointMatrix ProductUp(const PointView& x, const PointView& y) {
  PointMatrix p(x.Rows, y.Cols);
  DirectedProduct(Direction::Up, x, y, p.Row(0), y.Cols, false);
  return p;
}

// Accumulates x y into c, rounded up.
void AddProductUp(const PointView& x, const PointView& y, PointMatrix& c) {
  DirectedProduct(Direction::Up, x, y, c.Row(0), c.Cols(), true);
}

// The factor x y from two factors, or I - x y with identity set (x y square). Its midpoint is
// the product of the midpoints; near and full come from the midpoint-radius products with the
// factors' near and full distances (a null near radius: the factor is exact at the centre).
Factor ProductFactor(const PointView& x_mid, const PointView* x_near, const PointView& x_full,
                     const PointView& y_mid, const PointView* y_near, const PointView& y_full,
                     bool identity) {
  const std::int32_t rows = x_mid.Rows;
  const std::int32_t cols = y_mid.Cols;
  Factor f;
  f.Mid = PointMatrix(rows, cols);
  DirectedProduct(Direction::Nearest, x_mid, y_mid, f.Mid.Row(0), cols, false);
  if (identity) {
    for (std::int32_t i = 0; i < rows; ++i) {
      for (std::int32_t j = 0; j < cols; ++j) {
        f.Mid(i, j) = (i == j ? 1.0 : 0.0) - f.Mid(i, j);
      }
    }
  }
  PointMatrix lower;
  PointMatrix upper;
  PointMatrix scratch;
  const auto distance = [&](const PointView* x_rad, const PointView* y_rad) {
    EncloseProduct(x_mid, x_rad, y_mid, y_rad, lower, upper, scratch);
    if (identity) {
      RoundingScope scope;
      SetRounding(RoundUp);
      for (std::int32_t i = 0; i < rows; ++i) {
        for (std::int32_t j = 0; j < cols; ++j) {
          const double one = i == j ? 1.0 : 0.0;
          const double lo = -(upper(i, j) - one);
          const double hi = one - lower(i, j);
          lower(i, j) = lo;
          upper(i, j) = hi;
        }
      }
    }
    return Distance(lower, upper, f.Mid);
  };
  f.Near = distance(x_near, y_near);
  f.Full = distance(&x_full, &y_full);
  f.Half = f.Full;
  return f;
}

// Narrows a factor from a bound t W of its change from the centre along every segment:
// full <= W + near, half <= W / 2 + near.
void Narrow(Factor& f, const PointMatrix& w) {
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::size_t e = 0; e < f.Mid.Values().size(); ++e) {
    const double near = f.Near.Values()[e];
    const double wide = w.Values()[e];
    f.Full.Values()[e] = std::min(f.Full.Values()[e], wide + near);
    f.Half.Values()[e] = std::min({f.Half.Values()[e], f.Full.Values()[e], 0.5 * wide + near});
  }
}

// The coefficient factors a, b, g, h (g and h may be absent) of a linearisation:
// c(i, j, k, l) = -a(i, k) b(l, j) + g(i, l) h(k, j).
struct Linearization {
  Factor A;  // N x K
  Factor B;  // L x J
  Factor G;  // N x L
  Factor H;  // K x J
  bool HasGh = false;
};

// Elementwise x + y rounded up.
PointMatrix SumUp(const PointMatrix& x, const PointMatrix& y) {
  PointMatrix s(x.Rows(), x.Cols());
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::size_t e = 0; e < s.Values().size(); ++e) {
    s.Values()[e] = x.Values()[e] + y.Values()[e];
  }
  return s;
}

// Which distances a remainder uses: those at any point of the box, or those averaged over a
// segment from the centre.
enum class Over { Box, Segment };

// Bounds of 2-norms along the segments A = Ac + t D, |D| <= R, t from 0 to 1: Rho >= ||D||_2;
// rates, bounds at every point of the box of the norm of the derivative in t, of each row of
// the factors a and g and each column of b and h; and bounds over the box of the norms of the
// columns of b and h.
struct NormRates {
  double Rho = 0.0;
  std::vector<double> ARow;
  std::vector<double> BCol;
  std::vector<double> GRow;
  std::vector<double> HCol;
  std::vector<double> BColMax;
  std::vector<double> HColMax;
};

std::vector<double> ColNormsUp(const PointView& a) {
  return RowNormsUp(a.Transposed());
}

// Per row of a factor, a bound of the norm of its distance from the midpoint at any point of
// a segment (Over::Box) or averaged over it (Over::Segment): the rate times 1 or 1/2 plus the
// distance at the centre, or the norm of the distance bounds over the box.
std::vector<double> RowDistance(const Factor& f, const std::vector<double>& rate, Over over,
                                bool columns) {
  const PointView near = columns ? f.Near.View().Transposed() : f.Near.View();
  const PointView full = columns ? f.Full.View().Transposed() : f.Full.View();
  std::vector<double> d = RowNormsUp(near);
  const std::vector<double> whole = RowNormsUp(full);
  const double share = over == Over::Box ? 1.0 : 0.5;
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::size_t i = 0; i < d.size(); ++i) {
    d[i] = std::min(whole[i], share * rate[i] + d[i]);
  }
  return d;
}

// Per row of a factor x with row norms within norm, a bound of ||x(i, :) D||_2 over every D
// with |D| <= r: min(rho norm_i, ||(|x| r)(i, :)||).
std::vector<double> TimesD(const PointView& x, const PointView& r, double rho,
                           const std::vector<double>& norm) {
  std::vector<double> t = RowNormsUp(ProductUp(x.Magnitude(), r).View());
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = std::min(t[i], rho * norm[i]);
  }
  return t;
}

// Per column j of a factor h with magnitudes within far and column norms within max, a bound
// of ||D h(:, j)||_2 over every D with |D| <= r: min(rho max_j, ||(r far)(:, j)||).
std::vector<double> DTimes(const PointView& r, const PointMatrix& far,
                           const std::vector<double>& max, double rho) {
  std::vector<double> t = ColNormsUp(ProductUp(r, far.View()).View());
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::size_t j = 0; j < t.size(); ++j) {
    t[j] = std::min(t[j], rho * max[j]);
  }
  return t;
}

// e := e + min(term, u v^T) element by element, rounded up.
void AddLeast(const PointMatrix& term, const std::vector<double>& u, const std::vector<double>& v,
              PointMatrix& e) {
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::int32_t i = 0; i < e.Rows(); ++i) {
    for (std::int32_t j = 0; j < e.Cols(); ++j) {
      e(i, j) = e(i, j) + std::min(term(i, j), u[i] * v[j]);
    }
  }
}

// A bound of the sum over (k, l) of r(k, l) |C(k, l) - c(k, l)| with the coefficients C at any
// point of the box (Over::Box, with the factors' full distances d) or averaged over a segment
// from the centre (Over::Segment, with their half distances d). From
// |a b - a0 b0| <= |a0| |b - b0| + |a - a0| (|b0| + |b - b0|), the four terms
//   |a0| r b.d,  a.d r (|b0| + b.full),  |g0| r^T h.d,  g.d r^T (|h0| + h.full),
// each taken element by element as the smaller of that and, with rates, of the 2-norm bound
// ||a0(i, :) D|| ||b(:, j) - b0(:, j)|| and its like (the distances from the rates).
PointMatrix Remainder(const Linearization& lin, const PointMatrix& r, Over over,
                      const NormRates* rates) {
  const PointView rv = r.View();
  const auto d = [over](const Factor& f) {
    return over == Over::Box ? f.Full.View() : f.Half.View();
  };
  const PointMatrix b_far = AbsPlus(lin.B.Mid, lin.B.Full);
  const PointMatrix t1 = ProductUp(lin.A.Mid.View().Magnitude(), ProductUp(rv, d(lin.B)).View());
  const PointMatrix t2 = ProductUp(d(lin.A), ProductUp(rv, b_far.View()).View());
  PointMatrix e(t1.Rows(), t1.Cols());
  if (rates == nullptr) {
    e = SumUp(t1, t2);
  } else {
    const double rho = rates->Rho;
    AddLeast(t1, TimesD(lin.A.Mid.View(), rv, rho, RowNormsUp(lin.A.Mid.View())),
             RowDistance(lin.B, rates->BCol, over, true), e);
    AddLeast(t2, RowDistance(lin.A, rates->ARow, over, false),
             DTimes(rv, b_far, rates->BColMax, rho), e);
  }
  if (lin.HasGh) {
    const PointMatrix h_far = AbsPlus(lin.H.Mid, lin.H.Full);
    const PointMatrix t3 =
        ProductUp(lin.G.Mid.View().Magnitude(), ProductUp(rv.Transposed(), d(lin.H)).View());
    const PointMatrix t4 = ProductUp(d(lin.G), ProductUp(rv.Transposed(), h_far.View()).View());
    if (rates == nullptr) {
      e = SumUp(e, SumUp(t3, t4));
    } else {
      const double rho = rates->Rho;
      AddLeast(t3, TimesD(lin.G.Mid.View(), rv.Transposed(), rho, RowNormsUp(lin.G.Mid.View())),
               RowDistance(lin.H, rates->HCol, over, true), e);
      AddLeast(t4, RowDistance(lin.G, rates->GRow, over, false),
               DTimes(rv.Transposed(), h_far, rates->HColMax, rho), e);
    }
  }
  CheckpointReached();
  return e;
}

// The first-order sums (upper and lower) and the remainder bound of a linearisation.
struct Sums {
  PointMatrix Upper;
  PointMatrix Lower;
  PointMatrix Remainder;
};

// Centre +- (upper + remainder) intersected with the box's enclosure, and the inner intervals
// [centre.hi - lower + remainder, centre.lo + lower - remainder].
ParametricResult Assemble(const IntervalMatrix& centre, const IntervalMatrix& box, const Sums& s) {
  const std::int32_t rows = box.RowSize();
  const std::int32_t cols = box.ColSize();
  ParametricResult result{box, InnerMatrix(rows, cols)};
  if (!AllFinite(s.Upper) || !AllFinite(s.Lower) || !AllFinite(s.Remainder)) {
    return result;
  }
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j) {
      const Interval c = centre.Row(i)[j];
      const double e = s.Remainder(i, j);
      const double spread = s.Upper(i, j) + e;
      const double lo = -(spread - c.LBound);
      const double hi = c.UBound + spread;
      Interval& outer = result.Outer.Row(i)[j];
      outer = Interval(std::max(outer.LBound, lo), std::min(outer.UBound, hi));
      const double inner_lo = (c.UBound - s.Lower(i, j)) + e;
      const double inner_hi = -((e - s.Lower(i, j)) - c.LBound);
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

// The factor of a function enclosed at the centre and over the box.
Factor EnclosedFactor(const IntervalMatrix& centre, const IntervalMatrix& box) {
  Factor f;
  f.Mid = MidOf(centre);
  f.Near = Distance(centre, f.Mid);
  f.Full = Distance(box, f.Mid);
  f.Half = f.Full;
  return f;
}

// Along a segment A(t) = Ac + t D of a tall box, P = A+, Q = (A^T A)^-1 and S = I - A A+
// change at the rates
//   P' = -P D P + Q D^T S,  Q' = -Q D^T P^T - P D Q,  S' = -S D P - P^T D^T S,
// so each lies within t W of its value at the centre, W a bound of the magnitude of its rate
// over the box, from the factors' largest magnitudes there (|S| <= 1, S being an orthogonal
// projector). Narrows Q and S by theirs.
PointMatrix Far(const Factor& f) {
  return AbsPlus(f.Mid, f.Full);
}

PointMatrix ProjectorFar(const Factor& s) {
  PointMatrix far = Far(s);
  for (double& v : far.Values()) {
    v = std::min(v, 1.0);
  }
  return far;
}

void NarrowQS(const Factor& p, Factor& q, Factor& s, const PointView& r) {
  const PointMatrix p_far = Far(p);
  const PointMatrix q_far = Far(q);
  const PointMatrix s_far = ProjectorFar(s);
  const PointView pv = p_far.View();
  PointMatrix wq = ProductUp(pv, ProductUp(r, q_far.View()).View());
  AddProductUp(q_far.View(), ProductUp(r.Transposed(), pv.Transposed()).View(), wq);
  PointMatrix ws = ProductUp(s_far.View(), ProductUp(r, pv).View());
  AddProductUp(pv.Transposed(), ProductUp(r.Transposed(), s_far.View()).View(), ws);
  Narrow(q, wq);
  Narrow(s, ws);
}

// The rate bound of P from the magnitudes alone: |P| R |P| + |Q| R^T |S|.
PointMatrix RateOfP(const Factor& p, const Factor& q, const Factor& s, const PointView& r) {
  const PointMatrix p_far = Far(p);
  PointMatrix w = ProductUp(p_far.View(), ProductUp(r, p_far.View()).View());
  AddProductUp(Far(q).View(), ProductUp(r.Transposed(), ProjectorFar(s).View()).View(), w);
  return w;
}

// A bound of ||A+||_2 at every point of the box: 1 / (sigma - rho), rounded up, with sigma a
// lower bound of the smallest singular value of the tall centre and rho >= ||D||_2 (Weyl's
// inequality); 0 when none is proved.
double PseudoInverseNormUp(const PointMatrix& centre, double rho) {
  const double sigma = SmallestSingularValueDown(centre);
  RoundingScope scope;
  SetRounding(RoundUp);
  const double gap = -(Opaque(rho) - sigma);
  if (!(gap > 0.0)) {
    return 0.0;
  }
  const double pi = 1.0 / Opaque(gap);
  return std::isfinite(pi) ? pi : 0.0;
}

// Row and column norms of the magnitude bounds of a factor, each at most cap.
std::vector<double> CappedNorms(const PointMatrix& far, bool columns, double cap) {
  std::vector<double> norms = columns ? ColNormsUp(far.View()) : RowNormsUp(far.View());
  for (double& v : norms) {
    v = std::min(v, cap);
  }
  return norms;
}

// Bounds of ||P(i, :) D|| and ||Q(i, :) D^T|| over the box and every D with |D| <= R, from
// the norms of the rows of P and Q (a row of Q = P P^T within pi times that of P) or from
// their magnitudes through R; without q, the latter are 0.
struct RowsTimesD {
  std::vector<double> P;
  std::vector<double> Q;
};

RowsTimesD RowsOfPAndQ(const Factor& p, const Factor* q, const PointView& r, double rho,
                       double pi) {
  const PointMatrix p_far = Far(p);
  const std::vector<double> pr = CappedNorms(p_far, false, pi);
  RowsTimesD rows{TimesD(p_far.View(), r, rho, pr), std::vector<double>(pr.size(), 0.0)};
  if (q != nullptr) {
    const PointMatrix q_far = Far(*q);
    std::vector<double> qr = CappedNorms(q_far, false, std::numeric_limits<double>::infinity());
    {
      RoundingScope scope;
      SetRounding(RoundUp);
      for (std::size_t i = 0; i < qr.size(); ++i) {
        qr[i] = std::min(qr[i], pi * pr[i]);
      }
    }
    rows.Q = TimesD(q_far.View(), r.Transposed(), rho, qr);
  }
  return rows;
}

// The rates of the rows of P and Q in 2-norms, with ||P|| <= pi, ||Q|| = ||P||^2 and
// ||S|| <= 1 (S = 0 for a square A): from P' = -P D P + Q D^T S and Q' = -Q D^T P^T - P D Q,
//   P(i, :)' <= pi ||P(i, :) D|| + ||Q(i, :) D^T||,
//   Q(i, :)' <= pi ||Q(i, :) D^T|| + pi^2 ||P(i, :) D||.
void RowRates(const RowsTimesD& rows, double pi, NormRates& rates) {
  RoundingScope scope;
  SetRounding(RoundUp);
  const double pi2 = pi * pi;
  for (std::size_t i = 0; i < rows.P.size(); ++i) {
    rates.ARow.push_back(pi * rows.P[i] + rows.Q[i]);
    rates.GRow.push_back(pi * rows.Q[i] + pi2 * rows.P[i]);
  }
}

// The rates of P, Q and S (NarrowQS) in 2-norms: the rows' (RowRates) and, with bounds of
// ||D P(:, j)|| and ||D^T S(:, j)|| over the box (from the norms of the columns of P and S or
// their magnitudes through R),
//   P(:, j)' <= pi ||D P(:, j)|| + pi^2 ||D^T S(:, j)||,
//   S(:, j)' <= ||D P(:, j)|| + pi ||D^T S(:, j)||.
NormRates PseudoInverseRates(const Linearization& lin, const PointView& r, double rho, double pi) {
  const PointMatrix p_far = Far(lin.A);
  const std::vector<double> pc = CappedNorms(p_far, true, pi);
  const std::vector<double> d_p = DTimes(r, p_far, pc, rho);
  std::vector<double> d_s(pc.size(), 0.0);
  std::vector<double> sc(pc.size(), 0.0);
  if (lin.HasGh) {
    const PointMatrix s_far = ProjectorFar(lin.H);
    sc = CappedNorms(s_far, true, 1.0);
    d_s = DTimes(r.Transposed(), s_far, sc, rho);
  }
  NormRates rates;
  rates.Rho = rho;
  RowRates(RowsOfPAndQ(lin.A, lin.HasGh ? &lin.G : nullptr, r, rho, pi), pi, rates);
  RoundingScope scope;
  SetRounding(RoundUp);
  const double pi2 = pi * pi;
  for (std::size_t j = 0; j < pc.size(); ++j) {
    rates.BCol.push_back(pi * d_p[j] + pi2 * d_s[j]);
    rates.HCol.push_back(d_p[j] + pi * d_s[j]);
  }
  rates.BColMax = pc;
  rates.HColMax = sc;
  return rates;
}

// The rates for the least-squares solve of a tall A: P and Q as above, and x = A+ b and
// h = b - A x, which change along A + t D, b + t d at the rates
//   x' = -P D x + Q D^T h + P d,  h' = S (d - D x) - P^T D^T h,
// so that with ||d|| <= |rb| and bounds of ||D x|| and ||D^T h|| over the box,
//   x' <= pi ||D x|| + pi^2 ||D^T h|| + pi |rb|,  h' <= |rb| + ||D x|| + pi ||D^T h||.
NormRates LeastSquaresRates(const Linearization& lin, const PointView& r, double rho, double pi,
                            double rb) {
  const PointMatrix x_far = Far(lin.B);
  const PointMatrix h_far = Far(lin.H);
  const std::vector<double> xc = CappedNorms(x_far, true, std::numeric_limits<double>::infinity());
  const std::vector<double> hc = CappedNorms(h_far, true, std::numeric_limits<double>::infinity());
  const std::vector<double> d_x = DTimes(r, x_far, xc, rho);
  const std::vector<double> d_h = DTimes(r.Transposed(), h_far, hc, rho);
  NormRates rates;
  rates.Rho = rho;
  RowRates(RowsOfPAndQ(lin.A, &lin.G, r, rho, pi), pi, rates);
  RoundingScope scope;
  SetRounding(RoundUp);
  const double pi2 = pi * pi;
  rates.BCol.push_back(pi * d_x[0] + pi2 * d_h[0] + pi * rb);
  rates.HCol.push_back(rb + d_x[0] + pi * d_h[0]);
  rates.BColMax = xc;
  rates.HColMax = hc;
  return rates;
}

// Sup passes narrow the full distances of the pseudo-inverse before the averaged pass.
constexpr int kSupPasses = 2;

// The factors of the derivative that the narrowing by vertices needs, from the linearization.
void KeepFactors(const Centred& c, const Linearization& lin, double pi,
                 DerivativeFactors& factors) {
  factors.AMid = c.Mid;
  factors.ARad = c.Rad;
  factors.PMid = lin.A.Mid;
  factors.PRad = lin.A.Full;
  if (lin.HasGh) {
    factors.QMid = lin.G.Mid;
    factors.QRad = lin.G.Full;
    factors.SMid = lin.H.Mid;
    factors.SRad = lin.H.Full;
  }
  factors.InverseNorm = pi;
}

ParametricResult PseudoInverseTall(const IntervalMatrix& A, DerivativeFactors* factors) {
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  const IntervalMatrix box = PseudoInverseAugmented(A);
  const Centred c = CentreOf(A);
  const IntervalMatrix centre =
      CentreEnclosure([&] { return PseudoInverseAugmented(PointBox(c.Mid)); }, box);
  CheckpointReached();
  Linearization lin;
  lin.A = EnclosedFactor(centre, box);
  lin.HasGh = m > n;
  const PointView ac = c.Mid.View();
  const PointView ar = c.Rad.View();
  if (lin.HasGh) {
    // Q = P P^T and S = I - A P.
    const PointView p = lin.A.Mid.View();
    const PointView pn = lin.A.Near.View();
    const PointView pf = lin.A.Full.View();
    const PointView pnt = pn.Transposed();
    lin.G = ProductFactor(p, &pn, pf, p.Transposed(), &pnt, pf.Transposed(), false);
    lin.H = ProductFactor(ac, nullptr, ar, p, &pn, pf, true);
  }
  lin.B = lin.A;
  Sums s;
  FirstOrderSums(
      {&lin.A.Mid, &lin.B.Mid, lin.HasGh ? &lin.G.Mid : nullptr, lin.HasGh ? &lin.H.Mid : nullptr},
      c.Rad, c.Inner, s.Upper, s.Lower);
  if (!AllFinite(s.Upper)) {
    return Assemble(centre, box, s);
  }
  // P lies within t W of its centre value along a segment, W the first-order sum plus the
  // remainder over the box; narrower distances give a smaller remainder, so this is repeated.
  const auto narrow_q_s = [&] { NarrowQS(lin.A, lin.G, lin.H, ar); };
  // With a proved bound of ||A+|| over the box, each term of the remainder is also bounded
  // through 2-norms, which grow with sqrt(m n) instead of m n.
  const double rho = SpectralNormUp(c.Rad);
  const double pi = PseudoInverseNormUp(c.Mid, rho);
  const auto remainder = [&](Over over) {
    if (pi == 0.0) {
      return Remainder(lin, c.Rad, over, nullptr);
    }
    const NormRates rates = PseudoInverseRates(lin, ar, rho, pi);
    return Remainder(lin, c.Rad, over, &rates);
  };
  for (int pass = 0; pass < kSupPasses; ++pass) {
    if (lin.HasGh) {
      narrow_q_s();
    }
    Narrow(lin.A, SumUp(s.Upper, remainder(Over::Box)));
    lin.B = lin.A;
  }
  if (lin.HasGh) {
    narrow_q_s();
  }
  s.Remainder = remainder(Over::Segment);
  if (factors != nullptr) {
    KeepFactors(c, lin, pi, *factors);
  }
  return Assemble(centre, box, s);
}

}  // namespace

ParametricResult Transposed(const ParametricResult& r) {
  ParametricResult t{Transpose(r.Outer), InnerMatrix(r.Inner.ColSize(), r.Inner.RowSize())};
  for (std::int32_t i = 0; i < t.Inner.RowSize(); ++i) {
    for (std::int32_t j = 0; j < t.Inner.ColSize(); ++j) {
      t.Inner.Row(i)[j] = r.Inner.Row(j)[i];
    }
  }
  return t;
}

bool ParametricFits(std::int32_t m, std::int32_t n) {
  return std::max(m, n) <= kParametricMaxDimension;
}

bool ParametricPays(std::int32_t m, std::int32_t n) {
  return ParametricFits(m, n) && static_cast<std::int64_t>(m) * n <= kParametricMaxElements;
}

ParametricResult ParametricPseudoInverse(const IntervalMatrix& A) {
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return {IntervalMatrix(A.ColSize(), A.RowSize()), InnerMatrix(A.ColSize(), A.RowSize())};
  }
  if (A.RowSize() < A.ColSize()) {
    const IntervalMatrix At = Transpose(A);
    return Transposed(PseudoInverseTall(At, nullptr));
  }
  return PseudoInverseTall(A, nullptr);
}

ParametricResult ParametricPseudoInverseTall(const IntervalMatrix& A, DerivativeFactors& factors) {
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return {IntervalMatrix(A.ColSize(), A.RowSize()), InnerMatrix(A.ColSize(), A.RowSize())};
  }
  return PseudoInverseTall(A, &factors);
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
  const IntervalMatrix a_centre = PointBox(c.Mid);
  const IntervalMatrix p_centre =
      CentreEnclosure([&] { return PseudoInverseAugmented(a_centre); }, p_box);
  const IntervalMatrix x_centre =
      CentreEnclosure([&] { return LeastSquaresAugmented(a_centre, PointBox(cb.Mid)); }, x_box);
  CheckpointReached();

  Linearization lin;
  lin.A = EnclosedFactor(p_centre, p_box);
  lin.B = EnclosedFactor(x_centre, x_box);
  const PointView p = lin.A.Mid.View();
  const PointView pn = lin.A.Near.View();
  const PointView pf = lin.A.Full.View();
  const PointView x = lin.B.Mid.View();
  const PointView xn = lin.B.Near.View();
  const PointView xf = lin.B.Full.View();
  const PointView ac = c.Mid.View();
  const PointView ar = c.Rad.View();
  const bool tall = m > n;
  lin.HasGh = m != n;
  if (tall) {
    // G = P P^T, h = b - A x.
    const PointView pnt = pn.Transposed();
    lin.G = ProductFactor(p, &pn, pf, p.Transposed(), &pnt, pf.Transposed(), false);
    const Factor ax = ProductFactor(ac, nullptr, ar, x, &xn, xf, false);
    lin.H.Mid = PointMatrix(m, 1);
    lin.H.Near = PointMatrix(m, 1);
    lin.H.Full = PointMatrix(m, 1);
    RoundingScope scope;
    SetRounding(RoundUp);
    for (std::int32_t k = 0; k < m; ++k) {
      // b - A x lies within the distances of b and A x from cb.mid - ax.mid, plus the
      // rounding of that difference.
      const double hi = cb.Mid(k, 0) - ax.Mid(k, 0);
      const double lo = -(ax.Mid(k, 0) - cb.Mid(k, 0));
      lin.H.Mid(k, 0) = hi;
      lin.H.Near(k, 0) = ax.Near(k, 0) + (hi - lo);
      lin.H.Full(k, 0) = (cb.Rad(k, 0) + ax.Full(k, 0)) + (hi - lo);
    }
    lin.H.Half = lin.H.Full;
  } else if (m < n) {
    // G = I - P A, h = P^T x.
    lin.G = ProductFactor(p, &pn, pf, ac, nullptr, ar, true);
    const PointView pnt = pn.Transposed();
    lin.H = ProductFactor(p.Transposed(), &pnt, pf.Transposed(), x, &xn, xf, false);
  }
  Sums s;
  FirstOrderSums(
      {&lin.A.Mid, &lin.B.Mid, lin.HasGh ? &lin.G.Mid : nullptr, lin.HasGh ? &lin.H.Mid : nullptr},
      c.Rad, c.Inner, s.Upper, s.Lower);
  // The parameters b_k, whose coefficients P(i, k) have exact signs: the sum of rb |P0| up,
  // of rbin |P0| down, and the remainder (half of P) rb.
  const PointMatrix b_upper = ProductUp(p.Magnitude(), cb.Rad.View());
  PointMatrix b_lower(n, 1);
  DirectedProduct(Direction::Down, p.Magnitude(), cb.Inner.View(), b_lower.Row(0), 1, false);
  {
    RoundingScope scope;
    SetRounding(RoundUp);
    for (std::int32_t i = 0; i < n; ++i) {
      s.Upper(i, 0) = s.Upper(i, 0) + b_upper(i, 0);
      s.Lower(i, 0) = -(-s.Lower(i, 0) - b_lower(i, 0));
    }
  }
  // For a tall A with a proved bound of ||A+|| over the box, the remainder is also bounded
  // through 2-norms (Remainder), and so is its term of the parameters b_k,
  // (P - P0) d <= ||P(i, :) - P0(i, :)|| ||rb||.
  const double rho = SpectralNormUp(c.Rad);
  const double pi = tall ? PseudoInverseNormUp(c.Mid, rho) : 0.0;
  const double rb = RowNormsUp(cb.Rad.View().Transposed())[0];
  const auto remainder = [&](Over over) {
    const PointView p_d = over == Over::Box ? lin.A.Full.View() : lin.A.Half.View();
    const PointMatrix b_term = ProductUp(p_d, cb.Rad.View());
    if (pi == 0.0) {
      return SumUp(Remainder(lin, c.Rad, over, nullptr), b_term);
    }
    const NormRates rates = LeastSquaresRates(lin, ar, rho, pi, rb);
    PointMatrix e = Remainder(lin, c.Rad, over, &rates);
    AddLeast(b_term, RowDistance(lin.A, rates.ARow, over, false), std::vector<double>{rb}, e);
    return e;
  };
  Factor sp;
  if (AllFinite(s.Upper)) {
    if (tall) {
      // P, Q and S narrowed by their rates (NarrowQS, RateOfP).
      sp = ProductFactor(ac, nullptr, ar, p, &pn, pf, true);
      NarrowQS(lin.A, lin.G, sp, ar);
      Narrow(lin.A, RateOfP(lin.A, lin.G, sp, ar));
      NarrowQS(lin.A, lin.G, sp, ar);
      // x(A + t D, b + t d) lies within t W_x of x at the centre, W_x the first-order sum
      // plus the remainder over the box; h = b - A x changes at the rate
      // h' = S (d - D x) - P^T D^T h.
      for (int pass = 0; pass < kSupPasses; ++pass) {
        Narrow(lin.B, SumUp(s.Upper, remainder(Over::Box)));
        const PointMatrix x_far = Far(lin.B);
        const PointMatrix h_far = Far(lin.H);
        PointMatrix wh = ProductUp(ar, x_far.View());
        {
          RoundingScope scope;
          SetRounding(RoundUp);
          for (std::int32_t k = 0; k < m; ++k) {
            wh(k, 0) = wh(k, 0) + cb.Rad(k, 0);
          }
        }
        wh = ProductUp(ProjectorFar(sp).View(), wh.View());
        AddProductUp(Far(lin.A).View().Transposed(),
                     ProductUp(ar.Transposed(), h_far.View()).View(), wh);
        Narrow(lin.H, wh);
      }
    } else {
      Narrow(lin.B, SumUp(s.Upper, remainder(Over::Box)));
    }
  }
  s.Remainder = remainder(Over::Segment);
  ParametricResult result = Assemble(x_centre, x_box, s);
  if (tall && pi > 0.0 && AllFinite(s.Upper) &&
      static_cast<std::int64_t>(m) * n <= kVertexSolutionElements) {
    // Narrowed by the signs of the derivatives and the solutions at the vertices they name.
    const DerivativeFactors factors{c.Mid,      c.Rad,  lin.A.Mid, lin.A.Full, lin.G.Mid,
                                    lin.G.Full, sp.Mid, sp.Full,   pi};
    const VertexNarrowing narrowing(A, nullptr, factors);
    narrowing.NarrowSolution(b, cb.Mid, cb.Rad, lin.B.Mid, lin.H.Mid, lin.H.Full, result.Outer,
                             result.Inner);
  }
  return result;
}

}  // namespace velstrand
