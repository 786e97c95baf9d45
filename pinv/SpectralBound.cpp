// SpectralBound: norms bounded from above and a smallest singular value from below.
#include "SpectralBound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <velstrand/interval/Rounding.h>

namespace velstrand {
namespace {

using kernels::DirectedProduct;
using kernels::Direction;

constexpr double kUnitRoundoff = 0x1p-53;
constexpr double kSmallestSubnormal = 0x1p-1074;
// Inverse iterations for the estimate of the smallest eigenvalue, and the fractions of it
// tried as the shift, largest first.
constexpr int kInverseIterations = 20;
constexpr double kShiftFractions[] = {0.99, 0.9, 0.5, 0.1};

double At(const PointView& a, std::int32_t i, std::int32_t j) {
  return a.Data[i * a.RowStep + j * a.ColStep];
}

// The lower triangle L of m = L L^T by Cholesky in the direction in force (rounding to
// nearest), reading the lower triangle of m; false when a pivot is not positive.
bool Cholesky(const PointMatrix& m, PointMatrix& l) {
  const std::int32_t n = m.Rows();
  l = PointMatrix(n, n);
  for (std::int32_t j = 0; j < n; ++j) {
    const double* lj = l.Row(j);
    for (std::int32_t i = 0; i <= j; ++i) {
      const double* li = l.Row(i);
      double s = m(j, i);
      for (std::int32_t k = 0; k < i; ++k) {
        s -= li[k] * lj[k];
      }
      if (i < j) {
        l(j, i) = s / li[i];
      } else if (s > 0.0) {
        l(j, j) = std::sqrt(s);
      } else {
        return false;
      }
    }
  }
  return true;
}

// Solves L L^T w = v in place, rounded to nearest.
void CholeskySolve(const PointMatrix& l, std::vector<double>& v) {
  const std::int32_t n = l.Rows();
  for (std::int32_t i = 0; i < n; ++i) {
    double s = v[i];
    for (std::int32_t k = 0; k < i; ++k) {
      s -= l(i, k) * v[k];
    }
    v[i] = s / l(i, i);
  }
  for (std::int32_t i = n - 1; i >= 0; --i) {
    double s = v[i];
    for (std::int32_t k = i + 1; k < n; ++k) {
      s -= l(k, i) * v[k];
    }
    v[i] = s / l(i, i);
  }
}

// An estimate (no bound) of the smallest eigenvalue of the positive definite m = L L^T by
// inverse iteration; 0 when it fails.
double SmallestEigenvalueEstimate(const PointMatrix& l) {
  const std::int32_t n = l.Rows();
  std::vector<double> v(n);
  for (std::int32_t i = 0; i < n; ++i) {
    v[i] = 1.0 + static_cast<double>(i % 7) / 7.0;
  }
  double estimate = 0.0;
  for (int iteration = 0; iteration < kInverseIterations; ++iteration) {
    // Scaled to the largest magnitude 1 first, so that the squares neither underflow nor
    // overflow.
    double largest = 0.0;
    for (double x : v) {
      largest = std::max(largest, std::fabs(x));
    }
    if (!(largest > 0.0) || !std::isfinite(largest)) {
      return 0.0;
    }
    double norm = 0.0;
    for (double& x : v) {
      x /= largest;
      norm += x * x;
    }
    norm = std::sqrt(norm);
    for (double& x : v) {
      x /= norm;
    }
    std::vector<double> w = v;
    CholeskySolve(l, w);
    // The Rayleigh quotient of the inverse, v^T m^-1 v for a unit v, is at most
    // 1 / lambda_min, and nears it as v nears the eigenvector.
    double quotient = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
      quotient += v[i] * w[i];
    }
    estimate = 1.0 / quotient;
    v = std::move(w);
  }
  return std::isfinite(estimate) ? estimate : 0.0;
}

}  // namespace

std::vector<double> RowNormsUp(const PointView& a) {
  std::vector<double> norms(a.Rows);
  RoundingScope scope;
  SetRounding(RoundUp);
  for (std::int32_t i = 0; i < a.Rows; ++i) {
    double s = 0.0;
    for (std::int32_t j = 0; j < a.Cols; ++j) {
      const double x = At(a, i, j);
      s += x * x;
    }
    norms[i] = std::sqrt(Opaque(s));
  }
  return norms;
}

double SpectralNormUp(const PointMatrix& r) {
  RoundingScope scope;
  SetRounding(RoundUp);
  std::vector<double> cols(r.Cols(), 0.0);
  double rows = 0.0;
  for (std::int32_t i = 0; i < r.Rows(); ++i) {
    double s = 0.0;
    for (std::int32_t j = 0; j < r.Cols(); ++j) {
      s += r(i, j);
      cols[j] += r(i, j);
    }
    rows = std::max(rows, s);
  }
  const double col_max = cols.empty() ? 0.0 : *std::max_element(cols.begin(), cols.end());
  return std::sqrt(Opaque(Opaque(rows) * col_max));
}

double SmallestSingularValueDown(const PointMatrix& a) {
  const std::int32_t n = a.Cols();
  if (n == 0 || a.Rows() < n) {
    return 0.0;
  }
  PointMatrix lower(n, n);
  PointMatrix upper(n, n);
  DirectedProduct(Direction::Down, a.View().Transposed(), a.View(), lower.Row(0), n, false);
  DirectedProduct(Direction::Up, a.View().Transposed(), a.View(), upper.Row(0), n, false);
  // The midpoint M and the radius of the enclosure of G, both symmetric, from the lower
  // triangle (G is symmetric).
  PointMatrix mid(n, n);
  PointMatrix rad(n, n);
  double diagonal_max = 0.0;
  {
    RoundingScope scope;
    SetRounding(RoundUp);
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t j = 0; j <= i; ++j) {
        const double lo = lower(i, j);
        const double hi = upper(i, j);
        if (!std::isfinite(lo) || !std::isfinite(hi)) {
          return 0.0;
        }
        const double m = std::clamp(Opaque(0.5 * lo + 0.5 * hi), lo, hi);
        const double r = std::max(hi - m, m - lo);
        mid(i, j) = mid(j, i) = m;
        rad(i, j) = rad(j, i) = r;
      }
      diagonal_max = std::max(diagonal_max, mid(i, i));
    }
  }
  const double spread = SpectralNormUp(rad);
  PointMatrix l;
  double estimate = 0.0;
  {
    RoundingScope scope;
    SetRoundToNearest();
    if (!Cholesky(mid, l)) {
      return 0.0;
    }
    estimate = SmallestEigenvalueEstimate(l);
  }
  if (!(estimate > 0.0)) {
    return 0.0;
  }
  for (const double fraction : kShiftFractions) {
    const double shift = fraction * estimate;
    PointMatrix shifted = mid;
    double trace = 0.0;
    {
      RoundingScope scope;
      SetRounding(RoundDown);
      for (std::int32_t i = 0; i < n; ++i) {
        shifted(i, i) = mid(i, i) - shift;
      }
    }
    bool factored = false;
    {
      RoundingScope scope;
      SetRoundToNearest();
      factored = Cholesky(shifted, l);
    }
    if (!factored) {
      continue;
    }
    RoundingScope scope;
    SetRounding(RoundUp);
    for (std::int32_t i = 0; i < n; ++i) {
      trace += shifted(i, i);
    }
    // g = gamma / (1 - gamma), gamma = (n + 1) u / (1 - (n + 1) u), each denominator
    // rounded down as the negated upper bound of its negation.
    const double nu = (static_cast<double>(n) + 1.0) * kUnitRoundoff;
    const double gamma = Opaque(nu) / Opaque(-(nu - 1.0));
    const double g = Opaque(gamma) / Opaque(-(gamma - 1.0));
    // Underflow in the factorisation adds at most a few smallest subnormals per operation
    // and element, the division's scaled by the pivot: n (2 n + 3 + max m_ii) of them in
    // the spectral norm.
    const double underflow =
        static_cast<double>(n) * (2.0 * n + 3.0 + diagonal_max) * kSmallestSubnormal;
    const double loss = Opaque(Opaque(g * Opaque(trace)) + spread) + Opaque(underflow);
    const double lambda = -(Opaque(loss) - shift);
    if (!(lambda > 0.0) || !std::isfinite(lambda)) {
      return 0.0;
    }
    SetRounding(RoundDown);
    return Opaque(std::sqrt(Opaque(lambda)));
  }
  return 0.0;
}

}  // namespace velstrand
