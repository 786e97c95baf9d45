// KernelChoice: the kernel path chosen at start-up against the processor's own CPUID and XCR0.
#include <gtest/gtest.h>

#include <cpuid.h>

#include <cstdint>
#include <cstdio>

#include <velstrand/matrix/kernels/KernelPath.h>

namespace velstrand {
namespace {

using kernels::KernelPath;

// The register state the operating system saves on a thread switch (XCR0).
std::uint64_t SavedState() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

// The widest path both the processor and the operating system support, read here directly:
// AVX2 needs the AVX (YMM) state saved, AVX-512 also the opmask and ZMM state.
KernelPath ExpectedPath() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0) {
    return KernelPath::Scalar;
  }
  const std::uint64_t saved = SavedState();
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    return KernelPath::Scalar;
  }
  constexpr std::uint64_t kYmm = 0x6;
  constexpr std::uint64_t kZmm = 0xe6;
  if ((ebx & bit_AVX512F) != 0 && (saved & kZmm) == kZmm) {
    return KernelPath::Avx512;
  }
  if ((ebx & bit_AVX2) != 0 && (saved & kYmm) == kYmm) {
    return KernelPath::Avx2;
  }
  return KernelPath::Scalar;
}

TEST(KernelChoiceTest, StartsOnTheWidestPathTheProcessorAndSystemSupport) {
  const KernelPath expected = ExpectedPath();
  EXPECT_EQ(kernels::ActiveKernelPath(), expected)
      << "active " << kernels::KernelPathName(kernels::ActiveKernelPath()) << ", expected "
      << kernels::KernelPathName(expected);
  EXPECT_EQ(kernels::BestKernelPath(), expected);
  for (const KernelPath path : {KernelPath::Scalar, KernelPath::Avx2, KernelPath::Avx512}) {
    EXPECT_EQ(kernels::KernelPathAvailable(path), path <= expected)
        << kernels::KernelPathName(path);
  }
  std::printf("kernel path: %s\n", kernels::KernelPathName(kernels::ActiveKernelPath()));
}

}  // namespace
}  // namespace velstrand
