// MatrixOps: the interval matrix algebra of the pseudo-inversion, the bisection and the commands.
//
// Every element step is an interval operation rounded outward. MaxWidth, EpsExtend,
// SplitWidest and FillRandom instead do plain arithmetic under the direction in force
// (rounding to nearest outside interval operations). Size and index tests come before
// anything is allocated or written; a failing operation produces nothing and leaves its
// operands as they were. Elements are read through the checked copy.
#pragma once

#include <cstdint>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/matrix/Vector.h>

namespace velstrand {

IntervalMatrix Transpose(const IntervalMatrix& a);
// Row-major over the result; element (i, j) starts at [0, 0] and adds a(i, k) * b(k, j) for
// k ascending, each step rounded outward. Throws "Wrong matrix size" unless
// a.ColSize() == b.RowSize().
IntervalMatrix Product(const IntervalMatrix& a, const IntervalMatrix& b);
// Element-wise a - b, Intersect(a, b) and Hull(a, b); "Wrong matrix size" unless the counts
// agree. Intersect throws "Empty intersection" at the first disjoint pair in row-major order.
IntervalMatrix Difference(const IntervalMatrix& a, const IntervalMatrix& b);
IntervalMatrix Intersect(const IntervalMatrix& a, const IntervalMatrix& b);
IntervalMatrix Hull(const IntervalMatrix& a, const IntervalMatrix& b);
// Every element divided by d (times Reciprocal(d)).
IntervalMatrix Divide(const IntervalMatrix& a, const Interval& d);
// The interval sum of Sqr of every element in row-major order, from [0, 0].
Interval SumOfSquares(const IntervalMatrix& a);
// In place: [1, 1] on the diagonal, [0, 0] elsewhere. "Wrong matrix size" unless square.
void SetIdentity(IntervalMatrix& a);
// Column j; "Wrong index of matrix" when j >= a.ColSize().
IntervalVectorCol GetCol(const IntervalMatrix& a, std::int32_t j);
// Columns from..to; "Wrong index of matrix" unless 0 <= from <= to < a.ColSize().
IntervalMatrix GetCols(const IntervalMatrix& a, std::int32_t from, std::int32_t to);
// a with r appended as its last row; "Wrong matrix size" unless r.Length() == a.ColSize().
IntervalMatrix AppendRow(const IntervalMatrix& a, const IntervalVectorRow& r);
// In place: every element becomes [-Infinity, +Infinity].
void FillUnbounded(IntervalMatrix& a);
// True when every element contains x (also for a matrix without elements).
bool AllContain(const IntervalMatrix& a, const Interval& x);
// True when no element has an infinite (or NaN) bound (also for a matrix without elements).
bool AllBoundsFinite(const IntervalMatrix& a);
// The largest element width; 0 for a matrix without elements.
double MaxWidth(const IntervalMatrix& a);
// The largest element width with each difference rounded toward plus infinity, so that it is
// never below the exact width: the width a front end shows. 0 for a matrix without elements.
double MaxWidthUp(const IntervalMatrix& a);
// Every element's width rounded toward plus infinity, as MaxWidthUp measures it.
Matrix<double> WidthsUp(const IntervalMatrix& a);
// [LBound - eps, UBound + eps] per element, rounded to nearest; throws "LBound > UBound"
// when a negative eps inverts an element.
IntervalMatrix EpsExtend(const IntervalMatrix& a, double eps);
// Thrown by SplitWidest for an element that has no midpoint to cut at (one with an infinite
// bound is cut at that bound, which leaves a half at the infinity that cannot be cut again).
inline constexpr const char* kInfiniteBisection =
    "An element with an infinite bound cannot be bisected";
// Copies a into first and second and cuts one element at its midpoint: first gets
// [LBound, mid], second [mid, UBound]. With row or col negative the element is the first
// widest one in row-major order ((0, 0) when every width is 0). An element with one infinite
// bound is cut at that bound. Throws kInfiniteBisection, changing neither first nor second,
// when the element to cut has two infinite bounds ([-Infinity, +Infinity] has no midpoint, a
// point at an infinity nothing to cut), or, with row or col negative, when any element has.
void SplitWidest(const IntervalMatrix& a, IntervalMatrix& first, IntervalMatrix& second,
                 std::int32_t row, std::int32_t col);
// Resizes a to rows x cols and fills it in row-major order with two draws per element:
// LBound in [c, d) and UBound = LBound + a width in [0, e).
void FillRandom(IntervalMatrix& a, std::int32_t rows, std::int32_t cols, double c, double d,
                double e);
// The random matrices of Generate: lower bounds in [-10, 10), widths below 0.01.
inline constexpr double kGenerateLow = -10;
inline constexpr double kGenerateHigh = 10;
inline constexpr double kGenerateWidth = 0.01;
// FillRandom(a, rows, cols, kGenerateLow, kGenerateHigh, kGenerateWidth).
void FillGenerated(IntervalMatrix& a, std::int32_t rows, std::int32_t cols);

}  // namespace velstrand
