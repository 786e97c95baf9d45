// MainDragDrop: a matrix file dropped on the window is opened, unless a computation runs.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <velstrand/ui/MainUnit.h>

namespace {

bool OneLocalFile(const QMimeData* data) {
  const QList<QUrl> urls = data->urls();
  return urls.size() == 1 && urls.front().isLocalFile();
}

}  // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // Qt sends the drop only to a widget that accepted the drag, so several files or a web link are
  // refused here.
  if (OneLocalFile(event->mimeData()) && !IsComputing()) {
    event->acceptProposedAction();
  }
}

void TMainForm::dropEvent(QDropEvent* event) {
  // Tested again, because a computation may have started after the drag entered the window.
  if (OneLocalFile(event->mimeData()) && !IsComputing()) {
    event->acceptProposedAction();
    const QString path = event->mimeData()->urls().front().toLocalFile();
    RunGuarded([this, &path] {
      // Comes first, so that half-typed cells and counts are settled before the file replaces
      // them.
      CommitInput();
      OpenMatrixFile(path);
    });
  }
}
