// RealInput: the check that every element of an input matrix holds a real number.
#pragma once

#include <velstrand/matrix/Matrix.h>

namespace velstrand {

// The end of the message of an element whose two bounds are the same infinity.
inline constexpr const char* kHoldsNoRealNumber = "holds no real number";

// Throws NumericError naming the first element of A in row-major order (row and column from
// 1) whose bounds are the same infinity, [inf; inf] or [-inf; -inf]: no point matrix lies
// inside A, so there is no pseudo-inverse to enclose, for instance
// "Element (2,1) [inf; inf] holds no real number". An element with one infinite bound, such
// as [1; inf], holds real numbers and passes.
void CheckRealElements(const IntervalMatrix& A);

}  // namespace velstrand
