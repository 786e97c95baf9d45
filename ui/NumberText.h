// NumberText: the window's number texts: the shared text library with the locale's separator.
#pragma once

#include <QString>

#include <velstrand/interval/Interval.h>
#include <velstrand/text/NumberFormat.h>
#include <velstrand/text/NumberReader.h>

namespace velstrand {

// The decimal separator of every number the window reads and writes: the locale's, set once
// at start-up (a full stop until then).
void SetDecimalSeparator(char separator);
char DecimalSeparator();

// RealText in the window's format, with the infinities written "inf" and "-inf" as they are
// read: Up for widths and upper bounds, Down for lower bounds, Nearest only for inputs that
// the window writes (generated numbers, the default eps).
QString FloatToStr(double v, TextRounding rounding);
// "[" lower "; " upper "]" in the window's format: rounded outward.
QString IntervalToStr(const Interval& x);
// ReadNumber in the window's format.
NumberReading StrToNumber(const QString& text);
// True when the number typed as lower exceeds the one typed as upper, compared exactly as
// written; lower_bound and upper_bound are lower read down and upper read up (StrToNumber).
bool TextLowerAboveUpper(const QString& lower, double lower_bound, const QString& upper,
                         double upper_bound);

}  // namespace velstrand
