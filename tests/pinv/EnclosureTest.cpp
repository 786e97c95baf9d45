// Tests of ComputeEnclosure: the choice of method, alone and at the leaves of a bisection.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/ParametricEnclosure.h>
#include <velstrand/pinv/PseudoInverse.h>
#include "EnclosureChecks.h"
#include "support/ExpectError.h"

namespace velstrand {
namespace {

using test::Around;
using test::CentreAndVertices;
using test::ExpectEncloses;
using test::ExpectSame;
using test::ExpectWithin;
using test::FullRankCase;
using test::kFullRankCases;
using test::RationalMatrix;
using test::ToInteger;

// Random interval matrices (entries in [-10, 10], widths up to the given one), also ones
// for which the Greville enclosure is partly or wholly unbounded.
TEST(EnclosureTest, BothIsNeverWiderThanEitherMethod) {
  RestartRandomGenerator();
  const struct {
    std::int32_t rows, cols;
    double width;
  } sizes[] = {{3, 2, 0.01}, {5, 3, 0.01}, {4, 4, 0.1}, {3, 6, 0.01}, {12, 6, 1e-4}, {8, 8, 0.5}};
  // Six shapes, tall, square and wide, with four draws each give 24 matrices. The generator is
  // restarted once, before the loops: a restart inside them would repeat the same draws for every
  // k.
  for (const auto& size : sizes) {
    for (int k = 0; k < 4; ++k) {
      IntervalMatrix a;
      FillRandom(a, size.rows, size.cols, -10, 10, size.width);
      SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols) + " #" +
                   std::to_string(k));
      // The two flags are intersect and transpose_wide, in that order.
      const IntervalMatrix greville = PseudoInverse(a, true, true);
      const IntervalMatrix both =
          ComputeEnclosure(a, {.Method = PinvMethod::Both, .BisectDepth = std::nullopt});
      // This stands outside the try because it must hold whether or not the augmented method
      // succeeds.
      ExpectWithin(both, greville);
      try {
        ExpectWithin(both, PseudoInverseAugmented(a));
      } catch (const NumericError& error) {
        EXPECT_EQ(std::string(error.what()), kEnclosureNotVerified);
        // With no augmented enclosure to intersect with, Both has to fall back to the Greville
        // bounds unchanged, so equality is required here and not just containment.
        ExpectSame(both, greville);
      }
    }
  }
}

TEST(EnclosureTest, UnboundedGrevilleElementsTakeTheAugmentedBounds) {
  // 20 x 10 point matrices drive the Greville enclosure to unbounded elements.
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, 20, 10, -10, 10, 1e-6);
  const IntervalMatrix greville = PseudoInverse(a, true, true);
  // At this size the augmented method runs as the parametric enclosure.
  const IntervalMatrix augmented = ParametricPseudoInverse(a).Outer;
  // A fatal check, since the rest shows nothing unless at least one Greville element is unbounded.
  // Intersecting such an element, say [-Infinity, Infinity], with [0.1, 0.2] leaves [0.1, 0.2].
  ASSERT_EQ(MaxWidth(greville), Infinity);
  ExpectSame(ComputeEnclosure(a, {.Method = PinvMethod::Both, .BisectDepth = std::nullopt}),
             Intersect(greville, augmented));
  EXPECT_LT(
      MaxWidth(ComputeEnclosure(a, {.Method = PinvMethod::Both, .BisectDepth = std::nullopt})),
      Infinity);
}

// The options below name no method, so this also pins Greville as the default choice.
TEST(EnclosureTest, GrevilleChoiceIsThePlainGrevilleEnclosureBitForBit) {
  RestartRandomGenerator();
  for (const auto& [rows, cols] : {std::pair{3, 3}, std::pair{5, 3}, std::pair{2, 4}}) {
    IntervalMatrix a;
    FillRandom(a, rows, cols, -10, 10, 0.01);
    for (const bool intersect : {true, false}) {
      for (const bool transpose_wide : {true, false}) {
        ExpectSame(ComputeEnclosure(a, {.IntersectTransp = intersect,
                                        .TransposeWide = transpose_wide,
                                        .BisectDepth = std::nullopt}),
                   PseudoInverse(a, intersect, transpose_wide));
        // The options have no entry for the final 0 of the positional call, so their defaults must
        // lead to the same bounds.
        ExpectSame(PseudoInverseBisect(a, {.IntersectTransp = intersect,
                                           .TransposeWide = transpose_wide,
                                           .BisectDepth = 3}),
                   PseudoInverseBisect(a, intersect, transpose_wide, 3, 0));
      }
    }
  }
}

TEST(EnclosureTest, BisectionWithTheAugmentedSystemNarrowsAndStopsOnRefusal) {
  const IntervalMatrix a = Around({{1, 0}, {1, 1}, {1, 2}}, 1.0 / 16);
  const IntervalMatrix plain = PseudoInverseAugmented(a);
  const IntervalMatrix bisected =
      PseudoInverseBisect(a, {.Method = PinvMethod::Augmented, .BisectDepth = 3});
  ExpectWithin(bisected, plain);
  // Containment alone would also accept an unchanged result; the strict comparison demands that
  // the widest element shrinks.
  EXPECT_LT(MaxWidth(bisected), MaxWidth(plain));
  // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0. With radius 0,
  // splitting cannot move away from this singular matrix, and the refusal at a leaf must reach the
  // caller as an error.
  EXPECT_NUMERIC_ERROR(PseudoInverseBisect(Around({{1, 2}, {2, 4}}, 0),
                                           {.Method = PinvMethod::Augmented, .BisectDepth = 1}),
                       kEnclosureNotVerified);
}

}  // namespace
}  // namespace velstrand
