// PowerOfTwoScaling: moves a matrix into the middle of the double range by a power of two.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <velstrand/interval/Interval.h>
#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/Matrix.h>

namespace velstrand {

// The exponent s for which the largest bound magnitude of 2^s A lies in [1, 2); 0 when A has
// an infinite bound or no bound other than zero. The pseudo-inverse of 2^s A is 2^-s A+, so a
// method that fails on A for the range of doubles alone can run on 2^s A instead.
int ScalingExponent(const IntervalMatrix& A);

// 2^s x rounded in the direction given. The product is exact while it stays within the normal
// range; beyond the largest double it is that double or an infinity, below the smallest normal
// double it is rounded to the subnormal grid, each in the direction given. Zeros and
// infinities are returned as they are.
double ScaleBound(double x, int s, RoundingDirection direction);

// 2^s A element by element, each lower bound rounded down and each upper bound up: it contains
// 2^s A' for every point matrix A' inside A, and equals it where no bound leaves the range.
IntervalMatrix ScaleOutward(const IntervalMatrix& A, int s);

// 2^s x with the lower bound rounded up and the upper bound down: an interval inside 2^s x,
// or none when rounding inward leaves nothing.
std::optional<Interval> ScaleInward(const Interval& x, int s);

// enclose(A), an enclosure of the pseudo-inverse of every point matrix inside A. When it
// throws a NumericError whose text is failure and ScalingExponent(A) gives s != 0, returns
// ScaleOutward(enclose(ScaleOutward(A, s)), s) instead: the pseudo-inverse of 2^s A' is
// 2^-s A'+, so that encloses every A'+ as well. A result computed without scaling is thus
// never changed. When the scaled run fails with the same text, the first failure is thrown;
// other exceptions pass through.
IntervalMatrix EncloseScaledOnFailure(
    const IntervalMatrix& A, std::string_view failure,
    const std::function<IntervalMatrix(const IntervalMatrix&)>& enclose);

}  // namespace velstrand
