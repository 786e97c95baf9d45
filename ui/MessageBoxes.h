// MessageBoxes: the one way the window shows a modal error box, with a hook for tests.
#pragma once

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

namespace velstrand {

using ErrorBoxHook =
    std::function<void(QWidget* parent, const QString& text, const QString& reason)>;

// Shows text in a modal error box with one OK button, with reason (when not empty) in
// smaller type under it, and returns when it is closed; or hands both to the hook when one
// is installed.
void ShowErrorBox(QWidget* parent, const QString& text, const QString& reason = QString());

// An error box about the file at path: the path on a line of its own that is never broken,
// the problem under it. A hook gets the native path and the problem joined by ": ".
void ShowFileErrorBox(QWidget* parent, const QString& text, const QString& path,
                      const QString& problem);

// Installs hook in place of the modal box (an empty hook restores the box); returns the
// hook that was installed before.
ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook);

using QuestionHook =
    std::function<bool(QWidget* parent, const QString& text, const QString& reason)>;

// Asks text (with reason under it) in a modal box with Yes and No; true for Yes. A hook,
// when installed, answers instead.
bool AskQuestion(QWidget* parent, const QString& text, const QString& reason = QString());
QuestionHook SetQuestionHook(QuestionHook hook);

// The text an error box shows for a failure: the exception's message, "Not enough memory to
// complete the operation" for an exhausted memory, "Unexpected error" for anything else.
QString ErrorMessage(const std::exception_ptr& failure);

}  // namespace velstrand
