// PointStorage: an allocator for large double matrices that leaves new elements unset.
#pragma once

#include <cstddef>
#include <new>

namespace velstrand {

// The byte-level allocation behind every PointAllocator; throws std::bad_alloc.
void* AllocatePointBytes(std::size_t bytes);
void FreePointBytes(void* p) noexcept;

// Asks the kernel for transparent huge pages on the whole 2 MiB pages inside the block of
// `bytes` bytes at p, when it holds a few megabytes or more: advice only, which changes
// neither the block nor its contents, for large buffers of other containers (the text of a
// matrix) before they are first written.
void AdviseHugePages(void* p, std::size_t bytes) noexcept;

// Allocates like std::allocator, but constructs new elements without a value, so that
// resizing a buffer that is overwritten anyway writes no zeros. Blocks of a few megabytes
// and more ask the kernel for transparent huge pages on the whole 2 MiB pages inside them,
// which cut the page faults of a fresh block about five hundredfold where the kernel offers
// them; the block itself is an ordinary heap block of the size asked for.
template <typename T>
class PointAllocator {
 public:
  using value_type = T;

  PointAllocator() = default;
  template <typename U>
  PointAllocator(const PointAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) { return static_cast<T*>(AllocatePointBytes(count * sizeof(T))); }
  void deallocate(T* p, std::size_t /*count*/) noexcept { FreePointBytes(p); }

  // Value-initialisation without arguments leaves the element unset.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }

  template <typename U>
  bool operator==(const PointAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

}  // namespace velstrand
