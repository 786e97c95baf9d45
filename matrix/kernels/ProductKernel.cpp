// ProductKernel: the interval matrix product, vectorised along result rows, on one or two cores.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "KernelParts.h"
#include "KernelPath.h"
#include "Kernels.h"
#include "Packing.h"
#include "ProductRows.h"
#include "SecondCore.h"
#include "interval/Rounding.h"
#include "matrix/ReferenceOps.h"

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

using RowKernel = void (*)(const Interval*, const PackedRhs&, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, double*, double*);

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

// The calling thread's buffer for the packed right factor, grown on demand and kept, so that a
// product allocates no fresh (and, when large, freshly mapped) memory for it.
std::vector<double>& PackingBuffer(std::size_t size) {
  thread_local std::vector<double> buffer;
  if (buffer.size() < size) {
    buffer.resize(size);
  }
  return buffer;
}

bool IsFinite(const Interval& x) {
  return std::isfinite(x.LBound) && std::isfinite(x.UBound);
}
bool IsValid(const Interval& x) {
  return x.LBound <= x.UBound;
}

// Everything the row kernels read, prepared once per product: the rows whose intervals they
// broadcast, `inner` each, and the packed factor whose columns they run along.
struct ProductJob {
  std::vector<const Interval*> left;
  std::vector<unsigned char> left_finite;  // every interval of the left row finite
  PackedRhs rhs;
  std::vector<unsigned char> rhs_finite;  // every interval of the packed column finite
  RowKernel kernel = nullptr;
  bool kernel_rounds_itself = false;
  double* neg_lower = nullptr;  // the running sums, left.size() rows of rhs.stride
  double* upper = nullptr;
};

// Packs the intervals element(k, j), k < inner, j < cols, as the right factor of the row
// kernels: four arrays (lower, upper, and both again with -0 for zeros) of inner x stride
// bounds in the calling thread's buffer. Every entry is written, so the buffer is reused as
// it is. Marks columns with an infinite bound; returns false when an interval breaks the
// invariant (the per-operation code's checked copy throws for it).
// With `rows` given, element(k, j) is rows[k][j] and the AVX-512 path packs whole rows at once.
template <typename Element>
bool PackRhs(std::int32_t inner, std::int32_t cols, Element element, ProductJob& job,
             const Interval* const* rows = nullptr) {
  const std::int32_t stride = (cols + 7) / 8 * 8;
  const std::size_t size = static_cast<std::size_t>(inner) * stride;
  std::vector<double>& packed = PackingBuffer(4 * size);
  double* const lower = packed.data();
  double* const upper = lower + size;
  double* const lower_minus_zero = upper + size;
  double* const upper_minus_zero = lower_minus_zero + size;
  job.rhs_finite.assign(static_cast<std::size_t>(cols), 1);
  unsigned char* const col_finite = job.rhs_finite.data();
  job.rhs =
      PackedRhs{lower, upper, lower_minus_zero, upper_minus_zero, static_cast<std::int64_t>(size),
                inner, stride};
  bool valid = true;
#if defined(__x86_64__)
  if (rows != nullptr && ActiveKernelPath() == KernelPath::Avx512) {
    for (std::int32_t k = 0; k < inner && valid; ++k) {
      const std::size_t offset = static_cast<std::size_t>(k) * stride;
      valid = PackRowAvx512(rows[k], cols, stride, lower + offset, upper + offset,
                            lower_minus_zero + offset, upper_minus_zero + offset, col_finite);
    }
    return valid;
  }
#else
  (void)rows;
#endif
  for (std::int32_t k = 0; k < inner && valid; ++k) {
    const std::size_t offset = static_cast<std::size_t>(k) * stride;
    for (std::int32_t j = 0; j < cols; ++j) {
      const Interval& x = element(k, j);
      const double p = x.LBound;
      const double q = x.UBound;
      const bool finite = IsFinite(x);
      valid &= IsValid(x);
      col_finite[j] &= finite;
      // +0.0 turns -0 into +0 (rounding to nearest is in force here) and changes nothing else.
      const double p_plus = finite ? p + 0.0 : 0.0;
      const double q_plus = finite ? q + 0.0 : 0.0;
      lower[offset + j] = p_plus;
      upper[offset + j] = q_plus;
      lower_minus_zero[offset + j] = p_plus == 0.0 ? -0.0 : p_plus;
      upper_minus_zero[offset + j] = q_plus == 0.0 ? -0.0 : q_plus;
    }
    for (std::int32_t j = cols; j < stride; ++j) {
      lower[offset + j] = 0.0;
      upper[offset + j] = 0.0;
      lower_minus_zero[offset + j] = -0.0;
      upper_minus_zero[offset + j] = -0.0;
    }
  }
  return valid;
}

// Marks the left rows with an infinite bound among their first `inner` intervals; returns
// false when an interval breaks the invariant.
bool ScanLeft(std::int32_t inner, ProductJob& job) {
  bool valid = true;
  job.left_finite.assign(job.left.size(), 1);
  for (std::size_t i = 0; i < job.left.size(); ++i) {
    const Interval* row = job.left[i];
    bool finite = true;
    for (std::int32_t k = 0; k < inner; ++k) {
      valid &= IsValid(row[k]);
      finite &= IsFinite(row[k]);
    }
    job.left_finite[i] = finite;
  }
  return valid;
}

// Runs the kernels for left rows [first, last) with finite intervals, into the job's sums.
// The work runs in tiles of kTileCols columns by kTileInner terms, all rows of a tile in
// turn, so that the packed part a tile reads stays in the first-level cache; each element
// still takes its terms in ascending k.
void ComputeRows(const ProductJob& job, std::int32_t first, std::int32_t last) {
  const std::int32_t stride = job.rhs.stride;
  RoundingScope scope;
  if (!job.kernel_rounds_itself) {
    SetRounding(RoundUp);
  }
  for (std::int32_t j = 0, j_last = 0; j < stride; j = j_last) {
    j_last = stride - j <= kTileCols + 8 ? stride : j + kTileCols;
    for (std::int32_t k = 0; k < job.rhs.inner; k += kTileInner) {
      const std::int32_t k_last = std::min(k + kTileInner, job.rhs.inner);
      for (std::int32_t i = first; i < last; ++i) {
        if (job.left_finite[i]) {
          const std::size_t row = static_cast<std::size_t>(i) * stride;
          job.kernel(job.left[i], job.rhs, k, k_last, j, j_last, job.neg_lower + row,
                     job.upper + row);
        }
      }
    }
  }
}

// Runs every left row, on both cores when the product is large.
void ComputeAllRows(ProductJob& job) {
  const std::int32_t rows = static_cast<std::int32_t>(job.left.size());
  const std::size_t sums_size = static_cast<std::size_t>(rows) * job.rhs.stride;
  thread_local std::vector<double> sums;
  if (sums.size() < 2 * sums_size) {
    sums.resize(2 * sums_size);
  }
  job.neg_lower = sums.data();
  job.upper = job.neg_lower + sums_size;
  const KernelPath path = ActiveKernelPath();
  job.kernel = SelectRowKernel(path);
  job.kernel_rounds_itself = path == KernelPath::Avx512;
  const std::int64_t work = static_cast<std::int64_t>(rows) * job.rhs.inner * job.rhs.stride;
  if (KernelThreads() >= 2 && rows >= 2 && work >= kParallelWork) {
    const std::int32_t middle = rows / 2;
    RunOnBothCores([&] { ComputeRows(job, middle, rows); }, [&] { ComputeRows(job, 0, middle); });
  } else {
    ComputeRows(job, 0, rows);
  }
}

// Element j of the sums of left row i as an interval; false when a bound is infinite, which
// with finite factors means an overflow.
bool SumAt(const ProductJob& job, std::int32_t i, std::int32_t j, Interval& out) {
  const std::size_t at = static_cast<std::size_t>(i) * job.rhs.stride + j;
  out.LBound = -job.neg_lower[at];
  out.UBound = job.upper[at];
  return std::isfinite(out.LBound) & std::isfinite(out.UBound);
}

bool IsEntire(const Interval& x) {
  return x.LBound == -std::numeric_limits<double>::infinity() &&
         x.UBound == std::numeric_limits<double>::infinity();
}

// A [0, 0] or an entire factor: its products are [0, 0] or [-inf, inf], found without rounding.
bool IsAbsorbing(const Interval& x) {
  return (x.LBound == 0.0 && x.UBound == 0.0) || IsEntire(x);
}

// True when x * y raises no fault and adding it to [-inf, inf] gives [-inf, inf] again without
// a fault: an absorbing factor, or finite factors whose product cannot overflow. The test of
// the magnitudes holds in every rounding direction: a product below 2^1023 in one direction is
// below 2^1024 in any other.
bool LeavesEntireSumAsItIs(const Interval& x, const Interval& y) {
  if (IsAbsorbing(x) || IsAbsorbing(y)) {
    return true;
  }
  if (!IsFinite(x) || !IsFinite(y)) {
    return false;
  }
  const double mx = std::max(std::fabs(x.LBound), std::fabs(x.UBound));
  const double my = std::max(std::fabs(y.LBound), std::fabs(y.UBound));
  return mx * my < 0x1p1023;
}

// s := s + x * y as the per-operation code forms it. When s is [-inf, inf] and the term
// leaves it so, the term is passed over, which keeps products of unbounded factors (the
// pseudo-inverse of a matrix whose recursion met an unbounded row) from paying for a change
// of rounding direction per term.
void AddTerm(Interval& s, const Interval& x, const Interval& y) {
  if (IsEntire(s) && LeavesEntireSumAsItIs(x, y)) {
    return;
  }
  s = s + x * y;
}

// Element (i, j) of the product as the per-operation code computes it, term by term in
// ascending k.
Interval ElementWithInfiniteFactors(const IntervalMatrix& a, const IntervalMatrix& b,
                                    std::int32_t i, std::int32_t j) {
  Interval s;
  const Interval* row = a.Row(i);
  for (std::int32_t k = 0; k < b.RowSize(); ++k) {
    AddTerm(s, row[k], b.Row(k)[j]);
  }
  return s;
}

// The elements `columns` of row i of the product, each as ElementWithInfiniteFactors computes
// it, but with the terms taken k by k across all of them, so that every row of b is read
// along its length instead of down a column. The order of the elements then differs from the
// per-operation code's, which matters only when one fails: the row is then done again element
// by element, and the failure thrown is the first the per-operation code meets.
// Once every sum is [-inf, inf], a term k with an absorbing factor of a, or with only absorbing
// factors in row k of b (`absorbing_rows`), leaves all of them as they are and is passed over
// as a whole.
void RowWithInfiniteFactors(const IntervalMatrix& a, const IntervalMatrix& b, std::int32_t i,
                            const std::vector<std::int32_t>& columns,
                            const std::vector<unsigned char>& absorbing_rows,
                            std::vector<Interval>& sums, Interval* out) {
  sums.assign(columns.size(), Interval());
  std::size_t bounded = columns.size();  // sums not yet [-inf, inf]
  const Interval* row = a.Row(i);
  try {
    for (std::int32_t k = 0; k < b.RowSize(); ++k) {
      const Interval& x = row[k];
      if (bounded == 0 && (absorbing_rows[k] || IsAbsorbing(x))) {
        continue;
      }
      const Interval* b_row = b.Row(k);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        Interval& s = sums[c];
        const bool was_entire = IsEntire(s);
        AddTerm(s, x, b_row[columns[c]]);
        bounded -= !was_entire && IsEntire(s) ? 1 : 0;
      }
    }
  } catch (const NumericError&) {
    for (const std::int32_t j : columns) {
      out[j] = ElementWithInfiniteFactors(a, b, i, j);
    }
    return;
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    out[columns[c]] = sums[c];
  }
}

}  // namespace

bool ProductInto(const IntervalMatrix& a, std::int32_t inner, const IntervalMatrix& b,
                 IntervalMatrix& result) {
  const std::int32_t rows = a.RowSize();
  const std::int32_t cols = b.ColSize();
  if (rows == 0 || cols == 0 || inner == 0) {
    return true;
  }
  ProductJob job;
  bool clean = true;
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
    job.left.assign(1, column.data());
    std::vector<const Interval*> a_rows(static_cast<std::size_t>(rows));
    for (std::int32_t i = 0; i < rows; ++i) {
      a_rows[i] = a.Row(i);
    }
    const auto element = [&](std::int32_t k, std::int32_t i) -> const Interval& {
      return a_rows[i][k];
    };
    if (!ScanLeft(inner, job) || !PackRhs(inner, rows, element, job)) {
      return false;
    }
    ComputeAllRows(job);
    for (std::int32_t i = 0; i < rows && job.left_finite[0]; ++i) {
      Interval& out = result.Row(i)[0];
      clean &= SumAt(job, 0, i, out) | !job.rhs_finite[i];
    }
  } else {
    job.left.resize(static_cast<std::size_t>(rows));
    for (std::int32_t i = 0; i < rows; ++i) {
      job.left[i] = a.Row(i);
    }
    std::vector<const Interval*> b_rows(static_cast<std::size_t>(inner));
    for (std::int32_t k = 0; k < inner; ++k) {
      b_rows[k] = b.Row(k);
    }
    const auto element = [&](std::int32_t k, std::int32_t j) -> const Interval& {
      return b_rows[k][j];
    };
    if (!ScanLeft(inner, job) || !PackRhs(inner, cols, element, job, b_rows.data())) {
      return false;
    }
    ComputeAllRows(job);
    // Columns with an infinite bound in b are written too and replaced below.
    for (std::int32_t i = 0; i < rows; ++i) {
      if (!job.left_finite[i]) {
        continue;
      }
      Interval* out = result.Row(i);
#if defined(__x86_64__)
      if (job.kernel_rounds_itself) {
        const std::size_t row = static_cast<std::size_t>(i) * job.rhs.stride;
        clean &=
            UnpackRowAvx512(job.neg_lower + row, job.upper + row, cols, job.rhs_finite.data(), out);
        continue;
      }
#endif
      for (std::int32_t j = 0; j < cols; ++j) {
        clean &= SumAt(job, i, j, out[j]) | !job.rhs_finite[j];
      }
    }
  }
  if (!clean) {
    return false;
  }

  // Elements with an infinite bound among their factors go through the multiplication table,
  // in row-major order, so the first of them to fail is the first the reference meets.
  const auto all_set = [](const std::vector<unsigned char>& flags) {
    return std::all_of(flags.begin(), flags.end(), [](unsigned char f) { return f != 0; });
  };
  if (all_set(job.left_finite) && all_set(job.rhs_finite)) {
    return true;
  }
  if (cols == 1 && rows > 1) {
    for (std::int32_t i = 0; i < rows; ++i) {
      if (!(job.left_finite[0] && job.rhs_finite[i])) {
        result.Row(i)[0] = ElementWithInfiniteFactors(a, b, i, 0);
      }
    }
    return true;
  }
  std::vector<unsigned char> absorbing_rows(static_cast<std::size_t>(inner));
  for (std::int32_t k = 0; k < inner; ++k) {
    const Interval* b_row = b.Row(k);
    absorbing_rows[k] = std::all_of(b_row, b_row + cols, IsAbsorbing);
  }
  std::vector<std::int32_t> columns;
  std::vector<Interval> sums;
  for (std::int32_t i = 0; i < rows; ++i) {
    columns.clear();
    for (std::int32_t j = 0; j < cols; ++j) {
      if (!(job.left_finite[i] && job.rhs_finite[j])) {
        columns.push_back(j);
      }
    }
    if (!columns.empty()) {
      RowWithInfiniteFactors(a, b, i, columns, absorbing_rows, sums, result.Row(i));
    }
  }
  return true;
}

IntervalMatrix Product(const IntervalMatrix& a, const IntervalMatrix& b) {
  if (ActiveKernelPath() == KernelPath::Reference) {
    return reference::Product(a, b);
  }
  if (a.ColSize() != b.RowSize()) {
    throw NumericError(kWrongSize);
  }
  IntervalMatrix result(a.RowSize(), b.ColSize());
  if (!ProductInto(a, a.ColSize(), b, result)) {
    // An element breaking the invariant, or an overflow: the per-operation code throws it,
    // or an earlier failure, exactly.
    return reference::Product(a, b);
  }
  return result;
}

}  // namespace velstrand::kernels
