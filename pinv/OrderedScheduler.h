// OrderedScheduler: numbered tasks on a pool of threads, with the outcome of the sequential order.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace velstrand {

// The thread count a ComputeControl's Threads asks for: the value itself when positive,
// otherwise every hardware thread (at most 1024, at least 1).
int ResolveThreads(int requested);

struct OrderedRunOptions {
  int Threads = 0;       // threads that run tasks, the calling one among them; 0: all hardware
  std::stop_token Stop;  // a stop request ends the run with Cancelled
};

// Runs task(t) for t = 0 .. count - 1 on up to ResolveThreads(options.Threads) threads, the
// calling thread among them, handing the tasks out in increasing order. Each thread computes
// under its own FloatStateGuard. The tasks must be independent: each writes only its own
// results, so the outcome does not depend on the number of threads.
//
// The run ends the way running the tasks one after the other would. Once task t has failed,
// no task after t starts, and those running end at their next Greville column or checkpoint
// (through a StepObserver that throws Cancelled); tasks before t run on. A stop request ends
// every task the same way and starts none. When the threads are done, the failure of the first
// task in order that did not finish is rethrown, or Cancelled when that task was stopped.
//
// The threads are started for the run and joined before it returns, so no thread outlives
// a call (a process forked afterwards starts clean); where the system cannot start as many as
// asked, fewer share the tasks.
void RunOrdered(std::size_t count, const OrderedRunOptions& options,
                const std::function<void(std::size_t)>& task);

}  // namespace velstrand
