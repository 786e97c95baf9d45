// WindowLayout: moves and stretches the window's controls when its client area is resized.
#pragma once

#include <QObject>
#include <QRect>
#include <QWidget>

#include <vector>

// How a control follows the growth of the client area beyond its opening size. The extra
// width goes three quarters to the left column (the matrices) and a quarter to the right
// one (the vectors); the extra height half to the upper grids and half to the lower ones.
struct TAnchor {
  // Moves right with the left column's growth, with the right column's growth.
  bool MoveLeft = false;
  bool MoveRight = false;
  // Grows with the left column, with the right column.
  bool GrowLeft = false;
  bool GrowRight = false;
  // Moves down with the upper grids' growth, with the lower ones'.
  bool MoveUpper = false;
  bool MoveLower = false;
  // Grows with the upper grids, with the lower ones.
  bool GrowUpper = false;
  bool GrowLower = false;
};

// Watches the client area and keeps every registered control at its opening geometry plus
// what its anchor adds; the client area's minimum size is its opening size.
class TWindowLayout : public QObject {
 public:
  TWindowLayout(QWidget* client, QSize opening);
  // Registers control at its present geometry.
  void Add(QWidget* control, const TAnchor& anchor);
  void Apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Item {
    QWidget* Control;
    QRect Opening;
    TAnchor Anchor;
  };
  QWidget* client_;
  QSize opening_;
  std::vector<Item> items_;
};
