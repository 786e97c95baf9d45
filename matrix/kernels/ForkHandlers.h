// ForkHandlers: the one platform spot that learns of fork(), for threads a child must rebuild.
#pragma once

namespace velstrand::kernels {

// Functions run around every fork() of the process from now on: prepare in the forking thread
// just before the fork, then parent in the parent and child in the child (whose only thread is
// the one that forked). Where processes are not forked (Windows), does nothing.
struct ForkHandlers {
  void (*Prepare)() = nullptr;
  void (*Parent)() = nullptr;
  void (*Child)() = nullptr;
};

// Registers the handlers; false when the system refused them.
bool RegisterForkHandlers(const ForkHandlers& handlers);

}  // namespace velstrand::kernels
