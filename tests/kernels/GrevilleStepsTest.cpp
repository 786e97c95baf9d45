// GrevilleStepsTest: fused Greville steps and the pseudo-inversion on every path vs the reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/GrevilleSteps.h>
#include <velstrand/pinv/PenroseResidual.h>
#include <velstrand/pinv/PseudoInverse.h>
#include "KernelTestSupport.h"

namespace velstrand {
namespace {

using namespace testing_support;
using kernels::KernelPath;

// Runs f with every operation on the per-operation code, then returns to the path under test.
template <typename T, typename F>
Outcome<T> OnReference(F f) {
  const KernelPath path = kernels::ActiveKernelPath();
  kernels::SetKernelPath(KernelPath::Reference);
  Outcome<T> outcome = Capture<T>(f);
  kernels::SetKernelPath(path);
  return outcome;
}

using GrevilleStepsTest = KernelPathTest;

TEST_P(GrevilleStepsTest, ResidualAndUpdateMatchTheWrittenOutArrangement) {
  Generator gen(71);
  // One workspace for every trial, as the recursion keeps one: what an earlier step left in
  // it, of another size or with failed elements, must never show.
  GrevilleWorkspace work;
  for (const Mix mix : {Mix::Finite, Mix::Overflow, Mix::Infinite}) {
    for (int trial = 0; trial < 60; ++trial) {
      const std::int32_t m = 1 + gen.Pick(9);
      const std::int32_t n = 1 + gen.Pick(6);
      const std::int32_t j = 1 + gen.Pick(n);
      const IntervalMatrix A = gen.Matrix(m, n, mix);
      const IntervalMatrix P = gen.Matrix(j, m, mix);
      IntervalMatrix I(m, m);
      SetIdentity(I);
      const IntervalVectorCol a(gen.Matrix(m, 1, mix));
      const IntervalVectorRow b(gen.Matrix(1, m, mix));
      const std::string context =
          "mix " + std::to_string(static_cast<int>(mix)) + " trial " + std::to_string(trial);
      ExpectSameOutcome(Capture<IntervalMatrix>(
                            [&] { return GrevilleResidual(GrevilleColumns(A), j, P, a, work); }),
                        OnReference<IntervalMatrix>([&] {
                          return Product(Difference(I, Product(GetCols(A, 0, j - 1), P)), a);
                        }),
                        "residual " + context);
      ExpectSameOutcome(Capture<IntervalMatrix>([&] { return GrevilleUpdate(P, I, a, b, work); }),
                        OnReference<IntervalMatrix>(
                            [&] { return AppendRow(Product(P, Difference(I, Product(a, b))), b); }),
                        "update " + context);
    }
  }
}

TEST_P(GrevilleStepsTest, StepsWithCountsThatDoNotFitThrowAsWrittenOut) {
  IntervalMatrix I(3, 3);
  SetIdentity(I);
  const IntervalMatrix A(3, 2);
  const IntervalMatrix P(2, 3);
  const IntervalVectorCol a(3);
  const IntervalVectorRow short_row(IntervalMatrix(1, 2));
  GrevilleWorkspace work;
  ExpectSameOutcome(
      Capture<IntervalMatrix>([&] { return GrevilleResidual(GrevilleColumns(A), 3, P, a, work); }),
      Outcome<IntervalMatrix>{std::nullopt, kWrongIndex}, "j beyond A");
  ExpectSameOutcome(
      Capture<IntervalMatrix>([&] { return GrevilleUpdate(P, I, a, short_row, work); }),
      Outcome<IntervalMatrix>{std::nullopt, kWrongSize}, "short row");
}

// Matrices whose recursion takes every branch: narrow ones that run to the end, wide ones
// whose residual norms touch zero (hulls, unbounded rows), rank-deficient ones whose
// residuals vanish, and ones with infinite or huge elements.
IntervalMatrix TestMatrix(Generator& gen, int kind, std::int32_t m, std::int32_t n) {
  IntervalMatrix A(m, n);
  for (std::int32_t i = 0; i < m; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      const double mid = gen.Pick(7) - 3.0 + (i == j ? 5.0 : 0.0);
      const double radius = kind == 0 ? 1e-9 : kind == 1 ? 0.3 : 0.0;
      A.Row(i)[j] = Interval(mid - radius, mid + radius);
    }
  }
  if (kind == 2 && n >= 2) {  // two equal columns: an exactly vanishing residual
    for (std::int32_t i = 0; i < m; ++i) {
      A.Row(i)[n - 1] = A.Row(i)[0];
    }
  }
  if (kind == 3) {
    A.Row(gen.Pick(m))[gen.Pick(n)] = gen.Element(Mix::Infinite);
  }
  if (kind == 4) {
    A.Row(gen.Pick(m))[gen.Pick(n)] = Interval(1e200, 2e200);
  }
  return A;
}

TEST_P(GrevilleStepsTest, PseudoInverseAndResidualMatchTheReference) {
  Generator gen(83);
  const std::int32_t shapes[][2] = {{1, 1}, {3, 3}, {5, 3}, {3, 5}, {9, 9}, {12, 7}, {6, 17}};
  for (const auto& shape : shapes) {
    for (int kind = 0; kind < 5; ++kind) {
      for (const bool intersect : {false, true}) {
        const IntervalMatrix A = TestMatrix(gen, kind, shape[0], shape[1]);
        const std::string context = std::to_string(shape[0]) + "x" + std::to_string(shape[1]) +
                                    " kind " + std::to_string(kind) +
                                    (intersect ? " intersect" : "");
        const auto fast =
            Capture<IntervalMatrix>([&] { return PseudoInverse(A, intersect, true); });
        ExpectSameOutcome(
            fast, OnReference<IntervalMatrix>([&] { return PseudoInverse(A, intersect, true); }),
            "pseudo-inverse " + context);
        if (fast.value) {
          const IntervalMatrix& P = *fast.value;
          ExpectSameOutcome(Capture<Interval>([&] { return PenroseResidual(A, P); }),
                            OnReference<Interval>([&] { return PenroseResidual(A, P); }),
                            "residual " + context);
        }
      }
    }
  }
}

TEST_P(GrevilleStepsTest, LargePseudoInverseMatchesTheReference) {
  // Products of many tiles in both directions, and matrix-vector products of 70 rows.
  Generator gen(89);
  const IntervalMatrix A = TestMatrix(gen, 0, 70, 64);
  ExpectSameOutcome(Capture<IntervalMatrix>([&] { return PseudoInverse(A, true, true); }),
                    OnReference<IntervalMatrix>([&] { return PseudoInverse(A, true, true); }),
                    "70x64");
}

TEST_P(GrevilleStepsTest, BisectionMatchesTheReference) {
  Generator gen(97);
  const IntervalMatrix A = TestMatrix(gen, 1, 4, 3);
  ExpectSameOutcome(
      Capture<IntervalMatrix>([&] { return PseudoInverseBisect(A, true, true, 4, 0); }),
      OnReference<IntervalMatrix>([&] { return PseudoInverseBisect(A, true, true, 4, 0); }),
      "depth 4");
}

INSTANTIATE_TEST_SUITE_P(EveryPath, GrevilleStepsTest, ::testing::ValuesIn(AvailablePaths()),
                         CaseName);

}  // namespace
}  // namespace velstrand
