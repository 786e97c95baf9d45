// ProductKernel: the interval matrix product, vectorised along result rows, on one or two cores.
//
// The driver: it scans and packs the factors (ProductPacking), runs the row kernels over the
// finite elements, unpacks the sums, and leaves the elements with unbounded factors to
// ProductUnbounded.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/ReferenceOps.h>
#include "KernelParts.h"
#include "Kernels.h"
#include "Packing.h"
#include "ProductJob.h"
#include "SecondCore.h"

namespace velstrand::kernels {
namespace {

// Below this many interval multiplications the hand-over to the second core costs more than
// it saves.
constexpr std::int64_t kParallelWork = 1 << 20;

// A tile: 48 columns of b (56 at most at the end of a row) by 16 terms, with the four packed
// copies about 24 KiB, which a 32 KiB first-level data cache holds while every row of a
// passes over it.
constexpr std::int32_t kTileCols = 48;
constexpr std::int32_t kTileInner = 16;

RowKernel SelectRowKernel(KernelPath path) {
#if defined(__x86_64__)
  if (path == KernelPath::Avx512) {
    return ProductRowAvx512;
  }
  if (path == KernelPath::Avx2) {
    return ProductRowAvx2;
  }
#else
  (void)path;
#endif
  return ProductRowScalar;
}

// Runs the kernels for left rows [first, last) with finite intervals, into the job's sums.
// The work runs in tiles of kTileCols columns by kTileInner terms, all rows of a tile in
// turn, so that the packed part a tile reads stays in the first-level cache; each element
// still takes its terms in ascending k.
void ComputeRows(const ProductJob& job, std::int32_t first, std::int32_t last) {
  const std::int32_t stride = job.Rhs.Stride;
  RoundingScope scope;
  if (!job.KernelRoundsItself) {
    SetRounding(RoundUp);
  }
  for (std::int32_t j = 0, j_last = 0; j < stride; j = j_last) {
    j_last = stride - j <= kTileCols + 8 ? stride : j + kTileCols;
    for (std::int32_t k = 0; k < job.Rhs.Inner; k += kTileInner) {
      const std::int32_t k_last = std::min(k + kTileInner, job.Rhs.Inner);
      for (std::int32_t i = first; i < last; ++i) {
        if (job.LeftFinite[i]) {
          const std::size_t row = static_cast<std::size_t>(i) * stride;
          job.Kernel(job.Left[i], job.Rhs, k, k_last, j, j_last, job.NegLower + row,
                     job.Upper + row);
        }
      }
    }
  }
}

// Runs every left row, on both cores when the product is large; each core then hands its
// rows [first, last) to finish(first, last), and the results of finish are and-ed.
template <typename Finish>
bool ComputeAllRows(ProductJob& job, const Finish& finish) {
  const std::int32_t rows = static_cast<std::int32_t>(job.Left.size());
  const std::size_t sums_size = static_cast<std::size_t>(rows) * job.Rhs.Stride;
  job.SumsStorage = std::make_unique_for_overwrite<double[]>(2 * sums_size);
  job.NegLower = job.SumsStorage.get();
  job.Upper = job.NegLower + sums_size;
  job.Kernel = SelectRowKernel(job.Path);
  job.KernelRoundsItself = job.Path == KernelPath::Avx512;
  const std::int64_t work = static_cast<std::int64_t>(rows) * job.Rhs.Inner * job.Rhs.Stride;
  if (KernelThreads() >= 2 && rows >= 2 && work >= kParallelWork) {
    const std::int32_t middle = rows / 2;
    bool helper_clean = true;
    bool caller_clean = true;
    RunOnBothCores(
        [&] {
          ComputeRows(job, middle, rows);
          helper_clean = finish(middle, rows);
        },
        [&] {
          ComputeRows(job, 0, middle);
          caller_clean = finish(0, middle);
        });
    return helper_clean && caller_clean;
  }
  ComputeRows(job, 0, rows);
  return finish(0, rows);
}

bool AllSet(const std::vector<unsigned char>& flags) {
  return std::all_of(flags.begin(), flags.end(), [](unsigned char f) { return f != 0; });
}

// Element j of the sums of left row i as an interval; false when a bound is infinite, which
// with finite factors means an overflow.
bool SumAt(const ProductJob& job, std::int32_t i, std::int32_t j, Interval& out) {
  const std::size_t at = static_cast<std::size_t>(i) * job.Rhs.Stride + j;
  out.LBound = -job.NegLower[at];
  out.UBound = job.Upper[at];
  return std::isfinite(out.LBound) & std::isfinite(out.UBound);
}

// Writes the sums of the finite left rows [first, last) into those rows of result; false when
// a column of b that is finite has an infinite sum (an overflow).
bool UnpackRows(const ProductJob& job, std::int32_t cols, std::int32_t first, std::int32_t last,
                IntervalMatrix& result) {
  bool clean = true;
  for (std::int32_t i = first; i < last; ++i) {
    if (!job.LeftFinite[i]) {
      continue;
    }
    Interval* out = result.Row(i);
#if defined(__x86_64__)
    if (job.KernelRoundsItself) {
      const std::size_t row = static_cast<std::size_t>(i) * job.Rhs.Stride;
      clean &=
          UnpackRowAvx512(job.NegLower + row, job.Upper + row, cols, job.RhsFinite.data(), out);
      continue;
    }
#endif
    for (std::int32_t j = 0; j < cols; ++j) {
      clean &= SumAt(job, i, j, out[j]) | !job.RhsFinite[j];
    }
  }
  return clean;
}

// Rows [first, last) of result into those columns of `transposed`; true, for the finish of
// a core.
bool WriteTransposed(const IntervalMatrix& result, std::int32_t cols, std::int32_t first,
                     std::int32_t last, IntervalMatrix& transposed) {
  for (std::int32_t l = 0; l < cols; ++l) {
    Interval* out = transposed.Row(l);
    for (std::int32_t i = first; i < last; ++i) {
      const Interval& x = result.Row(i)[l];
      out[i].LBound = x.LBound;
      out[i].UBound = x.UBound;
    }
  }
  return true;
}

// ProductInto on the given path (not Reference); with a minuend, SubtractProductInto.
bool ProductIntoOnPath(KernelPath path, const IntervalMatrix& a, std::int32_t inner,
                       const IntervalMatrix& b, IntervalMatrix& result,
                       const IntervalMatrix* minuend, const ProductPacking& packing) {
  const std::int32_t rows = a.RowSize();
  const std::int32_t cols = b.ColSize();
  // The result packed whole, once it is complete, when the rows were not packed as computed.
  const auto pack_result = [&] {
    if (packing.Result == nullptr) {
      return true;
    }
    LayOutFactor(rows, cols, *packing.Result);
    return PackFactorRows(path, result, 0, rows, *packing.Result, packing.Result->Finite.data());
  };
  if (rows == 0 || cols == 0 || inner == 0) {
    return (minuend == nullptr || SubtractFromInPlace(*minuend, result)) && pack_result();
  }
  if (packing.TransposedWritten != nullptr) {
    *packing.TransposedWritten = false;
  }
  ProductJob job;
  job.Path = path;
  bool clean = true;
  bool result_packed = false;
  if (cols == 1 && rows > 1) {
    // A matrix times a column: the column is the one row the kernels broadcast from and the
    // rows of a are packed as columns, so the vectors run along the result instead of along
    // a single column. The multiplication then takes its factors in the other order, which
    // for finite factors gives the same lower bound bit for bit and the same upper bound up
    // to the sign of a zero, and the running upper sum cannot tell those apart.
    std::vector<Interval> column(static_cast<std::size_t>(inner));
    for (std::int32_t k = 0; k < inner; ++k) {
      column[k].SetLBound(b.Row(k)[0].LBound);
      column[k].SetUBound(b.Row(k)[0].UBound);
    }
    job.Left.assign(1, column.data());
    std::vector<const Interval*> a_rows(static_cast<std::size_t>(rows));
    for (std::int32_t i = 0; i < rows; ++i) {
      a_rows[i] = a.Row(i);
    }
    if (!ScanLeft(inner, job) || !PackRhsTransposed(inner, rows, a_rows.data(), job)) {
      return false;
    }
    ComputeAllRows(job, [](std::int32_t, std::int32_t) { return true; });
    for (std::int32_t i = 0; i < rows && job.LeftFinite[0]; ++i) {
      Interval& out = result.Row(i)[0];
      clean &= SumAt(job, 0, i, out) | !job.RhsFinite[i];
    }
    if (packing.Transposed != nullptr && clean && job.LeftFinite[0] && AllSet(job.RhsFinite)) {
      *packing.TransposedWritten = WriteTransposed(result, cols, 0, rows, *packing.Transposed);
    }
  } else {
    job.Left.resize(static_cast<std::size_t>(rows));
    for (std::int32_t i = 0; i < rows; ++i) {
      job.Left[i] = a.Row(i);
    }
    if (!ScanLeft(inner, job)) {
      return false;
    }
    const PackedFactor* const packed = packing.Rhs;
    if (packed != nullptr && packed->Rhs.Inner >= inner &&
        packed->Finite.size() == static_cast<std::size_t>(cols)) {
      // Packed ahead from b's own bounds: its marks of infinite columns may count rows past
      // `inner`, which only sends those elements through the multiplication table.
      job.Rhs = packed->Rhs;
      job.Rhs.Inner = inner;
      job.RhsFinite = packed->Finite;
    } else {
      std::vector<const Interval*> b_rows(static_cast<std::size_t>(inner));
      for (std::int32_t k = 0; k < inner; ++k) {
        b_rows[k] = b.Row(k);
      }
      if (!PackRhs(inner, cols, b_rows.data(), job)) {
        return false;
      }
    }
    // Each core writes the rows it computed, while they are still in its caches, and with
    // every factor finite subtracts them from the minuend there too and packs them when the
    // result is to be packed. Columns with an infinite bound in b are written too and
    // replaced below.
    const bool all_finite = AllSet(job.LeftFinite) && AllSet(job.RhsFinite);
    const bool subtract_rows = minuend != nullptr && all_finite;
    result_packed = packing.Result != nullptr && all_finite;
    const bool write_transposed = packing.Transposed != nullptr && all_finite;
    std::vector<unsigned char> helper_finite;
    if (result_packed) {
      LayOutFactor(rows, cols, *packing.Result);
      helper_finite.assign(static_cast<std::size_t>(cols), 1);
    }
    clean = ComputeAllRows(job, [&](std::int32_t first, std::int32_t last) {
      return UnpackRows(job, cols, first, last, result) &&
             (!subtract_rows || SubtractFromRows(*minuend, result, first, last)) &&
             (!result_packed ||
              PackFactorRows(path, result, first, last, *packing.Result,
                             first == 0 ? packing.Result->Finite.data() : helper_finite.data())) &&
             (!write_transposed || WriteTransposed(result, cols, first, last, *packing.Transposed));
    });
    if (write_transposed) {
      *packing.TransposedWritten = clean;
    }
    if (result_packed) {
      for (std::int32_t j = 0; j < cols; ++j) {
        packing.Result->Finite[j] &= helper_finite[j];
      }
    }
    if (subtract_rows) {
      return clean;
    }
  }
  if (!clean) {
    return false;
  }

  // Elements with an infinite bound among their factors go through the multiplication table,
  // in row-major order, so the first of them to fail is the first the reference meets.
  if (!AllSet(job.LeftFinite) || !AllSet(job.RhsFinite)) {
    FillUnboundedElements(a, b, inner, job, result);
  }
  if (minuend != nullptr && !SubtractFromInPlace(*minuend, result)) {
    return false;
  }
  return result_packed || pack_result();
}

}  // namespace

bool ProductInto(const IntervalMatrix& a, std::int32_t inner, const IntervalMatrix& b,
                 IntervalMatrix& result, const ProductPacking& packing) {
  return ProductIntoOnPath(ActiveKernelPath(), a, inner, b, result, nullptr, packing);
}

bool SubtractProductInto(const IntervalMatrix& minuend, const IntervalMatrix& a, std::int32_t inner,
                         const IntervalMatrix& b, IntervalMatrix& result,
                         const ProductPacking& packing) {
  return ProductIntoOnPath(ActiveKernelPath(), a, inner, b, result, &minuend, packing);
}

IntervalMatrix Product(const IntervalMatrix& a, const IntervalMatrix& b) {
  const KernelPath path = ActiveKernelPath();
  if (path == KernelPath::Reference) {
    return reference::Product(a, b);
  }
  if (a.ColSize() != b.RowSize()) {
    throw NumericError(kWrongSize);
  }
  IntervalMatrix result(a.RowSize(), b.ColSize());
  if (!ProductIntoOnPath(path, a, a.ColSize(), b, result, nullptr, {})) {
    // An element breaking the invariant, or an overflow: the per-operation code throws it,
    // or an earlier failure, exactly.
    return reference::Product(a, b);
  }
  return result;
}

}  // namespace velstrand::kernels
