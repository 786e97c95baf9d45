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
#include <velstrand/matrix/kernels/KernelParts.h>

namespace velstrand {

// The matrix A of one recursion with what the residual step reads from it: its columns as
// the rows of A^T, whether every bound of A is finite, and then A^T packed once as the right
// factor of the residual's products, each of which takes its first rows. Refers to A, which
// must outlive it unchanged.
struct GrevilleColumns {
  explicit GrevilleColumns(const IntervalMatrix& A);

  const IntervalMatrix& Source;
  IntervalMatrix Rows;
  bool Finite = true;
  kernels::PackedFactor PackedRows;
  bool Packed = false;
};

// Storage the steps keep from column to column, allocated again only when its counts change.
// The steps overwrite every element before they read it, so what a workspace held never
// shows; only the identity, set when it is allocated, is read as it is.
struct GrevilleWorkspace {
  IntervalMatrix Identity;     // m x m, the identity
  IntervalMatrix Map;          // m x m: the residual map, then the projector
  IntervalMatrix TransposedP;  // m x n, of which the first j columns are used
  // The rows of the P whose transpose, every bound finite, GrevilleUpdate left in
  // TransposedP; 0 when it left none.
  std::int32_t TransposedRows = 0;
  IntervalMatrix ColumnRow;    // 1 x m: a^T
  IntervalMatrix ResidualRow;  // 1 x m: c^T
  // The residual map, then the projector, packed by the product that forms it as the right
  // factor of the product that reads it next (one storage: the two are never needed at once).
  kernels::PackedFactor PackedMap;
};

// The m x m identity, kept in the workspace.
const IntervalMatrix& GrevilleIdentity(std::int32_t m, GrevilleWorkspace& work);

// What the residual step may take from the workspace instead of forming it.
struct GrevilleResidualOptions {
  // P is the matrix the last GrevilleUpdate on this workspace returned, unchanged since, so
  // that its transpose there, when it left one, is P's.
  bool FromLastUpdate = false;
};

// (I - A[0..j-1] * P) * a with I the m x m identity, that is
// Product(Difference(I, Product(GetCols(A, 0, j - 1), P)), a) for A = columns.Source.
IntervalVectorCol GrevilleResidual(const GrevilleColumns& columns, std::int32_t j,
                                   const IntervalMatrix& P, const IntervalVectorCol& a,
                                   GrevilleWorkspace& work,
                                   const GrevilleResidualOptions& options = {});

// P * (I - a * b) with b appended as its last row, that is
// AppendRow(Product(P, Difference(I, Product(a, b))), b). With every bound finite it also
// leaves the result's transpose in the workspace for the next residual step.
IntervalMatrix GrevilleUpdate(const IntervalMatrix& P, const IntervalMatrix& I,
                              const IntervalVectorCol& a, const IntervalVectorRow& b,
                              GrevilleWorkspace& work);

}  // namespace velstrand
