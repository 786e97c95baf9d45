// GridClipboard: splits the text of a block into elements and checks every number in it.
#include "GridClipboard.h"

#include <QStringList>

#include <string>

#include <velstrand/text/MatrixText.h>
#include <velstrand/text/NumberReader.h>
#include <velstrand/ui/NumberText.h>

namespace velstrand {
namespace {

// The text quoted in a reason: long texts are cut short.
QString Quoted(const QString& text) {
  constexpr int kShown = 40;
  return "\"" + (text.size() > kShown ? text.left(kShown) + "..." : text) + "\"";
}

QString Where(int line, int element) {
  return QString("line %1, element %2: ").arg(line).arg(element);
}

// Why text is not a number, or an empty string when it is one.
QString NumberProblem(const QString& text, const NumberReading& reading, char separator) {
  // The reasons carry no position and no full stop; ReadLines puts Where in front and adds the
  // stop. Without a default case, the compiler can warn when a new NumberError has no text here.
  switch (reading.Error) {
    case NumberError::None:
      return {};
    case NumberError::Empty:
      return "the element is empty";
    case NumberError::Syntax:
    case NumberError::NotANumber:
      return Quoted(text) + " is not a number";
    case NumberError::OtherSeparator:
      return Quoted(text) + " is not a number: the decimal separator here is '" + QChar(separator) +
             "'";
    case NumberError::TooLarge:
      return Quoted(text) + " is beyond the largest number, 1" + QChar(separator) +
             "7976931348623157e308";
  }
  return {};
}

// Splits line at each character of `separators` that lies outside "[...]"; blank
// separators also run together and are dropped at both ends.
QStringList SplitElements(const QString& line, const QString& separators, bool blanks) {
  QStringList parts;
  QString part;
  int depth = 0;
  // True when the line's end still owes an element: after a non-blank separator, even an empty
  // one. So "1;;" split at ";" gives "1", "" and "", while an empty line gives no elements at all.
  bool pending = false;
  for (const QChar c : line) {
    if (c == '[') {
      // Separators inside brackets stay in the element, so "[1; 2] 3" splits at blanks into "[1;
      // 2]" and "3". A missing "]" keeps the rest of the line in one element, which Reader::Read
      // then refuses; a stray "]" does not take the depth below zero.
      ++depth;
    } else if (c == ']' && depth > 0) {
      --depth;
    }
    const bool blank = blanks && (c == ' ' || c == '\t');
    if (depth == 0 && (blank || separators.contains(c))) {
      // In a run of blanks the first one ends the element and the others find part empty, so "1
      // 2" gives two elements, not four.
      if (!blank || !part.trimmed().isEmpty()) {
        parts << part.trimmed();
        part.clear();
      }
      pending = !blank;
      continue;
    }
    part += c;
    pending = true;
  }
  if (pending || !part.trimmed().isEmpty()) {
    parts << part.trimmed();
  }
  return parts;
}

// Drops the quotes of a CSV field: "a""b" is a"b.
QString Unquoted(const QString& field) {
  // A lone quote both starts and ends the field; the length check keeps it instead of turning it
  // into an empty field.
  if (field.size() >= 2 && field.startsWith('"') && field.endsWith('"')) {
    return field.mid(1, field.size() - 2).replace("\"\"", "\"");
  }
  return field;
}

// Reads elements written with one decimal separator. EmptyAllowed is set just for tab-separated
// cells, where a gap is an empty cell; elsewhere an empty element is an error.
struct Reader {
  char Separator;
  bool EmptyAllowed;

  // The window's form of a number text read with `separator`.
  QString WindowText(const QString& text) const {
    const char window = DecimalSeparator();
    QString out = text.trimmed();
    // Only the separator changes; the digits stay as written, so nothing is rounded on the way
    // into a cell. In a window with a decimal comma, "1.50" from a file becomes "1,50".
    if (Separator != window) {
      out.replace(QChar(Separator), QChar(window));
    }
    return out;
  }

  // Reads one element; returns the reason why it is not one, or an empty string.
  QString Read(const QString& text, BlockElement& element, NumberReading& lower,
               NumberReading& upper) const {
    const NumberFormat format{Separator};
    if (text.startsWith('[')) {
      if (!text.endsWith(']')) {
        return Quoted(text) + " has no closing ']'";
      }
      const QString inner = text.mid(1, text.size() - 2);
      QStringList bounds = inner.split(';');
      // A comma may part the bounds only where it cannot be a decimal separator: "[1,2]" is 1 to 2
      // with a full stop, but with a decimal comma it is a single number and is refused below.
      if (bounds.size() == 1 && Separator == '.') {
        bounds = inner.split(',');
      }
      if (bounds.size() != 2) {
        return Quoted(text) + " is not an interval \"[lo; hi]\"";
      }
      const QString lo = bounds[0].trimmed();
      const QString hi = bounds[1].trimmed();
      lower = ReadNumber(lo.toStdString(), format);
      if (QString problem = NumberProblem(lo, lower, Separator); !problem.isEmpty()) {
        return problem;
      }
      upper = ReadNumber(hi.toStdString(), format);
      if (QString problem = NumberProblem(hi, upper, Separator); !problem.isEmpty()) {
        return problem;
      }
      if (LowerAboveUpper(lo.toStdString(), lower.Enclosure, hi.toStdString(), upper.Enclosure,
                          format)) {
        return "the lower bound of " + Quoted(text) + " is greater than its upper bound";
      }
      element = {WindowText(lo), WindowText(hi), true};
      return {};
    }
    if (text.isEmpty() && EmptyAllowed) {
      element = {};
      return {};
    }
    lower = ReadNumber(text.toStdString(), format);
    if (QString problem = NumberProblem(text, lower, Separator); !problem.isEmpty()) {
      return problem;
    }
    // A plain number is both of its own bounds, so CellsOfBlock can fill two bound columns from it
    // without a special case.
    upper = lower;
    element = {WindowText(text), WindowText(text), false};
    return {};
  }
};

// Reads the lines of text, each split by split(line); skip(line) lines are left out.
template <typename Split, typename Skip>
BlockReading ReadLines(const QString& text, const Reader& reader, Split split, Skip skip) {
  // Stops at the first problem. The rows read up to there stay in block, so callers must look at
  // Ok before they use Rows.
  BlockReading block;
  QStringList lines = text.split('\n');
  for (QString& line : lines) {
    if (line.endsWith('\r')) {
      line.chop(1);
    }
  }
  // Text copied from a spreadsheet or saved in a file usually ends with a line break, which would
  // otherwise count as one more row. Blank lines further up are left to skip.
  while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) {
    lines.removeLast();
  }
  for (int k = 0; k < lines.size(); ++k) {
    const QString& line = lines[k];
    if (skip(line)) {
      continue;
    }
    const QStringList parts = split(line);
    std::vector<BlockElement> row;
    for (int e = 0; e < parts.size(); ++e) {
      BlockElement element;
      NumberReading lower;
      NumberReading upper;
      if (QString problem = reader.Read(parts[e], element, lower, upper); !problem.isEmpty()) {
        block.Reason = Where(k + 1, e + 1) + problem + ".";
        return block;
      }
      block.HasIntervals = block.HasIntervals || element.IsInterval;
      row.push_back(std::move(element));
    }
    // The first row kept sets the width for all later ones; CellBlock::ColCount relies on this
    // when it asks only the front row.
    if (!block.Rows.empty() && row.size() != block.Rows.front().size()) {
      block.Reason = QString("line %1 has %2 elements, the first line %3.")
                         .arg(k + 1)
                         .arg(row.size())
                         .arg(block.Rows.front().size());
      return block;
    }
    block.Rows.push_back(std::move(row));
    block.Lines.push_back(k + 1);
  }
  if (block.Rows.empty()) {
    block.Reason = "There are no numbers in the text.";
    return block;
  }
  block.Ok = true;
  return block;
}

// For pastes: a blank line between rows becomes a row without elements, which fails the width
// check in ReadLines instead of silently moving the rows below it up.
bool NeverSkip(const QString&) {
  return false;
}

bool IsBlankOrComment(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.isEmpty() || trimmed.startsWith('#');
}

BlockReading ReadMatrixText(const QString& text) {
  // The command-line tool's own reader decides what is a matrix, with its line and element.
  try {
    // Called only for its exception. The matrix it returns is dropped, because the cells need the
    // element texts as written, which ReadLines collects in a second pass.
    ReadMatrix(text.toStdString());
  } catch (const TextError& error) {
    BlockReading block;
    block.Reason = QString::fromUtf8(error.what());
    return block;
  }
  return ReadLines(
      text, Reader{'.', false}, [](const QString& line) { return SplitElements(line, ",", true); },
      IsBlankOrComment);
}

// True when both texts stand for the same number.
bool SameNumber(const QString& a, const QString& b) {
  // Compares values, not spellings: "2.5" and "2.50" are the same number. Both texts must already
  // be in the window's form, as WindowText leaves them.
  const Interval x = StrToNumber(a).Enclosure;
  const Interval y = StrToNumber(b).Enclosure;
  return x.LBound == y.LBound && x.UBound == y.UBound;
}

}  // namespace

BlockReading ReadBlock(const QString& text, BlockSource source) {
  switch (source) {
    case BlockSource::MatrixFile:
      return ReadMatrixText(text);
    case BlockSource::Csv: {
      // One semicolon outside brackets, anywhere in the text, settles the format for all lines:
      // "1,5;2" is then 1.5 and 2. The one inside "[1; 2]" does not count, so "[1; 2],3" is still
      // comma-separated.
      const bool semicolons = SplitElements(text, ";", false).size() > 1;
      const QString separators = semicolons ? ";" : ",";
      return ReadLines(
          text, Reader{semicolons ? ',' : '.', false},
          [separators](const QString& line) {
            QStringList fields = SplitElements(line, separators, false);
            for (QString& field : fields) {
              // Trimmed again, since blanks may stand inside the quotes.
              field = Unquoted(field).trimmed();
            }
            return fields;
          },
          [](const QString& line) { return line.trimmed().isEmpty(); });
    }
    case BlockSource::Clipboard:
      break;
  }
  const Reader window{DecimalSeparator(), true};
  // A single tab marks the text as spreadsheet cells, and blanks no longer separate elements.
  if (text.contains('\t')) {
    return ReadLines(
        text, window, [](const QString& line) { return SplitElements(line, "\t", false); },
        NeverSkip);
  }
  // The separator list is empty, so only blanks split and a decimal comma stays within its number.
  BlockReading block = ReadLines(
      text, Reader{DecimalSeparator(), false},
      [](const QString& line) { return SplitElements(line, QString(), true); }, NeverSkip);
  if (!block.Ok) {
    // Second try for text in the tool's own format, with comment lines, commas between elements or
    // a full stop where the window uses a comma. If this fails too, the reason from the first
    // reading is returned, as it speaks of the window's format.
    BlockReading matrix = ReadMatrixText(text);
    if (matrix.Ok) {
      return matrix;
    }
  }
  return block;
}

CellBlock CellsOfBlock(const BlockReading& block, bool interval_mode) {
  CellBlock cells;
  // Decided for the whole block, so all rows keep the same width: in interval mode "[1; 2] 3"
  // fills the four cells 1, 2, 3, 3. Without any interval, "1 2 3 4" also fills four cells, so
  // bound columns copied as plain numbers go back where they were.
  const bool bound_columns = interval_mode && block.HasIntervals;
  for (std::size_t i = 0; i < block.Rows.size(); ++i) {
    std::vector<QString> row;
    for (std::size_t j = 0; j < block.Rows[i].size(); ++j) {
      const BlockElement& element = block.Rows[i][j];
      if (bound_columns) {
        row.push_back(element.Lower);
        row.push_back(element.Upper);
        continue;
      }
      // Point mode has one cell per element, so "[2; 2.0]" is taken as 2, but "[1; 2]" stops the
      // paste rather than lose a bound.
      if (element.IsInterval && !interval_mode && !SameNumber(element.Lower, element.Upper)) {
        cells.Reason = QString(
                           "line %1, element %2: \"[%3; %4]\" is an interval: tick "
                           "\"interval\" to paste intervals.")
                           .arg(block.Lines[i])
                           .arg(j + 1)
                           .arg(element.Lower, element.Upper);
        return cells;
      }
      row.push_back(element.Lower);
    }
    cells.Cells.push_back(std::move(row));
  }
  cells.Ok = true;
  return cells;
}

QString CellsText(const TStringGrid& grid, const QRect& cells) {
  QString text;
  // QRect's bottom() and right() are the last row and column inside it, hence the inclusive loops.
  for (int row = cells.top(); row <= cells.bottom(); ++row) {
    if (row > cells.top()) {
      text += '\n';
    }
    for (int col = cells.left(); col <= cells.right(); ++col) {
      if (col > cells.left()) {
        text += '\t';
      }
      text += grid.Cell(col, row);
    }
  }
  return text;
}

}  // namespace velstrand
