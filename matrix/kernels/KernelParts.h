// KernelParts: building blocks shared by the kernels and the fused steps of the Greville loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/matrix/kernels/ProductRows.h>

namespace velstrand::kernels {

// A right factor in the row kernels' layout, packed ahead of the products that read it and
// kept by the caller; its storage is reused while it is large enough.
struct PackedFactor {
  PackedRhs Rhs;
  std::vector<unsigned char> Finite;  // every interval of the packed column finite
  std::unique_ptr<double[]> Storage;
  std::size_t Capacity = 0;  // doubles in Storage
};

// What a product takes packed already and what it packs besides its result.
struct ProductPacking {
  // b packed already: it must hold at least `inner` rows of exactly b's bounds and columns,
  // as PackFactor or an earlier product's `Result` packed them; its first `inner` rows are used.
  const PackedFactor* Rhs = nullptr;
  // Packs the result, once complete, as the right factor of a further product: with every
  // factor finite each core packs the rows it wrote, while they are still in its caches.
  PackedFactor* Result = nullptr;
  // With every factor finite, the result is also written transposed into the first
  // a.RowSize() columns of `Transposed` (b.ColSize() rows or more, laid out already), each
  // core the rows it wrote, and *TransposedWritten set; otherwise *TransposedWritten is
  // cleared and `Transposed` left as it was. Both or neither are given.
  IntervalMatrix* Transposed = nullptr;
  bool* TransposedWritten = nullptr;
};

// Packs every row of b as a right factor; false when an interval breaks the invariant or the
// kernels run on the per-operation path (the packed factor is then not to be used).
bool PackFactor(const IntervalMatrix& b, PackedFactor& packed);

// Writes the product of the first `inner` columns of a with the first `inner` rows of b
// (b.ColSize() columns, at least `inner` rows) into rows
// 0 .. a.RowSize() - 1 of result, which has at least that many rows and b.ColSize() columns.
// Every element equals the per-operation dot product over those columns, bit for bit;
// elements with an infinite bound among their factors are formed by the multiplication table
// itself, in row-major order, and may throw as it does. Returns false, with result partly
// written, when an element of the factors breaks the invariant or a bound overflows: the
// caller then recomputes with the per-operation arrangement, which throws exactly.
bool ProductInto(const IntervalMatrix& a, std::int32_t inner, const IntervalMatrix& b,
                 IntervalMatrix& result, const ProductPacking& packing = {});

// ProductInto, then result := minuend - result, which is exactly SubtractFromInPlace after
// ProductInto: result and minuend have a.RowSize() rows and b.ColSize() columns. With every
// factor finite, each core subtracts the rows it computed right after writing them, while
// they are still in its caches. Returns false as either of the two does. With
// `packing.Result` a false return also leaves the packed result not to be used.
bool SubtractProductInto(const IntervalMatrix& minuend, const IntervalMatrix& a, std::int32_t inner,
                         const IntervalMatrix& b, IntervalMatrix& result,
                         const ProductPacking& packing = {});

// x := minuend - x element by element, each element exactly the per-operation difference.
// The counts must agree. Returns false, with x partly overwritten, when an element of either
// breaks the invariant or a bound overflows or is invalid.
bool SubtractFromInPlace(const IntervalMatrix& minuend, IntervalMatrix& x);

// The same for rows [first, last) alone, on the calling thread.
bool SubtractFromRows(const IntervalMatrix& minuend, IntervalMatrix& x, std::int32_t first,
                      std::int32_t last);

}  // namespace velstrand::kernels
