// InnerEstimate: the hull of floating-point pseudo-inverses of the centre and chosen vertices.
#include "InnerEstimate.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include "ComputeControl.h"
#include "StepObserver.h"

namespace velstrand {
namespace {

// Random vertices sampled on every call, from a fixed seed so that the estimate is reproducible.
constexpr int kRandomVertices = 32;
constexpr int kFewestRandomVertices = 4;
// The default element count and, for large matrices, the number of random vertices are cut
// so that their factorisations stay near this many floating-point operations (a few seconds).
constexpr double kOperationBudget = 1.6e10;
constexpr std::int64_t kMostDerivativeElements = 1024;
constexpr std::int64_t kFewestDerivativeElements = 16;
constexpr std::uint64_t kSeed = 0x5eed'1e57'a11c'e5ULL;
// Up to this many elements, every sample adds its whole pseudo-inverse to the hull; above it,
// a derivative vertex adds only the element it was chosen for, which needs one QR
// factorisation and no full pseudo-inverse.
constexpr std::int64_t kWholeSampleElements = 2500;

// The running element-wise hull of sample pseudo-inverses.
class SampleHull {
 public:
  SampleHull(Eigen::Index rows, Eigen::Index cols)
      : lower_(Eigen::MatrixXd::Constant(rows, cols, Infinity)),
        upper_(Eigen::MatrixXd::Constant(rows, cols, -Infinity)) {}

  // A pseudo-inverse with a non-finite element is left out.
  void Add(const Eigen::MatrixXd& p) {
    if (!p.allFinite()) {
      return;
    }
    lower_ = lower_.cwiseMin(p);
    upper_ = upper_.cwiseMax(p);
  }
  // One element of a pseudo-inverse; a non-finite value is left out.
  void Add(Eigen::Index i, Eigen::Index j, double value) {
    if (!std::isfinite(value)) {
      return;
    }
    lower_(i, j) = std::fmin(lower_(i, j), value);
    upper_(i, j) = std::fmax(upper_(i, j), value);
  }

  // Elements that no sample reached stay [-Infinity, +Infinity].
  IntervalMatrix ToIntervals() const {
    IntervalMatrix result(static_cast<std::int32_t>(lower_.rows()),
                          static_cast<std::int32_t>(lower_.cols()));
    for (std::int32_t i = 0; i < result.RowSize(); ++i) {
      Interval* row = result.Row(i);
      for (std::int32_t j = 0; j < result.ColSize(); ++j) {
        row[j] = lower_(i, j) <= upper_(i, j) ? Interval(lower_(i, j), upper_(i, j))
                                              : Interval(-Infinity, Infinity);
      }
    }
    return result;
  }

 private:
  Eigen::MatrixXd lower_;
  Eigen::MatrixXd upper_;
};

Eigen::MatrixXd PseudoInverseOf(const Eigen::MatrixXd& a) {
  return Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(a).pseudoInverse();
}

// Element (i, j) of the pseudo-inverse of a tall m x n matrix v of full column rank, from
// v = Q R: v+ = R^-1 Q^T, so the element is (R^-T e_i) . (Q^T e_j). A rank-deficient v
// gives a non-finite value.
double PseudoInverseElement(const Eigen::MatrixXd& v, Eigen::Index i, Eigen::Index j) {
  const Eigen::Index m = v.rows();
  const Eigen::Index n = v.cols();
  const Eigen::HouseholderQR<Eigen::MatrixXd> qr(v);
  const Eigen::VectorXd z =
      qr.matrixQR().topLeftCorner(n, n).triangularView<Eigen::Upper>().transpose().solve(
          Eigen::VectorXd::Unit(n, i));
  const Eigen::VectorXd q = qr.householderQ().transpose() * Eigen::VectorXd::Unit(m, j);
  return z.dot(q.head(n));
}

// m n^2 for the tall shape of an m x n matrix: the order of the cost of one factorisation.
double FactorisationSize(std::int32_t m, std::int32_t n) {
  const double tall = std::max(m, n);
  const double wide = std::min(m, n);
  return tall * wide * wide;
}

// The estimate for a tall m x n matrix (m >= n >= 1) with finite bounds, under rounding to
// nearest.
IntervalMatrix EstimateTall(const IntervalMatrix& A, std::int64_t derivative_elements) {
  const Eigen::Index m = A.RowSize();
  const Eigen::Index n = A.ColSize();
  Eigen::MatrixXd centre(m, n);
  Eigen::MatrixXd radius(m, n);
  for (std::int32_t i = 0; i < A.RowSize(); ++i) {
    const Interval* row = A.Row(i);
    for (std::int32_t j = 0; j < A.ColSize(); ++j) {
      centre(i, j) = row[j].Mid();
      radius(i, j) = std::fmax(centre(i, j) - row[j].LBound, row[j].UBound - centre(i, j));
    }
  }
  // Vertices lie on the bounds themselves, whatever rounding did to centre +- radius.
  auto vertex = [&](auto upper_at) {
    Eigen::MatrixXd v(m, n);
    for (std::int32_t i = 0; i < A.RowSize(); ++i) {
      const Interval* row = A.Row(i);
      for (std::int32_t j = 0; j < A.ColSize(); ++j) {
        v(i, j) = upper_at(i, j) ? row[j].UBound : row[j].LBound;
      }
    }
    return v;
  };

  const Eigen::MatrixXd P = PseudoInverseOf(centre);
  SampleHull hull(n, m);
  hull.Add(P);
  if (radius.maxCoeff() == 0.0) {
    return hull.ToIntervals();
  }

  std::mt19937_64 random(kSeed);
  const int random_vertices = static_cast<int>(
      std::clamp(kOperationBudget / (8 * FactorisationSize(A.RowSize(), A.ColSize())),
                 double{kFewestRandomVertices}, double{kRandomVertices}));
  for (int k = 0; k < random_vertices; ++k) {
    std::uint64_t bits = 0;
    int left = 0;
    hull.Add(PseudoInverseOf(vertex([&](std::int32_t, std::int32_t) {
      if (left == 0) {
        bits = random();
        left = 64;
      }
      --left;
      return ((bits >> left) & 1U) != 0;
    })));
    CheckpointReached();
  }

  // For full column rank, the derivative of element (i, j) of A+ with respect to A(k, l) is
  //   -A+(i, k) A+(l, j) + Q(i, l) R(k, j),  Q = (A^T A)^-1 = A+ A+^T,  R = I - A A+,
  // and the element grows most towards the vertex that follows the signs of these derivatives.
  const Eigen::MatrixXd Q = P * P.transpose();
  const Eigen::MatrixXd R = Eigen::MatrixXd::Identity(m, m) - centre * P;
  if (!Q.allFinite() || !R.allFinite()) {
    return hull.ToIntervals();
  }
  const std::int64_t elements = static_cast<std::int64_t>(n) * m;
  const std::int64_t chosen =
      derivative_elements < 0 ? 0
                              : (elements < derivative_elements ? elements : derivative_elements);
  for (std::int64_t k = 0; k < chosen; ++k) {
    const std::int64_t e = k * elements / chosen;
    const Eigen::Index i = e / m;
    const Eigen::Index j = e % m;
    const Eigen::MatrixXd derivative =
        R.col(j) * Q.row(i) - P.row(i).transpose() * P.col(j).transpose();
    for (const bool up : {true, false}) {
      const Eigen::MatrixXd v =
          vertex([&](std::int32_t r, std::int32_t c) { return (derivative(r, c) >= 0.0) == up; });
      if (elements <= kWholeSampleElements) {
        hull.Add(PseudoInverseOf(v));
      } else {
        hull.Add(i, j, PseudoInverseElement(v, i, j));
      }
    }
    CheckpointReached();
  }
  return hull.ToIntervals();
}

}  // namespace

std::int64_t DefaultInnerDerivativeElements(std::int32_t m, std::int32_t n) {
  // Two QR factorisations per element, about 2 m n^2 operations each.
  return static_cast<std::int64_t>(std::clamp(kOperationBudget / (4 * FactorisationSize(m, n)),
                                              double{kFewestDerivativeElements},
                                              double{kMostDerivativeElements}));
}

IntervalMatrix InnerEstimate(const IntervalMatrix& A) {
  return InnerEstimate(A, DefaultInnerDerivativeElements(A.RowSize(), A.ColSize()));
}

IntervalMatrix InnerEstimate(const IntervalMatrix& A, std::int64_t derivative_elements) {
  const FloatStateGuard state;
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    return IntervalMatrix(A.ColSize(), A.RowSize());
  }
  for (std::int32_t i = 0; i < A.RowSize(); ++i) {
    const Interval* row = A.Row(i);
    for (std::int32_t j = 0; j < A.ColSize(); ++j) {
      if (!std::isfinite(row[j].LBound) || !std::isfinite(row[j].UBound)) {
        throw NumericError(kInnerEstimateNeedsFiniteBounds);
      }
    }
  }
  if (A.RowSize() < A.ColSize()) {
    return Transpose(EstimateTall(Transpose(A), derivative_elements));
  }
  return EstimateTall(A, derivative_elements);
}

IntervalMatrix InnerEstimateSolve(const IntervalMatrix& A, const IntervalMatrix& b) {
  const FloatStateGuard state;
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  if (b.RowSize() != m || b.ColSize() != 1) {
    throw NumericError(kWrongSize);
  }
  if (m == 0 || n == 0) {
    return IntervalMatrix(n, 1);
  }
  const auto finite = [](const Interval& x) {
    return std::isfinite(x.LBound) && std::isfinite(x.UBound);
  };
  for (std::int32_t i = 0; i < m; ++i) {
    if (!std::all_of(A.Row(i), A.Row(i) + n, finite) || !finite(b.Row(i)[0])) {
      throw NumericError(kInnerEstimateNeedsFiniteBounds);
    }
  }
  Eigen::MatrixXd centre(m, n);
  Eigen::VectorXd b_centre(m);
  bool point = true;
  for (std::int32_t i = 0; i < m; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      centre(i, j) = A.Row(i)[j].Mid();
      point &= A.Row(i)[j].LBound == A.Row(i)[j].UBound;
    }
    b_centre(i) = b.Row(i)[0].Mid();
    point &= b.Row(i)[0].LBound == b.Row(i)[0].UBound;
  }
  // A sample system from the bounds themselves: upper_at(i, j) picks a bound of A(i, j) for
  // j < n and of b(i) for j == n.
  const auto solve = [&](auto upper_at) {
    Eigen::MatrixXd v(m, n);
    Eigen::VectorXd w(m);
    for (std::int32_t i = 0; i < m; ++i) {
      for (std::int32_t j = 0; j < n; ++j) {
        v(i, j) = upper_at(i, j) ? A.Row(i)[j].UBound : A.Row(i)[j].LBound;
      }
      w(i) = upper_at(i, n) ? b.Row(i)[0].UBound : b.Row(i)[0].LBound;
    }
    return Eigen::VectorXd(Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(v).solve(w));
  };
  const Eigen::MatrixXd P = PseudoInverseOf(centre);
  const Eigen::VectorXd x = P * b_centre;
  SampleHull hull(n, 1);
  hull.Add(x);
  if (point) {
    return hull.ToIntervals();
  }
  std::mt19937_64 random(kSeed);
  const int random_vertices =
      static_cast<int>(std::clamp(kOperationBudget / (8 * FactorisationSize(m, n)),
                                  double{kFewestRandomVertices}, double{kRandomVertices}));
  for (int k = 0; k < random_vertices; ++k) {
    std::uint64_t bits = 0;
    int left = 0;
    hull.Add(solve([&](std::int32_t, std::int32_t) {
      if (left == 0) {
        bits = random();
        left = 64;
      }
      --left;
      return ((bits >> left) & 1U) != 0;
    }));
    CheckpointReached();
  }
  // The derivative of x = A+ b with respect to A(k, l), for A of full rank, is
  //   -A+(i, k) x(l) + Q(i, l) r(k) + N(i, l) w(k),
  // Q = A+ A+^T, r = b - A x, N = I - A+ A, w = A+^T x, and with respect to b(k) it is A+(i, k).
  const Eigen::MatrixXd Q = P * P.transpose();
  const Eigen::VectorXd r = b_centre - centre * x;
  const Eigen::MatrixXd N = Eigen::MatrixXd::Identity(n, n) - P * centre;
  const Eigen::VectorXd w = P.transpose() * x;
  if (!Q.allFinite() || !r.allFinite() || !N.allFinite() || !w.allFinite()) {
    return hull.ToIntervals();
  }
  const std::int64_t chosen = std::min<std::int64_t>(n, DefaultInnerDerivativeElements(m, n));
  for (std::int64_t c = 0; c < chosen; ++c) {
    const Eigen::Index i = c * n / chosen;
    for (const bool up : {true, false}) {
      hull.Add(solve([&](std::int32_t k, std::int32_t l) {
        const double derivative =
            l == n ? P(i, k) : -P(i, k) * x(l) + Q(i, l) * r(k) + N(i, l) * w(k);
        return (derivative >= 0.0) == up;
      }));
    }
    CheckpointReached();
  }
  return hull.ToIntervals();
}

}  // namespace velstrand
