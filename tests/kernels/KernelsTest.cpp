// KernelsTest: every kernel path against the per-operation reference, bit for bit, errors included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/ReferenceOps.h>
#include <velstrand/matrix/kernels/KernelParts.h>
#include <velstrand/text/RealText.h>
#include "KernelTestSupport.h"

namespace velstrand {
namespace {

using namespace testing_support;
using kernels::KernelPath;

void CompareProduct(const IntervalMatrix& a, const IntervalMatrix& b, const std::string& context) {
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Product(a, b); }),
                    Capture<IntervalMatrix>([&] { return reference::Product(a, b); }), context);
}

struct Shape {
  std::int32_t rows, inner, cols;
};

// Column counts around the vector widths (4 and 8 lanes, blocks of 16 and 32 columns).
// One column: the kernels run along the rows of a instead (matrix times vector).
constexpr Shape kShapes[] = {{1, 1, 1},  {1, 3, 7},   {2, 2, 8},  {3, 5, 9},  {2, 4, 17},
                             {4, 9, 33}, {5, 1, 40},  {1, 7, 65}, {3, 0, 5},  {0, 3, 4},
                             {6, 6, 0},  {7, 11, 16}, {9, 5, 1},  {17, 4, 1}, {2, 1, 1}};

using KernelsTest = KernelPathTest;

TEST_P(KernelsTest, ProductMatchesReferenceOnFiniteMatrices) {
  Generator gen(11);
  for (const Shape& shape : kShapes) {
    for (int trial = 0; trial < 40; ++trial) {
      const IntervalMatrix a = gen.Matrix(shape.rows, shape.inner, Mix::Finite);
      const IntervalMatrix b = gen.Matrix(shape.inner, shape.cols, Mix::Finite);
      CompareProduct(a, b,
                     "shape " + std::to_string(shape.rows) + "x" + std::to_string(shape.inner) +
                         "x" + std::to_string(shape.cols) + " trial " + std::to_string(trial));
    }
  }
}

TEST_P(KernelsTest, ProductMatchesReferenceWithOverflowAndInfiniteBounds) {
  Generator gen(23);
  for (const Mix mix : {Mix::Overflow, Mix::Infinite}) {
    int failures = 0;
    for (const Shape& shape : kShapes) {
      for (int trial = 0; trial < 40; ++trial) {
        const IntervalMatrix a = gen.Matrix(shape.rows, shape.inner, mix);
        const IntervalMatrix b = gen.Matrix(shape.inner, shape.cols, mix);
        failures += Capture<IntervalMatrix>([&] { return reference::Product(a, b); }).value ? 0 : 1;
        CompareProduct(
            a, b,
            "mix " + std::to_string(static_cast<int>(mix)) + " trial " + std::to_string(trial));
      }
    }
    // Both outcomes, results and errors, must have been compared.
    EXPECT_GT(failures, 0);
  }
}

TEST_P(KernelsTest, ProductOnSparseInfinitiesKeepsFiniteElementsFast) {
  // Mostly finite factors with an infinite bound in one row of a and one column of b: those
  // elements go through the multiplication table, the rest through the kernel.
  Generator gen(31);
  for (int trial = 0; trial < 30; ++trial) {
    IntervalMatrix a = gen.Matrix(9, 6, Mix::Finite);
    IntervalMatrix b = gen.Matrix(6, 19, Mix::Finite);
    a.Row(gen.Pick(9))[gen.Pick(6)] = gen.Pick(2) == 0 ? Interval(-kInf, 1.0) : Interval(0.0, kInf);
    b.Row(gen.Pick(6))[gen.Pick(19)] = Interval(-kInf, kInf);
    CompareProduct(a, b, "trial " + std::to_string(trial));
  }
}

// Once an element's sum is [-inf, inf], terms that cannot change it are passed over; the
// terms after it that overflow or meet the opposite infinity must still fail as they do term
// by term, and the first fault in row-major order must stay the one reported.
TEST_P(KernelsTest, ProductOfUnboundedFactorsMeetsLaterFaultsAsTheReferenceDoes) {
  const Interval entire(-kInf, kInf);
  struct Case {
    const char* name;
    std::vector<Interval> row;     // the one row of a
    std::vector<Interval> column;  // the one column of b
  };
  const Case cases[] = {
      {"overflow after the sum became entire",
       {entire, Interval(1.0), Interval(1e200)},
       {Interval(2.0), Interval(3.0), Interval(1e200)}},
      {"opposite infinity after the sum became entire",
       {entire, Interval(0.5, 2.0), Interval(kInf, kInf)},
       {Interval(-1.0), Interval(3.0), Interval(1.0)}},
      {"one-sided infinite term keeps it entire",
       {Interval(1.0), entire, Interval(2.0, kInf), Interval(0.0, 0.0)},
       {Interval(1.0), Interval(-0.0, 0.0), Interval(1.0, 3.0), Interval(-kInf, kInf)}},
      {"nothing to skip: the zero factor decides",
       {Interval(0.0, 0.0), entire, Interval(1e300)},
       {entire, Interval(0.0, 0.0), Interval(1e-300)}},
  };
  for (const Case& c : cases) {
    const std::int32_t n = static_cast<std::int32_t>(c.row.size());
    IntervalMatrix a(1, n);
    IntervalMatrix b(n, 1);
    IntervalMatrix wide(3, n);     // the same row between rows of finite terms
    IntervalMatrix columns(n, 3);  // the same column between an entire and a finite one
    for (std::int32_t k = 0; k < n; ++k) {
      a.Row(0)[k] = c.row[k];
      b.Row(k)[0] = c.column[k];
      wide.Row(0)[k] = Interval(1.0);
      wide.Row(1)[k] = c.row[k];
      wide.Row(2)[k] = Interval(-2.0, 2.0);
      columns.Row(k)[0] = entire;
      columns.Row(k)[1] = c.column[k];
      columns.Row(k)[2] = Interval(0.5, 1.5);
    }
    CompareProduct(a, b, c.name);
    CompareProduct(wide, b, std::string(c.name) + ", three rows");
    CompareProduct(Transpose(b), Transpose(a), std::string(c.name) + ", transposed");
    CompareProduct(wide, columns, std::string(c.name) + ", three rows and columns");
  }

  // Row [entire, 1e200, [inf, inf]]: column 0 meets the opposite infinity at the last term,
  // column 1 overflows at the second; element (0, 0) comes first, so its fault is reported.
  IntervalMatrix row(1, 3);
  row.Row(0)[0] = entire;
  row.Row(0)[1] = Interval(1e200);
  row.Row(0)[2] = Interval(kInf, kInf);
  IntervalMatrix two(3, 2);
  for (std::int32_t k = 0; k < 3; ++k) {
    two.Row(k)[0] = Interval(1.0);
    two.Row(k)[1] = Interval(k == 1 ? 1e200 : 1.0);
  }
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Product(row, two); }),
                    Outcome<IntervalMatrix>{std::nullopt, kFloatInvalid}, "first element's fault");
  CompareProduct(row, two, "first element's fault against the reference");

  // Every element entire: a pseudo-inverse whose recursion met an unbounded row, times A.
  Generator gen(71);
  IntervalMatrix unbounded(40, 30);
  for (std::int32_t i = 0; i < 40; ++i) {
    for (std::int32_t j = 0; j < 30; ++j) {
      unbounded.Row(i)[j] = (i + j) % 7 == 0 ? gen.Element(Mix::Finite) : entire;
    }
  }
  const IntervalMatrix finite = gen.Matrix(30, 25, Mix::Finite);
  CompareProduct(unbounded, finite, "mostly entire times finite");
  CompareProduct(Transpose(finite), Transpose(unbounded), "finite times mostly entire");
}

// Above 2^20 interval multiplications a product is split over two threads; several threads
// with such products take turns with the helper or run both halves themselves.
TEST_P(KernelsTest, LargeProductsSplitOverCoresMatchReference) {
  if (GetParam().threads == 1) {
    GTEST_SKIP() << "no split on one thread";
  }
  Generator gen(47);
  const IntervalMatrix a = gen.Matrix(111, 100, Mix::Finite);
  const IntervalMatrix b = gen.Matrix(100, 95, Mix::Finite);
  const IntervalMatrix expected = reference::Product(a, b);
  std::vector<IntervalMatrix> results(4);
  {
    std::vector<std::thread> threads;
    for (IntervalMatrix& result : results) {
      threads.emplace_back([&] { result = Product(a, b); });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
  }
  for (const IntervalMatrix& result : results) {
    EXPECT_TRUE(SameBits(result, expected));
  }
  EXPECT_TRUE(SameBits(Product(a, b), expected));

  // Rows from 55 on are the helper's.
  IntervalMatrix c = a;
  c.Row(55)[0] = Interval(std::ldexp(1.0, 1000));
  IntervalMatrix d = b;
  d.Row(0)[0] = Interval(std::ldexp(1.0, 1000));
  CompareProduct(c, d, "overflow in the helper's first element");
  d.Row(99)[0] = Interval(kInf);
  CompareProduct(c, d, "overflow and an infinite bound");
}

// SubtractProductInto, where each core subtracts the rows it computed, gives the reference
// difference of the reference product, or false where that throws.
TEST_P(KernelsTest, SubtractProductMatchesTheDifferenceOfTheProduct) {
  Generator gen(53);
  const IntervalMatrix a = gen.Matrix(111, 100, Mix::Finite);
  const IntervalMatrix b = gen.Matrix(100, 95, Mix::Finite);
  const IntervalMatrix minuend = gen.Matrix(111, 95, Mix::Finite);
  const auto check = [&](const IntervalMatrix& x, const IntervalMatrix& y,
                         const char* what) -> bool {
    IntervalMatrix result(x.RowSize(), y.ColSize());
    const bool clean = kernels::SubtractProductInto(minuend, x, x.ColSize(), y, result);
    const Outcome<IntervalMatrix> expected = Capture<IntervalMatrix>(
        [&] { return reference::Difference(minuend, reference::Product(x, y)); });
    if (clean) {
      EXPECT_TRUE(expected.value.has_value() && SameBits(result, *expected.value)) << what;
    } else {
      EXPECT_FALSE(expected.value.has_value()) << what;
    }
    return clean;
  };
  EXPECT_TRUE(check(a, b, "finite"));
  // Rows from 55 on are the helper's when the product is split.
  IntervalMatrix c = a;
  c.Row(55)[0] = Interval(std::ldexp(1.0, 1000));
  IntervalMatrix d = b;
  d.Row(0)[0] = Interval(std::ldexp(1.0, 1000));
  EXPECT_FALSE(check(c, d, "overflow in the helper's rows"));
  IntervalMatrix e = b;
  e.Row(99)[3] = Interval(1.0, kInf);
  EXPECT_TRUE(check(a, e, "an infinite bound"));
}

// A product on a right factor packed ahead (with rows past `inner`), which packs its result
// and writes it transposed besides: the result is the reference product, the transposed copy
// its transpose, and a further product on the packed result the reference product with it.
TEST_P(KernelsTest, ProductsOnPackedFactorsMatchReference) {
  Generator gen(61);
  for (const Mix mix : {Mix::Finite, Mix::Overflow, Mix::Infinite}) {
    for (const Shape shape : {Shape{111, 100, 95}, Shape{4, 9, 33}, Shape{7, 11, 16},
                              Shape{17, 4, 1}, Shape{9, 1, 40}}) {
      const std::string context = "mix " + std::to_string(static_cast<int>(mix)) + ", " +
                                  std::to_string(shape.rows) + "x" + std::to_string(shape.inner) +
                                  "x" + std::to_string(shape.cols);
      const IntervalMatrix a = gen.Matrix(shape.rows, shape.inner, mix);
      const IntervalMatrix b_rows = gen.Matrix(shape.inner + 3, shape.cols, mix);
      IntervalMatrix b(shape.inner, shape.cols);
      for (std::int32_t k = 0; k < shape.inner; ++k) {
        for (std::int32_t j = 0; j < shape.cols; ++j) {
          b.Row(k)[j].LBound = b_rows.Row(k)[j].LBound;
          b.Row(k)[j].UBound = b_rows.Row(k)[j].UBound;
        }
      }
      kernels::PackedFactor packed_b;
      ASSERT_TRUE(kernels::PackFactor(b_rows, packed_b)) << context;
      kernels::PackedFactor packed_result;
      IntervalMatrix transposed(shape.cols, shape.rows + 2);
      bool transposed_written = false;
      IntervalMatrix result(shape.rows, shape.cols);
      const Outcome<bool> clean = Capture<bool>([&] {
        return kernels::ProductInto(a, shape.inner, b_rows, result,
                                    {.Rhs = &packed_b,
                                     .Result = &packed_result,
                                     .Transposed = &transposed,
                                     .TransposedWritten = &transposed_written});
      });
      const Outcome<IntervalMatrix> expected =
          Capture<IntervalMatrix>([&] { return reference::Product(a, b); });
      if (!clean.value.value_or(false)) {
        // Thrown as the reference throws, or false where the reference throws.
        EXPECT_FALSE(expected.value.has_value()) << context;
        if (!clean.value.has_value()) {
          EXPECT_EQ(clean.error, expected.error) << context;
        }
        continue;
      }
      ASSERT_TRUE(expected.value.has_value()) << context;
      EXPECT_TRUE(SameBits(result, *expected.value)) << context;
      if (transposed_written) {
        for (std::int32_t i = 0; i < shape.rows; ++i) {
          for (std::int32_t j = 0; j < shape.cols; ++j) {
            EXPECT_TRUE(SameBits(transposed.Row(j)[i], result.Row(i)[j])) << context;
          }
        }
      } else {
        EXPECT_NE(mix, Mix::Finite) << context;
      }
      const IntervalMatrix x = gen.Matrix(3, shape.rows, mix);
      IntervalMatrix further(3, shape.cols);
      const Outcome<bool> further_clean = Capture<bool>([&] {
        return kernels::ProductInto(x, shape.rows, result, further, {.Rhs = &packed_result});
      });
      const Outcome<IntervalMatrix> further_expected =
          Capture<IntervalMatrix>([&] { return reference::Product(x, result); });
      if (!further_clean.value.has_value()) {
        EXPECT_EQ(further_clean.error, further_expected.error) << context;
      } else if (!*further_clean.value) {
        EXPECT_FALSE(further_expected.value.has_value()) << context;
      } else {
        ASSERT_TRUE(further_expected.value.has_value()) << context;
        EXPECT_TRUE(SameBits(further, *further_expected.value)) << context;
      }
    }
  }
}

TEST_P(KernelsTest, ProductErrorsAreTheReferenceErrors) {
  IntervalMatrix a(2, 2);
  IntervalMatrix b(2, 3);
  a.Row(0)[0] = Interval(1e200);
  b.Row(0)[1] = Interval(-1e200);
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Product(a, b); }),
                    Outcome<IntervalMatrix>{std::nullopt, kFloatOverflow}, "overflow");

  IntervalMatrix p(1, 2);
  IntervalMatrix q(2, 1);
  p.Row(0)[0] = Interval(kInf);
  p.Row(0)[1] = Interval(-kInf);
  q.Row(0)[0] = Interval(1.0);
  q.Row(1)[0] = Interval(1.0);
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Product(p, q); }),
                    Outcome<IntervalMatrix>{std::nullopt, kFloatInvalid}, "opposite infinities");

  IntervalMatrix inverted(2, 2);
  inverted.Row(1)[1].SetLBound(3.0);
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Product(a, inverted); }),
                    Outcome<IntervalMatrix>{std::nullopt, kLBoundAboveUBound}, "inverted");
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Product(a, b); }),
                    Outcome<IntervalMatrix>{std::nullopt, kFloatOverflow}, "again");
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Product(b, a); }),
                    Outcome<IntervalMatrix>{std::nullopt, kWrongSize}, "sizes");
}

TEST_P(KernelsTest, ProductTakesTheSignOfZeroFromTheReference) {
  // [-1, -1] * [-0, 0] is [+0, +0] (a [0, 0] factor); [-0.5, -0.5] * [tiny, tiny] is
  // [-tiny, -0] (half the smallest subnormal, rounded down and up), and +0 + -0 rounds up to +0.
  IntervalMatrix a(1, 2);
  IntervalMatrix b(2, 1);
  a.Row(0)[0] = Interval(-1.0);
  a.Row(0)[1] = Interval(-0.5);
  b.Row(0)[0] = Interval(-0.0, 0.0);
  b.Row(1)[0] = Interval(kTiny);
  const IntervalMatrix product = Product(a, b);
  EXPECT_TRUE(SameBits(product.At(0, 0), Interval(-kTiny, 0.0)));
  EXPECT_TRUE(SameBits(product.At(0, 0), reference::Product(a, b).At(0, 0)));
}

TEST_P(KernelsTest, DifferenceMatchesReference) {
  Generator gen(59);
  for (const Mix mix : {Mix::Finite, Mix::Overflow, Mix::Infinite}) {
    for (int trial = 0; trial < 200; ++trial) {
      const std::int32_t rows = 1 + gen.Pick(4);
      const std::int32_t cols = 1 + gen.Pick(9);
      const IntervalMatrix a = gen.Matrix(rows, cols, mix);
      const IntervalMatrix b = gen.Matrix(rows, cols, mix);
      ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Difference(a, b); }),
                        Capture<IntervalMatrix>([&] { return reference::Difference(a, b); }),
                        "trial " + std::to_string(trial));
    }
  }
  IntervalMatrix inf(1, 2);
  inf.Row(0)[0] = Interval(kInf);
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Difference(inf, inf); }),
                    Outcome<IntervalMatrix>{std::nullopt, kFloatInvalid}, "inf - inf");
  IntervalMatrix big(1, 2);
  big.Row(0)[1] = Interval(1e308, kInf);
  IntervalMatrix neg(1, 2);
  neg.Row(0)[1] = Interval(-1e308);
  // Only the lower bound overflows (to the largest double when rounded down); the upper is
  // an exact infinity.
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Difference(big, neg); }),
                    Outcome<IntervalMatrix>{std::nullopt, kFloatOverflow}, "lower overflow");
  IntervalMatrix inverted(1, 2);
  inverted.Row(0)[1].SetUBound(-1.0);
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return Difference(big, inverted); }),
                    Outcome<IntervalMatrix>{std::nullopt, kLBoundAboveUBound}, "inverted");
}

TEST_P(KernelsTest, DivideMatchesReference) {
  Generator gen(61);
  for (const Mix mix : {Mix::Finite, Mix::Overflow, Mix::Infinite}) {
    for (int trial = 0; trial < 300; ++trial) {
      const IntervalMatrix a = gen.Matrix(1 + gen.Pick(3), 1 + gen.Pick(7), mix);
      const Interval d = gen.Element(mix);
      ExpectSameOutcome(
          Capture<IntervalMatrix>([&] { return Divide(a, d); }),
          Capture<IntervalMatrix>([&] { return reference::Divide(a, d); }),
          "trial " + std::to_string(trial) + " divisor " + FifteenDigitIntervalText(d));
    }
  }
}

TEST_P(KernelsTest, SumOfSquaresMatchesReference) {
  Generator gen(67);
  for (const Mix mix : {Mix::Finite, Mix::Overflow, Mix::Infinite}) {
    for (int trial = 0; trial < 300; ++trial) {
      const IntervalMatrix a = gen.Matrix(gen.Pick(4), 1 + gen.Pick(6), mix);
      ExpectSameOutcome(Capture<Interval>([&] { return SumOfSquares(a); }),
                        Capture<Interval>([&] { return reference::SumOfSquares(a); }),
                        "trial " + std::to_string(trial));
    }
  }
  IntervalMatrix huge(1, 3);
  huge.Row(0)[1] = Interval(-1e155, 1e155);
  huge.Row(0)[2].SetUBound(-1.0);
  ExpectSameOutcome(Capture<Interval>([&] { return SumOfSquares(huge); }),
                    Outcome<Interval>{std::nullopt, kFloatOverflow}, "overflow comes first");
}

INSTANTIATE_TEST_SUITE_P(EveryPath, KernelsTest, ::testing::ValuesIn(AvailablePaths()), CaseName);

TEST(KernelsTest, ForcingAnUnavailablePathFallsBackToAnAvailableOne) {
  for (const KernelPath path : {KernelPath::Scalar, KernelPath::Avx2, KernelPath::Avx512}) {
    kernels::SetKernelPath(path);
    EXPECT_TRUE(kernels::KernelPathAvailable(kernels::ActiveKernelPath()));
  }
  kernels::SetKernelPath(kernels::BestKernelPath());
  EXPECT_EQ(kernels::ActiveKernelPath(), kernels::BestKernelPath());
}

}  // namespace
}  // namespace velstrand
