// ComputeCommand: what Compute reads, what it puts back when cancelled, and its pseudo-inversion
// on a thread of its own (ComputeRun); the window's side of Compute is in ComputeCommand.cpp.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/ui/StringGrid.h>
#include <velstrand/ui/UndoCommands.h>

// The input of a Compute as the window showed it: the cells of A and its shape, and the
// settings that define the computation. Two are equal when they give the same result.
struct ComputeInputs {
  TStringGridModel::CellMap Cells;
  TInputShape Shape{0, 0, false};
  bool Eps = false;
  QString EpsText;
  int Method = 0;
  bool IntersectTransp = false;
  bool Bisect = false;
  QString DepthText;
  // The matrix computed: the cells, the shape and the eps-extension.
  bool SameMatrix(const ComputeInputs& other) const {
    return Shape == other.Shape && Eps == other.Eps && (!Eps || EpsText == other.EpsText) &&
           Cells == other.Cells;
  }
  bool SameOptions(const ComputeInputs& other) const {
    return Method == other.Method && IntersectTransp == other.IntersectTransp &&
           Bisect == other.Bisect && (!Bisect || DepthText == other.DepthText);
  }
};

// What Compute changed before the computation started, to be put back when it is cancelled.
struct ComputeSavedState {
  velstrand::IntervalMatrix InputMatrix;
  QString InnerText;
  std::chrono::steady_clock::time_point StartTime;
};

// Starts on construction: runs the computation of A the request asks for (RunComputation,
// the bisection on every hardware thread) on a thread of its own, and calls `ended` there.
// Each step stops at its next column, leaf or larger step once Cancel is called.
// A must stay unchanged until `ended` has been called. The destructor cancels a computation
// still running and waits for it, which takes well under a second.
class ComputeRun {
 public:
  ComputeRun(const velstrand::IntervalMatrix& A, const velstrand::ComputeRequest& request,
             ComputeSavedState saved, std::function<void()> ended);
  ~ComputeRun();
  ComputeRun(const ComputeRun&) = delete;
  ComputeRun& operator=(const ComputeRun&) = delete;

  void Cancel() { stop_.request_stop(); }
  bool CancelRequested() const { return stop_.stop_requested(); }
  bool Bisecting() const { return request_.Pinv.BisectDepth.has_value(); }
  // What the progress counts: "leaves" of a bisection, "steps" of the hull, or "columns".
  const char* ProgressUnits() const;
  bool InnerRequested() const { return request_.Inner; }
  const velstrand::ComputeProgress& Progress() const { return progress_; }
  // Valid once `ended` has been called.
  velstrand::ComputeOutcome& Outcome() { return outcome_; }
  ComputeSavedState& Saved() { return saved_; }

 private:
  void Run(const velstrand::IntervalMatrix& A);

  const velstrand::ComputeRequest request_;
  ComputeSavedState saved_;
  std::function<void()> ended_;
  std::stop_source stop_;
  velstrand::ComputeProgress progress_;
  velstrand::ComputeOutcome outcome_;
  std::thread thread_;
};
