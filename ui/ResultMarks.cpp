// ResultMarks: how the window marks its outputs as current or as belonging to an earlier
// input, and shades the result by its widths.
#include <QApplication>
#include <QPalette>

#include <velstrand/ui/MainUnit.h>
#include <velstrand/ui/WidthShading.h>

namespace {

// Shows reason as the tooltip of an output, or, without one, the output's own tooltip.
void SetStaleTip(QWidget* output, const QString& reason) {
  output->setToolTip(reason.isEmpty() ? output->property("plainToolTip").toString() : reason);
}

// Draws an output's text dimmed (stale) or in the normal colour, with reason as tooltip.
void SetDimmed(QWidget* output, QPalette::ColorRole role, bool dimmed, const QString& reason) {
  QPalette palette = output->palette();
  palette.setColor(role, QApplication::palette(output).color(
                             dimmed ? QPalette::Disabled : QPalette::Active, role));
  output->setPalette(palette);
  SetStaleTip(output, reason);
}

void SetFieldDimmed(QLineEdit* field, bool dimmed, const QString& reason) {
  SetDimmed(field, QPalette::Text, dimmed, reason);
}

}  // namespace

void TMainForm::MarkResultStale(const QString& reason, bool matrix_changed) {
  if (PseudoMatrix.RowSize() == 0) {
    return;
  }
  pseudo_matrix_for_other_input_ = pseudo_matrix_for_other_input_ || matrix_changed;
  // The solution was computed from this result: it goes out of date with it.
  MarkSolutionStale(reason);
  // Generate and typing change many cells in a row; the first one has said it all.
  if (result_stale_ && reason == stale_reason_) {
    return;
  }
  stale_reason_ = reason;
  const QString tip = reason + ": this result belongs to an earlier input";
  result_stale_ = true;
  PseudoMatrixGrid->SetDimmed(true);
  SetStaleTip(PseudoMatrixGrid, tip);
  SetFieldDimmed(PseudoWidEdit, true, tip);
  SetFieldDimmed(AccuracyEdit, true, tip);
  SetDimmed(InnerLabel, QPalette::WindowText, true, tip);
  WidthLegend->SetDimmed(true);
  StaleLabel->setText(reason + ": the result shown is out of date; press Compute");
  StaleLabel->setToolTip(tip);
  StaleLabel->show();
}

void TMainForm::MarkSolutionStale(const QString& reason) {
  const QString tip = reason + ": this solution belongs to an earlier input";
  if (XVector.RowSize() == 0 || (solution_stale_ && XWidEdit->toolTip() == tip)) {
    return;
  }
  solution_stale_ = true;
  XGrid->SetDimmed(true);
  SetStaleTip(XGrid, tip);
  SetFieldDimmed(XWidEdit, true, tip);
}

void TMainForm::ShowResultCurrent() {
  result_stale_ = false;
  stale_reason_.clear();
  pseudo_matrix_for_other_input_ = false;
  PseudoMatrixGrid->SetDimmed(false);
  SetStaleTip(PseudoMatrixGrid, QString());
  SetFieldDimmed(PseudoWidEdit, false, QString());
  SetFieldDimmed(AccuracyEdit, false, QString());
  SetDimmed(InnerLabel, QPalette::WindowText, false, QString());
  WidthLegend->SetDimmed(false);
  StaleLabel->clear();
  StaleLabel->hide();
}

void TMainForm::ShowSolutionCurrent() {
  solution_stale_ = false;
  XGrid->SetDimmed(false);
  SetStaleTip(XGrid, QString());
  SetFieldDimmed(XWidEdit, false, QString());
}

void TMainForm::MarkMatrixWidthStale(const QString& reason) {
  if (MatrixWidEdit->text().isEmpty() || matrix_width_stale_) {
    return;
  }
  matrix_width_stale_ = true;
  SetFieldDimmed(MatrixWidEdit, true, reason + ": this width belongs to an earlier matrix");
}

void TMainForm::ShowMatrixWidthCurrent() {
  matrix_width_stale_ = false;
  SetFieldDimmed(MatrixWidEdit, false, QString());
}

void TMainForm::CheckDimensionsAgainstResult() {
  const QString reason = "The dimensions have changed since the last Compute";
  if (PseudoMatrix.ColSize() != RowCnt || PseudoMatrix.RowSize() != ColCnt) {
    MarkResultStale(reason, true);
  }
  if (InputMatrix.RowSize() != RowCnt || InputMatrix.ColSize() != ColCnt) {
    MarkMatrixWidthStale(reason);
  }
}

void TMainForm::UpdateWidthShading() {
  TStringGridModel* model = PseudoMatrixGrid->Model();
  if (!ShadeCBox->isChecked() || PseudoMatrix.RowSize() == 0) {
    model->SetBackgroundSource({});
    WidthLegend->hide();
    return;
  }
  const velstrand::WidthShades shades(PseudoMatrix,
                                      inner_matrix_.RowSize() > 0 ? &inner_matrix_ : nullptr);
  model->SetBackgroundSource([shades](int col, int row) {
    const std::optional<QColor> shade = shades.Shade(row - 1, col - 1);
    return shade ? QVariant(QBrush(*shade)) : QVariant();
  });
  WidthLegend->SetShades(shades);
  WidthLegend->SetDimmed(result_stale_);
  WidthLegend->show();
}
