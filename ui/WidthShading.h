// WidthShading: colours for the widths of a result's elements, and the legend that explains them.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>
#include <vector>

#include "matrix/Matrix.h"

namespace velstrand {

// The shade of each element of a result: the decimal logarithm of its width, or, given an
// inner estimate of the same shape, of its width over the inner element's width (how far it
// overestimates). Finite values run from a pale green (the least) to a red (the greatest);
// an unbounded element, or one whose inner width is 0 while its own is not, has a colour of
// its own.
class WidthShades {
 public:
  WidthShades() = default;
  WidthShades(const IntervalMatrix& result, const IntervalMatrix* inner);

  bool Empty() const { return rows_ == 0; }
  bool ByRatio() const { return by_ratio_; }
  // The least and greatest finite logarithms; equal when all are alike or none is finite.
  double Least() const { return least_; }
  double Greatest() const { return greatest_; }
  bool HasUnbounded() const { return has_unbounded_; }
  // The colour of element (i, j), from 0; nothing outside the result.
  std::optional<QColor> Shade(int i, int j) const;

  static QColor Colour(double fraction);
  static QColor UnboundedColour();

 private:
  int rows_ = 0;
  int cols_ = 0;
  bool by_ratio_ = false;
  bool has_unbounded_ = false;
  double least_ = 0;
  double greatest_ = 0;
  // log10 per element, row by row; +infinity for the unbounded, -infinity for width 0.
  std::vector<double> logs_;
};

}  // namespace velstrand

// A small bar from the least to the greatest shade, with their powers of ten, and the
// colour of the unbounded.
class TWidthLegend : public QWidget {
  Q_OBJECT

 public:
  explicit TWidthLegend(QWidget* parent = nullptr);
  void SetShades(const velstrand::WidthShades& shades);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  velstrand::WidthShades shades_;
};
