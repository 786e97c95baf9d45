// NumberFormat: the conventions of a number's text that belong to the reader, not the number.
#pragma once

namespace velstrand {

// The decimal separator is passed with each call, so that the numeric core keeps no display
// state: the window uses its locale's separator, the command-line tool a full stop.
struct NumberFormat {
  char DecimalSeparator = '.';
};

// The side on which a decimal text of a double lies: the nearest decimal, one at or below
// the double (for a lower bound) or one at or above it (for an upper bound or a width).
enum class TextRounding { Nearest, Down, Up };

}  // namespace velstrand
