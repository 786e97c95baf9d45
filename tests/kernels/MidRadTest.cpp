// MidRadTest: the directed double products on every path, and midpoint-radius interval products.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/MidRad.h>
#include <velstrand/matrix/kernels/DirectedProduct.h>
#include "KernelTestSupport.h"
#include "support/ExpectError.h"

namespace velstrand {
namespace {

using namespace testing_support;
using kernels::DirectedProduct;
using kernels::Direction;

// The exact sum of doubles as an integer in units of 2^-1200, in base-2^32 digits (the top
// digit signed), so that a double can be compared with a sum of exact products.
class ExactSum {
 public:
  void Add(double x) {
    if (x == 0.0) {
      return;
    }
    int exponent = 0;
    const double fraction = std::frexp(x, &exponent);
    const auto mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53));
    const int shift = exponent - 53 + kOffset;
    __int128 v = static_cast<__int128>(mantissa) << (shift % 32);
    std::size_t digit = static_cast<std::size_t>(shift / 32);
    for (int part = 0; part < 3; ++part, ++digit) {
      digits_[digit] += static_cast<std::int64_t>(part < 2 ? (v & 0xFFFFFFFF) : v);
      v >>= 32;
    }
  }
  // a * b exactly, as its rounded product and the error of the rounding (no underflow).
  void AddProduct(double a, double b) {
    const double p = a * b;
    Add(p);
    Add(std::fma(a, b, -p));
  }
  // The sign of the sum: -1, 0 or 1.
  int Sign() {
    for (std::size_t i = 0; i + 1 < digits_.size(); ++i) {
      const std::int64_t carry = digits_[i] >> 32;
      digits_[i] -= carry * (std::int64_t{1} << 32);
      digits_[i + 1] += carry;
    }
    for (std::size_t i = digits_.size(); i-- > 0;) {
      if (digits_[i] != 0) {
        return i + 1 == digits_.size() && digits_[i] < 0 ? -1 : 1;
      }
    }
    return 0;
  }

 private:
  static constexpr int kOffset = 1200;
  std::vector<std::int64_t> digits_ = std::vector<std::int64_t>(80, 0);
};

// The exact product a * b of two doubles, compared exactly: smaller rounded products first,
// ties broken by the rounding errors.
struct ExactProduct {
  double product;
  double error;
  ExactProduct(double a, double b) : product(a * b), error(std::fma(a, b, -(a * b))) {}
  bool operator<(const ExactProduct& o) const {
    return product != o.product ? product < o.product : error < o.error;
  }
};

// The smallest and the largest of the four products of the bounds: the bounds of the exact
// product of two intervals.
void ExactBounds(const Interval& x, const Interval& y, ExactProduct& low, ExactProduct& high) {
  const ExactProduct p[] = {
      {x.LBound, y.LBound}, {x.LBound, y.UBound}, {x.UBound, y.LBound}, {x.UBound, y.UBound}};
  low = p[0];
  high = p[0];
  for (const ExactProduct& e : p) {
    low = e < low ? e : low;
    high = high < e ? e : high;
  }
}

// Every element of c contains the exact interval product of row i of a and column j of b.
void ExpectContainsExactProduct(const IntervalMatrix& a, const IntervalMatrix& b,
                                const IntervalMatrix& c, const std::string& context) {
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < b.ColSize(); ++j) {
      ExactSum lower;
      ExactSum upper;
      lower.Add(-c.At(i, j).LBound);
      upper.Add(-c.At(i, j).UBound);
      for (std::int32_t k = 0; k < a.ColSize(); ++k) {
        ExactProduct low(0, 0);
        ExactProduct high(0, 0);
        ExactBounds(a.At(i, k), b.At(k, j), low, high);
        lower.Add(low.product);
        lower.Add(low.error);
        upper.Add(high.product);
        upper.Add(high.error);
      }
      ASSERT_GE(lower.Sign(), 0) << context << " lower bound at (" << i << ", " << j << ")";
      ASSERT_LE(upper.Sign(), 0) << context << " upper bound at (" << i << ", " << j << ")";
    }
  }
}

// Random intervals of every sign pattern: points, [0, 0], across zero, touching zero,
// positive, negative, with magnitudes from 2^-30 to 2^30 and, with `huge`, some near 2^500
// whose products reach 2^1000 (sums of them may overflow).
class IntervalSource {
 public:
  explicit IntervalSource(std::uint64_t seed) : rng_(seed) {}

  double Real(bool huge) {
    const double scale = huge && Pick(8) == 0 ? 480 + Pick(30) : Pick(61) - 30;
    return std::ldexp(1.0 + Unit(), static_cast<int>(scale));
  }
  Interval Element(bool huge) {
    const double p = Real(huge);
    const double q = Real(huge);
    const double lo = std::min(p, q);
    const double hi = std::max(p, q);
    switch (Pick(7)) {
      case 0:
        return Interval(Pick(2) == 0 ? p : -p);
      case 1:
        return Interval(0.0);
      case 2:
        return Interval(-p, q);
      case 3:
        return Pick(2) == 0 ? Interval(0.0, p) : Interval(-p, 0.0);
      case 4:
        return Interval(lo, hi);
      case 5:
        return Interval(-hi, -lo);
      default:  // narrow, as in the augmented system
        return Interval(p, p + std::ldexp(p, -20));
    }
  }
  IntervalMatrix Matrix(std::int32_t rows, std::int32_t cols, bool huge, bool points) {
    IntervalMatrix m(rows, cols);
    for (std::int32_t i = 0; i < rows; ++i) {
      for (std::int32_t j = 0; j < cols; ++j) {
        m.Row(i)[j] = points ? Interval(Real(huge) * (Pick(2) == 0 ? 1 : -1)) : Element(huge);
      }
    }
    return m;
  }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  double Unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
  std::mt19937_64 rng_;
};

// The chain s := fma(a(i, k), b(k, j), s), k ascending, under the given direction.
std::vector<double> ChainProduct(Direction direction, const std::vector<double>& a,
                                 const std::vector<double>& b, std::int32_t rows,
                                 std::int32_t inner, std::int32_t cols, bool transpose_a,
                                 bool magnitude_b, const std::vector<double>& start) {
  std::vector<double> c(start);
  RoundingScope scope;
  if (direction == Direction::Nearest) {
    SetRoundToNearest();
  } else {
    SetRounding(direction == Direction::Down ? RoundDown : RoundUp);
  }
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j) {
      double s = c[i * cols + j];
      for (std::int32_t k = 0; k < inner; ++k) {
        const double x = transpose_a ? a[k * rows + i] : a[i * inner + k];
        const double y = magnitude_b ? std::fabs(b[k * cols + j]) : b[k * cols + j];
        s = std::fma(Opaque(x), Opaque(y), s);
      }
      c[i * cols + j] = s;
    }
  }
  return c;
}

// The kernel path and thread count of each test, as for the interval kernels.
class MidRadTest : public KernelPathTest {};

struct Shape {
  std::int32_t rows, inner, cols;
};
// Around the tile shapes (8 x 24, 4 x 12, 4 x 8), the term block of 256 and the split over
// two threads.
constexpr Shape kShapes[] = {{1, 1, 1},    {3, 5, 7}, {8, 16, 24},     {9, 17, 25},   {13, 300, 5},
                             {33, 40, 49}, {4, 0, 3}, {200, 120, 130}, {97, 260, 31}, {2, 700, 2}};

TEST_P(MidRadTest, DirectedProductIsTheFusedChainInEveryDirection) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (const Shape& s : kShapes) {
    for (const bool transpose_a : {false, true}) {
      for (const bool accumulate : {false, true}) {
        std::vector<double> a(static_cast<std::size_t>(s.rows) * s.inner);
        std::vector<double> b(static_cast<std::size_t>(s.inner) * s.cols);
        std::vector<double> start(static_cast<std::size_t>(s.rows) * s.cols, 0.0);
        for (double& x : a) x = std::ldexp(unit(rng), static_cast<int>(unit(rng) * 40));
        for (double& x : b) x = unit(rng);
        for (double& x : start) x = accumulate ? unit(rng) : 0.0;
        // a stored as given, or as its transpose (inner x rows) read through a swapped view.
        const kernels::PointView a_view =
            transpose_a ? kernels::PointView{a.data(), 1, s.rows, s.rows, s.inner, false}
                        : kernels::PointView{a.data(), s.inner, 1, s.rows, s.inner, false};
        const kernels::PointView b_view{b.data(), s.cols, 1, s.inner, s.cols, true};
        for (const Direction direction : {Direction::Down, Direction::Up, Direction::Nearest}) {
          std::vector<double> c(start);
          DirectedProduct(direction, a_view, b_view, c.data(), s.cols, accumulate);
          EXPECT_TRUE(IsRoundToNearest());
          const std::vector<double> expected =
              ChainProduct(direction, a, b, s.rows, s.inner, s.cols, transpose_a, true, start);
          for (std::size_t e = 0; e < c.size(); ++e) {
            ASSERT_TRUE(SameBits(c[e], expected[e]))
                << s.rows << "x" << s.inner << "x" << s.cols << " element " << e << " direction "
                << static_cast<int>(direction) << (transpose_a ? " transposed" : "")
                << (accumulate ? " accumulated" : "");
          }
        }
      }
    }
  }
}

TEST_P(MidRadTest, MidRadProductContainsTheExactProduct) {
  IntervalSource source(11);
  for (const Shape& s : kShapes) {
    if (s.rows * s.inner * s.cols > 200000) {
      continue;  // the exact check costs thousands of operations per term
    }
    for (int variant = 0; variant < 4; ++variant) {
      const bool huge = variant == 3;
      const IntervalMatrix a = source.Matrix(s.rows, s.inner, huge, variant == 1);
      const IntervalMatrix b = source.Matrix(s.inner, s.cols, huge, variant == 2);
      const std::string context = std::to_string(s.rows) + "x" + std::to_string(s.inner) + "x" +
                                  std::to_string(s.cols) + " variant " + std::to_string(variant);
      const auto midrad = Capture<IntervalMatrix>([&] { return MidRadProduct(a, b); });
      EXPECT_TRUE(IsRoundToNearest());
      if (!midrad.value) {
        // Only an overflow may stop it, and then as Product stops.
        const auto infsup = Capture<IntervalMatrix>([&] { return Product(a, b); });
        EXPECT_EQ(midrad.error, infsup.error) << context;
        EXPECT_EQ(midrad.error, "Floating point overflow") << context;
        continue;
      }
      ExpectContainsExactProduct(a, b, *midrad.value, context);
    }
  }
}

TEST_P(MidRadTest, MidRadProductOfPointsIsWithinTheIntervalProduct) {
  // With point factors the bounds are the chains of fused steps rounded down and up, which
  // lie between the exact product and the interval product's bounds.
  IntervalSource source(13);
  const IntervalMatrix a = source.Matrix(19, 70, false, true);
  const IntervalMatrix b = source.Matrix(70, 27, false, true);
  const IntervalMatrix midrad = MidRadProduct(a, b);
  const IntervalMatrix infsup = Product(a, b);
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < b.ColSize(); ++j) {
      EXPECT_TRUE(infsup.At(i, j).Contains(midrad.At(i, j))) << i << "," << j;
    }
  }
  ExpectContainsExactProduct(a, b, midrad, "points");
}

TEST_P(MidRadTest, MidRadProductWithInfiniteBoundsIsTheIntervalProduct) {
  Generator gen(17);
  for (int round = 0; round < 20; ++round) {
    IntervalMatrix a = gen.Matrix(1 + gen.Pick(6), 1 + gen.Pick(6), Mix::Infinite);
    IntervalMatrix b = gen.Matrix(a.ColSize(), 1 + gen.Pick(6), Mix::Infinite);
    // At least one infinite bound, in either factor.
    IntervalMatrix& target = round % 2 == 0 ? a : b;
    const Interval unbounded[] = {Interval(-kInf, kInf), Interval(2.0, kInf), Interval(-kInf, 0.0)};
    target.Row(gen.Pick(target.RowSize()))[gen.Pick(target.ColSize())] = unbounded[round % 3];
    ExpectSameOutcome(Capture<IntervalMatrix>([&] { return MidRadProduct(a, b); }),
                      Capture<IntervalMatrix>([&] { return Product(a, b); }),
                      "round " + std::to_string(round));
  }
  EXPECT_NUMERIC_ERROR(MidRadProduct(IntervalMatrix(2, 3), IntervalMatrix(2, 3)),
                       "Wrong matrix size");
}

// EncloseProductNearest on the midpoints and radii of a and b, the radius of a or of b or of
// neither passed; empty where an overflow left an infinite bound.
std::optional<IntervalMatrix> NearestEnclosure(const IntervalMatrix& a, const IntervalMatrix& b,
                                               int radius_of) {
  PointMatrix a_mid;
  PointMatrix a_rad;
  PointMatrix b_mid;
  PointMatrix b_rad;
  for (auto [x, mid, rad] : {std::tie(a, a_mid, a_rad), std::tie(b, b_mid, b_rad)}) {
    mid = PointMatrix::Unset(x.RowSize(), x.ColSize());
    rad = PointMatrix::Unset(x.RowSize(), x.ColSize());
    for (std::int32_t i = 0; i < x.RowSize(); ++i) {
      for (std::int32_t j = 0; j < x.ColSize(); ++j) {
        mid(i, j) = x.At(i, j).LBound;
        rad(i, j) = x.At(i, j).UBound;
      }
    }
    ToMidRad(mid, rad);
  }
  const kernels::PointView a_rad_view = a_rad.View();
  const kernels::PointView b_rad_view = b_rad.View();
  PointMatrix lower;
  PointMatrix upper;
  PointMatrix scratch;
  EncloseProductNearest(a_mid.View(), radius_of == 0 ? &a_rad_view : nullptr, b_mid.View(),
                        radius_of == 1 ? &b_rad_view : nullptr, lower, upper, scratch);
  EXPECT_TRUE(IsRoundToNearest());
  if (!AllFinite(lower) || !AllFinite(upper)) {
    return std::nullopt;
  }
  IntervalMatrix c(a.RowSize(), b.ColSize());
  for (std::int32_t i = 0; i < c.RowSize(); ++i) {
    for (std::int32_t j = 0; j < c.ColSize(); ++j) {
      c.Row(i)[j] = Interval(lower(i, j), upper(i, j));
    }
  }
  return c;
}

// The product rounded to nearest with its error bounded a priori: an interval factor (a or b)
// against a point factor, or two point factors. Only the huge variant may overflow.
TEST_P(MidRadTest, EncloseProductNearestContainsTheExactProduct) {
  IntervalSource source(19);
  for (const Shape& s : kShapes) {
    if (s.rows * s.inner * s.cols > 200000) {
      continue;
    }
    for (int radius_of = 0; radius_of < 3; ++radius_of) {
      for (const bool huge : {false, true}) {
        const IntervalMatrix a = source.Matrix(s.rows, s.inner, huge, radius_of != 0);
        const IntervalMatrix b = source.Matrix(s.inner, s.cols, huge, radius_of != 1);
        const std::string context = std::to_string(s.rows) + "x" + std::to_string(s.inner) + "x" +
                                    std::to_string(s.cols) + " radius of " +
                                    std::to_string(radius_of) + (huge ? " huge" : "");
        const std::optional<IntervalMatrix> c = NearestEnclosure(a, b, radius_of);
        if (!c) {
          EXPECT_TRUE(huge) << context;
          continue;
        }
        ExpectContainsExactProduct(a, b, *c, context);
      }
    }
  }
}

// A running sum that overflows although the exact sum is the largest double: the rounded sum
// says nothing of the exact one, so the element must come out unbounded, never [inf, inf].
TEST_P(MidRadTest, EncloseProductNearestOverflowedSumStaysUnbounded) {
  const double max = std::numeric_limits<double>::max();
  PointMatrix a = PointMatrix::Unset(1, 3);
  PointMatrix b = PointMatrix::Unset(3, 1);
  a(0, 0) = max;
  a(0, 1) = max;
  a(0, 2) = -max;
  b(0, 0) = b(1, 0) = b(2, 0) = 1.0;
  PointMatrix lower;
  PointMatrix upper;
  PointMatrix scratch;
  EncloseProductNearest(a.View(), nullptr, b.View(), nullptr, lower, upper, scratch);
  EXPECT_LE(lower(0, 0), max);
  EXPECT_GE(upper(0, 0), max);
}

// Products in the subnormal range, where a rounding to nearest errs by up to half the
// smallest subnormal whatever the size of the product: factors of small integers times
// 2^-540, whose exact products are integers times 2^-1080, summed exactly in integers.
TEST_P(MidRadTest, EncloseProductNearestContainsSubnormalProducts) {
  std::mt19937_64 rng(23);
  std::uniform_int_distribution<int> digit(-9, 9);
  constexpr std::int32_t kRows = 9;
  constexpr std::int32_t kInner = 40;
  constexpr std::int32_t kCols = 26;
  const double unit = std::ldexp(1.0, -540);
  IntervalMatrix a(kRows, kInner);
  IntervalMatrix b(kInner, kCols);
  std::vector<int> a_int(kRows * kInner);
  std::vector<int> b_int(kInner * kCols);
  for (std::int32_t e = 0; e < kRows * kInner; ++e) {
    a_int[e] = digit(rng);
    a.Row(e / kInner)[e % kInner] = Interval(a_int[e] * unit);
  }
  for (std::int32_t e = 0; e < kInner * kCols; ++e) {
    b_int[e] = digit(rng);
    b.Row(e / kCols)[e % kCols] = Interval(b_int[e] * unit);
  }
  const std::optional<IntervalMatrix> c = NearestEnclosure(a, b, 2);
  ASSERT_TRUE(c.has_value());
  for (std::int32_t i = 0; i < kRows; ++i) {
    for (std::int32_t j = 0; j < kCols; ++j) {
      std::int64_t sum = 0;
      for (std::int32_t k = 0; k < kInner; ++k) {
        sum += a_int[i * kInner + k] * b_int[k * kCols + j];
      }
      // The bounds are multiples of 2^-1074, exact when scaled by 2^1080.
      EXPECT_LE(std::ldexp(c->At(i, j).LBound, 1080), static_cast<double>(sum)) << i << "," << j;
      EXPECT_GE(std::ldexp(c->At(i, j).UBound, 1080), static_cast<double>(sum)) << i << "," << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, MidRadTest, ::testing::ValuesIn(AvailablePaths()), CaseName);

}  // namespace
}  // namespace velstrand
