// MessageBoxes: QMessageBox::critical behind a replaceable hook.
#include "MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <new>
#include <utility>

namespace velstrand {
namespace {

// Shows modal error and question boxes through Qt, unless a hook is installed to take the call
// instead. Each hook lives in a function-local static, built on first use and empty until a setter
// swaps one in. ShowErrorBox and ShowFileErrorBox share one hook while AskQuestion has its own, so
// a caller that must avoid every modal box has to install both. ErrorMessage turns a caught
// exception into text that can be passed on as the reason.
ErrorBoxHook& InstalledHook() {
  static ErrorBoxHook hook;
  return hook;
}

QuestionHook& InstalledQuestionHook() {
  static QuestionHook hook;
  return hook;
}

}  // namespace

bool AskQuestion(QWidget* parent, const QString& text, const QString& reason) {
  if (InstalledQuestionHook()) {
    return InstalledQuestionHook()(parent, text, reason);
  }
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setInformativeText(reason);
  // Escape or closing the box counts as No, the only button with a rejecting role.
  return box.exec() == QMessageBox::Yes;
}

QuestionHook SetQuestionHook(QuestionHook hook) {
  // Handing back the old hook lets the caller restore it later.
  return std::exchange(InstalledQuestionHook(), std::move(hook));
}

void ShowErrorBox(QWidget* parent, const QString& text, const QString& reason) {
  if (InstalledHook()) {
    InstalledHook()(parent, text, reason);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.setInformativeText(reason);
  box.exec();
}

void ShowFileErrorBox(QWidget* parent, const QString& text, const QString& path,
                      const QString& problem) {
  const QString native = QDir::toNativeSeparators(path);
  if (InstalledHook()) {
    InstalledHook()(parent, text, native + ": " + problem);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  // Markup is on from here, so each string from the caller is escaped; a path with "a<b" in it
  // shows as written.
  box.setTextFormat(Qt::RichText);
  box.setText(text.toHtmlEscaped());
  box.setInformativeText("<p style=\"white-space:pre\">" + native.toHtmlEscaped() + "</p><p>" +
                         problem.toHtmlEscaped() + "</p>");
  box.exec();
}

ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook) {
  return std::exchange(InstalledHook(), std::move(hook));
}

QString ErrorMessage(const std::exception_ptr& failure) {
  try {
    // The pointer must not be null: rethrowing a null one is undefined.
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    // This handler has to precede the one for std::exception, the base class of std::bad_alloc, or
    // it would never be reached.
    return "Not enough memory to complete the operation";
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return "Unexpected error";
  }
}

}  // namespace velstrand
