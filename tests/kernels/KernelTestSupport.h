// KernelTestSupport: random matrices with every awkward element, bit-for-bit outcome comparison.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/Matrix.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include "support/Samples.h"

namespace velstrand::testing_support {

using kernels::KernelPath;
using test::SameBits;

// Lets tests run one operation on two kernel paths and compare the results bit for bit. A seeded
// Generator builds the interval matrices, Capture turns a call into a value or an error text, and
// ExpectSameOutcome compares two such outcomes. AvailablePaths supplies the parameters for
// KernelPathTest, which selects the path and thread count before each test body. That selection
// lives outside the fixture object, so it has to be put back before other tests run.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Which kinds of element a random matrix holds.
enum class Mix {
  Finite,    // zeros of both signs, [0, 0], ties, subnormals, underflowing products
  Overflow,  // Finite plus magnitudes whose products or sums overflow
  Infinite,  // Finite plus infinite bounds of every kind
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  double Real() {
    const int kind = Pick(10);
    const double sign = Pick(2) == 0 ? -1.0 : 1.0;
    switch (kind) {
      case 0:
        return sign * 0.0;
      case 1:  // few distinct values, so equal products and exact cancellations occur
        return sign * static_cast<double>(1 + Pick(4)) * 0.5;
      case 2:  // subnormal
        return sign * kTiny * static_cast<double>(1 + Pick(1000));
      case 3:  // products underflow below the subnormal range
        // Each magnitude is at most 2^-539, so a product of two is at most 2^-1078, below the
        // smallest subnormal 2^-1074.
        return sign * std::ldexp(1.0 + Unit(), -540 - Pick(20));
      default:
        return sign * std::ldexp(1.0 + Unit(), Pick(40) - 20);
    }
  }

  Interval Element(Mix mix) {
    // Kinds 6 and 7 are drawn only for the other mixes, so there about a quarter of the elements
    // are huge or unbounded; kinds 3 to 5 fall to the default.
    const int kind = Pick(mix == Mix::Finite ? 6 : 8);
    switch (kind) {
      case 0:
        return Pick(2) == 0 ? Interval(0.0, 0.0) : Interval(-0.0, Pick(2) == 0 ? 0.0 : -0.0);
      case 1: {
        const double v = Real();
        return Interval(v);
      }
      case 2: {  // touches zero from one side
        const double v = std::fabs(Real());
        const double zero = Pick(2) == 0 ? 0.0 : -0.0;
        return Pick(2) == 0 ? Interval(zero, v) : Interval(-v, zero);
      }
      case 6:
        return mix == Mix::Overflow ? Huge() : Unbounded();
      case 7:
        return mix == Mix::Overflow ? Huge() : Unbounded();
      default: {
        const double p = Real();
        const double q = Real();
        // Ordering the two draws keeps the lower bound from exceeding the upper; zeros of opposite
        // sign compare equal and stay as drawn.
        return p <= q ? Interval(p, q) : Interval(q, p);
      }
    }
  }

  IntervalMatrix Matrix(std::int32_t rows, std::int32_t cols, Mix mix) {
    IntervalMatrix m(rows, cols);
    for (std::int32_t i = 0; i < rows && m.HasStorage(); ++i) {
      for (std::int32_t j = 0; j < cols; ++j) {
        m.Row(i)[j] = Element(mix);
      }
    }
    return m;
  }

  // Uniform over 0 to n - 1, so n must be at least 1. Each draw advances the shared engine, so an
  // added or reordered call changes the data that follows for the same seed.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  double Unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

  Interval Huge() {
    // The exponent runs from 1000 to 1022, so v itself is finite, while a product of two such
    // values is at least 2^2000 and overflows.
    const double v = std::ldexp(1.0 + Unit(), 1000 + Pick(23));
    const double sign = Pick(2) == 0 ? -1.0 : 1.0;
    return Pick(3) == 0 ? Interval(-v, v) : Interval(sign * v);
  }

  Interval Unbounded() {
    const double v = Real();
    switch (Pick(6)) {
      case 0:
        return Interval(-kInf, kInf);
      case 1:
        return Interval(-kInf, v);
      case 2:
        return Interval(v, kInf);
      case 3:
        return Interval(Pick(2) == 0 ? kInf : -kInf);
      case 4:
        return Interval(-kInf, 0.0);
      default:
        return Interval(0.0, kInf);
    }
  }

  std::mt19937_64 rng_;
};

// What an operation produced: its value, or the text it threw.
template <typename T>
struct Outcome {
  // Empty when the operation threw; error stays empty when it returned.
  std::optional<T> value;
  std::string error;
};

// Callers name T explicitly, because it cannot be deduced from a lambda. Exceptions other than
// NumericError pass through and fail the test.
template <typename T>
Outcome<T> Capture(const std::function<T()>& operation) {
  Outcome<T> outcome;
  try {
    outcome.value = operation();
  } catch (const NumericError& e) {
    outcome.error = e.what();
  }
  return outcome;
}

inline ::testing::AssertionResult SameBits(const Interval& x, const Interval& y) {
  if (SameBits(x.LBound, y.LBound) && SameBits(x.UBound, y.UBound)) {
    return ::testing::AssertionSuccess();
  }
  // Hexadecimal output shows the bounds exactly, so neighbouring doubles and zeros of opposite
  // sign read differently.
  return ::testing::AssertionFailure() << std::hexfloat << "[" << x.LBound << ", " << x.UBound
                                       << "] vs [" << y.LBound << ", " << y.UBound << "]";
}

inline ::testing::AssertionResult SameBits(const IntervalMatrix& x, const IntervalMatrix& y) {
  // Must come first: the loop indexes y by the counts of x.
  if (x.RowSize() != y.RowSize() || x.ColSize() != y.ColSize()) {
    return ::testing::AssertionFailure() << "counts differ";
  }
  for (std::int32_t i = 0; i < x.RowSize() && x.HasStorage(); ++i) {
    for (std::int32_t j = 0; j < x.ColSize(); ++j) {
      auto same = SameBits(x.Row(i)[j], y.Row(i)[j]);
      if (!same) {
        return same << " at (" << i << ", " << j << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

template <typename T>
void ExpectSameOutcome(const Outcome<T>& fast, const Outcome<T>& reference,
                       const std::string& context) {
  EXPECT_TRUE(IsRoundToNearest()) << context;
  ASSERT_EQ(fast.error, reference.error) << context;
  // A failed ASSERT returns from here, so past this line both values are present or both absent,
  // and checking fast.value alone covers both dereferences.
  ASSERT_EQ(fast.value.has_value(), reference.value.has_value()) << context;
  if (fast.value) {
    EXPECT_TRUE(SameBits(*fast.value, *reference.value)) << context;
  }
}

struct PathCase {
  KernelPath path;
  int threads;
};

inline std::string CaseName(const ::testing::TestParamInfo<PathCase>& info) {
  return std::string(kernels::KernelPathName(info.param.path)) + "_" +
         std::to_string(info.param.threads) + "threads";
}

inline std::vector<PathCase> AvailablePaths() {
  std::vector<PathCase> cases;
  for (const KernelPath path : {KernelPath::Scalar, KernelPath::Avx2, KernelPath::Avx512}) {
    // A path the machine lacks gets no case, since forcing it would select another path.
    if (kernels::KernelPathAvailable(path)) {
      cases.push_back({path, 1});
      cases.push_back({path, 2});
    }
  }
  return cases;
}

// Runs each test on one kernel path and thread count, and puts the defaults back afterwards.
class KernelPathTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    kernels::SetKernelPath(GetParam().path);
    kernels::SetKernelThreads(GetParam().threads);
    // Without this check a fallback to another path would let the test pass without running the
    // path it names.
    ASSERT_EQ(kernels::ActiveKernelPath(), GetParam().path);
  }
  // GoogleTest calls this even when the assertion in SetUp fails, so a rejected path does not leak
  // into later tests.
  void TearDown() override {
    kernels::SetKernelPath(kernels::BestKernelPath());
    kernels::SetKernelThreads(2);
  }
};

}  // namespace velstrand::testing_support
