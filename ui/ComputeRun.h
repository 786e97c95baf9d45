// ComputeRun: the pseudo-inversion of one Compute on a thread of its own, cancellable.
#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "interval/Interval.h"
#include "matrix/Matrix.h"
#include "pinv/ComputeControl.h"
#include "pinv/MethodChoice.h"
#include "pinv/SharpHull.h"

// What the computation left: the result, its accuracy and, when asked for, the inner
// estimate; or the failure that ended it; or the news that it was cancelled.
struct ComputeOutcome {
  velstrand::IntervalMatrix Result;
  velstrand::Interval Accuracy;
  // When the accuracy was known: the end of the time Compute reports.
  std::chrono::steady_clock::time_point Finished;
  velstrand::IntervalMatrix Inner;
  std::exception_ptr Failure;          // of the pseudo-inversion: no result
  std::exception_ptr AccuracyFailure;  // of the accuracy estimate: a result, no accuracy
  std::exception_ptr InnerFailure;     // of the inner estimate
  bool Cancelled = false;
  // The statistics of the hull method, whose outer enclosure is the result.
  std::optional<velstrand::SharpHullStats> HullStats;
};

// What Compute changed before the computation started, to be put back when it is cancelled.
struct ComputeSavedState {
  velstrand::IntervalMatrix InputMatrix;
  QString MatrixWidth;
  QString InnerText;
  std::chrono::steady_clock::time_point StartTime;
};

struct ComputeRequest {
  velstrand::PinvMethod Method = velstrand::PinvMethod::Greville;
  bool IntersectTransp = true;
  // With the hull method, Depth (when Bisect is set) limits its own splitting instead.
  bool Bisect = false;
  int Depth = 0;
  bool Inner = false;  // also the inner estimate, after the accuracy
};

// Starts on construction: computes the enclosure of A as the request says (the bisection on
// every hardware thread), then the Penrose residual and, if asked, the inner estimate, and
// calls `ended` on its own thread. Each step stops at its next column, leaf or larger step
// once Cancel is called.
// A must stay unchanged until `ended` has been called. The destructor cancels a computation
// still running and waits for it, which takes well under a second.
class ComputeRun {
 public:
  ComputeRun(const velstrand::IntervalMatrix& A, const ComputeRequest& request,
             ComputeSavedState saved, std::function<void()> ended);
  ~ComputeRun();
  ComputeRun(const ComputeRun&) = delete;
  ComputeRun& operator=(const ComputeRun&) = delete;

  void Cancel() { stop_.request_stop(); }
  bool CancelRequested() const { return stop_.stop_requested(); }
  bool Bisecting() const { return request_.Bisect; }
  // What the progress counts: "leaves" of a bisection, "steps" of the hull, or "columns".
  const char* ProgressUnits() const;
  bool InnerRequested() const { return request_.Inner; }
  const velstrand::ComputeProgress& Progress() const { return progress_; }
  // Valid once `ended` has been called.
  ComputeOutcome& Outcome() { return outcome_; }
  ComputeSavedState& Saved() { return saved_; }

 private:
  void Run(const velstrand::IntervalMatrix& A);

  const ComputeRequest request_;
  ComputeSavedState saved_;
  std::function<void()> ended_;
  std::stop_source stop_;
  velstrand::ComputeProgress progress_;
  ComputeOutcome outcome_;
  std::thread thread_;
};
