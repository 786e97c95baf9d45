// RecentFiles: the File menu's list of the matrix files opened or saved last.
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <velstrand/ui/MainUnit.h>
#include <velstrand/ui/WindowSettings.h>

namespace {

// Keeps a list of file paths in the settings, newest first, and builds the menu from it.
// AddRecentFile stores the changed list before it calls UpdateRecentMenu, which reads it back from
// the settings.
constexpr int kRecentFiles = 8;

}  // namespace

void TMainForm::AddRecentFile(const QString& path) {
  QSettings settings = WindowSettings();
  QStringList recent = settings.value("RecentFiles").toStringList();
  // Taking the path out first makes a reopened file move to the front instead of appearing twice.
  recent.removeAll(path);
  recent.prepend(path);
  while (recent.size() > kRecentFiles) {
    recent.removeLast();
  }
  settings.setValue("RecentFiles", recent);
  UpdateRecentMenu();
}

void TMainForm::UpdateRecentMenu() {
  RecentMenu->clear();
  const QStringList recent = WindowSettings().value("RecentFiles").toStringList();
  for (int k = 0; k < recent.size(); ++k) {
    const QString path = recent[k];
    QAction* action =
        RecentMenu->addAction(QString("&%1 %2").arg(k + 1).arg(QFileInfo(path).fileName()));
    action->setToolTip(QDir::toNativeSeparators(path));
    // The slot holds its own copy of path, as it runs after the loop has ended.
    connect(action, &QAction::triggered, this, [this, path] {
      RunGuarded([this, &path] {
        CommitInput();
        OpenMatrixFile(path);
      });
    });
  }
  RecentMenu->setEnabled(!recent.isEmpty());
}
