// MessageBoxes: QMessageBox::critical behind a replaceable hook.
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace velstrand {
namespace {

ErrorBoxHook& InstalledHook() {
  static ErrorBoxHook hook;
  return hook;
}

}  // namespace

void ShowErrorBox(QWidget* parent, const QString& text) {
  if (InstalledHook()) {
    InstalledHook()(parent, text);
    return;
  }
  QMessageBox::critical(parent, QApplication::applicationName(), text, QMessageBox::Ok);
}

ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook) {
  return std::exchange(InstalledHook(), std::move(hook));
}

}  // namespace velstrand
