// Bisection: refines the pseudo-inverse enclosure by halving the widest element of the input.
//
// Internal to the core (not installed): a program of its own asks through ComputeEnclosure
// and PinvOptions with BisectDepth (Enclosure.h).
#pragma once

#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/Enclosure.h>

namespace velstrand {

// Thrown by PseudoInverseBisect when max_depth < depth.
inline constexpr const char* kBisectionDepthBelowDepth = "Bisection depth below current depth";

// At depth == max_depth: PseudoInverse(A, intersect_transp, transpose_wide). Otherwise A is
// cut at the midpoint of its first widest element (element (0, 0) when every width is 0),
// the upper half is refined first and then the lower half, each at depth + 1, and the result
// is their element-wise hull (lower result first). A call with depth 0 runs PseudoInverse
// 2^max_depth times. A is not changed. Throws NumericError("Bisection depth below current
// depth") when max_depth < depth. A matrix without rows or columns yields the n x m matrix
// without elements. Any error below ends the whole call at once.
IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, bool intersect_transp,
                                   bool transpose_wide, int max_depth, int depth);

// The same recursion from depth 0 down to options.BisectDepth (0 when not set), with
// ComputeEnclosure of options' method and flags at the leaves; with PinvMethod::Greville it
// is exactly the function above. A leaf that throws (the augmented system that cannot verify
// a sub-matrix, for one) ends the whole call.
IntervalMatrix PseudoInverseBisect(const IntervalMatrix& A, const PinvOptions& options);

}  // namespace velstrand
