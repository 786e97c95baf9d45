// CommandSupport: the readings of cells with their reasons, and the texts of results.
#include "CommandSupport.h"

#include <velstrand/ui/NumberText.h>

using velstrand::Interval;

// Turns typed text into numbers for a command and computed values back into text. A cell's text
// goes through ReadCell to ReadText, which ends with either Ok and a Value or a Reason in words.
// Callers must test Ok first, since a failed reading leaves Value at its default. Nothing is
// remembered between calls.
QString Quoted(const QString& text) {
  constexpr int kShown = 40;
  return "\"" + (text.size() > kShown ? text.left(kShown) + "..." : text) + "\"";
}

CellReading ReadText(const QString& text, CellRole role, bool field) {
  const velstrand::NumberReading reading = velstrand::StrToNumber(text);
  const char separator = velstrand::DecimalSeparator();
  CellReading cell;
  switch (reading.Error) {
    case velstrand::NumberError::None:
      break;
    case velstrand::NumberError::Empty:
      cell.Reason = field ? "The field is empty." : "The cell is empty.";
      return cell;
    case velstrand::NumberError::Syntax:
    case velstrand::NumberError::NotANumber:
      cell.Reason = Quoted(text) + " is not a number.";
      return cell;
    case velstrand::NumberError::OtherSeparator:
      cell.Reason = Quoted(text) +
                    " is not a number: this locale writes the decimal separator as '" +
                    QChar(separator) + "'.";
      return cell;
    case velstrand::NumberError::TooLarge:
      cell.Reason = Quoted(text) + " is beyond the largest number, 1" + QChar(separator) +
                    "7976931348623157e308.";
      return cell;
  }
  const Interval& x = reading.Enclosure;
  if (reading.IsInfinite()) {
    if (role == CellRole::Point) {
      cell.Reason = Quoted(text) +
                    " is infinite: an infinite number can only be a bound of an interval "
                    "(tick \"interval\").";
      return cell;
    }
    // An interval starting at inf or ending at -inf would hold no real number. The other two
    // infinities pass, so "-inf" in a lower cell gives an interval unbounded below.
    if (role == CellRole::Lower && x.LBound > 0) {
      cell.Reason = Quoted(text) + " cannot be a lower bound: of the infinities only -inf can.";
      return cell;
    }
    if (role == CellRole::Upper && x.UBound < 0) {
      cell.Reason = Quoted(text) + " cannot be an upper bound: of the infinities only inf can.";
      return cell;
    }
  }
  cell.Ok = true;
  // A bound cell keeps one end of the enclosure as a point. As 0.1 lies between two doubles, a
  // lower cell takes the one below and an upper cell the one above.
  cell.Value = role == CellRole::Lower   ? Interval(x.LBound)
               : role == CellRole::Upper ? Interval(x.UBound)
                                         : x;
  return cell;
}

CellReading ReadCell(const TStringGrid* grid, int col, int row, CellRole role) {
  return ReadText(grid->Cell(col, row), role);
}

QString WidthText(double width) {
  return velstrand::FloatToStr(width, velstrand::TextRounding::Up);
}

QString ResultText(const Interval& value) {
  return velstrand::IntervalToStr(value);
}

QString SizeText(std::int64_t rows, std::int64_t cols) {
  return QString::number(rows) + " x " + QString::number(cols);
}

void Reshape(velstrand::IntervalMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  if (matrix.RowSize() == rows && matrix.ColSize() == cols) {
    return;
  }
  // Without rows, the column change allocates no elements: going from 10000 x 2 to 2 x 10000 by
  // columns first would pass through 10000 x 10000.
  matrix.SetRowSize(0);
  matrix.SetColSize(cols);
  matrix.SetRowSize(rows);
}
