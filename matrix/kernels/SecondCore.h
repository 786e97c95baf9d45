// SecondCore: runs part of a kernel on a persistent helper thread while the caller runs the rest.
#pragma once

#include <functional>

namespace velstrand::kernels {

// Runs `helper` on the helper thread and `caller` on the calling thread, and returns when both
// have finished. An exception from either is rethrown here (the caller's first). The helper
// thread is started on first use and lives until the program exits; a process forked from
// this one starts its own on first use. While it works for one thread, a call from another
// runs both pieces itself, one after the other, as does every call where no thread can be
// started. `helper` runs under a FloatStateGuard of the helper thread, `caller` in the state
// of the calling thread; the rounding direction is per thread, so each piece sets its own.
void RunOnBothCores(const std::function<void()>& helper, const std::function<void()>& caller);

}  // namespace velstrand::kernels
