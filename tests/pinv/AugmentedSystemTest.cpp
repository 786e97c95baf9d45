// Tests of the augmented-system enclosure: containment of exact pseudo-inverses and refusals.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <optional>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/PseudoInverse.h>
#include <velstrand/text/RealText.h>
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

TEST(AugmentedSystemTest, PointMatricesEncloseTheirExactPseudoInverse) {
  for (const FullRankCase& c : kFullRankCases) {
    SCOPED_TRACE(c.name);
    const IntervalMatrix a = Around(c.a, 0);
    const RationalMatrix exact = test::ExactPseudoInverse(ToInteger(c.a));
    ExpectEncloses(PseudoInverseAugmented(a), exact);
    ExpectEncloses(ComputeEnclosure(a, {.Method = PinvMethod::Both, .BisectDepth = std::nullopt}),
                   exact);
    // A point matrix gives an enclosure whose widths come from rounding alone.
    EXPECT_LT(MaxWidth(PseudoInverseAugmented(a)), 1e-13);
  }
}

TEST(AugmentedSystemTest, IntervalMatricesEncloseCentreAndVertices) {
  for (const FullRankCase& c : kFullRankCases) {
    SCOPED_TRACE(c.name);
    const IntervalMatrix a = Around(c.a, 1.0 / 64);
    const IntervalMatrix before = a;
    const IntervalMatrix augmented = PseudoInverseAugmented(a);
    const IntervalMatrix both =
        ComputeEnclosure(a, {.Method = PinvMethod::Both, .BisectDepth = std::nullopt});
    const IntervalMatrix bisected =
        PseudoInverseBisect(a, {.Method = PinvMethod::Augmented, .BisectDepth = 2});
    for (const RationalMatrix& exact : CentreAndVertices(c.a, 8)) {
      ExpectEncloses(augmented, exact);
      ExpectEncloses(both, exact);
      ExpectEncloses(bisected, exact);
    }
    ExpectSame(a, before);
  }
}

TEST(AugmentedSystemTest, RefusesRankDeficientAndSingularContainingInput) {
  const struct {
    const char* name;
    IntervalMatrix a;
  } cases[] = {
      {"rank 1 tall", Around({{1, 2}, {2, 4}, {3, 6}}, 0)},
      {"rank 1 wide", Around({{1, -1, 2}, {-2, 2, -4}}, 0)},
      {"singular square", Around({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0)},
      {"zero column", Around({{1, 0}, {2, 0}, {3, 0}}, 0)},
      {"zero matrix", Around({{0, 0}, {0, 0}}, 0)},
      // Full rank at the centre, but the interval holds the singular matrix with 6 there.
      {"interval holding a singular matrix",
       [] {
         IntervalMatrix a = Around({{1, 2}, {3, 5}}, 0);
         a.Row(1)[1] = Interval(5, 7);
         return a;
       }()},
      {"wide interval around a full-rank centre", Around({{1, 0}, {0, 1}, {1, 1}}, 0.75)},
      {"infinite bound",
       [] {
         IntervalMatrix a = Around({{1, 0}, {0, 1}}, 0);
         a.Row(0)[1] = Interval(0, Infinity);
         return a;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NUMERIC_ERROR(PseudoInverseAugmented(c.a),
                         "The enclosure could not be verified: the matrix may be rank-deficient "
                         "or too wide");
    EXPECT_NUMERIC_ERROR(
        ComputeEnclosure(c.a, {.Method = PinvMethod::Augmented, .BisectDepth = std::nullopt}),
        kEnclosureNotVerified);
    // Both falls back on the Greville enclosure.
    ExpectSame(ComputeEnclosure(c.a, {.Method = PinvMethod::Both, .BisectDepth = std::nullopt}),
               PseudoInverse(c.a, true, true));
  }
}

// The normal equations of A = [[L, L], [1, 0], [0, 1]] with L = 2^27 are singular in doubles
// (L^2 + 1 rounds to L^2), so its approximate inverse comes from the LU factorisation of the
// whole system instead. A+ = [[L, L^2 + 1, -L^2], [L, -L^2, L^2 + 1]] / (2 L^2 + 1).
TEST(AugmentedSystemTest, SingularNormalEquationsAreEnclosedThroughLu) {
  using Int = test::Rational::Int;
  constexpr long long kLarge = 1LL << 27;
  const Int l = kLarge;
  const Int d = 2 * l * l + 1;
  const RationalMatrix exact = {
      {{l, d}, {l * l + 1, d}, {-l * l, d}},
      {{l, d}, {-l * l, d}, {l * l + 1, d}},
  };
  ExpectEncloses(PseudoInverseAugmented(Around({{kLarge, kLarge}, {1, 0}, {0, 1}}, 0)), exact);
  // The wide transpose, through the same system.
  RationalMatrix transposed(3, std::vector<test::Rational>(2));
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 2; ++j) {
      transposed[i][j] = exact[j][i];
    }
  }
  ExpectEncloses(PseudoInverseAugmented(Around({{kLarge, 1, 0}, {kLarge, 0, 1}}, 0)), transposed);
  // With a radius that sets the widths, the system for [0; I] with fewer columns runs on the
  // same LU inverse.
  ExpectEncloses(PseudoInverseAugmented(Around({{kLarge, kLarge}, {1, 0}, {0, 1}}, 0x1p-20)),
                 exact);
  ExpectEncloses(PseudoInverseAugmented(Around({{kLarge, 1, 0}, {kLarge, 0, 1}}, 0x1p-20)),
                 transposed);
}

#ifndef _WIN32
// A process forked after a computation computes the same enclosure in the child, through
// the same factorisations (Cholesky, and LU for the matrix above). Windows has no fork.
TEST(AugmentedSystemTest, ForkedChildComputesAfterTheParent) {
  const IntervalMatrix a = Around({{1, -2, 3}, {0, 1, -1}, {2, 2, 1}, {-3, 0, 1}}, 1.0 / 64);
  const IntervalMatrix lu = Around({{1LL << 27, 1LL << 27}, {1, 0}, {0, 1}}, 0);
  const IntervalMatrix p = PseudoInverseAugmented(a);
  const IntervalMatrix q = PseudoInverseAugmented(lu);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(60);  // a child that hangs is killed, and the parent sees the signal
    const auto same = [](const IntervalMatrix& x, const IntervalMatrix& y) {
      for (std::int32_t i = 0; i < x.RowSize(); ++i) {
        for (std::int32_t j = 0; j < x.ColSize(); ++j) {
          if (x.At(i, j).LBound != y.At(i, j).LBound || x.At(i, j).UBound != y.At(i, j).UBound) {
            return false;
          }
        }
      }
      return true;
    };
    const bool equal = same(PseudoInverseAugmented(a), p) && same(PseudoInverseAugmented(lu), q);
    _exit(equal ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child did not finish";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child computed another enclosure";
}
#endif

TEST(AugmentedSystemTest, MatrixWithoutElementsGivesTransposedShape) {
  const IntervalMatrix p = PseudoInverseAugmented(IntervalMatrix(0, 3));
  EXPECT_EQ(p.RowSize(), 3);
  EXPECT_EQ(p.ColSize(), 0);
}

}  // namespace
}  // namespace velstrand
