// ComputeRun: Compute's pseudo-inversion, accuracy and inner estimate off the window's thread.
#include "ui/ComputeRun.h"

#include <utility>

ComputeRun::ComputeRun(const velstrand::IntervalMatrix& A, const velstrand::ComputeRequest& request,
                       ComputeSavedState saved, std::function<void()> ended)
    : request_(request), saved_(std::move(saved)), ended_(std::move(ended)) {
  // The thread starts in the body, once stop_, progress_ and outcome_ exist, because Run uses them
  // at once.
  thread_ = std::thread([this, &A] { Run(A); });
}

ComputeRun::~ComputeRun() {
  stop_.request_stop();
  // Run uses the members until ended_ returns, so the join comes before they are destroyed.
  // Destroying the object inside ended_ would make the thread join itself.
  thread_.join();
}

const char* ComputeRun::ProgressUnits() const {
  if (request_.Pinv.Method == velstrand::PinvMethod::Hull) {
    return "steps";
  }
  return Bisecting() ? "leaves" : "columns";
}

void ComputeRun::Run(const velstrand::IntervalMatrix& A) {
  velstrand::ComputeControl control;
  control.Stop = stop_.get_token();
  control.Progress = &progress_;
  outcome_ = velstrand::RunComputation(A, request_, control);
  ended_();
}
