// LeastSquares: the least-squares solve, by the product with A+ or by the augmented system.
#include "LeastSquares.h"

#include <optional>
#include <string_view>

#include "matrix/MatrixOps.h"
#include "pinv/AugmentedSystem.h"

namespace velstrand {
namespace {

// The direct enclosure of the augmented system, or nothing when it is not verified.
std::optional<IntervalMatrix> DirectSolve(const IntervalMatrix& A, const IntervalVectorCol& b) {
  try {
    return LeastSquaresAugmented(A, b);
  } catch (const NumericError& error) {
    if (std::string_view(error.what()) != kEnclosureNotVerified) {
      throw;
    }
    return std::nullopt;
  }
}

// Product(P, b) for the given P, or for P computed as the options ask.
IntervalMatrix ProductForm(const IntervalMatrix& A, const IntervalVectorCol& b,
                           const SolveOptions& options) {
  if (options.PseudoInverse != nullptr) {
    return Product(*options.PseudoInverse, b);
  }
  return Product(ComputeEnclosure(A, PinvOptions{options.Method, options.IntersectTransp,
                                                 options.TransposeWide, std::nullopt}),
                 b);
}

}  // namespace

IntervalMatrix SolveLeastSquares(const IntervalMatrix& A, const IntervalVectorCol& b,
                                 const SolveOptions& options) {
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
