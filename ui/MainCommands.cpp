// MainCommands: the commands Solve system and Generate, and the reports of a bad entry.
#include <exception>
#include <utility>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/MemoryEstimate.h>
#include <velstrand/ui/CommandSupport.h>
#include <velstrand/ui/MainUnit.h>
#include <velstrand/ui/MessageBoxes.h>
#include <velstrand/ui/NumberText.h>

using velstrand::Interval;
using velstrand::TextRounding;

namespace {

// "The cell is empty." as it reads within a sentence; a quoted text keeps its case.
QString LowerFirst(QString text) {
  if (text.size() > 1 && text[0].isUpper() && text[1].isLower()) {
    text[0] = text[0].toLower();
  }
  return text;
}

}  // namespace

void TMainForm::ReportBadCell(TStringGrid* grid, int col, int row, const QString& text,
                              const QString& reason) {
  grid->SetCurrentCell(col, row);
  velstrand::ShowErrorBox(this, text, reason);
}

bool TMainForm::EnoughMemory(std::uint64_t need, const QString& what) {
  if (need <= velstrand::AvailableMemory()) {
    return true;
  }
  velstrand::ShowErrorBox(this, "Not enough memory " + what);
  return false;
}

void TMainForm::ASolveExecute() {
  const std::int32_t m = RowCnt;
  const std::int32_t n = ColCnt;
  BVector.SetLength(m);
  for (int i = 1; i <= m; ++i) {
    const QString element = QString::number(i);
    const QString bad_element = "Error in input element " + element;
    // The message is the one for A's elements too: the reason says that it is b's.
    const auto bad_entry = [this, i](int col, const QString& text, const QString& reason) {
      ReportBadCell(
          BGrid, col, i, text,
          "In the right-hand side b, element " + QString::number(i) + ": " + LowerFirst(reason));
    };
    if (IsIntervalCBox->isChecked()) {
      const CellReading lower = ReadCell(BGrid, 1, i, CellRole::Lower);
      if (!lower.Ok) {
        bad_entry(1, bad_element, lower.Reason);
        return;
      }
      const CellReading upper = ReadCell(BGrid, 2, i, CellRole::Upper);
      if (!upper.Ok) {
        bad_entry(2, bad_element, upper.Reason);
        return;
      }
      if (velstrand::TextLowerAboveUpper(BGrid->Cell(1, i), lower.Value.LBound, BGrid->Cell(2, i),
                                         upper.Value.UBound)) {
        bad_entry(
            1, "Lower bound " + element + " is greater than upper",
            Quoted(BGrid->Cell(1, i)) + " is greater than " + Quoted(BGrid->Cell(2, i)) + ".");
        return;
      }
      BVector.Element(i - 1) = Interval(lower.Value.LBound, upper.Value.UBound);
    } else {
      const CellReading value = ReadCell(BGrid, 1, i, CellRole::Point);
      if (!value.Ok) {
        bad_entry(1, bad_element, value.Reason);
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
  if (pseudo_matrix_for_other_input_ || PseudoMatrix.ColSize() != m ||
      PseudoMatrix.RowSize() != n) {
    velstrand::ShowErrorBox(this,
                            "The pseudo-inverse is for an earlier matrix: press Compute first");
    return;
  }
  // x from the stored pseudo-inverse and A of that Compute (widened by eps when it was), as
  // the tool and the module solve: Greville multiplies the pseudo-inverse; the other methods
  // enclose x directly from A and b, and intersect with it.
  velstrand::ComputeRequest request;
  request.Pinv.Method = static_cast<velstrand::PinvMethod>(MethodCBox->currentData().toInt());
  request.Pinv.IntersectTransp = IntersectTranspCBox->isChecked();
  request.KnownResult = PseudoMatrix;
  request.RightHand = velstrand::IntervalMatrix(BVector);
  request.Accuracy = false;
  velstrand::ComputeOutcome outcome =
      velstrand::RunComputation(InputMatrix, request, velstrand::ComputeControl{});
  for (const std::exception_ptr& failure : {outcome.Failure, outcome.SolveFailure}) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
  XVector = velstrand::IntervalVectorCol(std::move(outcome.Solution));
  if (request.Pinv.Method != velstrand::PinvMethod::Greville) {
    SetStatusText("Solved directly from A and b by the augmented system");
  }
  // Rows of an earlier, longer solution must not stay below the new one.
  XGrid->Model()->ClearCells();
  for (int i = 1; i <= n; ++i) {
    XGrid->SetCell(1, i, ResultText(XVector.Element(i - 1)));
  }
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
  if (!EnoughMemory(need, "to generate a " + SizeText(m, n) + " matrix")) {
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
}
