// Tests of the least-squares solve: containment of exact solutions, the product form, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/InnerEstimate.h>
#include <velstrand/pinv/LeastSquares.h>
#include <velstrand/pinv/PseudoInverse.h>
#include "ExactRational.h"
#include "support/ExpectError.h"
#include "support/Samples.h"

namespace velstrand {
namespace {

using test::Around;
using test::CompareDoubleRational;
using test::IntegerMatrix;
using test::Rational;
using Int = Rational::Int;
using Rows = std::vector<std::vector<long long>>;

// Solves least-squares systems whose A and b are boxes of intervals, and checks the one-column
// result against solutions known another way. Integer centres are widened by a radius, and the
// bounds of x are compared with exact rational solutions at points of the box, with solutions
// known by construction, or with the pseudo-inverse multiplied by b. Further tests pin the
// refusals and relate the inner estimate to the enclosure. The tests that use FillRandom restart
// its generator first.
IntervalVectorCol Column(const std::vector<long long>& b, double radius) {
  IntervalVectorCol r;
  r.SetLength(static_cast<std::int32_t>(b.size()));
  for (std::size_t i = 0; i < b.size(); ++i) {
    r.Element(static_cast<std::int32_t>(i)) =
        Interval(static_cast<double>(b[i]) - radius, static_cast<double>(b[i]) + radius);
  }
  return r;
}

// x = W+ c exactly for the integer matrix W / scale and the integer vector c / scale.
std::vector<Rational> ExactSolution(const IntegerMatrix& W, const std::vector<Int>& c, Int scale) {
  const test::RationalMatrix p = test::ExactPseudoInverse(W, scale);
  std::vector<Rational> x(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t k = 0; k < c.size(); ++k) {
      // Both factors are exact quotients: with scale 256, c[k] = 508 stands for 508 / 256 = 2 -
      // 1/64.
      x[i] = x[i] + p[i][k] * Rational(c[k], scale);
    }
  }
  return x;
}

// The bounds are compared with the rational itself, since rounding it to a double first could hide
// a miss smaller than one unit in the last place.
void ExpectEncloses(const IntervalMatrix& x, const std::vector<Rational>& exact,
                    const std::string& context) {
  ASSERT_EQ(static_cast<std::size_t>(x.RowSize()), exact.size()) << context;
  for (std::int32_t i = 0; i < x.RowSize(); ++i) {
    EXPECT_LE(CompareDoubleRational(x.At(i, 0).LBound, exact[i]), 0) << context << " x" << i;
    EXPECT_GE(CompareDoubleRational(x.At(i, 0).UBound, exact[i]), 0) << context << " x" << i;
  }
}

struct SystemCase {
  const char* name;
  Rows a;
  std::vector<long long> b;
};

// Full column rank (tall), nonsingular (square) and full row rank (wide) throughout
// [a - 1/64, a + 1/64]; b is not in the range of the tall matrices.
const SystemCase kSystems[] = {
    {"1x1", {{3}}, {2}},
    {"single column", {{2}, {-1}, {2}}, {1, 1, 1}},
    {"tall 3x2", {{1, 0}, {1, 1}, {1, 2}}, {1, 0, 2}},
    {"tall 4x3", {{1, -2, 3}, {0, 1, -1}, {2, 2, 1}, {-3, 0, 1}}, {1, -2, 0, 3}},
    {"square 2x2", {{1, 2}, {3, 4}}, {5, -1}},
    {"wide 2x3", {{1, 2, 3}, {4, 5, 6}}, {1, 1}},
    {"wide 2x4", {{1, 0, -1, 2}, {3, 1, 0, -2}}, {-1, 2}},
};

TEST(LeastSquaresTest, EnclosesExactSolutionsAtCentreVerticesAndRandomPoints) {
  // 64 is a power of two, so a - 1/64 and a + 1/64 are exact doubles and the sampled vertices lie
  // exactly on the edge of the box.
  constexpr Int kScale = 64;  // the radius is 1 / kScale
  std::mt19937_64 rng(5);
  for (const SystemCase& c : kSystems) {
    SCOPED_TRACE(c.name);
    const IntervalMatrix a = Around(c.a, 1.0 / kScale);
    const IntervalVectorCol b = Column(c.b, 1.0 / kScale);
    const std::size_t m = c.a.size();
    const std::size_t n = c.a[0].size();
    std::vector<IntervalMatrix> enclosures;
    for (const PinvMethod method : {PinvMethod::Augmented, PinvMethod::Both}) {
      SolveOptions options;
      options.Method = method;
      enclosures.push_back(SolveLeastSquares(a, b, options));
    }
    enclosures.push_back(LeastSquaresAugmented(a, b));
    // Points of [a - 1/64, a + 1/64] and [b - 1/64, b + 1/64] on the grid of 1/256, scaled
    // to integers: the centre, 32 vertices and 32 random points.
    for (int sample = 0; sample < 65; ++sample) {
      // Offsets count in units of 1 / (64 * 4) = 1/256, so an offset of 4 is the whole radius. An
      // entry 3 becomes 3 * 256 = 768, and its ends 764 and 772 are 3 - 1/64 and 3 + 1/64.
      const Int grid = 4;
      IntegerMatrix w(m, std::vector<Int>(n));
      std::vector<Int> rhs(m);
      // Sample 0 keeps the centre, samples 1 to 32 pick an end for each entry on its own, and the
      // later ones take rng() % 9 - 4, a whole offset from -4 to 4.
      const auto offset = [&]() -> Int {
        if (sample == 0)
          return 0;
        if (sample <= 32)
          return (rng() & 1) != 0 ? grid : -grid;
        return static_cast<Int>(rng() % (2 * grid + 1)) - grid;
      };
      for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
          w[i][j] = c.a[i][j] * kScale * grid + offset();
        }
        rhs[i] = c.b[i] * kScale * grid + offset();
      }
      const std::vector<Rational> exact = ExactSolution(w, rhs, kScale * grid);
      for (const IntervalMatrix& x : enclosures) {
        ExpectEncloses(x, exact, "sample " + std::to_string(sample));
      }
    }
  }
}

// A system large enough that the iteration bounds |C M - I| |x| by its factors instead of
// forming the matrix, with exactly known solutions: for A = [B; B], b = [B z + d; B z - d]
// the least-squares solution is z (the residual [d; -d] is orthogonal to the range of A), and
// for the wide A^T = [B^T, B^T] the solution of least norm of A^T y = B^T z is [z; z] / 2.
TEST(LeastSquaresTest, LargeSystemsEncloseTheirExactSolution) {
  constexpr std::int32_t kOrder = 150;
  std::mt19937_64 rng(11);
  // Gives whole numbers from -limit to limit: for limit 10 the remainder by 21 runs from 0 to 20.
  // The cast to int precedes the subtraction, which would wrap around in unsigned arithmetic.
  const auto integer = [&](int limit) {
    return static_cast<double>(static_cast<int>(rng() % (2 * limit + 1)) - limit);
  };
  std::vector<std::vector<double>> square(kOrder, std::vector<double>(kOrder));
  std::vector<double> z(kOrder);
  std::vector<double> d(kOrder);
  for (std::int32_t i = 0; i < kOrder; ++i) {
    for (std::int32_t j = 0; j < kOrder; ++j) {
      square[i][j] = integer(10);
    }
    z[i] = integer(5);
    d[i] = integer(10);
  }
  for (const double radius : {0.0, 0x1p-20}) {
    SCOPED_TRACE(radius);
    IntervalMatrix tall(2 * kOrder, kOrder);
    IntervalMatrix tall_rhs(2 * kOrder, 1);
    IntervalMatrix wide_rhs(kOrder, 1);
    for (std::int32_t i = 0; i < kOrder; ++i) {
      double bz = 0;
      double btz = 0;
      for (std::int32_t j = 0; j < kOrder; ++j) {
        tall(i, j) = Interval(square[i][j] - radius, square[i][j] + radius);
        // Both halves are the same B, which is what makes [d; -d] orthogonal to the columns: B^T d
        // - B^T d = 0.
        tall(kOrder + i, j) = tall(i, j);
        bz += square[i][j] * z[j];  // small integers: exact
        btz += square[j][i] * z[j];
      }
      // |bz| is at most 150 * 10 * 5 = 7500 and d adds at most 10, so ends 2^-20 away from a whole
      // number need about 33 bits and stay exact in a double.
      tall_rhs(i, 0) = Interval(bz + d[i] - radius, bz + d[i] + radius);
      tall_rhs(kOrder + i, 0) = Interval(bz - d[i] - radius, bz - d[i] + radius);
      wide_rhs(i, 0) = Interval(btz - radius, btz + radius);
    }
    const IntervalMatrix x = LeastSquaresAugmented(tall, tall_rhs);
    // The halves of y give B^T z / 2 + B^T z / 2 = B^T z, and z / 2 is a multiple of 0.5, so it is
    // exact too.
    const IntervalMatrix y = LeastSquaresAugmented(Transpose(tall), wide_rhs);
    for (std::int32_t i = 0; i < kOrder; ++i) {
      EXPECT_TRUE(x.At(i, 0).Contains(z[i])) << "x" << i;
      EXPECT_TRUE(y.At(i, 0).Contains(z[i] / 2)) << "y" << i;
      EXPECT_TRUE(y.At(kOrder + i, 0).Contains(z[i] / 2)) << "y" << kOrder + i;
    }
    // Verified, not merely bounded.
    EXPECT_LT(MaxWidth(x), radius == 0 ? 1e-9 : 0.1);
    // The approximate inverse splits its work in halves on one thread as on two: the bits
    // are the same.
    const int threads = kernels::KernelThreads();
    // The thread count outlives this call, so the former value is put back before the comparisons
    // and the next radius starts with it.
    kernels::SetKernelThreads(1);
    const IntervalMatrix one_thread = LeastSquaresAugmented(tall, tall_rhs);
    kernels::SetKernelThreads(threads);
    for (std::int32_t i = 0; i < kOrder; ++i) {
      EXPECT_EQ(one_thread.At(i, 0).LBound, x.At(i, 0).LBound) << "x" << i;
      EXPECT_EQ(one_thread.At(i, 0).UBound, x.At(i, 0).UBound) << "x" << i;
    }
  }
}

TEST(LeastSquaresTest, NeverWiderThanTheProductFormAndTighterOnLargerSystems) {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, 20, 10, -10, 10, 0);
  a = EpsExtend(a, 0.01);
  IntervalMatrix b_matrix;
  FillRandom(b_matrix, 20, 1, -10, 10, 0);
  const IntervalVectorCol b(EpsExtend(b_matrix, 0.01));
  double direct_sum = 0;
  double product_sum = 0;
  for (const PinvMethod method : {PinvMethod::Augmented, PinvMethod::Both}) {
    SolveOptions options;
    options.Method = method;
    const IntervalMatrix x = SolveLeastSquares(a, b, options);
    // Multiplying an enclosure of A+ by b treats its elements as independent of one another, which
    // is what widens the product.
    const IntervalMatrix product =
        Product(ComputeEnclosure(a, {.Method = method, .BisectDepth = std::nullopt}), b);
    for (std::int32_t i = 0; i < x.RowSize(); ++i) {
      // Containment is asked of each element, but the factor of two only of the widths summed over
      // 10 elements and both methods.
      EXPECT_TRUE(product.At(i, 0).Contains(x.At(i, 0))) << i;
      direct_sum += x.At(i, 0).Width();
      product_sum += product.At(i, 0).Width();
    }
  }
  // Keeping the dependency on A makes x several times narrower here.
  EXPECT_LT(2 * direct_sum, product_sum);
}

// Method is left at its default, so this also pins what the default computes: the same bounds as
// PseudoInverse times b, on a tall, a square and a wide matrix.
TEST(LeastSquaresTest, GrevilleIsTheProductBitForBit) {
  RestartRandomGenerator();
  for (const auto& [rows, cols] : {std::pair{5, 3}, std::pair{3, 3}, std::pair{2, 4}}) {
    IntervalMatrix a;
    FillRandom(a, rows, cols, -10, 10, 0.01);
    IntervalMatrix b_matrix;
    FillRandom(b_matrix, rows, 1, -10, 10, 0.01);
    const IntervalVectorCol b(b_matrix);
    for (const bool intersect : {true, false}) {
      SolveOptions options;
      options.IntersectTransp = intersect;
      const IntervalMatrix x = SolveLeastSquares(a, b, options);
      const IntervalMatrix expected = Product(PseudoInverse(a, intersect, true), b);
      for (std::int32_t i = 0; i < x.RowSize(); ++i) {
        EXPECT_EQ(x.At(i, 0).LBound, expected.At(i, 0).LBound);
        EXPECT_EQ(x.At(i, 0).UBound, expected.At(i, 0).UBound);
      }
    }
  }
}

TEST(LeastSquaresTest, RefusesRankDeficientSystemsAndWrongSizes) {
  SolveOptions options;
  options.Method = PinvMethod::Augmented;
  const IntervalVectorCol b = Column({1, 2, 3}, 0);
  // The second column is twice the first, so the rank is 1 even though the radius is 0.
  EXPECT_NUMERIC_ERROR(SolveLeastSquares(Around({{1, 2}, {2, 4}, {3, 6}}, 0), b, options),
                       kEnclosureNotVerified);
  EXPECT_NUMERIC_ERROR(LeastSquaresAugmented(Around({{1, 2}, {2, 4}, {3, 6}}, 0), b),
                       kEnclosureNotVerified);
  // The 2 x 2 matrix is nonsingular (determinant -2), so what is refused is its 2 rows against the
  // 3 of b.
  EXPECT_NUMERIC_ERROR(SolveLeastSquares(Around({{1, 2}, {3, 4}}, 0), b, options),
                       "Wrong matrix size");
  // The pseudo-inverse of a 3 x 2 matrix is 2 x 3; this one has the shape of A itself. options
  // holds a pointer to it, so it must live until the call below is over.
  const IntervalMatrix wrong(3, 2);
  options.PseudoInverse = &wrong;
  EXPECT_NUMERIC_ERROR(SolveLeastSquares(Around({{1, 2}, {3, 4}, {5, 7}}, 0), b, options),
                       "Wrong matrix size");
}

TEST(LeastSquaresTest, InnerEstimateOfXLiesWithinTheEnclosure) {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, 12, 5, -10, 10, 0);
  a = EpsExtend(a, 1e-3);
  IntervalMatrix b_matrix;
  FillRandom(b_matrix, 12, 1, -10, 10, 0);
  const IntervalVectorCol b(EpsExtend(b_matrix, 1e-3));
  SolveOptions options;
  options.Method = PinvMethod::Augmented;
  const IntervalMatrix x = SolveLeastSquares(a, b, options);
  const IntervalMatrix inner = InnerEstimateSolve(a, b);
  ASSERT_EQ(inner.RowSize(), 5);
  for (std::int32_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(x.At(i, 0).Contains(inner.At(i, 0))) << i;
    // A point interval could pass the containment check, so the estimate must also have width.
    EXPECT_GT(inner.At(i, 0).Width(), 0) << i;
  }
  IntervalMatrix unbounded = a;
  // One infinite bound in an otherwise finite matrix is enough for the refusal.
  unbounded.Row(0)[0] = Interval(0, Infinity);
  EXPECT_NUMERIC_ERROR(InnerEstimateSolve(unbounded, b), kInnerEstimateNeedsFiniteBounds);
}

}  // namespace
}  // namespace velstrand
