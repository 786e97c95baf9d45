// LeastSquares: a verified enclosure of the least-squares solutions x = A+ b of an interval system.
#pragma once

#include <velstrand/matrix/Matrix.h>
#include <velstrand/matrix/Vector.h>
#include <velstrand/pinv/Enclosure.h>

namespace velstrand {

struct SolveOptions {
  PinvMethod Method = PinvMethod::Greville;
  // Passed to the pseudo-inverse enclosure as ComputeEnclosure takes them.
  bool IntersectTransp = true;
  bool TransposeWide = true;
  // An enclosure of A+ computed already (by this method, a bisection, ...), n x m; computed
  // here by ComputeEnclosure when null and needed.
  const IntervalMatrix* PseudoInverse = nullptr;
};

// Returns an n x 1 interval matrix that contains A'+ b' for every point matrix A' inside the
// m x n matrix A and every point vector b' inside b (m elements).
//
// Greville: exactly Product(P, b) for the pseudo-inverse enclosure P.
// Augmented: the augmented system [[I, A], [A^T, 0]] [r; x] = [b; 0] solved for x directly
//   (LeastSquaresAugmented), which keeps the dependency between A+ and b that the product
//   loses; for a system of positive width where ParametricPays, by ParametricLeastSquares
//   instead, first-order sharp in A and b. P is neither computed nor used unless that solve is
//   not verified. A direct solve
//   that is refused is tried once more on A and b scaled by powers of two into the middle of
//   the double range, with the solution scaled back outward; when that is not verified
//   either, Product(P, b) is returned instead (P refusing as ComputeEnclosure does, with "The
//   enclosure could not be verified: ...").
// Both: the direct solve intersected with Product(P, b), or the product alone when the
//   direct solve is not verified.
// Throws "Wrong matrix size" unless b has m elements and a given P is n x m.
IntervalMatrix SolveLeastSquares(const IntervalMatrix& A, const IntervalVectorCol& b,
                                 const SolveOptions& options);

}  // namespace velstrand
