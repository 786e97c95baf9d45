// PointStorage: heap blocks for large double matrices, their interior on transparent huge pages.
#include "PointStorage.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velstrand {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// Smaller blocks hold at most one huge page and are left as they are.
constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;

}  // namespace

void* AllocatePointBytes(std::size_t bytes) {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  AdviseHugePages(p, bytes);
  return p;
}

void AdviseHugePages(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only, on the whole huge pages inside the block: the block keeps the size and the
  // address space it asked for, and where the kernel has no huge pages it works as it is.
  if (bytes >= kHugeThreshold) {
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (start + bytes) / kHugePage * kHugePage;
    if (first < last) {
      madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
  }
#else
  (void)p;
  (void)bytes;
#endif
}

void FreePointBytes(void* p) noexcept {
  std::free(p);
}

}  // namespace velstrand
