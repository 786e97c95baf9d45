// WindowFixture: a fresh main window per test, shown headless, with its error boxes recorded.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <velstrand/text/RealText.h>
#include <velstrand/ui/MainUnit.h>
#include <velstrand/ui/MessageBoxes.h>
#include <velstrand/ui/NumberText.h>

class WindowFixture {
 public:
  // Builds and shows the window with `separator` as the decimal separator; every error box
  // it shows is recorded in Errors, with the reason under its text in Reasons, instead of
  // blocking; every question is recorded in Questions and answered by Answer. The window's
  // settings live in a fresh temporary folder, which the next Open keeps when
  // `keep_settings` (as a restarted program would find them).
  void Open(char separator = '.', bool keep_settings = false) {
    if (!keep_settings || !settings) {
      settings = std::make_unique<QTemporaryDir>();
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings->path());
    velstrand::SetDecimalSeparator(separator);
    velstrand::SetQuestionHook([this](QWidget*, const QString& text, const QString&) {
      questions << text;
      return answer;
    });
    velstrand::SetErrorBoxHook([this](QWidget*, const QString& text, const QString& reason) {
      errors << text;
      reasons << reason;
    });
    form = std::make_unique<TMainForm>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }
  void Close() {
    form.reset();
    velstrand::SetErrorBoxHook({});
    velstrand::SetQuestionHook({});
    velstrand::SetDecimalSeparator('.');
    errors.clear();
    reasons.clear();
    questions.clear();
    answer = true;
  }

  // The exact text of a double for a cell: its hexadecimal literal, which the window reads
  // as that double itself, where a decimal would be enclosed by its two neighbours.
  static QString ExactText(double v) { return QString::fromStdString(velstrand::HexText(v)); }

  // Waits until the computation that Compute started, if any, has ended and its outcome
  // has been shown.
  void WaitForComputation() {
    if (!form->IsComputing()) {
      return;
    }
    QSignalSpy finished(form.get(), &TMainForm::ComputationFinished);
    QVERIFY(finished.wait(60000));
  }

  // Replaces the text of a spin edit as a user would: select all, then type.
  static void TypeInto(TCSpinEdit* edit, const QString& text) {
    edit->Editor()->setFocus();
    edit->Editor()->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(edit->Editor(), Qt::Key_Backspace);
    } else {
      QTest::keyClicks(edit->Editor(), text);
    }
  }

  // Replaces the text of a spin edit in one change, as pasting does.
  static void PasteInto(TCSpinEdit* edit, const QString& text) {
    edit->Editor()->setFocus();
    edit->Editor()->selectAll();
    edit->Editor()->insert(text);
  }

  // Types text into data cell (col, row) of a grid through its cell editor and commits it.
  static void TypeIntoCell(TStringGrid* grid, int col, int row, const QString& text) {
    grid->setFocus();
    grid->SetCurrentCell(col, row);
    QTest::keyClicks(grid, text.left(1));
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor != nullptr && editor != grid);
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor commits through a queued call
  }

  std::unique_ptr<TMainForm> form;
  std::unique_ptr<QTemporaryDir> settings;
  QStringList errors;
  QStringList reasons;
  QStringList questions;
  bool answer = true;
};
