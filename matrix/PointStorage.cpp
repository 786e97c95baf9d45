// PointStorage: aligned blocks on transparent huge pages for large double matrices.
#include "PointStorage.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velstrand {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Smaller blocks come from the ordinary heap: a huge page would mostly stay unused.
constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;

}  // namespace

void* AllocatePointBytes(std::size_t bytes) {
  if (bytes < kHugeThreshold) {
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) {
      return p;
    }
    throw std::bad_alloc();
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only: where the kernel has no huge pages the block works as it is.
  madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void FreePointBytes(void* p) noexcept {
  std::free(p);
}

}  // namespace velstrand
