// SecondCore: a single persistent helper thread fed one job at a time.
#include "SecondCore.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace velstrand::kernels {
namespace {

class HelperThread {
 public:
  HelperThread() : thread_([this] { Loop(); }) {}
  ~HelperThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  void Run(const std::function<void()>& helper, const std::function<void()>& caller) {
    std::unique_lock<std::mutex> turn(turn_, std::try_to_lock);
    if (!turn.owns_lock()) {
      // Another thread's product has the helper: rather than queue for it, do both parts here.
      RunInTurn(caller, helper);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &helper;
      failure_ = nullptr;
    }
    wake_.notify_one();
    std::exception_ptr caller_failure;
    try {
      caller();
    } catch (...) {
      caller_failure = std::current_exception();
    }
    std::exception_ptr helper_failure;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return job_ == nullptr; });
      helper_failure = failure_;
    }
    if (caller_failure) {
      std::rethrow_exception(caller_failure);
    }
    if (helper_failure) {
      std::rethrow_exception(helper_failure);
    }
  }

 private:
  // Runs first, then second, on the calling thread; rethrows the first exception.
  static void RunInTurn(const std::function<void()>& first, const std::function<void()>& second) {
    std::exception_ptr failure;
    for (const std::function<void()>* part : {&first, &second}) {
      try {
        (*part)();
      } catch (...) {
        if (!failure) {
          failure = std::current_exception();
        }
      }
    }
    if (failure) {
      std::rethrow_exception(failure);
    }
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || job_ != nullptr; });
      if (job_ == nullptr) {
        return;
      }
      const std::function<void()>* job = job_;
      lock.unlock();
      std::exception_ptr failure;
      try {
        (*job)();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      failure_ = failure;
      job_ = nullptr;
      done_.notify_one();
    }
  }

  std::mutex turn_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void()>* job_ = nullptr;
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

void RunOnBothCores(const std::function<void()>& helper, const std::function<void()>& caller) {
  static HelperThread helper_thread;
  helper_thread.Run(helper, caller);
}

}  // namespace velstrand::kernels
