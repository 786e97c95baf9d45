// LeastSquares: the least-squares solve, by the product with A+ or by the augmented system.
#include "LeastSquares.h"

#include <string_view>

#include "matrix/MatrixOps.h"
#include "pinv/AugmentedSystem.h"
#include "pinv/ParametricEnclosure.h"

namespace velstrand {

IntervalMatrix SolveLeastSquares(const IntervalMatrix& A, const IntervalVectorCol& b,
                                 const SolveOptions& options) {
  if (b.Length() != A.RowSize()) {
    throw NumericError(kWrongSize);
  }
  if (options.PseudoInverse != nullptr && (options.PseudoInverse->RowSize() != A.ColSize() ||
                                           options.PseudoInverse->ColSize() != A.RowSize())) {
    throw NumericError(kWrongSize);
  }
  const IntervalMatrix computed =
      options.PseudoInverse != nullptr
          ? IntervalMatrix()
          : ComputeEnclosure(A, PinvOptions{options.Method, options.IntersectTransp,
                                            options.TransposeWide, std::nullopt});
  const IntervalMatrix& P = options.PseudoInverse != nullptr ? *options.PseudoInverse : computed;
  IntervalMatrix product = Product(P, b);
  if (options.Method == PinvMethod::Greville) {
    return product;
  }
  IntervalMatrix direct;
  try {
    direct = ParametricPays(A.RowSize(), A.ColSize()) && (MaxWidth(A) > 0.0 || MaxWidth(b) > 0.0)
                 ? ParametricLeastSquares(A, b).Outer
                 : LeastSquaresAugmented(A, b);
  } catch (const NumericError& error) {
    if (std::string_view(error.what()) != kEnclosureNotVerified) {
      throw;
    }
    return product;
  }
  // Both contain every solution, so they meet.
  return Intersect(direct, product);
}

}  // namespace velstrand
