// AboutUnit: the about dialog, which says what the program does, who wrote it and its version.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* owner);

  QPushButton* Button1;
  QLabel* StaticText2;
  QLabel* StaticText1;
  QLabel* StaticText3;
  QLabel* VersionText;  // the package version

 protected:
  void showEvent(QShowEvent* event) override;
};
