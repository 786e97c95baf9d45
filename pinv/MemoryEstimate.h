// MemoryEstimate: the memory a computation or a random matrix needs, and what the machine has.
#pragma once

#include <cstdint>

#include "MethodChoice.h"

namespace velstrand {

// The memory the system can still give this process without swapping, in bytes: Linux's
// MemAvailable, or the free physical pages where that is not reported, and no more than the
// room left under the address-space limit (RLIMIT_AS) when one is set; the largest value
// when nothing is known.
std::uint64_t AvailableMemory();

// rows * cols * bytes_per_element + rows * bytes_per_row, saturated at the largest value
// instead of overflowing.
std::uint64_t MemoryNeed(std::int64_t rows, std::int64_t cols, std::uint64_t bytes_per_element,
                         std::uint64_t bytes_per_row);

// The bytes of one interval matrix with rows x cols elements: the elements, and per row its
// own allocation and its pointer.
std::uint64_t MatrixMemory(std::int64_t rows, std::int64_t cols);

// What decides the memory of the enclosure of the pseudo-inverse of an m x n matrix.
struct ComputeShape {
  std::int32_t Rows = 0;  // m
  std::int32_t Cols = 0;  // n
  PinvMethod Method = PinvMethod::Greville;
  bool IntersectTransp = true;
  bool TransposeWide = true;
  bool EpsExtend = false;  // the input is replaced by its eps-extension first
  int BisectDepth = 0;     // levels of bisection; 0: none
  int Threads = 1;         // threads that compute pieces of a bisection at the same time
  bool Accuracy = false;   // the Penrose residual of the result is formed afterwards
  bool Inner = false;      // so is the inner estimate
};

// The most memory the computation holds at one time, beyond the input matrix itself: the
// largest set of temporaries of the chosen method alive at once (for the Greville recursion
// the m x m identity and the m x m products of each column step, also on the paths that
// skip the fused kernels; for the augmented system its (m + n) x (m + n) matrices in doubles
// and intervals), with a bisection the copies of the input and the results held per level on
// every thread and the results of the pieces waiting for their hull, and afterwards the
// products of the accuracy estimate or the factorisations of the inner estimate next to the
// result. Saturated at the largest value instead of overflowing.
std::uint64_t ComputeMemory(const ComputeShape& Shape);

}  // namespace velstrand
