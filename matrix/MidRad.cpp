// MidRad: midpoint-radius products of interval matrices under directed rounding.
#include "MidRad.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>

namespace velstrand {
namespace {

using kernels::DirectedProduct;
using kernels::Direction;

double At(const PointView& v, std::int32_t i, std::int32_t j) {
  return v.Data[i * v.RowStep + j * v.ColStep];
}

// The bounds of an interval matrix as two point matrices.
void Bounds(const IntervalMatrix& a, PointMatrix& lower, PointMatrix& upper) {
  lower = PointMatrix::Unset(a.RowSize(), a.ColSize());
  upper = PointMatrix::Unset(a.RowSize(), a.ColSize());
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    const Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      lower(i, j) = row[j].LBound;
      upper(i, j) = row[j].UBound;
    }
  }
}

bool AllZero(const PointMatrix& a) {
  return std::all_of(a.Values().begin(), a.Values().end(), [](double x) { return x == 0.0; });
}

}  // namespace

bool AllFinite(const PointMatrix& a) {
  return std::all_of(a.Values().begin(), a.Values().end(),
                     [](double x) { return std::isfinite(x); });
}

void ToMidRad(PointMatrix& lower, PointMatrix& upper) {
  PointMatrix::Storage& lo = lower.Values();
  PointMatrix::Storage& up = upper.Values();
  // Any midpoint will do, so all of it runs rounded up; halves first, so that the sum cannot
  // overflow.
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::size_t e = 0; e < lo.size(); ++e) {
    const double mid = Opaque(0.5 * lo[e] + 0.5 * up[e]);
    const double rad = std::max(mid - lo[e], up[e] - mid);
    lo[e] = mid;
    up[e] = rad;
  }
}

void EncloseProduct(const PointView& a_mid, const PointView* a_rad, const PointView& b_mid,
                    const PointView* b_rad, PointMatrix& lower, PointMatrix& upper,
                    PointMatrix& scratch) {
  const std::int32_t rows = a_mid.Rows;
  const std::int32_t cols = b_mid.Cols;
  lower.Reshape(rows, cols);
  upper.Reshape(rows, cols);
  DirectedProduct(Direction::Down, a_mid, b_mid, lower.Row(0), cols, false);
  DirectedProduct(Direction::Up, a_mid, b_mid, upper.Row(0), cols, false);
  if (a_rad == nullptr && b_rad == nullptr) {
    return;
  }
  PointMatrix& radius = scratch;
  radius.Reshape(rows, cols);
  if (b_rad != nullptr) {
    DirectedProduct(Direction::Up, a_mid.Magnitude(), *b_rad, radius.Row(0), cols, false);
  }
  if (a_rad != nullptr && b_rad == nullptr) {
    DirectedProduct(Direction::Up, *a_rad, b_mid.Magnitude(), radius.Row(0), cols, false);
  } else if (a_rad != nullptr) {
    // |mb| + rb, rounded up.
    PointMatrix b_mag = PointMatrix::Unset(b_mid.Rows, b_mid.Cols);
    {
      RoundingScope scope;
      SetRounding(RoundUp);
      for (std::int32_t k = 0; k < b_mid.Rows; ++k) {
        double* row = b_mag.Row(k);
        for (std::int32_t j = 0; j < b_mid.Cols; ++j) {
          row[j] = std::fabs(At(b_mid, k, j)) + At(*b_rad, k, j);
        }
      }
    }
    DirectedProduct(Direction::Up, *a_rad, b_mag.View(), radius.Row(0), cols, true);
  }
  // lower - radius rounded down, as -((-lower) + radius) rounded up.
  RoundingScope scope;
  SetRounding(RoundUp);
  PointMatrix::Storage& lo = lower.Values();
  PointMatrix::Storage& up = upper.Values();
  const PointMatrix::Storage& r = radius.Values();
  for (std::size_t e = 0; e < lo.size(); ++e) {
    lo[e] = -(r[e] - lo[e]);
    up[e] = up[e] + r[e];
  }
}

NearestRounding NearestRoundingOf(std::int32_t terms) {
  RoundingScope scope;
  SetRounding(RoundUp);
  constexpr double kUnitRoundoff = 0x1p-53;
  const double ku = Opaque(static_cast<double>(terms) * kUnitRoundoff);
  // 1 - k u rounded down, as -(k u - 1) rounded up, so that the quotient is rounded up.
  return {Opaque(ku / Opaque(-(ku - 1.0))),
          Opaque(static_cast<double>(terms) * std::numeric_limits<double>::denorm_min())};
}

void WidenByRounding(const PointView& mid, const PointView* rad, double gamma,
                     PointMatrix& widened) {
  RoundingScope scope;
  SetRounding(RoundUp);
  widened.Reshape(mid.Rows, mid.Cols);
  for (std::int32_t i = 0; i < mid.Rows; ++i) {
    double* row = widened.Row(i);
    for (std::int32_t j = 0; j < mid.Cols; ++j) {
      const double spread = gamma * std::fabs(At(mid, i, j));
      row[j] = rad != nullptr ? At(*rad, i, j) + spread : spread;
    }
  }
}

void EncloseProductNearest(const PointView& a_mid, const PointView* a_rad, const PointView& b_mid,
                           const PointView* b_rad, PointMatrix& lower, PointMatrix& upper,
                           PointMatrix& scratch) {
  lower.Reshape(a_mid.Rows, b_mid.Cols);
  DirectedProduct(Direction::Nearest, a_mid, b_mid, lower.Row(0), b_mid.Cols, false);
  BoundNearestProduct(a_mid, a_rad, b_mid, b_rad, lower, upper, scratch);
}

void BoundNearestProduct(const PointView& a_mid, const PointView* a_rad, const PointView& b_mid,
                         const PointView* b_rad, PointMatrix& lower, PointMatrix& upper,
                         PointMatrix& scratch) {
  const std::int32_t cols = b_mid.Cols;
  upper.Reshape(a_mid.Rows, cols);
  const NearestRounding rounding = NearestRoundingOf(a_mid.Cols);
  // The factor that carries the radius, its radius widened by gamma times its midpoint; b
  // when neither has one.
  const bool on_a = a_rad != nullptr;
  PointMatrix& widened = scratch;
  WidenByRounding(on_a ? a_mid : b_mid, on_a ? a_rad : b_rad, rounding.Gamma, widened);
  RoundingScope scope;
  SetRounding(RoundUp);
  if (on_a) {
    DirectedProduct(Direction::Up, widened.View(), b_mid.Magnitude(), upper.Row(0), cols, false);
  } else {
    DirectedProduct(Direction::Up, a_mid.Magnitude(), widened.View(), upper.Row(0), cols, false);
  }
  // The nearest product t in lower and the radius r in upper become t - r rounded down (as
  // -(r - t) rounded up) and t + r rounded up.
  PointMatrix::Storage& lo = lower.Values();
  PointMatrix::Storage& up = upper.Values();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  for (std::size_t e = 0; e < lo.size(); ++e) {
    const double t = lo[e];
    const double r = up[e] + rounding.Subnormal;
    // A partial sum may overflow where the exact sum does not, and a radius may overflow to
    // infinity and meet a zero: then t or r tells nothing, and the element is left unbounded.
    if (!std::isfinite(t) || !std::isfinite(r)) {
      lo[e] = -kInfinity;
      up[e] = kInfinity;
      continue;
    }
    lo[e] = -(r - t);
    up[e] = t + r;
  }
}

IntervalMatrix MidRadProduct(const IntervalMatrix& a, const IntervalMatrix& b) {
  if (a.ColSize() != b.RowSize()) {
    throw NumericError(kWrongSize);
  }
  const std::int32_t rows = a.RowSize();
  const std::int32_t cols = b.ColSize();
  if (rows == 0 || cols == 0 || a.ColSize() == 0 || !AllBoundsFinite(a) || !AllBoundsFinite(b)) {
    return Product(a, b);
  }
  PointMatrix a_mid;
  PointMatrix a_rad;
  PointMatrix b_mid;
  PointMatrix b_rad;
  {
    Bounds(a, a_mid, a_rad);
    ToMidRad(a_mid, a_rad);
    Bounds(b, b_mid, b_rad);
    ToMidRad(b_mid, b_rad);
  }
  const PointView a_rad_view = a_rad.View();
  const PointView b_rad_view = b_rad.View();
  PointMatrix lower;
  PointMatrix upper;
  PointMatrix scratch;
  EncloseProduct(a_mid.View(), AllZero(a_rad) ? nullptr : &a_rad_view, b_mid.View(),
                 AllZero(b_rad) ? nullptr : &b_rad_view, lower, upper, scratch);
  if (!AllFinite(lower) || !AllFinite(upper)) {
    return Product(a, b);
  }
  IntervalMatrix result(rows, cols);
  for (std::int32_t i = 0; i < rows; ++i) {
    Interval* row = result.Row(i);
    for (std::int32_t j = 0; j < cols; ++j) {
      row[j].SetLBound(lower(i, j));
      row[j].SetUBound(upper(i, j));
    }
  }
  return result;
}

}  // namespace velstrand
