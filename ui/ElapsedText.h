// ElapsedText: a measured duration written in the user's time format.
#pragma once

#include <QLocale>
#include <QString>

#include <chrono>

// Below one second, the milliseconds ("42 ms"). From one second on, hours, minutes and
// seconds in the order, separators and padding of the locale's long time format, without
// time zone or AM/PM: a duration, so hours count from 0 and go past 23. The seconds carry
// their tenths after the locale's decimal separator ("0:00:03.2"), cut, not rounded.
QString ElapsedText(std::chrono::milliseconds elapsed, const QLocale& locale = QLocale());
