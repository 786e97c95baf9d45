// The memory query on Windows: the system's figures and the limits of the process's job.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <limits>

#include <velstrand/pinv/MemoryEstimate.h>
#include <velstrand/pinv/Platform.h>

namespace velstrand {
namespace {

// Checks two layers of the memory query: JobMemoryLeft, which works on plain numbers, and
// AvailableMemory, which asks the running system. The first is driven by a table of flags, limits
// and committed bytes. The second is compared with the machine's physical memory, then with a 512
// MiB limit that the test process puts on itself through a job object. That limit stays on the
// process, so the order of steps in the last test matters.
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(WindowsMemoryTest, JobLimitsLeaveTheSmallerLimitLessWhatIsCommitted) {
  constexpr std::uint32_t kProcess = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  constexpr std::uint32_t kJob = JOB_OBJECT_LIMIT_JOB_MEMORY;
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint64_t processLimit;
    std::uint64_t jobLimit;
    std::uint64_t committed;
    std::uint64_t left;
  };
  // A limit counts when its flag is set, whatever number is filled in: the first case has limits
  // of 100 and 50 MiB but no memory flag, so the largest value comes back. With both flags the
  // smaller limit is taken first, min(100, 50) - 30 = 20 MiB. Commitment beyond the limit, 300 of
  // 100 MiB, must give 0 and not wrap around.
  const Case cases[] = {
      {"no memory limit set", JOB_OBJECT_LIMIT_ACTIVE_PROCESS, 100 * kMiB, 50 * kMiB, kMiB,
       kLargest},
      {"process limit", kProcess, 100 * kMiB, 50 * kMiB, 30 * kMiB, 70 * kMiB},
      {"job limit", kJob, 100 * kMiB, 50 * kMiB, 30 * kMiB, 20 * kMiB},
      {"both, the job's smaller", kProcess | kJob, 100 * kMiB, 50 * kMiB, 30 * kMiB, 20 * kMiB},
      {"both, the process's smaller", kProcess | kJob, 40 * kMiB, 50 * kMiB, 30 * kMiB, 10 * kMiB},
      {"limit reached", kProcess, 100 * kMiB, 0, 100 * kMiB, 0},
      {"limit passed", kJob, 0, 100 * kMiB, 300 * kMiB, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::JobMemoryLeft(c.flags, c.processLimit, c.jobLimit, c.committed), c.left)
        << c.name;
  }
}

TEST(WindowsMemoryTest, NoMoreThanTheSystemHasFree) {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the structure's size is filled in beforehand.
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  const std::uint64_t available = AvailableMemory();
  EXPECT_GT(available, 0U);
  // Other processes free memory between the two queries, so the bound is the total.
  EXPECT_LE(available, status.ullTotalPhys);
}

// Puts this test process into a new job whose per-process memory limit is `limit`.
void LimitThisProcess(std::uint64_t limit) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = limit;
  ASSERT_TRUE(
      SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)));
  // A process cannot leave a job it was assigned to, so whatever runs later in this process is
  // limited too.
  ASSERT_TRUE(AssignProcessToJobObject(job, GetCurrentProcess()));
}

TEST(WindowsMemoryTest, NoMoreThanTheJobLimitOfTheProcess) {
  constexpr std::uint64_t kLimit = 512 * kMiB;
  // Has to run before the limit is set: with less than 512 MiB free, the last check would hold
  // even if the job were ignored.
  ASSERT_GT(AvailableMemory(), kLimit) << "the machine has too little memory free for this test";
  LimitThisProcess(kLimit);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION kept{};
  // A null handle asks for the job of the calling process, which shows what the system really
  // recorded.
  ASSERT_TRUE(QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &kept,
                                        sizeof(kept), nullptr));
  if ((kept.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) == 0) {
    GTEST_SKIP() << "this system accepts job memory limits but does not keep them (Wine)";
  }
  EXPECT_EQ(kept.ProcessMemoryLimit, kLimit);
  // Less than the limit is expected, since memory the process has already committed is taken off
  // it.
  EXPECT_LE(AvailableMemory(), kLimit);
}

}  // namespace
}  // namespace velstrand
