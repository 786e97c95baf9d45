// ComputeControl: cancellation and progress of long pseudo-inverse computations.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <stop_token>
#include <utility>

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

 private:
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
};

// Called by the Greville recursion after each column it finishes, on the computing thread.
// It may throw (Cancelled, for one) to end the computation there; the recursion catches
// nothing, so the exception leaves PseudoInverse like any other failure.
// Computations without columns (the augmented system, the inner estimate, the Penrose
// residual) call Checkpoint between their larger steps instead, so that they too can be
// stopped; it counts no progress.
class ColumnObserver {
 public:
  virtual void ColumnDone() = 0;
  virtual void Checkpoint() {}

 protected:
  ~ColumnObserver() = default;
};

// The observer of each thread; none unless a ColumnObserverScope installs one.
inline constinit thread_local ColumnObserver* column_observer = nullptr;

// Installs an observer for the calling thread for the lifetime of the scope, and puts the
// previous one back on exit. Other threads are not affected.
class ColumnObserverScope {
 public:
  explicit ColumnObserverScope(ColumnObserver* observer) : previous_(column_observer) {
    column_observer = observer;
  }
  ~ColumnObserverScope() { column_observer = previous_; }
  ColumnObserverScope(const ColumnObserverScope&) = delete;
  ColumnObserverScope& operator=(const ColumnObserverScope&) = delete;

 private:
  ColumnObserver* previous_;
};

// Tells the observer of the calling thread, if any, that a larger step of a computation
// without columns is finished.
inline void CheckpointReached() {
  if (column_observer != nullptr) [[unlikely]] {
    column_observer->Checkpoint();
  }
}

// Tells the observer of the calling thread, if any, that a Greville column is finished.
// Without an observer this is one load and one test of a thread-local pointer.
inline void GrevilleColumnDone() {
  if (column_observer != nullptr) [[unlikely]] {
    column_observer->ColumnDone();
  }
}

// Counts finished Greville columns (when given a progress) and ends the computation with
// Cancelled at the next column or checkpoint once a stop is requested.
class ColumnCounter final : public ColumnObserver {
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
