// ForkHandlers: pthread_atfork where the system forks; nothing to do on Windows.
#include "ForkHandlers.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace velstrand::kernels {

bool RegisterForkHandlers(const ForkHandlers& handlers) {
#if defined(_WIN32)
  (void)handlers;
  return true;
#else
  return pthread_atfork(handlers.Prepare, handlers.Parent, handlers.Child) == 0;
#endif
}

}  // namespace velstrand::kernels
