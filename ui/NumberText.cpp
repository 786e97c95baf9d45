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

bool TextLowerAboveUpper(const QString& lower, double lowerBound, const QString& upper,
                         double upperBound) {
  // Only numbers whose enclosures share a gap or a double can be out of order with their
  // bounds in order; the others the bounds decide.
  if (lowerBound > upperBound || lowerBound < std::nextafter(upperBound, -Infinity)) {
    return lowerBound > upperBound;
  }
  const QByteArray lowerBytes = lower.toUtf8();
  const QByteArray upperBytes = upper.toUtf8();
  return LowerAboveUpper({lowerBytes.constData(), static_cast<std::size_t>(lowerBytes.size())},
                         StrToNumber(lower).Enclosure,
                         {upperBytes.constData(), static_cast<std::size_t>(upperBytes.size())},
                         StrToNumber(upper).Enclosure, WindowFormat());
}

}  // namespace velstrand
