// SecondCore: runs part of a kernel on a persistent helper thread while the caller runs the rest.
#pragma once

#include <functional>

namespace velstrand::kernels {

// Runs `helper` on the helper thread and `caller` on the calling thread, and returns when both
// have finished. An exception from either is rethrown here (the caller's first). The helper
// thread is started on first use and lives until the program exits; while it works for one
// thread, a call from another runs both pieces itself, one after the other. The rounding
// direction is per thread: each piece sets its own.
void RunOnBothCores(const std::function<void()>& helper, const std::function<void()>& caller);

}  // namespace velstrand::kernels
