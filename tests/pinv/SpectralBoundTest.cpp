// Tests of the proved norm bounds: upper bounds of 2-norms and the smallest singular value's
// lower bound, checked exactly with error-free products.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <velstrand/pinv/SpectralBound.h>

namespace velstrand {
namespace {

PointMatrix FromRows(const std::vector<std::vector<double>>& rows) {
  PointMatrix a(static_cast<std::int32_t>(rows.size()), static_cast<std::int32_t>(rows[0].size()));
  for (std::int32_t i = 0; i < a.Rows(); ++i) {
    for (std::int32_t j = 0; j < a.Cols(); ++j) {
      a(i, j) = rows[i][j];
    }
  }
  return a;
}

// The sign of x^2 - y for a double x and an integer-valued double y, exactly: x^2 = hi + lo.
int CompareSquare(double x, double y) {
  const double hi = x * x;
  const double lo = std::fma(x, x, -hi);
  if (hi != y) {
    return hi < y ? -1 : 1;
  }
  return lo < 0 ? -1 : (lo > 0 ? 1 : 0);
}

TEST(SpectralBoundTest, NormsAreUpperBounds) {
  const PointMatrix a = FromRows({{3, -4}, {1, 1}, {0, 0}});
  const std::vector<double> rows = RowNormsUp(a.View());
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0], 5.0);
  EXPECT_GE(CompareSquare(rows[1], 2.0), 0);
  EXPECT_LT(CompareSquare(std::nextafter(rows[1], 0.0), 2.0), 0);  // rounded up by one step
  EXPECT_EQ(rows[2], 0.0);
  const std::vector<double> cols = RowNormsUp(a.View().Transposed());
  ASSERT_EQ(cols.size(), 2U);
  EXPECT_GE(CompareSquare(cols[0], 10.0), 0);
  EXPECT_GE(CompareSquare(cols[1], 17.0), 0);
  // A constant radius matrix is of rank one: its spectral norm r sqrt(m n) is the bound's.
  PointMatrix r(3, 5);
  for (double& v : r.Values()) v = 1.0;
  EXPECT_GE(CompareSquare(SpectralNormUp(r), 15.0), 0);
  EXPECT_LT(CompareSquare(std::nextafter(SpectralNormUp(r), 0.0), 15.0), 0);
}

// Matrices with orthogonal columns, whose smallest singular value is the square root of the
// least squared column norm: the bound lies below it and within 1% of it. Rank-deficient and
// nearly so (below the Cholesky's error bound): nothing is proved.
TEST(SpectralBoundTest, SmallestSingularValueIsBoundedFromBelow) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> a;
    double least_square;  // the smallest eigenvalue of a^T a, or 0 where nothing is proved
  };
  const Case cases[] = {
      {"1x1", {{-3}}, 9},
      {"diagonal", {{2, 0, 0}, {0, -5, 0}, {0, 0, 3}, {0, 0, 0}}, 4},
      {"orthogonal columns", {{1, 2}, {1, -2}, {1, 2}, {1, -2}}, 4},
      {"scaled", {{0x1p-40, 0}, {0, 0x1p-41}, {0x1p-40, 0}}, 0x1p-82},
      {"large", {{0x1p400, 0x1p400}, {0x1p400, -0x1p400}}, 0x1p801},
      {"rank-deficient", {{1, 2}, {2, 4}, {3, 6}}, 0},
      {"nearly rank-deficient", {{1, 0}, {0, 0x1p-30}, {0, 0}}, 0},
      {"wide", {{1, 0, 0}, {0, 1, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double sigma = SmallestSingularValueDown(FromRows(c.a));
    if (c.least_square == 0) {
      EXPECT_EQ(sigma, 0.0);
      continue;
    }
    EXPECT_LE(CompareSquare(sigma, c.least_square), 0);
    EXPECT_GE(CompareSquare(sigma / 0.99, c.least_square), 0);
  }
}

}  // namespace
}  // namespace velstrand
