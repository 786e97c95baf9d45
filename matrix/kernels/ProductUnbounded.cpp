// ProductUnbounded: the elements of the interval matrix product whose factors are unbounded.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <velstrand/interval/IntervalOps.h>
#include "ProductJob.h"

namespace velstrand::kernels {
namespace {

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

// Element (i, j) of the product of the first `inner` columns of a with the first `inner` rows
// of b as the per-operation code computes it, term by term in ascending k.
Interval ElementWithInfiniteFactors(const IntervalMatrix& a, const IntervalMatrix& b,
                                    std::int32_t inner, std::int32_t i, std::int32_t j) {
  Interval s;
  const Interval* row = a.Row(i);
  for (std::int32_t k = 0; k < inner; ++k) {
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
void RowWithInfiniteFactors(const IntervalMatrix& a, const IntervalMatrix& b, std::int32_t inner,
                            std::int32_t i, const std::vector<std::int32_t>& columns,
                            const std::vector<unsigned char>& absorbing_rows,
                            std::vector<Interval>& sums, Interval* out) {
  sums.assign(columns.size(), Interval());
  std::size_t bounded = columns.size();  // sums not yet [-inf, inf]
  const Interval* row = a.Row(i);
  try {
    for (std::int32_t k = 0; k < inner; ++k) {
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
      out[j] = ElementWithInfiniteFactors(a, b, inner, i, j);
    }
    return;
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    out[columns[c]] = sums[c];
  }
}

}  // namespace

void FillUnboundedElements(const IntervalMatrix& a, const IntervalMatrix& b, std::int32_t inner,
                           const ProductJob& job, IntervalMatrix& result) {
  const std::int32_t rows = a.RowSize();
  const std::int32_t cols = b.ColSize();
  if (cols == 1 && rows > 1) {
    for (std::int32_t i = 0; i < rows; ++i) {
      if (!(job.LeftFinite[0] && job.RhsFinite[i])) {
        result.Row(i)[0] = ElementWithInfiniteFactors(a, b, inner, i, 0);
      }
    }
    return;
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
      if (!(job.LeftFinite[i] && job.RhsFinite[j])) {
        columns.push_back(j);
      }
    }
    if (!columns.empty()) {
      RowWithInfiniteFactors(a, b, inner, i, columns, absorbing_rows, sums, result.Row(i));
    }
  }
}

}  // namespace velstrand::kernels
