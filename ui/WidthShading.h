// WidthShading: colours for the widths of a result's elements, and the legend that explains them.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include <velstrand/matrix/Matrix.h>

namespace velstrand {

// The shade of each element of a result: the decimal logarithm of its width, or, given an
// inner estimate of the same shape with some element of positive width, of its width over
// the inner element's width (how far it overestimates). The colour ramp runs from a pale
// green (the least value) towards a red, which it reaches only when the values span
// kRampDecades or more: values close together stay close in colour. An unbounded element has
// a colour of its own, and so has, by ratio, an element whose inner width is 0.
class WidthShades {
 public:
  static constexpr double kRampDecades = 2;

  WidthShades() = default;
  WidthShades(const IntervalMatrix& result, const IntervalMatrix* inner);

  bool Empty() const { return rows_ == 0; }
  bool ByRatio() const { return by_ratio_; }
  // True when some element has a finite logarithm; Least and Greatest are meaningful then.
  bool HasFinite() const { return has_finite_; }
  double Least() const { return least_; }
  double Greatest() const { return greatest_; }
  // The part of the ramp the values use, from 0 to at most 1.
  double RampEnd() const;
  bool HasUnbounded() const { return has_unbounded_; }
  bool HasNoRatio() const { return has_no_ratio_; }
  // The colour of element (i, j), from 0; nothing outside the result.
  std::optional<QColor> Shade(int i, int j) const;

  static QColor Colour(double fraction);
  static QColor UnboundedColour();
  static QColor NoRatioColour();

 private:
  int rows_ = 0;
  int cols_ = 0;
  bool by_ratio_ = false;
  bool has_finite_ = false;
  bool has_unbounded_ = false;
  bool has_no_ratio_ = false;
  double least_ = 0;
  double greatest_ = 0;
  // log10 per element, row by row; +infinity for the unbounded, -infinity for width 0, NaN
  // for no ratio.
  std::vector<double> logs_;
};

}  // namespace velstrand

// A small bar with the part of the colour ramp the result uses, the least and greatest
// width (or ratio) at its ends, and the colour of the unbounded. Drawn grey while the
// result is out of date.
class TWidthLegend : public QWidget {
  Q_OBJECT

 public:
  explicit TWidthLegend(QWidget* parent = nullptr);
  void SetShades(const velstrand::WidthShades& shades);
  void SetDimmed(bool dimmed);
  // The texts at the ends of the bar ("1.1e-17", "2.3e-17"); empty without finite values.
  QString LeastText() const;
  QString GreatestText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  velstrand::WidthShades shades_;
  bool dimmed_ = false;
};
