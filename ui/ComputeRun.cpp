// ComputeRun: runs the pseudo-inversion and the accuracy estimate of Compute off the window's thread.
#include "ui/ComputeRun.h"

#include <utility>

#include "interval/Rounding.h"
#include "pinv/ParallelBisection.h"
#include "pinv/PenroseResidual.h"

ComputeRun::ComputeRun(const velstrand::IntervalMatrix& A, const ComputeRequest& request,
                       ComputeSavedState saved, std::function<void()> ended)
    : request_(request), saved_(std::move(saved)), ended_(std::move(ended)) {
  thread_ = std::thread([this, &A] { Run(A); });
}

ComputeRun::~ComputeRun() {
  stop_.request_stop();
  thread_.join();
}

void ComputeRun::Run(const velstrand::IntervalMatrix& A) {
  velstrand::SetRoundToNearest();
  velstrand::ClearFloatFaults();
  velstrand::ComputeOptions options;
  options.Stop = stop_.get_token();
  options.Progress = &progress_;
  try {
    const bool transpose_wide = true;
    outcome_.Result = request_.Bisect
                          ? velstrand::PseudoInverseBisectParallel(
                                A, request_.Method, request_.IntersectTransp, transpose_wide,
                                request_.Depth, 0, options)
                          : velstrand::ComputeEnclosureControlled(
                                A, request_.Method, request_.IntersectTransp, transpose_wide,
                                options);
    if (stop_.stop_requested()) {
      throw velstrand::Cancelled();
    }
    try {
      outcome_.Accuracy = velstrand::PenroseResidual(A, outcome_.Result);
    } catch (...) {
      outcome_.AccuracyFailure = std::current_exception();
    }
  } catch (const velstrand::Cancelled&) {
    outcome_.Cancelled = true;
  } catch (...) {
    outcome_.Failure = std::current_exception();
  }
  ended_();
}
