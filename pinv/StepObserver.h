// StepObserver: the per-thread observer of a computation's steps, for cancel and progress.
//
// Internal to the core: not installed. A front end stops and counts a computation through
// ComputeControl.
#pragma once

#include <stop_token>
#include <utility>

#include <velstrand/pinv/ComputeControl.h>

namespace velstrand {

// Sees the steps of a computation on the thread that runs it: ColumnDone after each column
// the Greville recursion finishes (and so after the columns of every leaf of a bisection),
// Checkpoint between the larger steps of computations without columns (the augmented
// system, the inner estimate, the Penrose residual), which counts no progress.
// Either may throw (Cancelled, for one) to end the computation there; the computations catch
// nothing, so the exception leaves them like any other failure.
class StepObserver {
 public:
  virtual void ColumnDone() = 0;
  virtual void Checkpoint() {}

 protected:
  ~StepObserver() = default;
};

// The observer of each thread; none unless a StepObserverScope installs one.
inline constinit thread_local StepObserver* step_observer = nullptr;

// Installs an observer for the calling thread for the lifetime of the scope, and puts the
// previous one back on exit. Other threads are not affected.
class StepObserverScope {
 public:
  explicit StepObserverScope(StepObserver* observer) : previous_(step_observer) {
    step_observer = observer;
  }
  ~StepObserverScope() { step_observer = previous_; }
  StepObserverScope(const StepObserverScope&) = delete;
  StepObserverScope& operator=(const StepObserverScope&) = delete;

 private:
  StepObserver* previous_;
};

// Tells the observer of the calling thread, if any, that a larger step of a computation
// without columns is finished.
inline void CheckpointReached() {
  if (step_observer != nullptr) [[unlikely]] {
    step_observer->Checkpoint();
  }
}

// Tells the observer of the calling thread, if any, that a Greville column is finished.
// Without an observer this is one load and one test of a thread-local pointer.
inline void GrevilleColumnDone() {
  if (step_observer != nullptr) [[unlikely]] {
    step_observer->ColumnDone();
  }
}

// Counts finished Greville columns (when given a progress) and ends the computation with
// Cancelled at the next column or checkpoint once a stop is requested.
class ColumnCounter final : public StepObserver {
 public:
  ColumnCounter(std::stop_token stop, ComputeProgress* progress)
      : stop_(std::move(stop)), progress_(progress) {}

  void ColumnDone() override {
    if (progress_ != nullptr) {
      progress_->Advance();
    }
    Checkpoint();
  }
  void Checkpoint() override {
    if (stop_.stop_requested()) {
      throw Cancelled();
    }
  }

 private:
  std::stop_token stop_;
  ComputeProgress* progress_;
};

}  // namespace velstrand
