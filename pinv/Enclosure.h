// Enclosure: the enclosure methods, the options of a computation, and the entry points that run
// them.
#pragma once

#include <optional>

#include "ComputeControl.h"
#include "SharpHull.h"
#include "matrix/Matrix.h"

namespace velstrand {

enum class PinvMethod {
  Greville,   // PseudoInverse: the interval Greville recursion (the default)
  Augmented,  // PseudoInverseAugmented: the verified augmented system
  Both,       // both, intersected element by element
  Hull,       // SharpHull: the interval hull, proved from outside and inside
};

// What enclosure to compute. The defaults are those of the Compute command.
struct PinvOptions {
  PinvMethod Method = PinvMethod::Greville;
  // The two flags of PseudoInverse; the augmented system does not read them.
  bool IntersectTransp = true;
  bool TransposeWide = true;
  // Refines by bisection down to this depth (0: one leaf, the plain enclosure); none: the
  // enclosure of A alone.
  std::optional<int> BisectDepth;
};

// Without BisectDepth, the enclosure of A by the method:
//   Greville: exactly PseudoInverse(A, IntersectTransp, TransposeWide).
//   Augmented: PseudoInverseAugmented(A); for an interval matrix of positive width where
//     ParametricPays, ParametricPseudoInverse(A).Outer, which is first-order sharp and never
//     wider. Throws its NumericError ("The enclosure could not be verified: ...") when it
//     cannot prove an enclosure.
//   Both: the element-wise intersection of the two enclosures. Each is an enclosure on its
//     own, so their intersection is one too, and an unbounded element of either simply yields
//     the other's. When one method throws a NumericError the other's result is returned; when
//     both throw, the Greville error is passed on.
// With BisectDepth: PseudoInverseBisect(A, options), the enclosure above at every leaf.
// A is not changed.
IntervalMatrix ComputeEnclosure(const IntervalMatrix& A, const PinvOptions& options);

// ComputeEnclosure(A, options), bit for bit, cancellable and with its progress counted.
// With BisectDepth it is PseudoInverseBisectParallel(A, options, control). Without, it runs on
// the calling thread, with control.Progress counting the Greville columns done of all the
// runs it makes (n, plus m for the run on A^T when intersecting; m for a wide matrix
// computed through its transpose; none for the augmented system) and a stop request checked
// after every column and checkpoint; control.Threads is not used.
// Throws Cancelled when stopped.
IntervalMatrix ComputeEnclosureControlled(const IntervalMatrix& A, const PinvOptions& options,
                                          const ComputeControl& control);

struct EnclosureWithInner {
  IntervalMatrix Result;
  // The parametric enclosure's proved inner intervals, when the augmented system ran as it.
  std::optional<InnerMatrix> Inner;
};

// ComputeEnclosureControlled(A, options, control), bit for bit, with the inner intervals of the
// parametric enclosure when Augmented or Both ran it (no bisection, an interval matrix of
// positive width for which ParametricPays): each lies inside the exact
// range of its element, so the intersection with the Greville enclosure keeps them valid.
EnclosureWithInner ComputeEnclosureWithInner(const IntervalMatrix& A, const PinvOptions& options,
                                             const ComputeControl& control);

}  // namespace velstrand
