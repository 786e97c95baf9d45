// GrevilleSteps: the heavy steps of the Greville loop, fused where that changes no bound.
//
// Internal to the core (not installed).
//
// Each returns, bit for bit, what its written-out arrangement of matrix operations returns,
// and throws what that throws; the fusion only skips copies and intermediate matrices (the
// column block of A is read in place, a difference overwrites the product it is formed from,
// the appended row is written straight into the result). Whenever an operand is out of the
// ordinary (an element breaking the invariant, an overflow, counts that do not fit) the step
// runs the written-out arrangement itself.
#pragma once

#include <cstdint>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/matrix/Vector.h>

namespace velstrand {

// Storage the steps keep from column to column: the m x m matrices of the residual and of
// the update's projector, allocated again only when their counts change. The steps
// overwrite every element before they read it, so what a workspace held never shows.
struct GrevilleWorkspace {
  IntervalMatrix ResidualMap;
  IntervalMatrix Projector;
};

// (I - A[0..j-1] * P) * a, that is
// Product(Difference(I, Product(GetCols(A, 0, j - 1), P)), a).
IntervalVectorCol GrevilleResidual(const IntervalMatrix& I, const IntervalMatrix& A, std::int32_t j,
                                   const IntervalMatrix& P, const IntervalVectorCol& a,
                                   GrevilleWorkspace& work);

// P * (I - a * b) with b appended as its last row, that is
// AppendRow(Product(P, Difference(I, Product(a, b))), b).
IntervalMatrix GrevilleUpdate(const IntervalMatrix& P, const IntervalMatrix& I,
                              const IntervalVectorCol& a, const IntervalVectorRow& b,
                              GrevilleWorkspace& work);

}  // namespace velstrand
