// VertexNarrowing: first-order sharp enclosures narrowed by derivative signs and the values at
// the vertices those signs name.
#pragma once

#include <cstdint>
#include <vector>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/matrix/MidRad.h>
#include <velstrand/pinv/SharpHull.h>

namespace velstrand {

// The factors of the derivative of A+ over a tall m x n box, as the parametric enclosure leaves
// them: doubles near their values at the centre of the box and bounds of their distance from
// those doubles at every point of the box.
struct DerivativeFactors {
  PointMatrix AMid;  // m x n, a point inside the box, and the distance from it to every point
  PointMatrix ARad;  // of the box (the parametric enclosure's centre and radius)
  PointMatrix PMid;  // n x m, A+
  PointMatrix PRad;
  PointMatrix QMid;  // n x n, (A^T A)^-1
  PointMatrix QRad;
  PointMatrix SMid;  // m x m, I - A A+; empty for a square box, where it is 0
  PointMatrix SRad;
  double InverseNorm = 0.0;  // >= ||A+||_2 at every point of the box; 0 when none is proved
};

// Narrows the enclosure of A+ over a tall box A (m >= n, positive width somewhere) element by
// element. With P, Q, S the enclosures of A+, (A^T A)^-1 and I - A A+ over the box,
//   d A+(i, j) / d a(k, l) = -P(i, k) P(l, j) + Q(i, l) S(k, j)
// is enclosed for every entry. Where it has one sign over the whole box, the element is
// monotone in that entry, so its largest value over the box is taken with the entry at the
// bound the sign names; the other entries ("undecided") are put at the centre. The value at
// that point matrix V+ is enclosed tightly, and
//   max over the box <= A+(V+)(i, j) + sum over undecided (k, l) of R(k, l) |d A+(i, j) / d a(k,
//   l)|
// by the mean-value theorem, while A+(V+)(i, j) itself is a value the element takes, so it
// bounds the range from inside; the same holds for the smallest value at V-.
//
// The value at a vertex V, e_{m+i}^T M^-1 e_j for M = [[I, V], [V^T, 0]], comes from X, the
// inverse of the centre's augmented matrix in doubles: z = X e_j refined once by the residual,
// y = X e_{m+i} unrefined, and
//   e_{m+i}^T M^-1 e_j = z(m + i) + y^T r + s^T M^-1 r,  r = e_j - M z,  s = e_{m+i} - M y,
// with r and s enclosed under directed rounding and |s^T M^-1 r| <= ||s|| ||M^-1|| ||r||, where
// ||M^-1||_2 <= max(1, (1 + sqrt(1 + 4 sigma^2)) / (2 sigma^2)) for sigma >= 1 / InverseNorm, a
// lower bound of the smallest singular value of V. The error is of third order in the radii.
//
// Outer intervals are intersected with these bounds and inner intervals joined with the proved
// values (every value between two values taken is taken, the box being connected). Nothing is
// narrowed without InverseNorm. Each column j is its own task: NarrowColumn for different
// columns may run on different threads at once, each writing its own column. Runs under the
// caller's FloatStateGuard; the bits do not depend on the thread or the processor.
class VertexNarrowing {
 public:
  // A is m x n with m >= n; P lies within factors.PRad of factors.PMid over A, and within
  // outer (n x m) when it is given.
  VertexNarrowing(const IntervalMatrix& A, const IntervalMatrix* outer,
                  const DerivativeFactors& factors);

  bool Usable() const { return inverse_norm_ > 0.0; }
  // Narrows column j of outer and inner (n x m).
  void NarrowColumn(std::int32_t j, IntervalMatrix& outer, InnerMatrix& inner) const;
  // Narrows the enclosure x (n x 1) of A'+ b' over A and the m x 1 box b, and its inner
  // intervals, in the same way: x(i) changes by -P(i, k) x(l) + Q(i, l) h(k) per a(k, l) and by
  // P(i, k) per b(k), h = b - A x. b_mid is a point inside b and b_rad the distance from it to
  // every point of b; x_mid is near x at the centre; h lies within h_rad of h_mid (m x 1) over
  // the box.
  void NarrowSolution(const IntervalMatrix& b, const PointMatrix& b_mid, const PointMatrix& b_rad,
                      const PointMatrix& x_mid, const PointMatrix& h_mid, const PointMatrix& h_rad,
                      IntervalMatrix& x, InnerMatrix& inner) const;

 private:
  struct Column;
  void NarrowElements(const Column& column, std::int32_t j, IntervalMatrix& outer,
                      InnerMatrix& inner) const;

  std::int32_t m_ = 0;
  std::int32_t n_ = 0;
  PointMatrix lo_, hi_, mid_, rad_;  // the box, m x n
  PointMatrix p_mid_, p_rad_;        // n x m
  PointMatrix pt_mid_, pt_rad_;      // m x n, the transpose
  PointMatrix q_mid_, q_rad_;        // n x n
  PointMatrix st_mid_, st_rad_;      // m x m, S transposed (its columns as rows)
  PointMatrix xt_;                   // (m + n) x (m + n), X transposed
  double inverse_norm_ = 0.0;        // the bound of ||M^-1||_2 over the box
};

}  // namespace velstrand
