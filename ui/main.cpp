// The entry: starts Qt, shows the main window and runs the event loop until it is closed.
#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <velstrand/ui/MainUnit.h>
#include <velstrand/ui/MessageBoxes.h>
#include <velstrand/ui/NumberText.h>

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

// How the demonstration ends: with its results, with a result made stale by an edit of A
// (also shaded by width with a result cell selected, or with the File menu open and its hint
// in the status bar), with a Compute that fails (a negative eps that crosses the bounds of an
// element), with the results shaded by width in the maximised window, or with the Compute
// menu open.
enum class DemoEnding { Results, Stale, StaleShaded, StaleMenu, Failed, Shaded, Menu };

// Fills the window with a 5 x 4 interval system and runs Generate, Compute and Solve system,
// so that scripts/screenshot can show every part of the window in use.
void RunDemo(TMainForm& form, DemoEnding ending) {
  if (ending == DemoEnding::Shaded) {
    // Without a window manager (as under Xvfb) maximising alone does not resize: the
    // window is given the whole screen first.
    if (const QScreen* screen = form.screen()) {
      form.setGeometry(screen->availableGeometry());
    }
    form.showMaximized();
  }
  if (ending == DemoEnding::Shaded || ending == DemoEnding::StaleShaded) {
    form.ShadeCBox->setChecked(true);
  }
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
      &form, &TMainForm::ComputationFinished, &form,
      [&form, ending] {
        form.ASolve->trigger();
        if (ending == DemoEnding::Stale || ending == DemoEnding::StaleShaded ||
            ending == DemoEnding::StaleMenu) {
          form.PseudoMatrixGrid->SetCurrentCell(2, 2);
          form.MatrixGrid->SetCell(1, 1, "0.5");
        }
        if (ending == DemoEnding::StaleMenu) {
          if (auto* menu = form.findChild<QMenu*>("FileMenu")) {
            form.menuBar()->setActiveAction(menu->menuAction());
            menu->setActiveAction(form.AOpen);
          }
        } else if (ending == DemoEnding::Menu) {
          if (auto* menu = form.findChild<QMenu*>("ComputeMenu")) {
            form.menuBar()->setActiveAction(menu->menuAction());
          }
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

// Pastes a block of cells as a spreadsheet copies it (tab-separated rows) into A.
void RunPasteDemo(TMainForm& form) {
  form.RowCntEdit->SetText("4");
  form.ColCntEdit->SetText("3");
  const QString separator(velstrand::DecimalSeparator());
  QString block = "2\t-1\t0\n-1\t2\t-1\n0\t-1\t2\n1,25\t0,5\t-3,75\n";
  block.replace(",", separator);
  QApplication::clipboard()->setText(block);
  form.MatrixGrid->SetCurrentCell(1, 1);
  form.PasteText(form.MatrixGrid, QApplication::clipboard()->text());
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
    TMainForm main_form;
    main_form.show();
    const QString demo = qEnvironmentVariable("VELSTRAND_DEMO");
    if (demo == "paste") {
      QTimer::singleShot(0, &main_form, [&main_form] { RunPasteDemo(main_form); });
    } else if (!demo.isEmpty()) {
      const DemoEnding ending = demo == "stale"          ? DemoEnding::Stale
                                : demo == "stale-shaded" ? DemoEnding::StaleShaded
                                : demo == "stale-menu"   ? DemoEnding::StaleMenu
                                : demo == "failed"       ? DemoEnding::Failed
                                : demo == "shaded"       ? DemoEnding::Shaded
                                : demo == "menu"         ? DemoEnding::Menu
                                                         : DemoEnding::Results;
      QTimer::singleShot(0, &main_form, [&main_form, ending] { RunDemo(main_form, ending); });
    }
    return QApplication::exec();
  } catch (const std::exception& error) {
    velstrand::ShowErrorBox(nullptr, QString::fromUtf8(error.what()));
  } catch (...) {
    velstrand::ShowErrorBox(nullptr, "Unexpected error");
  }
  return 1;
}
