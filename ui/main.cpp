// The entry: starts Qt, shows the main window and runs the event loop until it is closed.
#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ui/MainUnit.h"
#include "ui/MessageBoxes.h"
#include "ui/NumberText.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return true;
    }
  }
  return false;
}

// How the demonstration ends: with its results, with a result made stale by an edit of A,
// or with a Compute that fails (a negative eps that crosses the bounds of an element).
enum class DemoEnding { Results, Stale, Failed };

// Fills the window with a 5 x 4 interval system and runs Generate, Compute and Solve system,
// so that scripts/screenshot can show every part of the window in use.
void RunDemo(TMainForm& form, DemoEnding ending) {
  form.IsIntervalCBox->setChecked(true);
  form.RowCntEdit->SetText("5");
  form.ColCntEdit->SetText("4");
  form.AMatrixGen->trigger();
  for (int i = 1; i <= 5; ++i) {
    form.BGrid->SetCell(1, i, velstrand::FloatToStr(i, velstrand::TextRounding::Nearest));
    form.BGrid->SetCell(2, i, velstrand::FloatToStr(i + 0.01, velstrand::TextRounding::Nearest));
  }
  // Compute runs on a thread of its own; Solve system follows once its result is shown.
  QObject::connect(
      &form, &TMainForm::computationFinished, &form,
      [&form, ending] {
        form.ASolve->trigger();
        if (ending == DemoEnding::Stale) {
          form.MatrixGrid->SetCell(1, 1, "0.5");
        } else if (ending == DemoEnding::Failed) {
          form.MatrixGrid->SetCell(2, 1, "-2");
          form.EpsCBox->setChecked(true);
          form.EpsEdit->setText("-1");
          form.ACalcPseudo->trigger();
        }
      },
      Qt::SingleShotConnection);
  form.ACalcPseudo->trigger();
}

// The user's decimal separator when it is a full stop or a comma; a full stop otherwise.
char SystemDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  return point == "," ? ',' : '.';
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!HasDisplay()) {
    std::fputs(
        "velstrand: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start it from a graphical desktop session.\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName("Velstrand");
  velstrand::SetDecimalSeparator(SystemDecimalSeparator());
  try {
    TMainForm MainForm;
    MainForm.show();
    const QString demo = qEnvironmentVariable("VELSTRAND_DEMO");
    if (demo == "1" || demo == "stale" || demo == "failed") {
      const DemoEnding ending = demo == "stale"    ? DemoEnding::Stale
                                : demo == "failed" ? DemoEnding::Failed
                                                   : DemoEnding::Results;
      QTimer::singleShot(0, &MainForm, [&MainForm, ending] { RunDemo(MainForm, ending); });
    }
    return QApplication::exec();
  } catch (const std::exception& error) {
    velstrand::ShowErrorBox(nullptr, QString::fromUtf8(error.what()));
  } catch (...) {
    velstrand::ShowErrorBox(nullptr, "Unexpected error");
  }
  return 1;
}
