// DifferenceRows: the vector row loop of the element-wise interval difference.
#pragma once

#include <cstdint>

#include <velstrand/interval/Interval.h>

namespace velstrand::kernels {

// out[j] := x[j] - y[j] for j < cols, each bound formed as the scalar loop forms it under
// the rounding direction in force (rounding upward, the lower bound by negation:
// -(y.UBound - x.LBound) and x.UBound - y.LBound), raising the same overflow and invalid
// flags. out may be y itself. Returns false when an element of x or y breaks the invariant.
// Needs AVX-512.
bool SubtractRowAvx512(const Interval* x, const Interval* y, Interval* out, std::int32_t cols);

}  // namespace velstrand::kernels
