// Tests that the core computes the same bits whatever floating-point state its caller is in.
//
// The caller here is in the state -ffast-math start-up code leaves (flush-to-zero and
// denormals-are-zero set in MXCSR), and rounds upward with its x87 unit at double precision
// on top. Every result must be the one a caller in the default state gets, bit for bit, must
// contain the exact pseudo-inverse, and the caller's state must be exactly as it was after
// every call, its sticky flags included.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/LeastSquares.h>
#include <velstrand/pinv/ParallelBisection.h>
#include <velstrand/text/MatrixText.h>
#include <velstrand/text/NumberReader.h>
#include <velstrand/text/RealText.h>
#include "EnclosureChecks.h"
#include "ExactRational.h"
#include "support/ExpectError.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace velstrand {
namespace {

#if defined(__x86_64__)

using test::ExpectIdentical;

constexpr unsigned int kFlushToZero = 1U << 15;
constexpr unsigned int kDenormalsAreZero = 1U << 6;
constexpr unsigned short kX87DoublePrecision = 0x027F;

struct FloatState {
  unsigned int mxcsr;
  unsigned short x87_control;
  std::uint16_t x87_status;
  bool operator==(const FloatState&) const = default;
};

FloatState ReadState() {
  FloatState s{};
  s.mxcsr = _mm_getcsr();
  asm volatile("fnstcw %0" : "=m"(s.x87_control));
  asm volatile("fnstsw %0" : "=m"(s.x87_status));
  s.x87_status &= 0x3F;  // the exception flags
  return s;
}

// Puts the thread into the fast-math caller's state for its lifetime and back afterwards.
class FastMathCaller {
 public:
  FastMathCaller() : saved_(ReadState()) {
    std::fesetround(FE_UPWARD);
    _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
    const unsigned short control = kX87DoublePrecision | 0x0800;  // and rounding upward
    asm volatile("fldcw %0" : : "m"(control));
    std::feraiseexcept(FE_INEXACT);
    state_ = ReadState();
  }
  ~FastMathCaller() {
    std::feclearexcept(FE_ALL_EXCEPT);
    _mm_setcsr(saved_.mxcsr);
    asm volatile("fldcw %0" : : "m"(saved_.x87_control));
  }
  FastMathCaller(const FastMathCaller&) = delete;
  FastMathCaller& operator=(const FastMathCaller&) = delete;

  // The state the caller set.
  const FloatState& State() const { return state_; }

 private:
  FloatState saved_;
  FloatState state_;
};

// Runs compute in the default state and as the fast-math caller; expects the same value bit
// for bit and the caller's state untouched, and returns the value.
template <typename Value>
Value InBothStates(const std::function<Value()>& compute,
                   const std::function<void(const Value&, const Value&)>& expect_same) {
  const Value plain = compute();
  Value fast;
  {
    const FastMathCaller caller;
    // Without the core's own state this caller flushes the smallest products to zero.
    volatile double tiny = 0x1p-1022;
    EXPECT_EQ(tiny * 0.5, 0.0);
    const FloatState before = ReadState();
    fast = compute();
    EXPECT_TRUE(ReadState() == before) << "the caller's floating-point state changed";
  }
  expect_same(fast, plain);
  return fast;
}

void SameMatrix(const IntervalMatrix& a, const IntervalMatrix& b) {
  ExpectIdentical(a, b);
}

// Every element of the n x m result r, scaled by 2^-shift (exactly: no bound is near the
// subnormal range), contains the element of the exact rational matrix.
void ExpectContains(const IntervalMatrix& r, const test::RationalMatrix& exact, int shift) {
  ASSERT_EQ(r.RowSize(), static_cast<std::int32_t>(exact.size()));
  for (std::int32_t i = 0; i < r.RowSize(); ++i) {
    ASSERT_EQ(r.ColSize(), static_cast<std::int32_t>(exact[i].size()));
    for (std::int32_t j = 0; j < r.ColSize(); ++j) {
      const Interval x = r.At(i, j);
      EXPECT_LE(test::CompareDoubleRational(std::ldexp(x.LBound, -shift), exact[i][j]), 0)
          << "(" << i << "," << j << ") lower " << x.LBound;
      EXPECT_GE(test::CompareDoubleRational(std::ldexp(x.UBound, -shift), exact[i][j]), 0)
          << "(" << i << "," << j << ") upper " << x.UBound;
    }
  }
}

constexpr PinvMethod kMethods[] = {PinvMethod::Greville, PinvMethod::Augmented, PinvMethod::Both,
                                   PinvMethod::Hull};

ComputeOutcome Compute(const IntervalMatrix& a, PinvMethod method) {
  ComputeRequest request;
  request.Pinv.Method = method;
  return RunComputation(a, request, ComputeControl{});
}

void SameOutcome(const ComputeOutcome& a, const ComputeOutcome& b) {
  ASSERT_FALSE(a.Failure || a.AccuracyFailure || b.Failure || b.AccuracyFailure);
  ExpectIdentical(a.Result, b.Result);
  EXPECT_EQ(a.Accuracy.LBound, b.Accuracy.LBound);
  EXPECT_EQ(a.Accuracy.UBound, b.Accuracy.UBound);
}

// A+ = [a; 1] / (1 + a^2) for A = [a, 1], a = 1e-160: a^2 is subnormal, so the true elements
// lie just below a and just below 1, with no double between them and a, 1. An enclosure thus
// contains them exactly when its lower bounds are below a and 1 and its upper bounds at least
// a and 1. Flushed to zero, a^2 vanishes and every method gave [1, 1] for the second.
TEST(CallerStateTest, TinyEntryIsEnclosedByEveryMethod) {
  const double a = 1e-160;
  const IntervalMatrix row = test::Intervals({{Interval(a), Interval(1.0)}});
  for (const PinvMethod method : kMethods) {
    SCOPED_TRACE(std::string(PinvMethodName(method)));
    const ComputeOutcome outcome =
        InBothStates<ComputeOutcome>([&] { return Compute(row, method); }, SameOutcome);
    ASSERT_FALSE(outcome.Failure);
    ASSERT_EQ(outcome.Result.RowSize(), 2);
    EXPECT_LT(outcome.Result.At(0, 0).LBound, a);
    EXPECT_GE(outcome.Result.At(0, 0).UBound, a);
    EXPECT_LT(outcome.Result.At(1, 0).LBound, 1.0);
    EXPECT_GE(outcome.Result.At(1, 0).UBound, 1.0);
  }
}

// 2^-510 B for an integer B: the rounding errors of the products of two entries, and the
// residuals and radii of the augmented system's verification, are subnormal;
// pinv(2^-510 B) = 2^510 B+ exactly. (The Greville recursion overflows at this scale.)
constexpr int kShift = 510;
constexpr PinvMethod kScaledMethods[] = {PinvMethod::Augmented, PinvMethod::Both, PinvMethod::Hull};
const test::IntegerMatrix kB = {{1, 2}, {3, 4}, {5, 7}};

IntervalMatrix ScaledB(double radius) {
  IntervalMatrix a(3, 2);
  for (std::int32_t i = 0; i < 3; ++i) {
    for (std::int32_t j = 0; j < 2; ++j) {
      const double b = static_cast<double>(kB[i][j]);
      a.Row(i)[j] = Interval(std::ldexp(b - radius, -kShift), std::ldexp(b + radius, -kShift));
    }
  }
  return a;
}

TEST(CallerStateTest, SubnormalIntermediatesEncloseTheExactResult) {
  const IntervalMatrix a = ScaledB(0);
  const test::RationalMatrix exact = test::ExactPseudoInverse(kB);
  for (const PinvMethod method : kScaledMethods) {
    SCOPED_TRACE(std::string(PinvMethodName(method)));
    const ComputeOutcome outcome =
        InBothStates<ComputeOutcome>([&] { return Compute(a, method); }, SameOutcome);
    ASSERT_FALSE(outcome.Failure);
    ExpectContains(outcome.Result, exact, kShift);
  }
}

// A box around the row of the first test: A = [x, 1], x in [1e-160, 2e-160]. A+(0) =
// x / (1 + x^2) grows with x and lies just below x; A+(1) lies just below 1. So the hull
// reaches below 1e-160 and up to 2e-160 in the first element and below 1 and up to 1 in the
// second, again with no double in between.
TEST(CallerStateTest, ThreadedBisectionIsTheSameAndEnclosesTheExactHull) {
  const IntervalMatrix box = test::Intervals({{Interval(1e-160, 2e-160), Interval(1.0)}});
  PinvOptions options;
  options.BisectDepth = 4;
  ComputeControl control;
  control.Threads = 3;
  const IntervalMatrix result = InBothStates<IntervalMatrix>(
      [&] { return PseudoInverseBisectParallel(box, options, control); }, SameMatrix);
  EXPECT_LT(result.At(0, 0).LBound, 1e-160);
  EXPECT_GE(result.At(0, 0).UBound, 2e-160);
  EXPECT_LT(result.At(1, 0).LBound, 1.0);
  EXPECT_GE(result.At(1, 0).UBound, 1.0);
}

TEST(CallerStateTest, SolveEnclosesTheExactSolution) {
  // x = A+ b for A = [1e-160, 1] and b = 1 is A+ itself.
  const double tiny = 1e-160;
  const IntervalMatrix row = test::Intervals({{Interval(tiny), Interval(1.0)}});
  IntervalVectorCol one(1);
  one.Row(0)[0] = Interval(1.0);
  // And x = (2^-510 B)+ b = 2^510 B+ b, exactly, for an integer b.
  const IntervalMatrix a = ScaledB(0);
  IntervalVectorCol b(3);
  const test::IntegerMatrix b_exact = {{1}, {-2}, {3}};
  for (std::int32_t i = 0; i < 3; ++i) {
    b.Row(i)[0] = Interval(static_cast<double>(b_exact[i][0]));
  }
  const test::RationalMatrix p = test::ExactPseudoInverse(kB);
  test::RationalMatrix x(2, std::vector<test::Rational>(1));
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      x[i][0] = x[i][0] + p[i][k] * test::Rational(b_exact[k][0], 1);
    }
  }
  for (const PinvMethod method : {PinvMethod::Greville, PinvMethod::Augmented, PinvMethod::Both}) {
    SCOPED_TRACE(std::string(PinvMethodName(method)));
    SolveOptions options;
    options.Method = method;
    const IntervalMatrix small = InBothStates<IntervalMatrix>(
        [&] { return SolveLeastSquares(row, one, options); }, SameMatrix);
    EXPECT_LT(small.At(0, 0).LBound, tiny);
    EXPECT_GE(small.At(0, 0).UBound, tiny);
    EXPECT_LT(small.At(1, 0).LBound, 1.0);
    EXPECT_GE(small.At(1, 0).UBound, 1.0);
    if (method != PinvMethod::Greville) {
      const IntervalMatrix scaled = InBothStates<IntervalMatrix>(
          [&] { return SolveLeastSquares(a, b, options); }, SameMatrix);
      ExpectContains(scaled, x, kShift);
    }
  }
}

using test::ErrorOf;

TEST(CallerStateTest, FailuresGiveTheCallersStateBack) {
  // Its pseudo-inverse holds 2^1070, beyond the largest double.
  const IntervalMatrix huge = test::Points({{1.0, 0.0}, {0.0, 0x1p-1070}});
  const std::string error = InBothStates<std::string>(
      [&] { return ErrorOf(Compute(huge, PinvMethod::Greville).Failure); },
      [](const std::string& fast, const std::string& plain) { EXPECT_EQ(fast, plain); });
  EXPECT_EQ(error, kGrevilleOverflow);
  // Thrown out of the entry point rather than caught into an outcome.
  const IntervalMatrix zero = test::Intervals({{Interval(0.0)}});
  const FastMathCaller caller;
  EXPECT_THROW(PseudoInverseAugmented(zero), NumericError);
  EXPECT_TRUE(ReadState() == caller.State());
}

TEST(CallerStateTest, MachineEpsilonIsThatOfTheExtendedFormat) {
  const double eps = InBothStates<double>(
      [] { return MachineEpsilon(); }, [](double fast, double plain) { EXPECT_EQ(fast, plain); });
  EXPECT_EQ(eps, 0x1p-63);
}

// Subnormal numbers read, written and read back, as the default state reads and writes them.
TEST(CallerStateTest, TextOfSubnormalNumbersIsTheSame) {
  const auto same_text = [](const std::string& fast, const std::string& plain) {
    EXPECT_EQ(fast, plain);
  };
  for (const char* text : {"1e-310", "-2.5e-320", "4.9e-324", "0x1p-1070"}) {
    SCOPED_TRACE(text);
    const NumberReading reading =
        InBothStates<NumberReading>([&] { return ReadNumber(text, NumberFormat{'.'}); },
                                    [](const NumberReading& fast, const NumberReading& plain) {
                                      EXPECT_EQ(fast.Enclosure.LBound, plain.Enclosure.LBound);
                                      EXPECT_EQ(fast.Enclosure.UBound, plain.Enclosure.UBound);
                                    });
    ASSERT_TRUE(reading.Ok());
    const Interval x = reading.Enclosure;
    InBothStates<std::string>([&] { return ShortestText(x.LBound, TextRounding::Down); },
                              same_text);
    InBothStates<std::string>([&] { return RealText(x.UBound, TextRounding::Up); }, same_text);
    InBothStates<std::string>([&] { return RoundTripIntervalText(x); }, same_text);
  }
}

#else

TEST(CallerStateTest, NeedsX86) {
  GTEST_SKIP() << "the fast-math caller is set up through MXCSR";
}

#endif

}  // namespace
}  // namespace velstrand
