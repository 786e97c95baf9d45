// SpinEdit: text-driven integer edit; range checks happen only on leaving and on stepping.
#include "SpinEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace {

// A decimal integer with an optional sign that fits in 32 bits, nothing else.
std::optional<int> ParseInteger(const QString& text) {
  std::string ascii = text.toStdString();
  std::size_t start = 0;
  // std::from_chars takes a minus sign but no plus, so a leading plus is skipped by hand.
  if (!ascii.empty() && ascii[0] == '+') {
    start = 1;
    // Without this check "+-5" would be read as -5.
    if (ascii.size() > 1 && ascii[1] == '-') {
      return std::nullopt;
    }
  }
  const char* first = ascii.data() + start;
  const char* last = ascii.data() + ascii.size();
  int value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // Text left over, as in "12a", and a number too large for int, such as 2147483648, both count as
  // no integer.
  if (error != std::errc() || end != last || first == last) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

TCSpinEdit::TCSpinEdit(int min_value, int max_value, int value, QWidget* parent)
    : QWidget(parent),
      min_value_(min_value),
      max_value_(max_value),
      edit_(new QLineEdit(this)),
      up_(new QToolButton(edit_)),
      down_(new QToolButton(edit_)) {
  setFocusProxy(edit_);
  // The focus proxy sends the focus to edit_, so its focus and key events have to be caught there.
  edit_->installEventFilter(this);
  for (QToolButton* arrow : {up_, down_}) {
    arrow->setAutoRepeat(true);
    // A click on an arrow must not take the focus from edit_, or the FocusOut would clamp the text
    // before the step.
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setCursor(Qt::ArrowCursor);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  connect(edit_, &QLineEdit::textChanged, this, &TCSpinEdit::Change);
  SetValue(value);
}

int TCSpinEdit::Value() {
  const std::optional<int> value = ParseInteger(Text());
  if (!value) {
    // This emits Change again, so a handler of Change that calls Value is entered a second time;
    // the text is a number by then, which ends the recursion.
    SetText(QString::number(min_value_));
    return min_value_;
  }
  return *value;
}

void TCSpinEdit::SetValue(long long value) {
  // std::clamp needs min_value_ to be no greater than max_value_.
  SetText(QString::number(std::clamp<long long>(value, min_value_, max_value_)));
}

void TCSpinEdit::Step(int delta) {
  // The sum is made in long long, so a step up from 2147483647 cannot overflow before it is
  // clamped.
  SetValue(static_cast<long long>(Value()) + delta);
}

void TCSpinEdit::ClampText() {
  const int value = Value();
  // Text that is already in range is left as typed, so "007" is not rewritten as "7".
  if (value < min_value_ || value > max_value_) {
    SetValue(value);
  }
}

bool TCSpinEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_) {
    if (event->type() == QEvent::FocusOut) {
      ClampText();
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Up || key == Qt::Key_Down) {
        Step(key == Qt::Key_Up ? 1 : -1);
        // The arrow key is used up here; a FocusOut, in contrast, still goes on to edit_.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TCSpinEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  edit_->setGeometry(rect());
  const int arrow_width = 15;
  const int inner_height = height() - 2;
  // The lower arrow takes the odd pixel: a height of 25 leaves 23 inside, 11 for up and 12 for
  // down.
  const int half = inner_height / 2;
  up_->setGeometry(width() - arrow_width - 1, 1, arrow_width, half);
  down_->setGeometry(width() - arrow_width - 1, 1 + half, arrow_width, inner_height - half);
  // The right margin keeps the text from running under the arrows.
  edit_->setTextMargins(0, 0, arrow_width, 0);
}
