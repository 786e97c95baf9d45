// ComputeControl: cancellation and progress of long pseudo-inverse computations.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <stop_token>

#include <velstrand/matrix/Matrix.h>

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
  // with the same result and the same first failure bit for bit, and the same end at a stop
  // request: the tool spreads it over the processes of an MPI job this way.
  std::function<IntervalMatrix(const IntervalMatrix&, const PinvOptions&, const ComputeControl&)>
      Bisection;
};

}  // namespace velstrand
