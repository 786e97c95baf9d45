// WidthShading: logarithms of widths mapped onto a colour ramp, and the legend's painting.
#include "WidthShading.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The power of ten written at an end of the legend: "1e-12".
QString Power(double log) {
  return "1e" + QString::number(static_cast<int>(std::floor(log)));
}

}  // namespace

namespace velstrand {

WidthShades::WidthShades(const IntervalMatrix& result, const IntervalMatrix* inner)
    : rows_(result.RowSize()),
      cols_(result.ColSize()),
      by_ratio_(inner != nullptr && inner->RowSize() == result.RowSize() &&
                inner->ColSize() == result.ColSize()) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  least_ = kInf;
  greatest_ = -kInf;
  logs_.reserve(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_));
  for (int i = 0; i < rows_; ++i) {
    for (int j = 0; j < cols_; ++j) {
      const Interval& x = result.Row(i)[j];
      const double width = x.UBound - x.LBound;
      double log = 0;
      if (!std::isfinite(width)) {
        log = kInf;
      } else if (by_ratio_) {
        const Interval& y = inner->Row(i)[j];
        const double inner_width = y.UBound - y.LBound;
        log = inner_width > 0 ? std::log10(width / inner_width) : (width > 0 ? kInf : 0.0);
      } else {
        log = width > 0 ? std::log10(width) : -kInf;
      }
      if (std::isinf(log) && log > 0) {
        has_unbounded_ = true;
      } else if (std::isfinite(log)) {
        least_ = std::min(least_, log);
        greatest_ = std::max(greatest_, log);
      }
      logs_.push_back(log);
    }
  }
  if (least_ > greatest_) {
    least_ = greatest_ = 0;
  }
}

std::optional<QColor> WidthShades::Shade(int i, int j) const {
  if (i < 0 || j < 0 || i >= rows_ || j >= cols_) {
    return std::nullopt;
  }
  const double log = logs_[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols_) +
                           static_cast<std::size_t>(j)];
  if (std::isinf(log) && log > 0) {
    return UnboundedColour();
  }
  const double span = greatest_ - least_;
  const double fraction = !std::isfinite(log) || span <= 0 ? 0.0 : (log - least_) / span;
  return Colour(std::clamp(fraction, 0.0, 1.0));
}

QColor WidthShades::Colour(double fraction) {
  // Hue from green (120 degrees) through yellow to red, pale enough for black text.
  return QColor::fromHsvF(static_cast<float>((1.0 - fraction) / 3.0), 0.45F, 1.0F);
}

QColor WidthShades::UnboundedColour() {
  return QColor(176, 150, 230);
}

}  // namespace velstrand

using velstrand::WidthShades;

TWidthLegend::TWidthLegend(QWidget* parent) : QWidget(parent) {
  QFont small = font();
  small.setPixelSize(9);
  setFont(small);
}

void TWidthLegend::SetShades(const velstrand::WidthShades& shades) {
  shades_ = shades;
  setToolTip(
      QString(shades.ByRatio() ? "Result cells shaded by width / inner width, from %1 (green) "
                                 "to %2 (red)"
                               : "Result cells shaded by width, from %1 (green) to %2 (red)")
          .arg(Power(shades.Least()), Power(shades.Greatest())) +
      (shades.HasUnbounded() ? "; violet: unbounded" : "") +
      (shades.ByRatio() ? "; a width of 0 is shaded as ratio 1" : "; a width of 0 as the least"));
  update();
}

void TWidthLegend::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  const QString left = Power(shades_.Least());
  const QString right = Power(shades_.Greatest());
  const int swatch = height() - 6;
  const int left_width = metrics.horizontalAdvance(left) + 3;
  const int right_width = metrics.horizontalAdvance(right) + 3;
  const int bar_width = width() - left_width - right_width - swatch - 4;
  const QRect bar(left_width, 3, std::max(bar_width, 4), height() - 6);
  QLinearGradient gradient(bar.topLeft(), bar.topRight());
  for (int k = 0; k <= 4; ++k) {
    gradient.setColorAt(k / 4.0, WidthShades::Colour(k / 4.0));
  }
  painter.fillRect(bar, gradient);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(bar.adjusted(0, 0, -1, -1));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(0, 0, left_width, height()), Qt::AlignLeft | Qt::AlignVCenter, left);
  painter.drawText(QRect(bar.right() + 2, 0, right_width, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, right);
  const QRect unbounded(width() - swatch - 1, 3, swatch, swatch);
  painter.fillRect(unbounded, WidthShades::UnboundedColour());
  painter.drawText(unbounded, Qt::AlignCenter, QString(QChar(0x221E)));
}
