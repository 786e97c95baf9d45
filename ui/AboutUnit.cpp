// AboutUnit: a fixed-size dialog of three texts and an OK button that holds the focus.
#include "AboutUnit.h"

#include <QGuiApplication>
#include <QScreen>

#include <velstrand/Version.h>

namespace {

QLabel* StaticText(const QString& text, const QRect& bounds, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(bounds);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("AboutForm");
  setWindowTitle("About software...");
  setFixedSize(416, 188);
  // A dialog does not inherit its owner's font by itself; the texts are laid out for it.
  if (owner != nullptr) {
    setFont(owner->font());
  }

  Button1 = new QPushButton("OK", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(170, 155, 75, 25);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  StaticText2 = StaticText(
      "The software estimates interval pseudo-inverse matrices and solutions "
      "(pseudo-solutions) of systems of linear equations (in least squares sense)",
      QRect(16, 16, 380, 40), this);
  StaticText2->setObjectName("StaticText2");
  StaticText1 = StaticText("Velstrand contributors", QRect(16, 62, 380, 40), this);
  StaticText1->setObjectName("StaticText1");
  StaticText3 = StaticText("October 2013, version 1.0.0.2", QRect(16, 128, 380, 21), this);
  StaticText3->setObjectName("StaticText3");
  // The version of this build, from the project's one version number.
  VersionText = StaticText(QString("Velstrand %1").arg(VELSTRAND_VERSION_STRING),
                           QRect(16, 104, 380, 21), this);
  VersionText->setObjectName("VersionText");

  Button1->setFocus();
}

void TAboutForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* screen = this->screen()) {
    QRect bounds = frameGeometry();
    bounds.moveCenter(screen->availableGeometry().center());
    move(bounds.topLeft());
  }
  Button1->setFocus();
}
