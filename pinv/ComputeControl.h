// ComputeControl: cancellation and progress of long pseudo-inverse computations.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <stop_token>
#include <utility>

#include "matrix/Matrix.h"

namespace velstrand {

// Thrown when a computation stops because it was asked to; never a NumericError, so that
// callers can tell a cancelled computation from a failed one.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Computation cancelled"; }
};

// Work done of a computation, for a display that polls it from another thread: leaves of a
// bisection, or Greville columns of a plain run. Total is set before the first unit is done.
class ComputeProgress {
 public:
  std::uint64_t Done() const { return done_.load(std::memory_order_relaxed); }
  std::uint64_t Total() const { return total_.load(std::memory_order_relaxed); }

  void Start(std::uint64_t total) {
    done_.store(0, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
  }
  void Advance(std::uint64_t units = 1) { done_.fetch_add(units, std::memory_order_relaxed); }
  // For work whose extent becomes known as it goes: more units to be done.
  void AddTotal(std::uint64_t more) { total_.fetch_add(more, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
};

struct PinvOptions;

// How a computation is run: on how many threads, until when, and where it counts its work.
// None of it changes a result.
struct ComputeControl {
  int Threads = 0;                      // threads that compute leaves; 0: all hardware threads
  std::stop_token Stop;                 // a stop request ends the computation with Cancelled
  ComputeProgress* Progress = nullptr;  // leaves of a bisection, or Greville columns, done
  // When set, runs a bisection (BisectDepth set) in place of PseudoInverseBisectParallel,
  // with the same result and the same first failure bit for bit: the tool spreads it over
  // the processes of an MPI job this way.
  std::function<IntervalMatrix(const IntervalMatrix&, const PinvOptions&, const ComputeControl&)>
      Bisection;
};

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
