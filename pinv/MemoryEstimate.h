// MemoryEstimate: the memory a computation or a random matrix needs, and what the machine has.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Computation.h"

namespace velstrand {

// The memory the system can still give this process without swapping, in bytes, and no more
// than the room left under the process's limits (platform::MemoryLeft in Platform.h says what
// each system reports); the largest value when nothing is known.
std::uint64_t AvailableMemory();

// rows * cols * bytes_per_element + rows * bytes_per_row, saturated at the largest value
// instead of overflowing.
std::uint64_t MemoryNeed(std::int64_t rows, std::int64_t cols, std::uint64_t bytes_per_element,
                         std::uint64_t bytes_per_row);

// The sum of parts, saturated at the largest value instead of overflowing.
std::uint64_t MemorySum(std::initializer_list<std::uint64_t> parts);

// The bytes of one interval matrix with rows x cols elements: the elements, and per row its
// own allocation and its pointer.
std::uint64_t MatrixMemory(std::int64_t rows, std::int64_t cols);

// What decides the memory of a computation of RunComputation on an m x n matrix.
struct ComputeShape {
  std::int32_t Rows = 0;   // m
  std::int32_t Cols = 0;   // n
  ComputeRequest Request;  // the method, its flags, the bisection, accuracy and inner estimate
  bool EpsExtend = false;  // the input is replaced by its eps-extension first
  int Threads = 1;         // threads that compute pieces of a bisection at the same time
  bool Solve = false;      // afterwards a least-squares solve with the result (SolveLeastSquares)
};

// The most memory the computation holds at one time, beyond the input matrix itself: the
// largest set of temporaries of the chosen method alive at once (for the Greville recursion
// the m x m identity and the m x m products of each column step, also on the paths that
// skip the fused kernels; for the augmented system its (m + n) x (m + n) approximate inverse
// and |H| and its (m + n) x m midpoint-radius products, in doubles), with a bisection the copies of
// the input and the results held per level on every thread and the results of the pieces waiting
// for their hull, and afterwards the products of the accuracy estimate, the factorisations of the
// inner estimate or the augmented system of the least-squares solve next to the result. Saturated
// at the largest value instead of overflowing.
std::uint64_t ComputeMemory(const ComputeShape& Shape);

}  // namespace velstrand
