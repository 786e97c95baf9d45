// RealText: the text form of real numbers and intervals as the window and the tools show them.
#pragma once

#include <string>

#include <velstrand/interval/Interval.h>
#include <velstrand/text/NumberFormat.h>

namespace velstrand {

// General format with up to 15 significant digits, trailing zeros dropped, fixed form for
// 1e-4 <= |v| < 1e15 and scientific form ("1.5E-7", "1E15") otherwise; "0", "INF", "-INF",
// "NAN" for the special values. Nearest rounds half up from the value rounded to 18 digits;
// Down and Up give the fifteen-digit decimal at or below, at or above v, so that a bound
// written Down or Up encloses the double exactly.
std::string RealText(double v, TextRounding rounding, const NumberFormat& format = {});

// "[" RealText(LBound, Down) "; " RealText(UBound, Up) "]": the decimal interval always
// contains the binary one.
std::string FifteenDigitIntervalText(const Interval& x, const NumberFormat& format = {});

// The shortest decimal ("0.1", "1e+300", "5e-324") that reads back to v under rounding to
// nearest and, for Down and Up, lies at or below, at or above v; "0", "inf", "-inf" for the
// zeros and infinities. A full stop is the decimal separator.
std::string ShortestText(double v, TextRounding rounding);

// The most characters ShortestText writes.
inline constexpr int kShortestTextSize = 32;

// Writes ShortestText(v, rounding) to out, which has room for kShortestTextSize characters,
// and returns the end of the text; allocates nothing.
char* WriteShortestText(char* out, double v, TextRounding rounding);

// C's %a form of v ("0x1.8p+1", "-0x1p-1074", "0x0p+0"), exact; "inf", "-inf", "nan".
std::string HexText(double v);

}  // namespace velstrand
