// MainSettings: the options and the geometry of the window, restored at start and saved on close.
#include <QDir>

#include <velstrand/ui/MainUnit.h>
#include <velstrand/ui/WindowSettings.h>

// Reads and writes the window's options under fixed key names in one settings store. For the
// controls, RestoreSettings passes the current value as the default, so an absent key leaves what
// the constructor set. SaveSettings writes the same keys: a name changed in one must change in the
// other. The counts and the cells of the matrix are not stored.
void TMainForm::RestoreSettings() {
  QSettings settings = WindowSettings();
  // False when nothing usable is stored; showEvent then centres the window.
  geometry_restored_ = restoreGeometry(settings.value("Geometry").toByteArray());
  // The grids are empty still: the mode is set without converting cells or an undo step.
  SetShape({RowCnt, ColCnt, settings.value("Interval", IsIntervalCBox->isChecked()).toBool()});
  EpsCBox->setChecked(settings.value("EpsExtension", EpsCBox->isChecked()).toBool());
  EpsEdit->setText(settings.value("Eps", EpsEdit->text()).toString());
  IntersectTranspCBox->setChecked(
      settings.value("IntersectTransposed", IntersectTranspCBox->isChecked()).toBool());
  WithBisectCBox->setChecked(settings.value("Bisection", WithBisectCBox->isChecked()).toBool());
  MaxDepthCntEdit->SetText(settings.value("Depth", MaxDepthCntEdit->Text()).toString());
  // findData gives -1 for a value that no entry carries, and the current method then stays.
  const int method = MethodCBox->findData(settings.value("Method", MethodCBox->currentData()));
  if (method >= 0) {
    MethodCBox->setCurrentIndex(method);
  }
  InnerCBox->setChecked(settings.value("Inner", InnerCBox->isChecked()).toBool());
  ShadeCBox->setChecked(settings.value("ShadeByWidth", ShadeCBox->isChecked()).toBool());
  last_folder_ = settings.value("LastFolder", QDir::homePath()).toString();
  UpdateRecentMenu();
}

void TMainForm::SaveSettings() const {
  QSettings settings = WindowSettings();
  settings.setValue("Geometry", saveGeometry());
  settings.setValue("Interval", IsIntervalCBox->isChecked());
  settings.setValue("EpsExtension", EpsCBox->isChecked());
  settings.setValue("Eps", EpsEdit->text());
  settings.setValue("IntersectTransposed", IntersectTranspCBox->isChecked());
  settings.setValue("Bisection", WithBisectCBox->isChecked());
  settings.setValue("Depth", MaxDepthCntEdit->Text());
  // The entry's data, the number of the enum value, is stored, so captions and their order may
  // change without spoiling a stored choice.
  settings.setValue("Method", MethodCBox->currentData());
  settings.setValue("Inner", InnerCBox->isChecked());
  settings.setValue("ShadeByWidth", ShadeCBox->isChecked());
  settings.setValue("LastFolder", last_folder_);
}
