// WidthShading: logarithms of widths mapped onto a colour ramp, and the legend's painting.
#include "WidthShading.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A width or ratio at an end of the legend, from its logarithm: "1.1e-17", "1.5".
QString EndText(double log) {
  // Two significant digits: a log of 0.18 gives 1.51, shown as "1.5".
  return QString::number(std::pow(10.0, log), 'g', 2);
}

QColor Grey(const QColor& colour) {
  // qGray weighs the channels, so the dimmed ramp still varies: its green end becomes about 197
  // and its red end about 179.
  const int grey = qGray(colour.rgb());
  return QColor(grey, grey, grey);
}

}  // namespace

namespace velstrand {

// The first pass only decides between ratios and plain widths; the second fills logs_ and the
// extremes. inner may be null and is not kept after construction.
WidthShades::WidthShades(const IntervalMatrix& result, const IntervalMatrix* inner)
    : rows_(result.RowSize()), cols_(result.ColSize()) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The null test must come first, as the rest dereferences inner. An inner estimate of another
  // shape is ignored, and plain widths are shaded.
  const bool same_shape = inner != nullptr && inner->RowSize() == result.RowSize() &&
                          inner->ColSize() == result.ColSize();
  // A ratio needs an inner width above 0; an inner estimate of points (that of a point
  // matrix) gives none, and the widths themselves are shaded.
  for (int i = 0; same_shape && !by_ratio_ && i < rows_; ++i) {
    for (int j = 0; j < cols_; ++j) {
      const Interval& y = inner->Row(i)[j];
      if (y.UBound - y.LBound > 0) {
        by_ratio_ = true;
        // This leaves only the inner loop; the test of by_ratio_ in the outer condition ends the
        // search.
        break;
      }
    }
  }
  // Inverted infinities, so that the first finite logarithm sets both extremes.
  least_ = kInf;
  greatest_ = -kInf;
  logs_.reserve(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_));
  for (int i = 0; i < rows_; ++i) {
    for (int j = 0; j < cols_; ++j) {
      const Interval& x = result.Row(i)[j];
      const double width = x.UBound - x.LBound;
      double log = 0;
      // Also catches NaN bounds and finite bounds whose difference overflows, such as -1e308 to
      // 1e308.
      if (!std::isfinite(width)) {
        log = kInf;
        has_unbounded_ = true;
      } else if (by_ratio_) {
        const Interval& y = inner->Row(i)[j];
        const double inner_width = y.UBound - y.LBound;
        if (inner_width > 0) {
          // A width of 3e-16 over an inner width of 2e-16 gives log10(1.5), about 0.18. Width 0
          // gets its marker without a call to log10.
          log = width > 0 ? std::log10(width / inner_width) : -kInf;
        } else {
          log = std::numeric_limits<double>::quiet_NaN();
          has_no_ratio_ = true;
        }
      } else {
        log = width > 0 ? std::log10(width) : -kInf;
      }
      // The markers for unbounded, zero and no ratio stay out of the extremes, which would
      // otherwise become infinite.
      if (std::isfinite(log)) {
        has_finite_ = true;
        least_ = std::min(least_, log);
        greatest_ = std::max(greatest_, log);
      }
      logs_.push_back(log);
    }
  }
  // Replaces the starting infinities, so that RampEnd gives 0 when nothing is finite.
  if (!has_finite_) {
    least_ = greatest_ = 0;
  }
}

double WidthShades::RampEnd() const {
  // Logarithms from -17 to -16.5 span half a decade and use 0.25 of the ramp; two decades or more
  // use all of it.
  return std::min((greatest_ - least_) / kRampDecades, 1.0);
}

std::optional<QColor> WidthShades::Shade(int i, int j) const {
  if (i < 0 || j < 0 || i >= rows_ || j >= cols_) {
    return std::nullopt;
  }
  const double log = logs_[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols_) +
                           static_cast<std::size_t>(j)];
  // NaN has to be caught here: further down it is not finite and would pass for fraction 0, the
  // least value.
  if (std::isnan(log)) {
    return NoRatioColour();
  }
  if (std::isinf(log) && log > 0) {
    return UnboundedColour();
  }
  // The floor of kRampDecades keeps close values close in colour and avoids dividing by 0 when all
  // are equal. With logarithms from -17 to -16.5, the greatest gets 0.5 / 2 = 0.25, the same as
  // RampEnd.
  const double span = std::max(greatest_ - least_, kRampDecades);
  // Only -infinity, a width of 0, is left as non-finite here; it takes the green end.
  const double fraction = std::isfinite(log) ? (log - least_) / span : 0.0;
  return Colour(std::clamp(fraction, 0.0, 1.0));
}

// fraction must lie in 0..1, or the hue leaves the range fromHsvF accepts; 0.25 gives a hue of 90
// degrees.
QColor WidthShades::Colour(double fraction) {
  // Hue from green (120 degrees) through yellow to red, pale enough for black text.
  return QColor::fromHsvF(static_cast<float>((1.0 - fraction) / 3.0), 0.45F, 1.0F);
}

QColor WidthShades::UnboundedColour() {
  return QColor(176, 150, 230);
}

QColor WidthShades::NoRatioColour() {
  return QColor(215, 215, 215);
}

}  // namespace velstrand

using velstrand::WidthShades;

TWidthLegend::TWidthLegend(QWidget* parent) : QWidget(parent) {
  QFont small = font();
  small.setPixelSize(9);
  setFont(small);
}

QString TWidthLegend::LeastText() const {
  // Without a finite value Least is 0, which would read as a width of "1".
  return shades_.HasFinite() ? EndText(shades_.Least()) : QString();
}

QString TWidthLegend::GreatestText() const {
  return shades_.HasFinite() ? EndText(shades_.Greatest()) : QString();
}

void TWidthLegend::SetShades(const velstrand::WidthShades& shades) {
  // Stored before the tip is built, because LeastText and GreatestText read shades_.
  shades_ = shades;
  QString tip;
  if (shades.HasFinite()) {
    tip = QString(shades.ByRatio() ? "Result cells shaded by width / inner width, from %1 (green) "
                                     "to %2"
                                   : "Result cells shaded by width, from %1 (green) to %2")
              .arg(LeastText(), GreatestText());
    // Below 1 the greatest value falls short of red, so the tip says how far away red is: 10 to
    // the power 2, 100 times the least.
    tip += shades.RampEnd() < 1 ? QString(" (a red would be %1 times the least)")
                                      .arg(std::pow(10.0, WidthShades::kRampDecades))
                                : QString(" (red)");
    tip += shades.ByRatio() ? "; a width of 0 is shaded as the least ratio"
                            : "; a width of 0 as the least";
  } else {
    tip = "No result cell has a finite width";
  }
  if (shades.HasUnbounded()) {
    tip += "; violet: unbounded";
  }
  if (shades.HasNoRatio()) {
    tip += "; grey: no inner width to compare with";
  }
  setToolTip(tip);
  update();
}

void TWidthLegend::SetDimmed(bool dimmed) {
  dimmed_ = dimmed;
  update();
}

void TWidthLegend::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto shown = [this](const QColor& colour) { return dimmed_ ? Grey(colour) : colour; };
  const QFontMetrics metrics = fontMetrics();
  const int swatch = height() - 6;
  // A square at the right edge, 3 pixels from top and bottom; it is painted even when no element
  // is unbounded.
  const QRect unbounded(width() - swatch - 1, 3, swatch, swatch);
  painter.setPen(
      palette().color(dimmed_ ? QPalette::Disabled : QPalette::Active, QPalette::WindowText));
  if (!shades_.HasFinite()) {
    painter.drawText(QRect(0, 0, unbounded.left() - 3, height()), Qt::AlignRight | Qt::AlignVCenter,
                     "all unbounded");
  } else {
    const QString left = LeastText();
    const QString right = GreatestText();
    const int left_width = metrics.horizontalAdvance(left) + 3;
    const int right_width = metrics.horizontalAdvance(right) + 3;
    // At width 200 and height 20, with 40 for each text, the bar gets 200 - 40 - 40 - 14 - 4 = 102
    // pixels.
    const int bar_width = width() - left_width - right_width - swatch - 4;
    const QRect bar(left_width, 3, std::max(bar_width, 4), height() - 6);
    // Only the part of the ramp that the values use.
    const double end = shades_.RampEnd();
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    for (int k = 0; k <= 4; ++k) {
      // The gradient blends RGB between its stops, so two stops alone would miss the yellow
      // between green and red. With end at 0.5 the stops take fractions 0, 0.125, 0.25, 0.375 and
      // 0.5.
      gradient.setColorAt(k / 4.0, shown(WidthShades::Colour(end * k / 4.0)));
    }
    painter.fillRect(bar, gradient);
    // Kept because the outline needs another pen, while the texts and the infinity sign use this
    // one.
    const QPen text_pen = painter.pen();
    painter.setPen(palette().color(QPalette::Mid));
    // drawRect's outline reaches one pixel past the rectangle's width and height, hence the
    // reduction.
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    painter.setPen(text_pen);
    painter.drawText(QRect(0, 0, left_width, height()), Qt::AlignLeft | Qt::AlignVCenter, left);
    painter.drawText(QRect(bar.right() + 2, 0, right_width, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, right);
  }
  painter.fillRect(unbounded, shown(WidthShades::UnboundedColour()));
  painter.drawText(unbounded, Qt::AlignCenter, QString(QChar(0x221E)));
}
