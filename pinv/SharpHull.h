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

struct SharpHullOptions {
  int MaxDepth = kDefaultHullDepth;  // pieces at this depth are not split again; 0: no splits
  int Threads = 0;                   // threads that compute pieces; 0: all hardware threads
  std::stop_token Stop;              // a stop request ends the computation with Cancelled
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
