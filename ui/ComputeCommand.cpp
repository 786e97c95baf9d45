// ComputeCommand: Compute from start to end: it reads A, runs the pseudo-inversion on a thread
// of its own with progress and cancel, and shows the outcome, marked out of date when the
// input shown is no longer the one computed.
#include <velstrand/ui/ComputeCommand.h>

#include <QMenu>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/MemoryEstimate.h>
#include <velstrand/pinv/ParallelBisection.h>
#include <velstrand/ui/CommandSupport.h>
#include <velstrand/ui/ElapsedText.h>
#include <velstrand/ui/MainUnit.h>
#include <velstrand/ui/MessageBoxes.h>
#include <velstrand/ui/NumberText.h>

using velstrand::Interval;
using velstrand::TextRounding;

// Carries one Compute from the grid to the result fields, with the long part on a worker thread.
// ACalcPseudoExecute reads the cells into InputMatrix and StartComputation creates a ComputeRun,
// whose thread starts at once. When the thread is done it posts ComputationEnded to the window,
// which shows the outcome or puts back the saved state. The worker reads InputMatrix by reference,
// so the matrix must stay untouched until then, and the inputs are disabled meanwhile. Widgets are
// touched on the window's thread only.
ComputeRun::ComputeRun(const velstrand::IntervalMatrix& A, const velstrand::ComputeRequest& request,
                       ComputeSavedState saved, std::function<void()> ended)
    : request_(request), saved_(std::move(saved)), ended_(std::move(ended)) {
  // Started in the body, once the request and the callback are stored, because Run uses both. A is
  // captured by reference and not copied, so the caller must keep it alive and unchanged until the
  // computation is over.
  thread_ = std::thread([this, &A] { Run(A); });
}

ComputeRun::~ComputeRun() {
  // The stop request comes first, or the join would wait for the whole computation. The join
  // itself is required: destroying a joinable std::thread terminates the program, and the thread
  // still uses this object's members.
  stop_.request_stop();
  thread_.join();
}

const char* ComputeRun::ProgressUnits() const {
  // The hull is tested before Bisecting(), so a hull run counts steps whatever depth the request
  // holds.
  if (request_.Pinv.Method == velstrand::PinvMethod::Hull) {
    return "steps";
  }
  return Bisecting() ? "leaves" : "columns";
}

void ComputeRun::Run(const velstrand::IntervalMatrix& A) {
  velstrand::ComputeControl control;
  control.Stop = stop_.get_token();
  control.Progress = &progress_;
  // The outcome is stored before ended_ is called, so whoever reacts to the callback finds it
  // complete. Both lines run on the worker thread.
  outcome_ = velstrand::RunComputation(A, request_, control);
  ended_();
}

namespace {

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
  // Greville is the one method for which another method is suggested; the rest are offered
  // bisection, or more depth when they already bisect.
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

// "Hull: 5 of 6 proved sharp, 3 pieces split, outer / inner width at most 1.0000000000001".
QString HullStatsText(const velstrand::SharpHullStats& stats) {
  // The ratio is rounded up so that "at most" stays true of the text. An absent ratio is spelled
  // out instead of being printed as a number.
  return QString("Hull: %1 of %2 proved sharp, %3 %4 split, outer / inner width %5")
      .arg(stats.ProvedSharp)
      .arg(stats.Elements)
      .arg(stats.PiecesSplit)
      .arg(stats.PiecesSplit == 1 ? "piece" : "pieces")
      .arg(stats.LargestRatio
               ? "at most " + velstrand::FloatToStr(*stats.LargestRatio, TextRounding::Up)
               : QString("undefined (no inner interval of positive width)"));
}

// The duration of a hull or of a deep bisection, from the time of the computation it repeats:
// an augmented system per vertex, two or more per element, for the hull; one enclosure per
// leaf for the bisection. Nothing for the others, nor when the computation measured fails
// (the run itself then says why).
std::optional<double> EstimateSeconds(const velstrand::IntervalMatrix& a,
                                      const velstrand::ComputeRequest& request, int threads) {
  // The sample run is the request without bisection, and for a hull a single augmented system, so
  // its time is that of one repeat.
  velstrand::PinvOptions single = request.Pinv;
  single.BisectDepth.reset();
  double repeats = 0;
  if (request.Pinv.Method == velstrand::PinvMethod::Hull) {
    single.Method = velstrand::PinvMethod::Augmented;
    // The leading 2.0 makes the whole product floating point, so large sizes cannot overflow an
    // integer. A 5 x 6 matrix gives 60 repeats and goes unmeasured; 8 x 10 gives 160.
    repeats = 2.0 * a.RowSize() * a.ColSize();
  } else if (request.Pinv.BisectDepth) {
    // A depth of d gives 2^d leaves: depth 5 is 32 repeats and skipped, depth 6 is 64 and just
    // enough to be measured.
    repeats = std::ldexp(1.0, *request.Pinv.BisectDepth);
  }
  constexpr double kFewRepeats = 64;  // not worth measuring
  if (repeats < kFewRepeats) {
    return std::nullopt;
  }
  // The sample runs on the calling thread, so the caller waits for one full enclosure before it
  // gets an answer.
  const auto start = std::chrono::steady_clock::now();
  try {
    velstrand::ComputeEnclosure(a, single);
  } catch (...) {
    return std::nullopt;
  }
  const std::chrono::duration<double> once = std::chrono::steady_clock::now() - start;
  // Assumes the repeats divide evenly among the threads: 0.5 s for one, 1024 leaves and 8 threads
  // give 64 s. The max keeps the divisor from being zero.
  return once.count() * repeats / std::max(threads, 1);
}

// "40 s", "12 min", "3 h 5 min", rounded up.
QString DurationText(double seconds) {
  // Each unit is rounded up, so the text never understates the time: 119.2 s becomes 120 and reads
  // "2 min", and 7201 s becomes 121 minutes, "2 h 1 min".
  const auto whole = static_cast<qint64>(std::ceil(std::max(seconds, 1.0)));
  if (whole < 120) {
    return QString("%1 s").arg(whole);
  }
  const qint64 minutes = (whole + 59) / 60;
  if (minutes < 120) {
    return QString("%1 min").arg(minutes);
  }
  return QString("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace

ComputeInputs TMainForm::CurrentInputs() const {
  // Taken once before the cells are read and again when the computation ends; comparing the two
  // tells whether the result still belongs to the input shown. Eps and depth are kept as text, so
  // they need not be valid here.
  ComputeInputs inputs;
  inputs.Cells = MatrixGrid->Model()->Cells();
  inputs.Shape = {RowCnt, ColCnt, IsIntervalCBox->isChecked()};
  inputs.Eps = EpsCBox->isChecked();
  inputs.EpsText = EpsEdit->text();
  inputs.Method = MethodCBox->currentData().toInt();
  inputs.IntersectTransp = IntersectTranspCBox->isChecked();
  inputs.Bisect = WithBisectCBox->isChecked();
  inputs.DepthText = MaxDepthCntEdit->Text();
  return inputs;
}

void TMainForm::ReportComputeFailure(const QString& text, const QString& reason) {
  MarkResultStale("The last Compute failed", false);
  SetStatusText("Computation failed: " + text);
  velstrand::ShowErrorBox(this, text, reason);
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
  // Rounded up: the extension is at least as wide as the eps written. A bad eps is reported
  // once the matrix has been read, whose width is then shown.
  std::optional<CellReading> eps;
  if (EpsCBox->isChecked()) {
    eps = ReadText(EpsEdit->text(), CellRole::Upper, true);
    // ReadText accepts inf for the Upper role, as it is a legal upper bound, so a finite eps has
    // to be insisted on here. -inf has already been refused there.
    if (eps->Ok && std::isinf(eps->Value.UBound)) {
      eps = CellReading{false, {}, Quoted(EpsEdit->text()) + " is infinite: eps must be finite."};
    }
    if (eps->Ok) {
      request.Eps = eps->Value.UBound;
    }
  }
  // This count serves the time estimate only; it is not handed to the computation.
  const int threads = bisect || request.Pinv.Method == velstrand::PinvMethod::Hull
                          ? velstrand::ResolveThreads(0)
                          : 1;
  // The input, the computation's temporaries (on every thread of a bisection), and the text
  // of every result cell.
  const std::uint64_t need = velstrand::MemorySum({velstrand::MatrixMemory(m, n),
                                                   velstrand::RequestMemory(m, n, request, 0),
                                                   velstrand::MemoryNeed(n, m, kCellBytes, 0)});
  // Checked before InputMatrix is reshaped, so a refusal leaves the matrix, the labels and the
  // result as they were.
  if (!EnoughMemory(need, "to compute the pseudo-inverse of a " + SizeText(m, n) + " matrix")) {
    return;
  }

  // A bad entry ends Compute; the status says so first, as the error box waits for the user.
  const auto bad_entry = [this](int col, int row, const QString& text, const QString& reason) {
    SetStatusText("Computation failed: " + text);
    ReportBadCell(MatrixGrid, col, row, text, reason);
  };
  const ComputeInputs inputs = CurrentInputs();
  // Must be taken before Reshape and before StartTime is set again. It goes back into place when
  // the user declines the long run or cancels it, so that InputMatrix again matches the older
  // result still on show.
  ComputeSavedState saved{InputMatrix, InnerLabel->text(), StartTime};
  Reshape(InputMatrix, m, n);
  for (int i = 1; i <= m; ++i) {
    Interval* row = InputMatrix.Row(i - 1);
    for (int j = 1; j <= n; ++j) {
      const QString element = QString("(%1,%2)").arg(i).arg(j);
      const QString bad_element = "Error in input element " + element;
      if (IsIntervalCBox->isChecked()) {
        // In interval mode element j fills two grid columns, 2j - 1 and 2j, so element 3 is read
        // from columns 5 and 6. Grid indices start at 1 here, those of the matrix at 0.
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
        // The bounds alone can hide a reversed pair: the lower text was rounded down and the upper
        // one up, so two decimals between the same neighbouring doubles give LBound <= UBound in
        // either order. Hence the texts are passed too.
        if (velstrand::TextLowerAboveUpper(MatrixGrid->Cell(2 * j - 1, i), lower.Value.LBound,
                                           MatrixGrid->Cell(2 * j, i), upper.Value.UBound)) {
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
        // The whole enclosure is stored, not the nearest double, so an entry such as 0.1 is a very
        // narrow interval and even a matrix of plain numbers can have a width above zero.
        row[j - 1] = value.Value;
      }
    }
  }
  MatrixWidEdit->setText(WidthText(velstrand::MaxWidthUp(InputMatrix)));
  ShowMatrixWidthCurrent();

  StartTime = std::chrono::steady_clock::now();
  SetStatusText("Computation in progress...");

  if (eps && !eps->Ok) {
    ReportComputeFailure("Error in eps", eps->Reason);
    return;
  }

  // Measured on the matrix as read; a widening by eps is not part of the sample. Without an
  // estimate the question is skipped and the run starts directly.
  estimated_seconds_ = EstimateSeconds(InputMatrix, request, threads);
  if (estimated_seconds_ && *estimated_seconds_ >= LongComputationSeconds &&
      !velstrand::AskQuestion(
          this,
          "This computation may take about " + DurationText(*estimated_seconds_) + ". Start it?",
          QString("Estimated from the time of one %1 of this matrix, repeated %2. Cancel (Esc) "
                  "stops it at any time.")
              .arg(request.Pinv.Method == velstrand::PinvMethod::Hull ? "augmented system"
                                                                      : "enclosure",
                   request.Pinv.Method == velstrand::PinvMethod::Hull
                       ? "for at least two vertices per element"
                       : "for each of the bisection's " +
                             QString::number(std::ldexp(1.0, depth), 'f', 0) + " leaves"))) {
    // The result shown still belongs to the earlier matrix, so that one returns. InnerLabel needs
    // no restoring, as it is cleared only after this point.
    InputMatrix = std::move(saved.InputMatrix);
    StartTime = saved.StartTime;
    SetStatusText("Computation not started");
    return;
  }
  InnerLabel->clear();
  // Set after the last early return, so a refused or declined Compute leaves the values of the run
  // before. ComputationEnded and ShowComputeOutcome read them later.
  last_request_ = request;
  last_inputs_ = inputs;
  StartComputation(request, std::move(saved));
}

void TMainForm::StartComputation(const velstrand::ComputeRequest& request,
                                 ComputeSavedState saved) {
  computation_ = std::make_unique<ComputeRun>(InputMatrix, request, std::move(saved), [this] {
    // The callback runs on the worker thread, so it only queues an event. Even if the worker
    // finishes at once, the event waits until control is back in the event loop, when computation_
    // has been assigned. A direct call would also let the thread destroy its own ComputeRun and so
    // join itself.
    QMetaObject::invokeMethod(
        this, [this] { ComputationEnded(); }, Qt::QueuedConnection);
  });
  SetComputeInputsEnabled(false);
  ProgressBar->setRange(0, 0);
  ProgressBar->show();
  CancelButton->setEnabled(true);
  CancelButton->show();
  progress_timer_->start();
}

void TMainForm::CancelComputation() {
  if (computation_) {
    // This only asks the worker to stop. The run stays in computation_ until ComputationEnded
    // arrives, and the disabled button shows that the request was taken.
    computation_->Cancel();
    CancelButton->setEnabled(false);
  }
}

void TMainForm::ComputationEnded() {
  if (!computation_) {
    return;  // the window was closed meanwhile and has discarded the computation
  }
  // Moving the run out first makes ShowProgress and CancelComputation do nothing while a message
  // box is open below. The run lives to the end of this method, where its destructor joins the
  // finishing thread.
  const std::unique_ptr<ComputeRun> run = std::move(computation_);
  progress_timer_->stop();
  ProgressBar->hide();
  CancelButton->hide();
  SetComputeInputsEnabled(true);
  RunGuarded([this, &run] { ShowComputeOutcome(*run); });
  velstrand::ComputeOutcome& outcome = run->Outcome();
  // A cancelled or failed run leaves the earlier result on show, so its inner matrix must stay as
  // well. The inner matrix is moved out only after ShowComputeOutcome has measured it, and it is
  // emptied when none was asked for or it failed.
  if (!outcome.Cancelled && !run->CancelRequested() && !outcome.Failure) {
    inner_matrix_ = run->InnerRequested() && !outcome.InnerFailure ? std::move(outcome.Inner)
                                                                   : velstrand::IntervalMatrix();
    UpdateWidthShading();
    // Whatever order the events came in, a result is current only for the input shown.
    const ComputeInputs now = CurrentInputs();
    // A changed matrix puts both the result and the shown matrix width out of date; changed
    // options affect the result alone, so they are looked at second.
    if (!last_inputs_.SameMatrix(now)) {
      const QString reason = "The input has changed while it was computed";
      MarkResultStale(reason, true);
      MarkMatrixWidthStale(reason);
    } else if (!last_inputs_.SameOptions(now)) {
      MarkResultStale("The options have changed while the result was computed", false);
    }
  }
  emit ComputationFinished();
}

void TMainForm::SetComputeInputsEnabled(bool enabled) {
  for (QWidget* input : std::initializer_list<QWidget*>{
           RowCntEdit, ColCntEdit, MatrixGrid, IsIntervalCBox, EpsCBox, EpsEdit,
           IntersectTranspCBox, WithBisectCBox, MaxDepthCntEdit, MethodCBox, InnerCBox}) {
    input->setEnabled(enabled);
  }
  ACalcPseudo->setEnabled(enabled);
  AMatrixGen->setEnabled(enabled);
  // Nothing may change the input while it is computed: the result would be shown as current.
  for (QAction* action : {AOpen, APaste, ACut, AClear}) {
    action->setEnabled(enabled);
  }
  // Undo, redo and the recent files also depend on having something to offer, so the end of a run
  // must not simply enable them.
  AUndo->setEnabled(enabled && UndoStack->canUndo());
  ARedo->setEnabled(enabled && UndoStack->canRedo());
  RecentMenu->setEnabled(enabled && !RecentMenu->isEmpty());
  setAcceptDrops(enabled);
  ACancel->setEnabled(!enabled);
}

void TMainForm::ShowProgress() {
  if (!computation_) {
    return;
  }
  const velstrand::ComputeProgress& progress = computation_->Progress();
  const std::uint64_t total = progress.Total();
  if (total == 0) {
    ProgressBar->setRange(0, 0);  // nothing to count: a busy indicator
    return;
  }
  // The worker goes on counting between the two readings, so done is capped at the total read
  // above and the bar cannot pass its end.
  const std::uint64_t done = std::min(progress.Done(), total);
  constexpr int kSteps = 1000;
  // The 64-bit counts may exceed the bar's int range, so they are scaled to thousandths: 3 of 8
  // sets 375.
  ProgressBar->setRange(0, kSteps);
  ProgressBar->setValue(
      static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kSteps));
  // What is left: from the pace so far, or, before the first step is done, from the estimate.
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - StartTime;
  std::optional<double> left;
  if (done > 0 && done < total) {
    // Assumes the remaining steps cost as much as those done: 30 s for 3 of 8 leaves 30 * 5 / 3 =
    // 50 s. Once all are done, no time is shown.
    left = elapsed.count() * static_cast<double>(total - done) / static_cast<double>(done);
  } else if (done == 0 && estimated_seconds_) {
    left = std::max(*estimated_seconds_ - elapsed.count(), 0.0);
  }
  ProgressBar->setFormat(
      QString("%1 of %2 %3").arg(done).arg(total).arg(computation_->ProgressUnits()) +
      (left ? ", about " + DurationText(*left) + " left" : QString()));
}

void TMainForm::ShowComputeOutcome(ComputeRun& run) {
  velstrand::ComputeOutcome& outcome = run.Outcome();
  // The second test catches a cancel pressed after the worker had finished but before its event
  // was handled: a complete outcome is then dropped too.
  if (outcome.Cancelled || run.CancelRequested()) {
    // The matrix read stays in the width field: it is the one shown.
    ComputeSavedState& saved = run.Saved();
    InputMatrix = std::move(saved.InputMatrix);
    InnerLabel->setText(saved.InnerText);
    StartTime = saved.StartTime;
    SetStatusText("Computation cancelled");
    return;
  }
  if (outcome.Failure) {
    const QString message = velstrand::ErrorMessage(outcome.Failure);
    if (last_request_.Eps && message.startsWith(velstrand::kLBoundAboveUBound)) {
      // The status keeps the message itself; the box says in plain words what failed.
      MarkResultStale("The last Compute failed", false);
      SetStatusText("Computation failed: " + message);
      velstrand::ShowErrorBox(this, "Cannot widen the matrix by eps", message);
      return;
    }
    // PseudoMatrix is replaced only further down, so here it is still the earlier result. If it
    // has no rows there is none to mention.
    ReportComputeFailure(message, PseudoMatrix.RowSize() > 0
                                      ? "The result shown is the one of an earlier Compute."
                                      : QString());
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
      // SetCell takes the column first, and the grid counts from 1 where the matrix row counts
      // from 0.
      PseudoMatrixGrid->SetCell(l, k, ResultText(row[l - 1]));
    }
  }
  PseudoMatrixGrid->FitColumnsToContents();
  if (outcome.WidthFailure) {
    std::rethrow_exception(outcome.WidthFailure);
  }
  const double result_width = outcome.ResultWidth;
  PseudoWidEdit->setText(WidthText(result_width));
  // Cleared before the accuracy is examined, so a failed estimate leaves an empty field instead of
  // the figure of an earlier result.
  AccuracyEdit->clear();
  if (outcome.AccuracyFailure) {
    const QString message = velstrand::ErrorMessage(outcome.AccuracyFailure);
    SetStatusText("Computation failed: " + message);
    velstrand::ShowErrorBox(this, message,
                            "The pseudo-inverse is shown; its accuracy estimate failed.");
    return;
  }
  AccuracyEdit->setText(ResultText(outcome.Accuracy));

  // The end time comes from the outcome, so the wait for this event and the filling of the grid
  // are not counted as computing time.
  StopTime = outcome.Finished;
  QString status =
      ElapsedText(std::chrono::duration_cast<std::chrono::milliseconds>(StopTime - StartTime));
  if (std::isinf(result_width)) {
    status += " — " + UnboundedText(last_request_);
  }
  if (outcome.HullStats) {
    status += "   " + HullStatsText(*outcome.HullStats);
  }
  SetStatusText(status);

  // The inner estimate comes last: if it failed, the exception leaves the result, its width, its
  // accuracy and the status already in place.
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
    // An inner width of zero would make the ratio a division by zero, so it is left out. Otherwise
    // a result width of 0.3 over an inner 0.25 reads about 1.2; the nearer to 1, the less the
    // result can overestimate.
    if (inner_width > 0) {
      text += ", result / inner " +
              velstrand::FloatToStr(result_width / inner_width, TextRounding::Nearest);
    }
    InnerLabel->setText(text);
  }
}
