// SecondCore: a single persistent helper thread fed one job at a time, rebuilt after fork().
#include "SecondCore.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <velstrand/interval/Rounding.h>
#include "ForkHandlers.h"

namespace velstrand::kernels {
namespace {

// Runs first, then second, on the calling thread; rethrows the first exception.
void RunInTurn(const std::function<void()>& first, const std::function<void()>& second) {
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
        // The job computes in the state of the core, whatever this thread was started with.
        const FloatStateGuard state;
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

// The helper of this process, started on first use. After fork() the child has only the
// thread that forked: its copy of the helper waits for a thread that does not exist there, and
// its mutexes may be held by threads that do not exist either. The child therefore forgets
// that helper (leaving it untouched: it can be neither joined nor destroyed) and starts its
// own on first use, while the parent goes on with its helper. `helper_mutex` is held across
// the fork, so no thread is half-way through starting a helper when the child is made.
std::mutex helper_mutex;
HelperThread* current_helper = nullptr;
// In a forked child, its copy of the parent's helper, kept reachable so that a leak checker
// does not report it.
HelperThread* abandoned_helper = nullptr;
bool handlers_registered = false;

void LockForFork() {
  helper_mutex.lock();
}
void UnlockInParent() {
  helper_mutex.unlock();
}
void ForgetInChild() {
  abandoned_helper = current_helper;
  current_helper = nullptr;
  helper_mutex.unlock();
}

// Joins the helper when the program exits.
struct HelperOwner {
  ~HelperOwner() {
    const std::lock_guard<std::mutex> lock(helper_mutex);
    delete current_helper;
    current_helper = nullptr;
  }
} helper_owner;

// The helper thread of this process, started if need be; null where no thread or no fork
// handlers could be had, and the caller then runs both pieces itself.
HelperThread* Helper() {
  const std::lock_guard<std::mutex> lock(helper_mutex);
  if (current_helper == nullptr) {
    if (!handlers_registered) {
      handlers_registered = RegisterForkHandlers(
          {.Prepare = LockForFork, .Parent = UnlockInParent, .Child = ForgetInChild});
      if (!handlers_registered) {
        return nullptr;
      }
    }
    try {
      current_helper = new HelperThread();
    } catch (const std::system_error&) {
      return nullptr;
    }
  }
  return current_helper;
}

}  // namespace

void RunOnBothCores(const std::function<void()>& helper, const std::function<void()>& caller) {
  HelperThread* thread = Helper();
  if (thread == nullptr) {
    RunInTurn(caller, helper);
    return;
  }
  thread->Run(helper, caller);
}

}  // namespace velstrand::kernels
