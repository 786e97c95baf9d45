// MatrixOps: the interval matrix algebra; the arithmetic-heavy operations run on the fast kernels.
#include "MatrixOps.h"

#include <cmath>

#include <velstrand/interval/NumericError.h>
#include <velstrand/interval/Rounding.h>
#include "RandomGenerator.h"
#include "kernels/Kernels.h"

namespace velstrand {
namespace {

// Computes whole-matrix interval results by walking the rows and applying one scalar step per
// element. Functions that return a matrix build a local result, so a throw part-way discards it,
// whereas the fill functions and SetIdentity write straight into their argument. Product,
// Difference, Divide and SumOfSquares are passed on to the kernels; Intersect and Hull share
// ElementWise, and both upward-rounded width queries share WidthUp. The rounding direction and the
// floating-point fault flags are per-thread state, hence the scopes and guards around arithmetic
// that depends on them.
void RequireSameCounts(const IntervalMatrix& a, const IntervalMatrix& b) {
  if (a.RowSize() != b.RowSize() || a.ColSize() != b.ColSize()) {
    throw NumericError(kWrongSize);
  }
}

// Applies op to every element pair of two matrices with equal counts, row-major.
template <typename Op>
IntervalMatrix ElementWise(const IntervalMatrix& a, const IntervalMatrix& b, Op op) {
  RequireSameCounts(a, b);
  IntervalMatrix result(a.RowSize(), a.ColSize());
  // The storage test keeps Row from being called on a matrix that has rows but no elements, such
  // as 3 x 0.
  for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage(); ++i) {
    const Interval* ra = a.Row(i);
    const Interval* rb = b.Row(i);
    Interval* rr = result.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      const Interval x = ra[j];
      const Interval y = rb[j];
      rr[j] = op(x, y);
    }
  }
  return result;
}

// x.UBound - x.LBound rounded toward plus infinity, with the faults of Width: no width for a
// NaN, and a finite interval too wide to measure.
double WidthUp(const Interval& x) {
  double width = 0.0;
  {
    // The inner block confines upward rounding to this one subtraction; the tests below run after
    // the scope has ended.
    const RoundingScope scope;
    SetRounding(RoundUp);
    width = Opaque(Opaque(x.UBound) - Opaque(x.LBound));
  }
  // A NaN comes from a NaN bound, or from two equal infinities: [+Infinity, +Infinity] gives
  // Infinity - Infinity.
  if (std::isnan(width)) {
    throw NumericError(kFloatInvalid);
  }
  // An infinite width is a fault only when both bounds are finite: [-1e308, 1e308] overflows and
  // throws, while [0, +Infinity] returns infinity.
  if (std::isinf(width) && std::isfinite(x.LBound) && std::isfinite(x.UBound)) {
    throw NumericError(kFloatOverflow);
  }
  return width;
}

}  // namespace

IntervalMatrix Transpose(const IntervalMatrix& a) {
  IntervalMatrix result(a.ColSize(), a.RowSize());
  // The loops follow the result's shape, so its rows are written in order while a is read down a
  // column: a 2 x 3 operand gives a 3 x 2 result whose element (2, 1) is a's (1, 2).
  for (std::int32_t i = 0; i < result.RowSize() && result.HasStorage(); ++i) {
    Interval* rr = result.Row(i);
    for (std::int32_t j = 0; j < result.ColSize(); ++j) {
      rr[j] = a.Row(j)[i];
    }
  }
  return result;
}

IntervalMatrix Product(const IntervalMatrix& a, const IntervalMatrix& b) {
  return kernels::Product(a, b);
}

IntervalMatrix Difference(const IntervalMatrix& a, const IntervalMatrix& b) {
  return kernels::Difference(a, b);
}

IntervalMatrix Intersect(const IntervalMatrix& a, const IntervalMatrix& b) {
  // The Interval parameters select the scalar overload, so the call does not recurse into this
  // matrix function.
  return ElementWise(
      a, b, [](const Interval& x, const Interval& y) { return velstrand::Intersect(x, y); });
}

IntervalMatrix Hull(const IntervalMatrix& a, const IntervalMatrix& b) {
  return ElementWise(a, b,
                     [](const Interval& x, const Interval& y) { return velstrand::Hull(x, y); });
}

IntervalMatrix Divide(const IntervalMatrix& a, const Interval& d) {
  return kernels::Divide(a, d);
}

Interval SumOfSquares(const IntervalMatrix& a) {
  return kernels::SumOfSquares(a);
}

void SetIdentity(IntervalMatrix& a) {
  if (a.RowSize() != a.ColSize()) {
    throw NumericError(kWrongSize);
  }
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      row[j] = i == j ? Interval(1.0) : Interval();
    }
  }
}

IntervalVectorCol GetCol(const IntervalMatrix& a, std::int32_t j) {
  // An index that passes implies at least one column, so each row read below has an element j.
  if (j >= a.ColSize() || j < 0) {
    throw NumericError(kWrongIndex);
  }
  IntervalVectorCol result(a.RowSize());
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    result.Element(i) = a.Row(i)[j];
  }
  return result;
}

IntervalMatrix GetCols(const IntervalMatrix& a, std::int32_t from, std::int32_t to) {
  if (from < 0 || from > to || to >= a.ColSize()) {
    throw NumericError(kWrongIndex);
  }
  // Both ends are included: from 2 to 4 gives three columns, and source column 2 lands in result
  // column 0.
  IntervalMatrix result(a.RowSize(), to - from + 1);
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    const Interval* ra = a.Row(i);
    Interval* rr = result.Row(i);
    for (std::int32_t j = from; j <= to; ++j) {
      rr[j - from] = ra[j];
    }
  }
  return result;
}

IntervalMatrix AppendRow(const IntervalMatrix& a, const IntervalVectorRow& r) {
  if (r.Length() != a.ColSize()) {
    throw NumericError(kWrongSize);
  }
  IntervalMatrix result(a.RowSize() + 1, a.ColSize());
  // The result has at least one row, so missing storage means zero columns; the grown row count is
  // still returned, and Row is not called.
  if (!result.HasStorage()) {
    return result;
  }
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    const Interval* ra = a.Row(i);
    Interval* rr = result.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      rr[j] = ra[j];
    }
  }
  // With zero-based rows, a's old row count is the index of the new row; when a has no rows, r
  // becomes row 0.
  Interval* last = result.Row(a.RowSize());
  const Interval* rv = r.Row(0);
  for (std::int32_t j = 0; j < a.ColSize(); ++j) {
    last[j] = rv[j];
  }
  return result;
}

void FillUnbounded(IntervalMatrix& a) {
  for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage(); ++i) {
    Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      row[j] = Interval(-Infinity, Infinity);
    }
  }
}

bool AllContain(const IntervalMatrix& a, const Interval& x) {
  for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage(); ++i) {
    const Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      if (!row[j].Contains(x)) {
        return false;
      }
    }
  }
  return true;
}

// MidRadProduct relies on this to choose its path: an infinite bound has no usable midpoint and
// radius, so such factors go to Product.
bool AllBoundsFinite(const IntervalMatrix& a) {
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    const Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      if (!std::isfinite(row[j].LBound) || !std::isfinite(row[j].UBound)) {
        return false;
      }
    }
  }
  return true;
}

double MaxWidth(const IntervalMatrix& a) {
  const FloatStateGuard state;
  double best = 0.0;
  for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage(); ++i) {
    const Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      const double width = row[j].Width();
      // Starting from 0 is enough because the width of an ordered interval is not negative.
      if (width > best) {
        best = width;
      }
    }
  }
  return best;
}

double MaxWidthUp(const IntervalMatrix& a) {
  const FloatStateGuard state;
  double best = 0.0;
  for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage(); ++i) {
    const Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      const double width = WidthUp(row[j]);
      if (width > best) {
        best = width;
      }
    }
  }
  return best;
}

Matrix<double> WidthsUp(const IntervalMatrix& a) {
  Matrix<double> widths(a.RowSize(), a.ColSize());
  for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage(); ++i) {
    const Interval* row = a.Row(i);
    double* out = widths.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      // One element without a measurable width fails the whole call, because WidthUp throws before
      // widths is returned.
      out[j] = WidthUp(row[j]);
    }
  }
  return widths;
}

IntervalMatrix EpsExtend(const IntervalMatrix& a, double eps) {
  const FloatStateGuard state;
  IntervalMatrix result(a.RowSize(), a.ColSize());
  // Clearing first makes the test after the loop report only faults raised by these additions and
  // subtractions.
  ClearFloatFaults();
  for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage(); ++i) {
    const Interval* ra = a.Row(i);
    Interval* rr = result.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      // The two bounds are set independently, so an element may be inverted for a while: with eps
      // -1, [1, 2] becomes [2, 1] and stays so until the final copy rejects it.
      rr[j].SetLBound(ra[j].LBound - eps);
      rr[j].SetUBound(ra[j].UBound + eps);
    }
  }
  ThrowOnFloatFaults();
  // Delivered through the checked copy: an inverted element fails the whole operation.
  return IntervalMatrix(result);
}

void SplitWidest(const IntervalMatrix& a, IntervalMatrix& first, IntervalMatrix& second,
                 std::int32_t row, std::int32_t col) {
  // An element from -Infinity to +Infinity has no midpoint, and one at an infinity has none
  // between its bounds either (nor a width).
  const auto uncuttable = [](const Interval& x) {
    return std::isinf(x.LBound) && std::isinf(x.UBound);
  };
  std::int32_t r = row;
  std::int32_t c = col;
  // One negative index is enough to start the search, and the other index is then ignored.
  if (row < 0 || col < 0) {
    r = 0;
    c = 0;
    double best = 0.0;
    for (std::int32_t i = 0; i < a.RowSize(); ++i) {
      const Interval* ra = a.Row(i);
      for (std::int32_t j = 0; j < a.ColSize(); ++j) {
        // This comes before Width because such an element has an infinite or undefined width,
        // which would win the search or fail with a different error.
        if (uncuttable(ra[j])) {
          throw NumericError(kInfiniteBisection);
        }
        const double width = ra[j].Width();
        // The strict comparison keeps the earliest of equally wide elements.
        if (width > best) {
          best = width;
          r = i;
          c = j;
        }
      }
    }
  }
  const Interval element = a.At(r, c);
  if (uncuttable(element)) {
    throw NumericError(kInfiniteBisection);
  }
  // The midpoint is computed before either output is assigned, so a failure up to here leaves both
  // untouched.
  const double mid = element.Mid();
  first.Assign(a);
  second.Assign(a);
  first.Row(r)[c].SetUBound(mid);
  // Reading the cut back from first makes the halves share one bound exactly, with no gap: [1, 4]
  // becomes [1, 2.5] and [2.5, 4].
  second.Row(r)[c].SetLBound(first.Row(r)[c].UBound);
}

void FillRandom(IntervalMatrix& a, std::int32_t rows, std::int32_t cols, double c, double d,
                double e) {
  a.SetRowSize(rows);
  a.SetColSize(cols);
  const long double unit = 1.0L / 32767;
  // Widening d before subtracting keeps the span in long double, without an earlier rounding to
  // double.
  const long double span = static_cast<long double>(d) - c;
  for (std::int32_t i = 0; i < rows && a.HasStorage(); ++i) {
    Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < cols; ++j) {
      // A non-negative draw leaves a remainder of at most 32766, so t1 stays below 1: with c = -10
      // and d = 10 the largest lower bound is about 9.9994. The lower bound is drawn before the
      // width, and swapping the draws would change the matrix a given random sequence produces.
      const long double t1 = (RandomDraw() % 32767) * unit;
      row[j].SetLBound(static_cast<double>(t1 * span + c));
      const long double t2 = (RandomDraw() % 32767) * unit;
      // The width is added to the lower bound as stored, already rounded to double, so with e not
      // negative the upper bound cannot fall below it.
      row[j].SetUBound(static_cast<double>(t2 * e + row[j].LBound));
    }
  }
}

void FillGenerated(IntervalMatrix& a, std::int32_t rows, std::int32_t cols) {
  FillRandom(a, rows, cols, kGenerateLow, kGenerateHigh, kGenerateWidth);
}

}  // namespace velstrand
