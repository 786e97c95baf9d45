// NumberText: QString conversions around the text library with the window's decimal separator.
#include "NumberText.h"

#include <QByteArray>

#include <atomic>
#include <cmath>
#include <cstddef>

#include <velstrand/text/RealText.h>

namespace velstrand {
namespace {

std::atomic<char> decimal_separator{'.'};

NumberFormat WindowFormat() {
  return NumberFormat{decimal_separator.load()};
}

}  // namespace

void SetDecimalSeparator(char separator) {
  decimal_separator.store(separator);
}

char DecimalSeparator() {
  return decimal_separator.load();
}

QString FloatToStr(double v, TextRounding rounding) {
  // The infinities as the window and the tool read them.
  if (std::isinf(v)) {
    return v > 0 ? "inf" : "-inf";
  }
  return QString::fromStdString(RealText(v, rounding, WindowFormat()));
}

QString IntervalToStr(const Interval& x) {
  return "[" + FloatToStr(x.LBound, TextRounding::Down) + "; " +
         FloatToStr(x.UBound, TextRounding::Up) + "]";
}

NumberReading StrToNumber(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return ReadNumber({bytes.constData(), static_cast<std::size_t>(bytes.size())}, WindowFormat());
}

bool TextLowerAboveUpper(const QString& lower, double lower_bound, const QString& upper,
                         double upper_bound) {
  // Only numbers whose enclosures share a gap or a double can be out of order with their
  // bounds in order; the others the bounds decide.
  if (lower_bound > upper_bound || lower_bound < std::nextafter(upper_bound, -Infinity)) {
    return lower_bound > upper_bound;
  }
  const QByteArray lower_bytes = lower.toUtf8();
  const QByteArray upper_bytes = upper.toUtf8();
  return LowerAboveUpper({lower_bytes.constData(), static_cast<std::size_t>(lower_bytes.size())},
                         StrToNumber(lower).Enclosure,
                         {upper_bytes.constData(), static_cast<std::size_t>(upper_bytes.size())},
                         StrToNumber(upper).Enclosure, WindowFormat());
}

}  // namespace velstrand
