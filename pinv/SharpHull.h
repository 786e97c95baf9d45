// SharpHull: the hull of the pseudo-inverse, proved from outside and inside by monotonicity.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/ComputeControl.h>

namespace velstrand {

// The depth to which SharpHull splits pieces of the input by default.
inline constexpr int kDefaultHullDepth = 4;
// By default SharpHull decides monotonicity on inputs with at most this many elements;
// larger interval matrices take the parametric enclosure (ParametricPseudoInverse).
inline constexpr std::int64_t kMonotoneHullElements = 64;
// By default the parametric enclosure of an input with at most this many elements is narrowed
// by monotonicity as well, when its outer and inner widths agree to kMonotoneRefineRatio
// everywhere: a box so small that the derivative signs are likely to be proved, where the
// vertices then give the hull up to rounding. Up to 1000 elements that costs up to two
// augmented systems per element (seconds at 50 x 20), against milliseconds for the parametric
// enclosure alone.
inline constexpr std::int64_t kMonotoneRefineElements = 1000;
inline constexpr double kMonotoneRefineRatio = 1.001;
// By default the parametric enclosure of an input with at most this many elements is narrowed
// by the signs of the derivative over the whole box: two vertex values per element, each at
// the cost of a few products of the augmented matrix with a vector (seconds at 200 x 100).
inline constexpr std::int64_t kVertexNarrowingElements = 20000;
// ... where the parametric outer width is at most this many times the inner one everywhere,
inline constexpr double kVertexNarrowingRatio = 2.0;
// ... and where the elements times (m + n)^2 (the order of the products with the augmented
// matrix per vertex) are at most this: 200 x 100 is 1.8e9, some 6 s on one core of this
// project's development machine; a 1000 x 10 matrix, with as many elements as 100 x 100 but
// ten times the order, is left to the parametric enclosure.
inline constexpr double kVertexNarrowingWork = 2e9;

struct SharpHullOptions {
  int MaxDepth = kDefaultHullDepth;  // pieces at this depth are not split again; 0: no splits
  int Threads = 0;                   // threads that compute pieces; 0: all hardware threads
  // Inputs with more elements than this (and positive width) take the parametric enclosure.
  std::int64_t MonotoneElements = kMonotoneHullElements;
  // Inputs taking the parametric enclosure with at most this many elements are narrowed by
  // monotonicity too (where the parametric widths agree to kMonotoneRefineRatio); 0: never.
  std::int64_t MonotoneRefineElements = kMonotoneRefineElements;
  // Inputs taking the parametric enclosure with at most this many elements are narrowed by
  // the derivative signs over the box and the vertices they name; 0: never.
  std::int64_t VertexElements = kVertexNarrowingElements;
  std::stop_token Stop;  // a stop request ends the computation with Cancelled
  // Steps done (pieces and vertices) of those known so far; restarted from zero by SharpHull.
  ComputeProgress* Progress = nullptr;
};

struct SharpHullStats {
  std::int64_t Elements = 0;  // of the pseudo-inverse
  // Elements proved monotone on every piece they were decided on (up to a remainder at the
  // rounding level of the enclosures): their outer and inner intervals differ only by
  // rounding. An element whose range is a single point may have no inner interval.
  std::int64_t ProvedSharp = 0;
  std::int64_t PiecesSplit = 0;        // pieces cut in two
  std::int64_t VertexEvaluations = 0;  // point matrices enclosed
  // The largest outer width / inner width among the elements whose inner interval has a
  // positive width (rounded to nearest); none when there is no such element.
  std::optional<double> LargestRatio;
};

// Per element the proved inner interval, or none when no point inside the hull is proved.
using InnerMatrix = Matrix<std::optional<Interval>>;

struct SharpHullResult {
  IntervalMatrix Outer;  // contains the pseudo-inverse of every point matrix inside A
  InnerMatrix Inner;     // every element lies inside the exact hull of that element
  SharpHullStats Stats;
};

// Encloses the interval hull of {B+ : B a point matrix inside A} for the m x n matrix A, from
// outside (Outer) and from inside (Inner); A is not changed. A wide A is done through A^T.
//
// An interval matrix of positive width with more than Options.MonotoneElements elements (and
// no more than kParametricMaxDimension rows and columns) is enclosed by
// ParametricPseudoInverse instead of what follows: its outer and inner intervals
// are first-order sharp (they differ by terms of second order in the radii), at a cost of
// (m n)^2 steps rather than up to two augmented systems per element. Its statistics count
// one point matrix enclosed (the centre), no pieces, and as sharp the elements whose outer
// and inner widths differ by no more than the rounding of the enclosures; the computation
// is one step of progress, and it stops at its next checkpoint once a stop is requested.
// Up to Options.VertexElements elements (and kVertexNarrowingWork), where that result's
// outer widths are at most kVertexNarrowingRatio times its inner ones, it is narrowed by the
// signs of the derivative over the whole box and the values at the vertices they name
// (VertexNarrowing, on Options.Threads threads, a column of the result per step of
// progress). Where that did not run, when the input has at most
// Options.MonotoneRefineElements elements and the largest outer / inner width of the result
// is at most kMonotoneRefineRatio (not every element sharp), what follows runs as well, its
// enclosure of A narrowed by the parametric one; the outer intervals of the two are
// intersected and their inner intervals joined, the statistics are those of what follows
// (one more point matrix enclosed), and sharp are the elements whose joined widths differ by
// rounding alone.
//
// The enclosure of the augmented system over A proves full column rank and gives P, which
// contains A+; Q = P P^T contains (A^T A)^-1 and R = I - A P contains I - A A+ (R = 0 for a
// square A). The derivative
//   d A+(k, l) / d A(i, j) = -A+(k, i) A+(j, l) + (A^T A)^-1(k, j) (I - A A+)(i, l)
// is enclosed over the box; when it has one sign for every entry of positive width, element
// (k, l) is monotone in each entry, so its minimum and maximum are taken at the two vertices
// the signs name, and the augmented-system enclosures at those vertices bound both ends of the
// hull from outside and from inside. Elements with entries of unknown sign are decided on the
// two halves of the piece cut at the widest such entry, down to options.MaxDepth, as long as
// they have no more such entries than levels left. Otherwise they are bounded on the piece
// through the vertices the known signs name, with the entries of unknown sign at their
// midpoints, widened by the mean-value remainder of those entries (largest derivative times
// radius), and intersected with the piece's own enclosure; a remainder at the rounding level
// of the enclosures (a derivative that is zero throughout) still counts as proved. Pieces join
// by hulls. Every point matrix enclosed adds to the inner interval of every element: the hull's
// lower end lies below each enclosure's upper bound, its upper end above each lower bound.
//
// The pieces and the vertices of one level run on Options.Threads threads through RunOrdered;
// the result does not depend on their number, and a failure passed on is the one the first
// task in order meets. Runs under a FloatStateGuard.
//
// When the enclosure of A is refused, all of this runs once more on 2^s A (s from
// ScalingExponent), whose products stay within the double range, and its outer bounds are
// scaled back outward, its inner bounds inward (Stats are those of that run). Throws
// NumericError(kEnclosureNotVerified) when the enclosure of A cannot be proved either way (a
// matrix inside A may be rank-deficient, or a bound is infinite), Cancelled after a stop
// request. A matrix without rows or columns yields matrices without elements.
SharpHullResult SharpHull(const IntervalMatrix& A, const SharpHullOptions& options = {});

}  // namespace velstrand
