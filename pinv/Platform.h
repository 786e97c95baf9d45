// Platform: what the operating system reports about the process, behind one interface.
#pragma once

#include <cstdint>
#include <cstdio>

namespace velstrand::platform {

// The memory the system can still give this process without swapping, in bytes, and no more
// than the room left under the process's own limits; the largest value when nothing is known.
// On Linux: MemAvailable (or the free physical pages) and the address-space limit RLIMIT_AS.
// On Windows: the free physical memory, the commit and address space left
// (GlobalMemoryStatusEx), and the memory limits of the job the process runs in.
std::uint64_t MemoryLeft();

// The size of the regular file that stream reads, in bytes; 0 for anything else (a pipe, a
// terminal) or when the system does not say.
std::uint64_t RegularFileSize(std::FILE* stream);

// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

// Makes standard input deliver its bytes unchanged, as a file opened in binary mode does.
// Windows reads it in text mode otherwise, which drops the CR of CRLF and ends the input at
// the first Ctrl+Z byte, so that a text piped in could be cut short without an error.
void ReadStandardInputAsBytes();

#ifdef _WIN32
// The room that a job's memory limits leave a process that has `committed` bytes committed:
// the smaller of the per-process and the per-job limit among those `limitFlags` sets
// (JOB_OBJECT_LIMIT_PROCESS_MEMORY, JOB_OBJECT_LIMIT_JOB_MEMORY) less `committed`, and 0 once
// that is reached; the largest value when neither limit is set.
std::uint64_t JobMemoryLeft(std::uint32_t limitFlags, std::uint64_t processLimit,
                            std::uint64_t jobLimit, std::uint64_t committed);
#endif

}  // namespace velstrand::platform
