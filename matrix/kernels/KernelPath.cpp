// KernelPath: run-time detection of the instruction set and the process-wide kernel settings.
#include "KernelPath.h"

#include <atomic>
#include <thread>

namespace velstrand::kernels {
namespace {

// Settles which instruction set the kernels run on and over how many threads, and holds both
// choices in process-wide atomics. The first access to a setting fills it with its detected
// default; later loads and stores are relaxed, so they order no other memory. Detection and the
// path setter rest on the same support test, so a path this build or processor lacks is not
// stored.
bool Supports(KernelPath path) {
#if defined(__x86_64__) && defined(__GNUC__)
  // Safe to call from static initialisers, which may run before libgcc's own.
  __builtin_cpu_init();
#endif
  switch (path) {
    case KernelPath::Reference:
    case KernelPath::Scalar:
      return true;
#if defined(__x86_64__) && defined(__GNUC__)
    case KernelPath::Avx2:
      return __builtin_cpu_supports("avx2");
    case KernelPath::Avx512:
      return __builtin_cpu_supports("avx512f");
#else
    case KernelPath::Avx2:
    case KernelPath::Avx512:
      return false;
#endif
  }
  return false;
}

KernelPath Best() {
  if (Supports(KernelPath::Avx512)) {
    return KernelPath::Avx512;
  }
  if (Supports(KernelPath::Avx2)) {
    return KernelPath::Avx2;
  }
  return KernelPath::Scalar;
}

int DefaultThreads() {
  // The standard library may report 0 when the count is unknown, which gives one thread.
  return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

// Function-local, so that a kernel called during static initialisation finds them set.
std::atomic<KernelPath>& ActivePath() {
  static std::atomic<KernelPath> path{Best()};
  return path;
}
std::atomic<int>& ThreadCount() {
  static std::atomic<int> count{DefaultThreads()};
  return count;
}

}  // namespace

bool KernelPathAvailable(KernelPath path) {
  return Supports(path);
}

KernelPath BestKernelPath() {
  return Best();
}

KernelPath ActiveKernelPath() {
  return ActivePath().load(std::memory_order_relaxed);
}

void SetKernelPath(KernelPath path) {
  // Steps down one level per pass, from Avx512 to Avx2 and from there to Scalar; Scalar is
  // supported everywhere, so the loop ends.
  while (!Supports(path)) {
    path = path == KernelPath::Avx512 ? KernelPath::Avx2 : KernelPath::Scalar;
  }
  ActivePath().store(path, std::memory_order_relaxed);
}

const char* KernelPathName(KernelPath path) {
  switch (path) {
    case KernelPath::Avx2:
      return "avx2";
    case KernelPath::Avx512:
      return "avx512";
    case KernelPath::Reference:
      return "reference";
    case KernelPath::Scalar:
      break;
  }
  return "scalar";
}

int KernelThreads() {
  return ThreadCount().load(std::memory_order_relaxed);
}

void SetKernelThreads(int threads) {
  // Clamps instead of rejecting: 0 or -3 gives 1, and 8 gives 2.
  ThreadCount().store(threads >= 2 ? 2 : 1, std::memory_order_relaxed);
}

}  // namespace velstrand::kernels
