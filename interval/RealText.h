// RealText: the text form of one real number as the window and the tools show it.
#pragma once

#include <string>

namespace velstrand {

// General format with up to 15 significant digits (half up from the value rounded to 18
// digits), trailing zeros dropped, fixed form for 1e-4 <= |v| < 1e15 and scientific form
// ("1.5E-7", "1E15") otherwise; "0", "INF", "-INF", "NAN" for the special values.
std::string RealText(double v);

// The decimal separator RealText writes: one process-wide setting, a full stop by default.
void SetDecimalSeparator(char separator);
char DecimalSeparator();

}  // namespace velstrand
