// ElapsedText: rewrites the locale's time-of-day format into a duration format.
#include "ElapsedText.h"

#include <QTime>

#include <algorithm>

namespace {

constexpr qint64 kMillisecondsPerHour = 3600000;

// Drops blanks at the end of text, before a token that is left out.
void DropTrailingBlanks(QString& text) {
  while (!text.isEmpty() && text.back() == ' ') {
    text.chop(1);
  }
}

}  // namespace

QString ElapsedText(std::chrono::milliseconds elapsed, const QLocale& locale) {
  const qint64 ms = std::max<qint64>(elapsed.count(), 0);
  if (ms < 1000) {
    return locale.toString(ms) + " ms";
  }
  const qint64 hours = ms / kMillisecondsPerHour;
  const QString source = locale.timeFormat(QLocale::LongFormat);

  QString format;
  for (qsizetype k = 0; k < source.size();) {
    const QChar c = source[k];
    qsizetype run = 1;
    while (k + run < source.size() && source[k + run] == c) {
      ++run;
    }
    if (c == '\'') {
      // A quoted literal, copied with its quotes; '' inside stands for one quote.
      qsizetype end = k + 1;
      while (end < source.size()) {
        if (source[end] == '\'') {
          if (end + 1 < source.size() && source[end + 1] == '\'') {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      format += source.mid(k, end - k + 1);
      k = end + 1;
      continue;
    }
    if (c == 'h' || c == 'H') {
      format += '\'' + QString::number(hours).rightJustified(run >= 2 ? 2 : 1, '0') + '\'';
    } else if (c == 's') {
      // Seconds with their tenths, cut (never rounded up to the next second).
      const qint64 seconds = ms / 1000 % 60;
      format += '\'' + QString::number(seconds).rightJustified(run >= 2 ? 2 : 1, '0') +
                locale.decimalPoint() + QString::number(ms / 100 % 10) + '\'';
    } else if (c == 't' || c == 'A' || c == 'a' || c == 'P' || c == 'p') {
      DropTrailingBlanks(format);
    } else {
      format += source.mid(k, run);
    }
    k += run;
  }
  DropTrailingBlanks(format);
  while (format.startsWith(' ')) {
    format.remove(0, 1);
  }
  return locale.toString(QTime(0, 0).addMSecs(static_cast<int>(ms % kMillisecondsPerHour)), format);
}
