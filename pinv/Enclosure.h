// Enclosure: the enclosure methods, the options of a computation, and the entry points that run
// them.
#pragma once

#include <optional>
#include <string_view>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/ComputeControl.h>
#include <velstrand/pinv/SharpHull.h>

namespace velstrand {

// Thrown by the Greville method alone when it overflows on a matrix with finite bounds.
inline constexpr const char* kGrevilleOverflow =
    "Floating point overflow (the augmented method may succeed)";

enum class PinvMethod {
  Greville,   // PseudoInverse: the interval Greville recursion (the default)
  Augmented,  // PseudoInverseAugmented: the verified augmented system
  Both,       // both, intersected element by element
  Hull,       // SharpHull: the interval hull, proved from outside and inside
};

// Every method, in the order the front ends list them.
inline constexpr PinvMethod kPinvMethods[] = {PinvMethod::Greville, PinvMethod::Augmented,
                                              PinvMethod::Both, PinvMethod::Hull};

// The name of a method as the tool, the module and their documentation spell it: "greville",
// "augmented", "both", "hull".
std::string_view PinvMethodName(PinvMethod method);
// The method of that name; none for any other text.
std::optional<PinvMethod> PinvMethodNamed(std::string_view name);
// "greville, augmented, both or hull": the names for a message that lists them.
inline constexpr const char* kPinvMethodList = "greville, augmented, both or hull";

// The deepest bisection (and hull splitting) a front end offers: 2^30 leaves.
inline constexpr int kMaxBisectDepth = 30;
// What enclosure to compute. The defaults are those of the Compute command.
struct PinvOptions {
  PinvMethod Method = PinvMethod::Greville;
  // The two flags of PseudoInverse; the augmented system does not read them.
  bool IntersectTransp = true;
  bool TransposeWide = true;
  // Refines by bisection down to this depth (0: one leaf, the plain enclosure), with the
  // method's enclosure at every leaf; none: the enclosure of A alone.
  std::optional<int> BisectDepth = std::nullopt;
  // The hull method only: how deep it splits pieces of its own (SharpHull's default when none).
  std::optional<int> HullDepth = std::nullopt;
};

// The options of a front end's one depth control ("bisection to depth d"): with the hull
// method it limits the hull's own splitting (HullDepth), with the others it is BisectDepth.
// None clears both.
void SetFrontEndDepth(PinvOptions& options, std::optional<int> depth);

// Without BisectDepth, the enclosure of A by the method:
//   Greville: exactly PseudoInverse(A, IntersectTransp, TransposeWide). Only when that
//     overflows and A has finite bounds, it is run once more on 2^s A (EncloseScaledOnFailure,
//     s from ScalingExponent) and its result scaled back outward; when that overflows too,
//     throws kGrevilleOverflow. With an infinite bound in A an overflow stays "Floating point
//     overflow", as the augmented system refuses such a matrix anyway.
//   Augmented: for an interval matrix of positive width where ParametricPays,
//     ParametricPseudoInverse(A).Outer, which is first-order sharp and never wider than the
//     augmented system. Otherwise, or when that refuses, PseudoInverseAugmented(A); when it
//     refuses, once more on 2^s A, scaled back outward; when that is refused too, throws its
//     NumericError ("The enclosure could not be verified: ...").
//   Hull: the outer enclosure of SharpHull(A) on one thread, split to HullDepth, which scales
//     the same way.
//   Both: the element-wise intersection of the two enclosures (each scaled as above when it
//     fails). Each is an enclosure on its own, so their intersection is one too, and an
//     unbounded element of either simply yields the other's. When one method throws a
//     NumericError the other's result is returned; when both throw, the Greville error
//     ("Floating point overflow" and others) is passed on.
// Results that succeed without scaling are never changed by it.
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
