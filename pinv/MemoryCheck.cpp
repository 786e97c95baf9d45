// MemoryCheck: available memory from /proc/meminfo and overflow-safe size arithmetic.
#include "MemoryCheck.h"

#include <unistd.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace velstrand {
namespace {

// Sizes are computed through two helpers that stick at this maximum, so a need too large for 64
// bits compares as huge instead of wrapping to a small number. The same value stands for unknown
// available memory, which no need can exceed.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t SaturatedProduct(std::uint64_t a, std::uint64_t b) {
  // Dividing keeps the test itself from overflowing, and a zero a must skip it; for a = 1024, b
  // passes up to 2^54 - 1.
  if (a != 0 && b > kSaturated / a) {
    return kSaturated;
  }
  return a * b;
}

std::uint64_t SaturatedSum(std::uint64_t a, std::uint64_t b) {
  return b > kSaturated - a ? kSaturated : a + b;
}

}  // namespace

std::uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      // The prefix is 13 characters long; an unreadable number leaves the loop running towards the
      // sysconf fallback.
      std::istringstream fields(line.substr(13));
      std::uint64_t kibibytes = 0;
      if (fields >> kibibytes) {
        return SaturatedProduct(kibibytes, 1024);
      }
    }
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) {
    return kSaturated;  // unknown: let the allocation itself decide
  }
  return SaturatedProduct(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size));
}

std::uint64_t MemoryNeed(std::int64_t rows, std::int64_t cols, std::uint64_t bytes_per_element,
                         std::uint64_t bytes_per_row) {
  // Cast directly, a negative count would become enormous; with -1 rows the result is 0.
  const auto r = static_cast<std::uint64_t>(rows < 0 ? 0 : rows);
  const auto c = static_cast<std::uint64_t>(cols < 0 ? 0 : cols);
  return SaturatedSum(SaturatedProduct(SaturatedProduct(r, c), bytes_per_element),
                      SaturatedProduct(r, bytes_per_row));
}

}  // namespace velstrand
