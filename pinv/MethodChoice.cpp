// MethodChoice: runs the Greville enclosure, the augmented-system enclosure or both.
#include "MethodChoice.h"

#include <exception>

#include "AugmentedSystem.h"
#include "PseudoInverse.h"
#include "SharpHull.h"
#include "matrix/MatrixOps.h"

namespace velstrand {

// Dispatches on Method: three choices return straight from the switch, while Both leaves it and
// runs the two enclosures in turn, keeping whichever succeeds.
IntervalMatrix ComputeEnclosure(const IntervalMatrix& A, PinvMethod Method, bool IntersectTransp,
                                bool TransposeWide) {
  switch (Method) {
    case PinvMethod::Greville:
      return PseudoInverse(A, IntersectTransp, TransposeWide);
    case PinvMethod::Augmented:
      return PseudoInverseAugmented(A);
    case PinvMethod::Hull: {
      SharpHullOptions options;
      options.Threads = 1;
      return SharpHull(A, options).Outer;
    }
    case PinvMethod::Both:
      break;
  }
  IntervalMatrix greville;
  // Holds the Greville failure so that the augmented system still gets its turn; an exception that
  // is not a NumericError leaves at once.
  std::exception_ptr grevilleError;
  try {
    greville = PseudoInverse(A, IntersectTransp, TransposeWide);
  } catch (const NumericError&) {
    grevilleError = std::current_exception();
  }
  IntervalMatrix augmented;
  try {
    augmented = PseudoInverseAugmented(A);
  } catch (const NumericError&) {
    // With an error held, greville was never assigned and must not be returned.
    if (grevilleError) {
      std::rethrow_exception(grevilleError);
    }
    return greville;
  }
  if (grevilleError) {
    return augmented;
  }
  // Reached only when neither threw: elements [1, 3] and [2, 5] give [2, 3].
  return Intersect(greville, augmented);
}

}  // namespace velstrand
