// MessageBoxes: the one way the window shows a modal error box, with a hook for tests.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace velstrand {

using ErrorBoxHook = std::function<void(QWidget* parent, const QString& text)>;

// Shows text in a modal error box with one OK button and returns when it is closed, or
// hands it to the hook when one is installed.
void ShowErrorBox(QWidget* parent, const QString& text);

// Installs hook in place of the modal box (an empty hook restores the box); returns the
// hook that was installed before.
ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook);

}  // namespace velstrand
