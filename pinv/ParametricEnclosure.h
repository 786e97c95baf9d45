// ParametricEnclosure: first-order sharp enclosures of A+ and A+ b, with proved inner bounds.
#pragma once

#include <cstdint>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/SharpHull.h>

namespace velstrand {

// The augmented method runs as the parametric enclosure where the matrix has at most this
// many elements: its sums cost (m n)^2 steps, a tenth of a second to a second at 200 x 100 on
// this project's development machine (ten times the augmented system alone) and growing with
// the square of the elements, so that larger matrices keep the plain augmented system.
inline constexpr std::int64_t kParametricMaxElements = 20000;
// The parametric enclosure holds a dozen max(m, n)^2 matrices (I - A A+ and its bounds), so
// it runs only up to this many rows or columns (at most about 100 MB for them).
inline constexpr std::int32_t kParametricMaxDimension = 1000;

// The parametric least-squares solve of a tall A with at most this many elements is narrowed
// by the signs of its derivatives and the solutions at the vertices they name: two verified
// vertex solutions per element of x, as much time again as the parametric solve at 50 x 20
// and twice that at 200 x 100, for a width within a few per cent of the hull instead of
// within a few tens of per cent at the radii where the second-order terms count.
inline constexpr std::int64_t kVertexSolutionElements = 5000;

// True when the m x n matrix is within kParametricMaxDimension.
bool ParametricFits(std::int32_t m, std::int32_t n);
// True when it fits and has at most kParametricMaxElements elements.
bool ParametricPays(std::int32_t m, std::int32_t n);

struct ParametricResult {
  IntervalMatrix Outer;  // contains the value at every point inside the box
  // Per element an interval proved to lie inside the exact range over the box, or none.
  InnerMatrix Inner;
};

// Encloses A+ for every point matrix inside the m x n matrix A, first-order sharp: both places
// where A enters the augmented system [[I, A], [A^T, 0]] vary with the same entries a_kl.
//
// For a tall A with centre Ac, radius R and P = A+, Q = (A^T A)^-1, S = I - A A+, the mean
// value theorem gives, for every A = Ac + D inside the box,
//   A+ = Ac+ + sum over (k, l) of D(k, l) C(k, l),
//   C(k, l)(i, j) = -P(i, k) P(l, j) + Q(i, l) S(k, j),
// with P, Q, S taken at a point between Ac and A. With P0, Q0, S0 doubles near the centre's
// values and the coefficients c of these, every element of A+ - Ac+ lies within
//   F + E,  F = sum of R(k, l) |c(i, j, k, l)|,
//   E = |P0| R dP + dP R (|P0| + dP) + |Q0| R^T dS + dQ R^T (|S0| + dS),
// where dP, dQ, dS bound the distances of P, Q, S from P0, Q0, S0 over the box (from the
// augmented system's enclosure of the box). F is the first-order hull, E is of second order
// in R. Where the smallest singular value of Ac is proved above ||R||_2 (SpectralBound), each
// of the four terms of E is also bounded through 2-norms, such as
// ||P0(i, :) D|| ||P(:, j) - P0(:, j)|| with ||D|| <= ||R||_2 and the distance from the rate
// of P in 2-norms, and the smaller bound is taken per element and term. Ac+ is enclosed by the
// augmented system at the point matrix Ac. The result is intersected with the augmented system's
// enclosure of the box.
//
// Inner bounds: at the vertex Ac + Rin s, with s the signs of c and Rin the distance from
// Ac to the nearer bound, the element exceeds Ac+ + (sum of Rin |c|) - E, and at Ac - Rin s it
// stays below Ac+ - (that sum) + E; as A+ is continuous on the connected box, every value
// between is taken. Rounding of the signs is accounted for in the sums (FirstOrderSums).
//
// A wide A is done through A^T. Throws as PseudoInverseAugmented does when the box cannot be
// proved of full rank. Costs (m n)^2 steps beyond two augmented systems.
ParametricResult ParametricPseudoInverse(const IntervalMatrix& A);

// The result for A^T from that for A: both matrices transposed.
ParametricResult Transposed(const ParametricResult& r);

struct DerivativeFactors;  // VertexNarrowing.h

// ParametricPseudoInverse for a tall A (m >= n), which also keeps in factors what
// VertexNarrowing needs: the linearization's factors of the derivative and the bound of ||A+||.
ParametricResult ParametricPseudoInverseTall(const IntervalMatrix& A, DerivativeFactors& factors);

// Encloses A'+ b' for every A' inside the m x n matrix A and b' inside the m x 1 matrix b in
// the same way, with the parameters a_kl and b_k: x = A+ b changes by
//   -P(i, k) x(l) + G(i, l) h(k)  per a_kl, and P(i, k) per b_k,
// where G = (A^T A)^-1 and h = b - A x for a tall A, G = I - A+ A and h = (A A^T)^-1 b for a
// wide one (no G term for a square A). Intersected with the augmented system's enclosure of
// the box. A tall A of at most kVertexSolutionElements elements is then narrowed by
// VertexNarrowing::NarrowSolution. Throws as LeastSquaresAugmented does; "Wrong matrix size"
// unless b is m x 1.
ParametricResult ParametricLeastSquares(const IntervalMatrix& A, const IntervalMatrix& b);

}  // namespace velstrand
