// LeastSquares: the least-squares solve, by the product with A+ or by the augmented system.
#include "LeastSquares.h"

#include <optional>
#include <string_view>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/ParametricEnclosure.h>
#include <velstrand/pinv/PowerOfTwoScaling.h>

namespace velstrand {
namespace {

bool Refused(const NumericError& error) {
  return std::string_view(error.what()) == kEnclosureNotVerified;
}

// The direct enclosure of x, or none when it is refused: for a system of positive width where
// ParametricPays, ParametricLeastSquares(A, b), first-order sharp in A and b; otherwise, or
// when that is refused, LeastSquaresAugmented(A, b). A refusal is tried once more with A and b
// scaled into the middle of the double range: (2^s A)+ (2^t b) = 2^(t - s) A+ b, so the
// enclosure of the scaled system, times 2^(s - t) rounded outward, encloses every solution.
std::optional<IntervalMatrix> DirectSolve(const IntervalMatrix& A, const IntervalMatrix& b) {
  if (ParametricPays(A.RowSize(), A.ColSize()) && (MaxWidth(A) > 0.0 || MaxWidth(b) > 0.0)) {
    try {
      return std::move(ParametricLeastSquares(A, b).Outer);
    } catch (const NumericError& error) {
      if (!Refused(error)) {
        throw;
      }
    }
  }
  try {
    return LeastSquaresAugmented(A, b);
  } catch (const NumericError& error) {
    if (!Refused(error)) {
      throw;
    }
  }
  const int s = ScalingExponent(A);
  const int t = ScalingExponent(b);
  if (s == 0 && t == 0) {
    return std::nullopt;
  }
  try {
    return ScaleOutward(LeastSquaresAugmented(ScaleOutward(A, s), ScaleOutward(b, t)), s - t);
  } catch (const NumericError& error) {
    if (!Refused(error)) {
      throw;
    }
  }
  return std::nullopt;
}

// Product(P, b) for the given P, or for P computed as the options ask.
IntervalMatrix ProductForm(const IntervalMatrix& A, const IntervalVectorCol& b,
                           const SolveOptions& options) {
  if (options.PseudoInverse != nullptr) {
    return Product(*options.PseudoInverse, b);
  }
  return Product(ComputeEnclosure(A, PinvOptions{.Method = options.Method,
                                                 .IntersectTransp = options.IntersectTransp,
                                                 .TransposeWide = options.TransposeWide}),
                 b);
}

}  // namespace

IntervalMatrix SolveLeastSquares(const IntervalMatrix& A, const IntervalVectorCol& b,
                                 const SolveOptions& options) {
  const FloatStateGuard state;
  if (b.Length() != A.RowSize()) {
    throw NumericError(kWrongSize);
  }
  if (options.PseudoInverse != nullptr && (options.PseudoInverse->RowSize() != A.ColSize() ||
                                           options.PseudoInverse->ColSize() != A.RowSize())) {
    throw NumericError(kWrongSize);
  }
  if (options.Method == PinvMethod::Greville) {
    return ProductForm(A, b, options);
  }
  std::optional<IntervalMatrix> direct = DirectSolve(A, b);
  if (!direct) {
    return ProductForm(A, b, options);
  }
  if (options.Method == PinvMethod::Augmented) {
    return std::move(*direct);
  }
  // Both contain every solution, so they meet.
  return Intersect(*direct, ProductForm(A, b, options));
}

}  // namespace velstrand
