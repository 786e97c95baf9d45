// WindowLayout: the opening geometry of each control plus its share of the extra room.
#include "WindowLayout.h"

#include <QEvent>

#include <algorithm>

// Lays out controls by adding shares of the client's extra room to their opening geometry. Add
// records a control's current geometry, so it must run while the control still has its opening
// place. Each resize of the client reaches Apply through the event filter, and starting from the
// recorded geometry keeps rounding from piling up.
TWindowLayout::TWindowLayout(QWidget* client, QSize opening)
    : QObject(client), client_(client), opening_(opening) {
  client->setMinimumSize(opening);
  client->installEventFilter(this);
}

void TWindowLayout::Add(QWidget* control, const TAnchor& anchor) {
  items_.push_back({control, control->geometry(), anchor});
}

void TWindowLayout::Apply() {
  const int dx = std::max(client_->width() - opening_.width(), 0);
  const int dy = std::max(client_->height() - opening_.height(), 0);
  const int left = dx * 3 / 4;
  // Taken as the remainder, so the shares add up: dx of 10 gives 7 and 3.
  const int right = dx - left;
  const int upper = dy / 2;
  const int lower = dy - upper;
  for (const Item& item : items_) {
    const TAnchor& a = item.Anchor;
    QRect r = item.Opening;
    r.translate((a.MoveLeft ? left : 0) + (a.MoveRight ? right : 0),
                (a.MoveUpper ? upper : 0) + (a.MoveLower ? lower : 0));
    r.setWidth(r.width() + (a.GrowLeft ? left : 0) + (a.GrowRight ? right : 0));
    r.setHeight(r.height() + (a.GrowUpper ? upper : 0) + (a.GrowLower ? lower : 0));
    item.Control->setGeometry(r);
  }
}

bool TWindowLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && event->type() == QEvent::Resize) {
    Apply();
  }
  return QObject::eventFilter(watched, event);
}
