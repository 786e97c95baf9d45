// PlatformWindows: the process's memory and console as Windows reports them.
#include "Platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace velstrand::platform {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// The memory this process has committed, its share of the commit limits; 0 when unknown.
std::uint64_t Committed() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(),
                            reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof(counters))) {
    return 0;
  }
  return counters.PrivateUsage;
}

// The room the limits of the job this process runs in leave it; the largest value outside a
// job or when the job sets no memory limit.
std::uint64_t JobLeft() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // A null job handle asks for the job of the calling process.
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits), nullptr)) {
    return kSaturated;
  }
  const std::uint32_t flags = limits.BasicLimitInformation.LimitFlags;
  if ((flags & (JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_JOB_MEMORY)) == 0) {
    return kSaturated;
  }
  return JobMemoryLeft(flags, limits.ProcessMemoryLimit, limits.JobMemoryLimit, Committed());
}

}  // namespace

std::uint64_t JobMemoryLeft(std::uint32_t limitFlags, std::uint64_t processLimit,
                            std::uint64_t jobLimit, std::uint64_t committed) {
  std::uint64_t limit = kSaturated;
  if (limitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) {
    limit = std::min(limit, processLimit);
  }
  if (limitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) {
    limit = std::min(limit, jobLimit);
  }
  if (limit == kSaturated) {
    return kSaturated;
  }
  return committed >= limit ? 0 : limit - committed;
}

std::uint64_t MemoryLeft() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) {
    return JobLeft();  // the system's figures unknown: let the allocation itself decide
  }
  // Physical memory free, commit this process may still take (on Windows this includes the
  // job's limits, which Wine does not keep), and user address space free.
  return std::min({static_cast<std::uint64_t>(status.ullAvailPhys),
                   static_cast<std::uint64_t>(status.ullAvailPageFile),
                   static_cast<std::uint64_t>(status.ullAvailVirtual), JobLeft()});
}

std::uint64_t RegularFileSize(std::FILE* stream) {
  struct _stat64 status {};
  if (_fstat64(_fileno(stream), &status) == 0 && (status.st_mode & _S_IFREG) != 0 &&
      status.st_size > 0) {
    return static_cast<std::uint64_t>(status.st_size);
  }
  return 0;
}

bool StandardErrorIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

void ReadStandardInputAsBytes() {
  _setmode(_fileno(stdin), _O_BINARY);
}

}  // namespace velstrand::platform
