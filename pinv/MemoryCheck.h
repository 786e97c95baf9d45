// MemoryCheck: tells the commands in advance whether the memory a request needs is there.
#pragma once

#include <cstdint>

namespace velstrand {

// The memory the system can still give this process without swapping, in bytes: Linux's
// MemAvailable, or the free physical pages where that is not reported; the largest value
// when neither is known.
std::uint64_t AvailableMemory();

// rows * cols * bytes_per_element + rows * bytes_per_row, saturated at the largest value
// instead of overflowing.
std::uint64_t MemoryNeed(std::int64_t rows, std::int64_t cols, std::uint64_t bytes_per_element,
                         std::uint64_t bytes_per_row);

}  // namespace velstrand
