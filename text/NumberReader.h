// NumberReader: reads a typed real number as the tightest interval of doubles that contains it.
#pragma once

#include <string_view>

#include <velstrand/interval/Interval.h>
#include <velstrand/text/NumberFormat.h>

namespace velstrand {

// Why a text is not a number.
enum class NumberError {
  None,
  Empty,           // nothing but blanks
  Syntax,          // not a number
  OtherSeparator,  // a number if the other of "." and "," were the decimal separator
  NotANumber,      // "nan"
  TooLarge,        // its magnitude exceeds the largest double, 1.7976931348623157e308
};

struct NumberReading {
  NumberError Error = NumberError::None;
  // The tightest interval of doubles that contains the number written: a point when the
  // text is a double exactly, else the two neighbouring doubles around it ([0, 2^-1074]
  // for a positive number below the least subnormal). [inf, inf] or [-inf, -inf] for an
  // infinity. Meaningful only when Error is None.
  Interval Enclosure;
  // With TooLarge: the number still rounds to nearest to the largest double or its negative
  // (its magnitude lies below the midpoint between that double and 2^1024), as the shortest
  // text of that double rounded up does. Enclosure then holds [1.7976931348623157e308, inf]
  // or its mirror, for readers that accept such texts.
  bool NearestIsLargest = false;

  bool Ok() const { return Error == NumberError::None; }
  bool IsInfinite() const {
    return Ok() && Enclosure.LBound == Enclosure.UBound &&
           (Enclosure.LBound == Infinity || Enclosure.LBound == -Infinity);
  }
};

// Accepts optional blanks, an optional sign, and then one of: decimal digits with the
// format's decimal separator and an optional exponent ("E" or "e", optional sign, digits),
// with at least one digit before the exponent; a hexadecimal literal as C writes it
// ("0x1.8p+1", the separator as above, the binary exponent optional); "inf" or "infinity"
// in any case. Trailing blanks are skipped. Digits may run to any length and exponents to
// any size: the value is read exactly, with no limit on either.
NumberReading ReadNumber(std::string_view text, const NumberFormat& format);

// True when the number written in lower exceeds the one written in upper. lower_enclosure and
// upper_enclosure are what ReadNumber enclosed them in (texts it accepted in format, or whose
// enclosure NearestIsLargest gives). The enclosures decide, unless both numbers lie strictly
// between the same two doubles: then the texts are compared exactly, digit by digit.
bool LowerAboveUpper(std::string_view lower, const Interval& lower_enclosure,
                     std::string_view upper, const Interval& upper_enclosure,
                     const NumberFormat& format);

}  // namespace velstrand
