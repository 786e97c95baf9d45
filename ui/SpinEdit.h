// SpinEdit: an integer edit with up and down arrows whose value is whatever integer is typed.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <QWidget>

// Change is emitted on every change of the text: typing, the arrows and the program. Value
// is the integer written in the text at that moment, not clamped while the user types; a
// text that is not an integer makes Value return MinValue and replaces the text by it. The
// text is brought into [MinValue, MaxValue] when the edit loses the focus and when the
// arrows (buttons or the Up and Down keys) step it.
class TCSpinEdit : public QWidget {
  Q_OBJECT

 public:
  TCSpinEdit(int min_value, int max_value, int value, QWidget* parent = nullptr);

  QString Text() const { return edit_->text(); }
  void SetText(const QString& text) { edit_->setText(text); }
  int Value();
  // Writes value, brought into range, as the text.
  void SetValue(long long value);
  int MinValue() const { return min_value_; }
  int MaxValue() const { return max_value_; }
  QLineEdit* Editor() const { return edit_; }

 signals:
  void Change();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Step(int delta);
  void ClampText();

  int min_value_;
  int max_value_;
  QLineEdit* edit_;
  QToolButton* up_;
  QToolButton* down_;
};
