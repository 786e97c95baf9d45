// FmaMinGW: the fused multiply-add that replaces MinGW-w64's, correctly rounded in every direction.
#pragma once

namespace velstrand {

// a * b + c rounded once in the current rounding direction, by exact integer arithmetic: the
// fma of processors without the FMA instruction. Raises the overflow and invalid flags as the
// instruction does.
double SoftwareFma(double a, double b, double c);

}  // namespace velstrand
