// OrderedScheduler: tasks handed out in order to fresh threads, failures judged in that order.
#include "OrderedScheduler.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include <velstrand/interval/NumericError.h>
#include <velstrand/interval/Rounding.h>
#include "ComputeControl.h"
#include "StepObserver.h"

namespace velstrand {
namespace {

class OrderedRun {
 public:
  OrderedRun(std::size_t count, const std::stop_token& stop,
             const std::function<void(std::size_t)>& task)
      : stop_(stop), task_(task), states_(count), errors_(count) {}

  // Takes tasks in increasing order until none is left; run by every thread of the pool.
  // Throws NumericError(kFloatStateUnavailable), before it takes a task, where the thread
  // cannot be given the state the tasks need.
  void Work() {
    const FloatStateGuard state;
    Observer observer(*this);
    const StepObserverScope scope(&observer);
    for (;;) {
      const std::size_t t = next_.fetch_add(1, std::memory_order_relaxed);
      if (t >= states_.size() || stop_.stop_requested()) {
        return;
      }
      if (t > first_failed_.load(std::memory_order_relaxed)) {
        continue;
      }
      observer.Current = t;
      try {
        task_(t);
        states_[t] = State::Done;
      } catch (const Cancelled&) {
        states_[t] = State::Stopped;
      } catch (...) {
        errors_[t] = std::current_exception();
        states_[t] = State::Failed;
        std::size_t seen = first_failed_.load(std::memory_order_relaxed);
        while (t < seen && !first_failed_.compare_exchange_weak(seen, t)) {
        }
      }
    }
  }

  // After every thread has finished Work: the outcome of the first task in order that did not
  // finish.
  void Finish() const {
    for (std::size_t t = 0; t < states_.size(); ++t) {
      if (states_[t] == State::Failed) {
        std::rethrow_exception(errors_[t]);
      }
      if (states_[t] != State::Done) {
        throw Cancelled();
      }
    }
  }

 private:
  enum class State { Pending, Done, Failed, Stopped };

  // Ends the task of its thread at the next column or checkpoint once the run is stopped or a
  // task before it has failed, then passes the step on to the observer the thread had before
  // (on the calling thread, that of a computation this run is part of).
  struct Observer final : StepObserver {
    explicit Observer(const OrderedRun& run) : Run(run), Outer(step_observer) {}
    void ColumnDone() override {
      Check();
      if (Outer != nullptr) {
        Outer->ColumnDone();
      }
    }
    void Checkpoint() override {
      Check();
      if (Outer != nullptr) {
        Outer->Checkpoint();
      }
    }
    void Check() const {
      if (Run.stop_.stop_requested() ||
          Current > Run.first_failed_.load(std::memory_order_relaxed)) {
        throw Cancelled();
      }
    }
    const OrderedRun& Run;
    StepObserver* const Outer;
    std::size_t Current = 0;
  };

  const std::stop_token stop_;
  const std::function<void(std::size_t)>& task_;
  std::vector<State> states_;
  std::vector<std::exception_ptr> errors_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> first_failed_{std::numeric_limits<std::size_t>::max()};
};

}  // namespace

int ResolveThreads(int requested) {
  if (requested > 0) {
    return requested;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(std::min(hardware, 1024U));
}

void RunOrdered(std::size_t count, const OrderedRunOptions& options,
                const std::function<void(std::size_t)>& task) {
  if (count == 0) {
    return;
  }
  OrderedRun run(count, options.Stop, task);
  {
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(ResolveThreads(options.Threads)), count);
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    try {
      for (std::size_t i = 1; i < threads; ++i) {
        pool.emplace_back([&run] {
          try {
            run.Work();
          } catch (const NumericError&) {
            // This thread could not take the floating-point state and took no task; the
            // others run them, and the calling thread reports the fault should it meet it too.
          }
        });
      }
    } catch (const std::system_error&) {
      // The threads that could be started, and this one, share the tasks.
    }
    run.Work();
  }
  run.Finish();
}

}  // namespace velstrand
