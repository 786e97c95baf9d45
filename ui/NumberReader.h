// NumberReader: reads a real number typed by the user into a cell or field of the window.
#pragma once

#include <string_view>

namespace velstrand {

// Accepts optional blanks, an optional sign, decimal digits with `separator` as the only
// decimal separator, an optional exponent ("E" or "e", optional sign, digits) and trailing
// blanks; at least one digit must stand before the exponent. Rejects everything else: an
// empty text, thousands separators, "INF", "NAN", the other of "." and ",". A value whose
// magnitude exceeds 1.7e308 is rejected; any other value is rounded to the nearest double.
// Returns false and leaves `value` unchanged on failure.
bool ReadNumber(std::string_view text, char separator, double& value);

}  // namespace velstrand
