// MethodChoice: the enclosure methods to choose from, and one entry point that runs the choice.
#pragma once

#include "matrix/Matrix.h"

namespace velstrand {

enum class PinvMethod {
  Greville,   // PseudoInverse: the interval Greville recursion (the default)
  Augmented,  // PseudoInverseAugmented: the verified augmented system
  Both,       // both, intersected element by element
  Hull,       // SharpHull: the interval hull, proved from outside and inside
};

// Greville: exactly PseudoInverse(A, IntersectTransp, TransposeWide).
// Augmented: PseudoInverseAugmented(A); the flags do not apply. Throws its NumericError
//   ("The enclosure could not be verified: ...") when it cannot prove an enclosure.
// Both: the element-wise intersection of the two enclosures. Each is an enclosure on its own,
//   so their intersection is one too, and an unbounded element of either simply yields the
//   other's. When one method throws a NumericError the other's result is returned; when both
//   throw, the Greville error is passed on.
// Hull: the outer enclosure of SharpHull(A) on the calling thread; the flags do not apply.
// A is not changed.
IntervalMatrix ComputeEnclosure(const IntervalMatrix& A, PinvMethod Method, bool IntersectTransp,
                                bool TransposeWide);

}  // namespace velstrand
