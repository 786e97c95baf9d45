// NumbersInState: the number reader and writer for callers that hold the core's floating-point
// state.
#pragma once

#include <string_view>

#include <velstrand/text/NumberReader.h>
#include <velstrand/text/RealText.h>

namespace velstrand {

// ReadNumber and WriteShortestText without a FloatStateGuard of their own, for the matrix text,
// whose readers and writers hold one for a whole matrix rather than one per number. The
// caller's thread must hold a FloatStateGuard.
NumberReading ReadNumberInState(std::string_view text, const NumberFormat& format);
char* WriteShortestTextInState(char* out, double v, TextRounding rounding);

}  // namespace velstrand
