// MainCommands: the commands of the main window: Compute, Solve system and Generate.
#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "matrix/MatrixOps.h"
#include "pinv/Computation.h"
#include "pinv/LeastSquares.h"
#include "pinv/MemoryEstimate.h"
#include "ui/ElapsedText.h"
#include "ui/MainUnit.h"
#include "ui/MessageBoxes.h"
#include "ui/NumberText.h"

namespace {

using velstrand::Interval;
using velstrand::IntervalMatrix;

// Bytes per grid cell that holds a number's text (the string and the hash entry, with room
// for the table's growth).
constexpr std::uint64_t kCellBytes = 192;

using velstrand::TextRounding;

// What a cell stands for: a real number of its own, or the lower or upper bound of one.
enum class CellRole { Point, Lower, Upper };

// A cell read as a number: the tightest interval of doubles around the text, of which a
// lower-bound cell gives the lower and an upper-bound cell the upper end; or the reason why
// it is not a number, said under the command's own message.
struct CellReading {
  bool Ok = false;
  Interval Value;
  QString Reason;
};

// The text quoted in a reason: long texts are cut short.
QString Quoted(const QString& text) {
  constexpr int kShown = 40;
  return "\"" + (text.size() > kShown ? text.left(kShown) + "..." : text) + "\"";
}

// Reads text from a grid cell, or from an edit field when `field` is set.
CellReading ReadText(const QString& text, CellRole role, bool field = false) {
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
  cell.Value = role == CellRole::Lower   ? Interval(x.LBound)
               : role == CellRole::Upper ? Interval(x.UBound)
                                         : x;
  return cell;
}

CellReading ReadCell(const TStringGrid* grid, int col, int row, CellRole role) {
  return ReadText(grid->Cell(col, row), role);
}

// Widths are written rounded up, so that the text is never below the width it stands for.
QString WidthText(double width) {
  return velstrand::FloatToStr(width, TextRounding::Up);
}

QString Text(const Interval& value) {
  return velstrand::IntervalToStr(value);
}

// Shows reason as the tooltip of an output, or, without one, the output's own tooltip.
void SetStaleTip(QWidget* output, const QString& reason) {
  output->setToolTip(reason.isEmpty() ? output->property("plainToolTip").toString() : reason);
}

// Draws an output field dimmed (stale) or in the normal text colour, with reason as tooltip.
void SetFieldDimmed(QLineEdit* field, bool dimmed, const QString& reason) {
  QPalette palette = field->palette();
  palette.setColor(QPalette::Text,
                   QApplication::palette(field).color(
                       dimmed ? QPalette::Disabled : QPalette::Active, QPalette::Text));
  field->setPalette(palette);
  SetStaleTip(field, reason);
}

// The name of the method in the explanation of an unbounded result.
QString MethodName(velstrand::PinvMethod method) {
  switch (method) {
    case velstrand::PinvMethod::Greville:
      return "Greville's method";
    case velstrand::PinvMethod::Augmented:
      return "The augmented system";
    case velstrand::PinvMethod::Both:
      return "Greville's method and the augmented system together";
    case velstrand::PinvMethod::Hull:
      return "The hull method";
  }
  return {};
}

// Why a result has an infinite width and what may bound it.
QString UnboundedText(const velstrand::ComputeRequest& request) {
  const velstrand::PinvOptions& pinv = request.Pinv;
  QString text = "Unbounded result: " + MethodName(pinv.Method);
  if (pinv.BisectDepth) {
    text += " with bisection to depth " + QString::number(*pinv.BisectDepth);
  }
  text += " could not bound every element";
  if (pinv.Method == velstrand::PinvMethod::Greville) {
    text += pinv.BisectDepth ? "; the Augmented method or a greater depth may bound it"
                             : "; the Augmented method or bisection may bound it";
  } else if (!pinv.BisectDepth) {
    text += "; bisection may bound it";
  } else {
    text += "; a greater depth may bound it";
  }
  return text;
}

QString Size(std::int64_t rows, std::int64_t cols) {
  return QString::number(rows) + " x " + QString::number(cols);
}

// "Hull: 5 of 6 proved sharp, 3 pieces split, outer / inner width at most 1.0000000000001".
QString HullStatsText(const velstrand::SharpHullStats& stats) {
  return QString("Hull: %1 of %2 proved sharp, %3 %4 split, outer / inner width %5")
      .arg(stats.ProvedSharp)
      .arg(stats.Elements)
      .arg(stats.PiecesSplit)
      .arg(stats.PiecesSplit == 1 ? "piece" : "pieces")
      .arg(stats.LargestRatio
               ? "at most " + velstrand::FloatToStr(*stats.LargestRatio, TextRounding::Up)
               : QString("undefined (no inner interval of positive width)"));
}

// Gives the matrix rows x cols fresh elements without passing through an intermediate
// shape (rows x old cols) that could be far larger than either; equal counts keep it.
void Reshape(IntervalMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  if (matrix.RowSize() == rows && matrix.ColSize() == cols) {
    return;
  }
  matrix.SetRowSize(0);
  matrix.SetColSize(cols);
  matrix.SetRowSize(rows);
}

}  // namespace

void TMainForm::ReportBadCell(TStringGrid* grid, int col, int row, const QString& text,
                              const QString& reason) {
  grid->SetCurrentCell(col, row);
  velstrand::ShowErrorBox(this, text, reason);
}

void TMainForm::ReportComputeFailure(const QString& text, const QString& reason) {
  MarkResultStale("The last Compute failed", false);
  SetStatusText("Computation failed: " + text);
  velstrand::ShowErrorBox(this, text, reason);
}

void TMainForm::MarkResultStale(const QString& reason, bool matrix_changed) {
  if (PseudoMatrix.RowSize() == 0) {
    return;
  }
  PseudoMatrixForOtherInput = PseudoMatrixForOtherInput || matrix_changed;
  // Generate and typing change many cells in a row; the first one has said it all.
  if (ResultStale && reason == StaleReason) {
    return;
  }
  StaleReason = reason;
  const QString tip = reason + ": this result belongs to an earlier input";
  ResultStale = true;
  PseudoMatrixGrid->Model()->SetDimmed(true);
  SetStaleTip(PseudoMatrixGrid, tip);
  SetFieldDimmed(PseudoWidEdit, true, tip);
  SetFieldDimmed(AccuracyEdit, true, tip);
  SetStatusText(reason + ": the result shown is out of date; press Compute");
  MarkSolutionStale(reason);
}

void TMainForm::MarkSolutionStale(const QString& reason) {
  const QString tip = reason + ": this solution belongs to an earlier input";
  if (XVector.RowSize() == 0 || (SolutionStale && XWidEdit->toolTip() == tip)) {
    return;
  }
  SolutionStale = true;
  XGrid->Model()->SetDimmed(true);
  SetStaleTip(XGrid, tip);
  SetFieldDimmed(XWidEdit, true, tip);
}

void TMainForm::ShowResultCurrent() {
  ResultStale = false;
  StaleReason.clear();
  PseudoMatrixForOtherInput = false;
  PseudoMatrixGrid->Model()->SetDimmed(false);
  SetStaleTip(PseudoMatrixGrid, QString());
  SetFieldDimmed(PseudoWidEdit, false, QString());
  SetFieldDimmed(AccuracyEdit, false, QString());
}

void TMainForm::ShowSolutionCurrent() {
  SolutionStale = false;
  XGrid->Model()->SetDimmed(false);
  SetStaleTip(XGrid, QString());
  SetFieldDimmed(XWidEdit, false, QString());
}

void TMainForm::CheckDimensionsAgainstResult() {
  if (PseudoMatrix.ColSize() != RowCnt || PseudoMatrix.RowSize() != ColCnt) {
    MarkResultStale("The dimensions have changed since the last Compute", true);
  }
}

bool TMainForm::EnoughMemory(std::uint64_t need, const QString& what) {
  if (need <= velstrand::AvailableMemory()) {
    return true;
  }
  velstrand::ShowErrorBox(this, "Not enough memory " + what);
  return false;
}

void TMainForm::ACalcPseudoExecute() {
  const std::int32_t m = RowCnt;
  const std::int32_t n = ColCnt;
  const bool bisect = WithBisectCBox->isChecked();
  const int depth = bisect ? std::clamp(MaxDepthCntEdit->Value(), MaxDepthCntEdit->MinValue(),
                                        MaxDepthCntEdit->MaxValue())
                           : 0;
  velstrand::ComputeRequest request;
  request.Pinv.Method = static_cast<velstrand::PinvMethod>(MethodCBox->currentData().toInt());
  request.Pinv.IntersectTransp = IntersectTranspCBox->isChecked();
  velstrand::SetFrontEndDepth(request.Pinv, bisect ? std::optional<int>(depth) : std::nullopt);
  request.Inner = InnerCBox->isChecked();
  if (EpsCBox->isChecked()) {
    request.Eps = 0.0;  // counted by the memory estimate; the eps typed is read below
  }
  // The input, the computation's temporaries (on every thread of a bisection), and the text
  // of every result cell.
  const std::uint64_t need = velstrand::MemorySum({velstrand::MatrixMemory(m, n),
                                                   velstrand::RequestMemory(m, n, request, 0),
                                                   velstrand::MemoryNeed(n, m, kCellBytes, 0)});
  if (!EnoughMemory(need, "to compute the pseudo-inverse of a " + Size(m, n) + " matrix")) {
    return;
  }

  // A bad entry ends Compute; the status says so first, as the error box waits for the user.
  const auto bad_entry = [this](int col, int row, const QString& text, const QString& reason) {
    SetStatusText("Computation failed: " + text);
    ReportBadCell(MatrixGrid, col, row, text, reason);
  };
  ComputeSavedState saved{InputMatrix, MatrixWidEdit->text(), InnerLabel->text(), StartTime};
  Reshape(InputMatrix, m, n);
  for (int i = 1; i <= m; ++i) {
    Interval* row = InputMatrix.Row(i - 1);
    for (int j = 1; j <= n; ++j) {
      const QString element = QString("(%1,%2)").arg(i).arg(j);
      const QString bad_element = "Error in input element " + element;
      if (IsIntervalCBox->isChecked()) {
        const CellReading lower = ReadCell(MatrixGrid, 2 * j - 1, i, CellRole::Lower);
        if (!lower.Ok) {
          bad_entry(2 * j - 1, i, bad_element, lower.Reason);
          return;
        }
        const CellReading upper = ReadCell(MatrixGrid, 2 * j, i, CellRole::Upper);
        if (!upper.Ok) {
          bad_entry(2 * j, i, bad_element, upper.Reason);
          return;
        }
        if (lower.Value.LBound > upper.Value.UBound) {
          const QString message = "Lower bound " + element + " is greater than upper";
          bad_entry(2 * j - 1, i, message,
                    Quoted(MatrixGrid->Cell(2 * j - 1, i)) + " is greater than " +
                        Quoted(MatrixGrid->Cell(2 * j, i)) + ".");
          return;
        }
        row[j - 1] = Interval(lower.Value.LBound, upper.Value.UBound);
      } else {
        const CellReading value = ReadCell(MatrixGrid, j, i, CellRole::Point);
        if (!value.Ok) {
          bad_entry(j, i, bad_element, value.Reason);
          return;
        }
        row[j - 1] = value.Value;
      }
    }
  }
  MatrixWidEdit->setText(WidthText(velstrand::MaxWidthUp(InputMatrix)));

  StartTime = std::chrono::steady_clock::now();
  SetStatusText("Computation in progress...");

  if (EpsCBox->isChecked()) {
    // Rounded up: the extension is at least as wide as the eps written.
    CellReading eps = ReadText(EpsEdit->text(), CellRole::Upper, true);
    if (eps.Ok && std::isinf(eps.Value.UBound)) {
      eps = CellReading{false, {}, Quoted(EpsEdit->text()) + " is infinite: eps must be finite."};
    }
    if (!eps.Ok) {
      ReportComputeFailure("Error in eps", eps.Reason);
      return;
    }
    request.Eps = eps.Value.UBound;
  }

  InnerLabel->clear();
  LastRequest = request;
  StartComputation(request, std::move(saved));
}

void TMainForm::ShowComputeOutcome(ComputeRun& run) {
  velstrand::ComputeOutcome& outcome = run.Outcome();
  if (outcome.Cancelled || run.CancelRequested()) {
    ComputeSavedState& saved = run.Saved();
    InputMatrix = std::move(saved.InputMatrix);
    MatrixWidEdit->setText(saved.MatrixWidth);
    InnerLabel->setText(saved.InnerText);
    StartTime = saved.StartTime;
    SetStatusText("Computation cancelled");
    return;
  }
  if (outcome.Failure) {
    ReportComputeFailure(velstrand::ErrorMessage(outcome.Failure),
                         PseudoMatrix.RowSize() == 0
                             ? QString()
                             : "The result shown is the one of an earlier Compute.");
    return;
  }
  PseudoMatrix = std::move(outcome.Result);
  if (outcome.Widened.HasStorage()) {
    InputMatrix = std::move(outcome.Widened);  // Solve system solves with A widened by eps
  }
  ShowResultCurrent();
  MarkSolutionStale("The pseudo-inverse has changed since the last Solve system");
  // Cells of an earlier, larger result must not stay beside the new one.
  PseudoMatrixGrid->Model()->ClearCells();
  for (int k = 1; k <= PseudoMatrix.RowSize(); ++k) {
    const Interval* row = PseudoMatrix.Row(k - 1);
    for (int l = 1; l <= PseudoMatrix.ColSize(); ++l) {
      PseudoMatrixGrid->SetCell(l, k, Text(row[l - 1]));
    }
  }
  PseudoMatrixGrid->FitColumnsToContents();
  if (outcome.WidthFailure) {
    std::rethrow_exception(outcome.WidthFailure);
  }
  const double result_width = outcome.ResultWidth;
  PseudoWidEdit->setText(WidthText(result_width));
  AccuracyEdit->clear();
  if (outcome.AccuracyFailure) {
    const QString message = velstrand::ErrorMessage(outcome.AccuracyFailure);
    SetStatusText("Computation failed: " + message);
    velstrand::ShowErrorBox(this, message,
                            "The pseudo-inverse is shown; its accuracy estimate failed.");
    return;
  }
  AccuracyEdit->setText(Text(outcome.Accuracy));

  StopTime = outcome.Finished;
  QString status =
      ElapsedText(std::chrono::duration_cast<std::chrono::milliseconds>(StopTime - StartTime));
  if (std::isinf(result_width)) {
    status += " — " + UnboundedText(LastRequest);
  }
  if (outcome.HullStats) {
    status += "   " + HullStatsText(*outcome.HullStats);
  }
  SetStatusText(status);

  if (run.InnerRequested()) {
    if (outcome.InnerFailure) {
      std::rethrow_exception(outcome.InnerFailure);
    }
    const double inner_width = velstrand::MaxWidth(outcome.Inner);
    const std::int64_t elements = outcome.InnerElements;
    const std::int64_t sampled = outcome.InnerSampled;
    QString text = sampled < elements ? "Inner estimate (not verified, derivative vertices for " +
                                            QString::number(sampled) + " of " +
                                            QString::number(elements) + " elements): width "
                                      : "Inner estimate (not verified): width ";
    text += velstrand::FloatToStr(inner_width, TextRounding::Nearest);
    if (inner_width > 0) {
      text += ", result / inner " +
              velstrand::FloatToStr(result_width / inner_width, TextRounding::Nearest);
    }
    InnerLabel->setText(text);
  }
}

void TMainForm::ASolveExecute() {
  const std::int32_t m = RowCnt;
  const std::int32_t n = ColCnt;
  BVector.SetLength(m);
  for (int i = 1; i <= m; ++i) {
    const QString element = QString::number(i);
    const QString bad_element = "Error in input element " + element;
    if (IsIntervalCBox->isChecked()) {
      const CellReading lower = ReadCell(BGrid, 1, i, CellRole::Lower);
      if (!lower.Ok) {
        ReportBadCell(BGrid, 1, i, bad_element, lower.Reason);
        return;
      }
      const CellReading upper = ReadCell(BGrid, 2, i, CellRole::Upper);
      if (!upper.Ok) {
        ReportBadCell(BGrid, 2, i, bad_element, upper.Reason);
        return;
      }
      if (lower.Value.LBound > upper.Value.UBound) {
        ReportBadCell(
            BGrid, 1, i, "Lower bound " + element + " is greater than upper",
            Quoted(BGrid->Cell(1, i)) + " is greater than " + Quoted(BGrid->Cell(2, i)) + ".");
        return;
      }
      BVector.Element(i - 1) = Interval(lower.Value.LBound, upper.Value.UBound);
    } else {
      const CellReading value = ReadCell(BGrid, 1, i, CellRole::Point);
      if (!value.Ok) {
        ReportBadCell(BGrid, 1, i, bad_element, value.Reason);
        return;
      }
      BVector.Element(i - 1) = value.Value;
    }
  }

  // The stored pseudo-inverse must belong to the m x n matrix in the window: with no Compute
  // yet, or with the matrix changed since, nothing is computed or written.
  if (PseudoMatrix.RowSize() == 0) {
    velstrand::ShowErrorBox(this, "There is no pseudo-inverse yet: press Compute first");
    return;
  }
  if (PseudoMatrixForOtherInput || PseudoMatrix.ColSize() != m || PseudoMatrix.RowSize() != n) {
    velstrand::ShowErrorBox(this,
                            "The pseudo-inverse is for an earlier matrix: press Compute first");
    return;
  }
  // Greville multiplies the stored pseudo-inverse; the other methods enclose x directly from
  // A (the matrix of that Compute, widened by eps when it was) and b, and intersect with it.
  const auto method = static_cast<velstrand::PinvMethod>(MethodCBox->currentData().toInt());
  if (method != velstrand::PinvMethod::Greville) {
    velstrand::SolveOptions options;
    options.Method = method;
    options.IntersectTransp = IntersectTranspCBox->isChecked();
    options.PseudoInverse = &PseudoMatrix;
    XVector =
        velstrand::IntervalVectorCol(velstrand::SolveLeastSquares(InputMatrix, BVector, options));
    SetStatusText("Solved directly from A and b by the augmented system");
  } else {
    XVector = velstrand::IntervalVectorCol(velstrand::Product(PseudoMatrix, BVector));
  }
  // Rows of an earlier, longer solution must not stay below the new one.
  XGrid->Model()->ClearCells();
  for (int i = 1; i <= n; ++i) {
    XGrid->SetCell(1, i, Text(XVector.Element(i - 1)));
  }
  XGrid->FitColumnsToContents();
  XWidEdit->setText(WidthText(velstrand::MaxWidthUp(XVector)));
  ShowSolutionCurrent();
}

void TMainForm::AMatrixGenExecute() {
  const std::int32_t m = RowCnt;
  const std::int32_t n = ColCnt;
  const std::uint64_t cells_per_element = IsIntervalCBox->isChecked() ? 2 : 1;
  const std::uint64_t need =
      velstrand::MemorySum({velstrand::MatrixMemory(m, n),
                            velstrand::MemoryNeed(m, n, cells_per_element * kCellBytes, 0)});
  if (!EnoughMemory(need, "to generate a " + Size(m, n) + " matrix")) {
    return;
  }

  Reshape(InputMatrix, m, n);
  velstrand::FillGenerated(InputMatrix, m, n);
  for (int i = 1; i <= m; ++i) {
    Interval* row = InputMatrix.Row(i - 1);
    for (int j = 1; j <= n; ++j) {
      Interval& element = row[j - 1];
      if (IsIntervalCBox->isChecked()) {
        // Inputs, not results: written to nearest, and enclosed when Compute reads them.
        MatrixGrid->SetCell(2 * j - 1, i,
                            velstrand::FloatToStr(element.LBound, TextRounding::Nearest));
        MatrixGrid->SetCell(2 * j, i, velstrand::FloatToStr(element.UBound, TextRounding::Nearest));
      } else {
        element.SetUBound(element.LBound);
        MatrixGrid->SetCell(j, i, velstrand::FloatToStr(element.LBound, TextRounding::Nearest));
      }
    }
  }
  MatrixGrid->FitColumnsToContents();
  AccuracyEdit->clear();
  PseudoWidEdit->clear();
  InnerLabel->clear();
}
