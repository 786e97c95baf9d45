// PseudoInverse: an interval enclosure of the Moore-Penrose pseudo-inverse by Greville's recursion.
//
// Internal to the core (not installed): a program of its own asks through ComputeEnclosure
// and PinvOptions (Enclosure.h).
#pragma once

#include <velstrand/matrix/Matrix.h>

namespace velstrand {

// Returns an n x m interval matrix that contains the pseudo-inverse of every point matrix
// inside the m x n matrix A; A is not changed. The recursion runs over the columns of A with
// the interval matrix operations, each element step rounded outward, in a fixed arrangement
// of products (another arrangement gives other enclosures).
//
// transpose_wide: when A has fewer rows than columns, the result is the transpose of the
//   enclosure for A^T (computed with both flags clear); intersect_transp is then ignored.
// intersect_transp: the result is intersected with the transpose of the enclosure for A^T
//   (computed with both flags clear); throws "Empty intersection" if they are disjoint.
//
// When a new row of the recursion is [-Infinity, +Infinity] throughout, the computation
// stops and returns the n x m matrix whose every element is [-Infinity, +Infinity] (never
// intersected). A matrix without rows or columns has the pseudo-inverse with n rows and m
// columns and no elements, which is returned as such. Errors of the interval and matrix
// operations (floating-point overflow, for one) pass through unchanged.
IntervalMatrix PseudoInverse(const IntervalMatrix& A, bool intersect_transp, bool transpose_wide);

}  // namespace velstrand
