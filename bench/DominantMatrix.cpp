// DominantMatrix: a fixed pseudo-random diagonally dominant interval matrix.
#include "DominantMatrix.h"

#include <cmath>
#include <random>

namespace velstrand::bench {

IntervalMatrix DominantMatrix(std::int32_t n) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> draw(-1.0, 1.0);
  IntervalMatrix a(n, n);
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      // Off-diagonal midpoints are at most 1 in size, so together they stay below the diagonal of
      // their row: for n = 6, at most 5 against 7.
      const double mid = i == j ? n + 1.0 : draw(rng);
      const double radius = std::fabs(mid) * 1e-10;
      a.Row(i)[j] = Interval(mid - radius, mid + radius);
    }
  }
  return a;
}

}  // namespace velstrand::bench
