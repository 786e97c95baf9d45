// DominantMatrix: the diagonally dominant interval matrices the Greville timings run on.
#pragma once

#include <cstdint>

#include <velstrand/matrix/Matrix.h>

namespace velstrand::bench {

// An n x n interval matrix with off-diagonal midpoints in [-1, 1], diagonal midpoints n + 1
// and relative radius 1e-10: the recursion runs to the end without an unbounded row. The
// same n gives the same matrix in every run.
IntervalMatrix DominantMatrix(std::int32_t n);

}  // namespace velstrand::bench
