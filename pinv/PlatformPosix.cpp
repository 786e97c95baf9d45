// PlatformPosix: the process's memory and terminal as Linux and other POSIX systems report them.
#include "Platform.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace velstrand::platform {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t SaturatedProduct(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kSaturated / a) {
    return kSaturated;
  }
  return a * b;
}

// The memory the system can give without swapping.
std::uint64_t SystemMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      std::istringstream fields(line.substr(13));
      std::uint64_t kibibytes = 0;
      if (fields >> kibibytes) {
        return SaturatedProduct(kibibytes, 1024);
      }
    }
  }
#ifdef _SC_AVPHYS_PAGES
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    return SaturatedProduct(static_cast<std::uint64_t>(pages),
                            static_cast<std::uint64_t>(page_size));
  }
#endif
  return kSaturated;  // unknown (as on macOS): let the allocation itself decide
}

// The address space still free under RLIMIT_AS: the limit less what the process maps now.
std::uint64_t AddressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kSaturated;
  }
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  const long page_size = sysconf(_SC_PAGESIZE);
  if (!(statm >> pages) || page_size <= 0) {
    return limit.rlim_cur;
  }
  const std::uint64_t mapped = SaturatedProduct(pages, static_cast<std::uint64_t>(page_size));
  return mapped >= limit.rlim_cur ? 0 : limit.rlim_cur - mapped;
}

}  // namespace

std::uint64_t MemoryLeft() {
  const std::uint64_t system = SystemMemory();
  const std::uint64_t address = AddressSpaceLeft();
  return system < address ? system : address;
}

std::uint64_t RegularFileSize(std::FILE* stream) {
  struct stat status {};
  if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    return static_cast<std::uint64_t>(status.st_size);
  }
  return 0;
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

void ReadStandardInputAsBytes() {
  // POSIX streams have no text mode.
}

}  // namespace velstrand::platform
