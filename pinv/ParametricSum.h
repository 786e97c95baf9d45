// ParametricSum: the first-order sums of a parametric enclosure, bounded from above and below.
#pragma once

namespace velstrand {

class PointMatrix;  // matrix/MidRad.h

// The factors of the coefficients c(i, j, k, l) = -a(i, k) b(l, j) + g(i, l) h(k, j) of a
// function's first-order change in the parameters (k, l), for the N x J elements (i, j).
// a is N x K, b is L x J, g is N x L and h is K x J; without g and h the coefficients are
// -a(i, k) b(l, j) alone. The coefficients are the exact values of these products of doubles.
struct FirstOrderFactors {
  const PointMatrix* A = nullptr;
  const PointMatrix* B = nullptr;
  const PointMatrix* G = nullptr;
  const PointMatrix* H = nullptr;
};

// Fills the N x J matrices upper and lower with
//   upper(i, j) >= sum over (k, l) of r(k, l) |c(i, j, k, l)|, and
//   lower(i, j) <= sum over (k, l) of rin(k, l) s(k, l) c(i, j, k, l)
// for some choice of signs s(k, l) in {-1, +1} per element: s is the sign of c where the
// rounding proves it, and either sign elsewhere, whose term is then bounded by -rin |c|. r and
// rin are K x L, non-negative, with rin <= r; parameters with r(k, l) = 0 are skipped.
//
// Every product and sum is rounded up (a lower bound as the negated upper bound of its
// negation), element by element in the same order on every instruction set, so the bits do
// not depend on the processor. Rows of the result are shared between the calling thread and
// the kernels' second thread (when KernelThreads() allows), and a checkpoint is reached after
// each block of rows. The sums cost N J K L steps. An overflow leaves an infinite element.
void FirstOrderSums(const FirstOrderFactors& factors, const PointMatrix& r, const PointMatrix& rin,
                    PointMatrix& upper, PointMatrix& lower);

}  // namespace velstrand
