// MainCommands: the commands of the main window: Compute, Solve system and Generate.
#include <QByteArray>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include "interval/RealText.h"
#include "matrix/MatrixOps.h"
#include "pinv/InnerEstimate.h"
#include "pinv/MemoryEstimate.h"
#include "pinv/MethodChoice.h"
#include "ui/ElapsedText.h"
#include "ui/MainUnit.h"
#include "ui/MessageBoxes.h"
#include "ui/NumberReader.h"

namespace {

using velstrand::Interval;
using velstrand::IntervalMatrix;

// Bytes per element of an interval matrix, per row (the row's own allocation and its
// pointer), and per grid cell that holds a number's text (the string and the hash entry,
// with room for the table's growth).
constexpr std::uint64_t kElementBytes = sizeof(Interval);
constexpr std::uint64_t kRowBytes = 48;
constexpr std::uint64_t kCellBytes = 192;

bool ReadCell(const TStringGrid* grid, int col, int row, double& value) {
  const QByteArray text = grid->Cell(col, row).toUtf8();
  return velstrand::ReadNumber({text.constData(), static_cast<std::size_t>(text.size())},
                               velstrand::DecimalSeparator(), value);
}

QString Text(double value) {
  return QString::fromStdString(velstrand::RealText(value));
}

QString Text(const Interval& value) {
  return QString::fromStdString(value.ToString());
}

QString Size(std::int64_t rows, std::int64_t cols) {
  return QString::number(rows) + " x " + QString::number(cols);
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

void TMainForm::ReportBadCell(TStringGrid* grid, int col, int row, const QString& text) {
  grid->SetCurrentCell(col, row);
  velstrand::ShowErrorBox(this, text);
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
  // The input, its copy kept for a cancel and its extension, the result and the Greville
  // intermediates, on every thread of a bisection two copies of the input per level and two
  // results, the square products of the accuracy estimate, and the text of every result cell.
  const std::uint64_t threads = bisect ? std::max(1U, std::thread::hardware_concurrency()) : 1;
  const std::uint64_t matrix_elements =
      13 + threads * static_cast<std::uint64_t>(3 * depth) + (bisect ? 2 * threads : 0);
  const auto method = static_cast<velstrand::PinvMethod>(MethodCBox->currentData().toInt());
  // The augmented system works on (m + n) x (m + n) matrices: the approximate inverse in
  // doubles and as intervals, G, and the products formed with them.
  const std::int64_t order = static_cast<std::int64_t>(m) + n;
  const std::uint64_t need =
      velstrand::MemoryNeed(m, n, matrix_elements * kElementBytes + kCellBytes,
                            matrix_elements * kRowBytes) +
      velstrand::MemoryNeed(m, m, 4 * kElementBytes, 4 * kRowBytes) +
      velstrand::MemoryNeed(n, n, 4 * kElementBytes, 4 * kRowBytes) +
      (method == velstrand::PinvMethod::Greville
           ? 0
           : velstrand::MemoryNeed(order, order, 4 * kElementBytes + 3 * sizeof(double),
                                   4 * kRowBytes));
  if (!EnoughMemory(need, "to compute the pseudo-inverse of a " + Size(m, n) + " matrix")) {
    return;
  }

  ComputeSavedState saved{InputMatrix, MatrixWidEdit->text(), InnerLabel->text(), StartTime};
  Reshape(InputMatrix, m, n);
  for (int i = 1; i <= m; ++i) {
    Interval* row = InputMatrix.Row(i - 1);
    for (int j = 1; j <= n; ++j) {
      const QString element = QString("(%1,%2)").arg(i).arg(j);
      double lower = 0.0;
      double upper = 0.0;
      if (IsIntervalCBox->isChecked()) {
        if (!ReadCell(MatrixGrid, 2 * j - 1, i, lower)) {
          ReportBadCell(MatrixGrid, 2 * j - 1, i, "Error in input element " + element);
          return;
        }
        if (!ReadCell(MatrixGrid, 2 * j, i, upper)) {
          ReportBadCell(MatrixGrid, 2 * j, i, "Error in input element " + element);
          return;
        }
        if (lower > upper) {
          ReportBadCell(MatrixGrid, 2 * j - 1, i,
                        "Lower bound " + element + " is greater than upper");
          return;
        }
      } else {
        if (!ReadCell(MatrixGrid, j, i, lower)) {
          ReportBadCell(MatrixGrid, j, i, "Error in input element " + element);
          return;
        }
        upper = lower;
      }
      row[j - 1] = Interval(lower, upper);
    }
  }
  MatrixWidEdit->setText(Text(velstrand::MaxWidth(InputMatrix)));

  StartTime = std::chrono::steady_clock::now();
  SetStatusText("Computation in progress...");

  if (EpsCBox->isChecked()) {
    const QByteArray text = EpsEdit->text().toUtf8();
    double eps = 0.0;
    if (!velstrand::ReadNumber({text.constData(), static_cast<std::size_t>(text.size())},
                               velstrand::DecimalSeparator(), eps)) {
      velstrand::ShowErrorBox(this, "Error in eps");
      return;
    }
    InputMatrix = velstrand::EpsExtend(InputMatrix, eps);
  }

  InnerLabel->clear();
  ComputeRequest request;
  request.Method = method;
  request.IntersectTransp = IntersectTranspCBox->isChecked();
  request.Bisect = bisect;
  request.Depth = depth;
  request.Inner = InnerCBox->isChecked();
  StartComputation(request, std::move(saved));
}

void TMainForm::ShowComputeOutcome(ComputeRun& run) {
  ComputeOutcome& outcome = run.Outcome();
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
    std::rethrow_exception(outcome.Failure);
  }
  PseudoMatrix = std::move(outcome.Result);
  for (int k = 1; k <= PseudoMatrix.RowSize(); ++k) {
    const Interval* row = PseudoMatrix.Row(k - 1);
    for (int l = 1; l <= PseudoMatrix.ColSize(); ++l) {
      PseudoMatrixGrid->SetCell(l, k, Text(row[l - 1]));
    }
  }
  PseudoMatrixGrid->FitColumnsToContents();
  PseudoWidEdit->setText(Text(velstrand::MaxWidth(PseudoMatrix)));
  if (outcome.AccuracyFailure) {
    std::rethrow_exception(outcome.AccuracyFailure);
  }
  AccuracyEdit->setText(Text(outcome.Accuracy));

  StopTime = outcome.Finished;
  SetStatusText(
      ElapsedText(std::chrono::duration_cast<std::chrono::milliseconds>(StopTime - StartTime)));

  if (run.InnerRequested()) {
    if (outcome.InnerFailure) {
      std::rethrow_exception(outcome.InnerFailure);
    }
    const std::int32_t m = InputMatrix.RowSize();
    const std::int32_t n = InputMatrix.ColSize();
    const double inner_width = velstrand::MaxWidth(outcome.Inner);
    const std::int64_t elements = static_cast<std::int64_t>(m) * n;
    const std::int64_t sampled = velstrand::DefaultInnerDerivativeElements(m, n);
    QString text = sampled < elements ? "Inner estimate (not verified, derivative vertices for " +
                                            QString::number(sampled) + " of " +
                                            QString::number(elements) + " elements): width "
                                      : "Inner estimate (not verified): width ";
    text += Text(inner_width);
    if (inner_width > 0) {
      text += ", result / inner " + Text(velstrand::MaxWidth(PseudoMatrix) / inner_width);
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
    double lower = 0.0;
    double upper = 0.0;
    if (IsIntervalCBox->isChecked()) {
      if (!ReadCell(BGrid, 1, i, lower)) {
        ReportBadCell(BGrid, 1, i, "Error in input element " + element);
        return;
      }
      if (!ReadCell(BGrid, 2, i, upper)) {
        ReportBadCell(BGrid, 2, i, "Error in input element " + element);
        return;
      }
      if (lower > upper) {
        ReportBadCell(BGrid, 1, i, "Lower bound " + element + " is greater than upper");
        return;
      }
    } else {
      if (!ReadCell(BGrid, 1, i, lower)) {
        ReportBadCell(BGrid, 1, i, "Error in input element " + element);
        return;
      }
      upper = lower;
    }
    BVector.Element(i - 1) = Interval(lower, upper);
  }

  // The stored pseudo-inverse must belong to an m x n matrix: with no Compute yet, or with
  // m or n changed since, nothing is computed or written.
  if (PseudoMatrix.ColSize() != m || PseudoMatrix.RowSize() != n) {
    velstrand::ShowErrorBox(this, velstrand::kWrongSize);
    return;
  }
  XVector = velstrand::IntervalVectorCol(velstrand::Product(PseudoMatrix, BVector));
  for (int i = 1; i <= n; ++i) {
    XGrid->SetCell(1, i, Text(XVector.Element(i - 1)));
  }
  XGrid->FitColumnsToContents();
  XWidEdit->setText(Text(velstrand::MaxWidth(XVector)));
}

void TMainForm::AMatrixGenExecute() {
  const std::int32_t m = RowCnt;
  const std::int32_t n = ColCnt;
  const std::uint64_t cells_per_element = IsIntervalCBox->isChecked() ? 2 : 1;
  const std::uint64_t need =
      velstrand::MemoryNeed(m, n, kElementBytes + cells_per_element * kCellBytes, kRowBytes);
  if (!EnoughMemory(need, "to generate a " + Size(m, n) + " matrix")) {
    return;
  }

  Reshape(InputMatrix, m, n);
  velstrand::FillRandom(InputMatrix, m, n, -10, 10, 0.01);
  for (int i = 1; i <= m; ++i) {
    Interval* row = InputMatrix.Row(i - 1);
    for (int j = 1; j <= n; ++j) {
      Interval& element = row[j - 1];
      if (IsIntervalCBox->isChecked()) {
        MatrixGrid->SetCell(2 * j - 1, i, Text(element.LBound));
        MatrixGrid->SetCell(2 * j, i, Text(element.UBound));
      } else {
        element.SetUBound(element.LBound);
        MatrixGrid->SetCell(j, i, Text(element.LBound));
      }
    }
  }
  MatrixGrid->FitColumnsToContents();
  AccuracyEdit->clear();
  PseudoWidEdit->clear();
  InnerLabel->clear();
}
