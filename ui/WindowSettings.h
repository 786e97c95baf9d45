// WindowSettings: the one place where the window keeps its settings and its recent files.
#pragma once

#include <QSettings>

// The user's settings file of the window (an INI file in the user's configuration folder).
inline QSettings WindowSettings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "Velstrand", "Velstrand");
}
