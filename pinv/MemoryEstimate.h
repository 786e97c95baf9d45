// MemoryEstimate: the memory a computation or a random matrix needs, and what the machine has.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include <velstrand/interval/NumericError.h>
#include <velstrand/pinv/Computation.h>

namespace velstrand {

// A computation or matrix that the machine has too little memory for, refused before it
// allocates. what() names the size, for instance "Not enough memory to compute the
// pseudo-inverse of a 1000000 x 1 matrix (about 8 TB needed)".
class MemoryRefused : public NumericError {
 public:
  using NumericError::NumericError;
};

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

// "16 TB": a count of bytes in three significant digits of decimal units.
std::string MemoryText(std::uint64_t bytes);
// "about 16 TB needed"; "more than 18.4 EB needed" for a need past the counting range.
std::string MemoryNeedText(std::uint64_t need);

// What decides the memory of a computation of RunComputation on an m x n matrix.
struct ComputeShape {
  std::int32_t Rows = 0;  // m
  std::int32_t Cols = 0;  // n
  // The method, its flags, the bisection, the eps-extension, accuracy, inner estimate and
  // least-squares solve (one right-hand side at a time, whatever their number).
  ComputeRequest Request;
  int Threads = 1;  // threads that compute pieces of a bisection at the same time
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
std::uint64_t ComputeMemory(const ComputeShape& shape);

// The memory RunComputation(A, request, control) needs for an m x n A with control.Threads
// == threads (0: all hardware threads): ComputeMemory of its shape or, when larger, the result
// with the request's ResultTextBytes per element that the front end then writes.
std::uint64_t RequestMemory(std::int32_t m, std::int32_t n, const ComputeRequest& request,
                            int threads);
// Throws MemoryRefused ("Not enough memory to compute the pseudo-inverse of a m x n matrix
// (about ... needed)") when RequestMemory is above AvailableMemory.
void CheckRequestMemory(std::int32_t m, std::int32_t n, const ComputeRequest& request, int threads);
// Throws MemoryRefused ("Not enough memory to generate a m x n matrix (about ... needed)")
// unless the m x n matrix of Generate and text_bytes per element of its text fit.
void CheckGenerateMemory(std::int32_t m, std::int32_t n, std::uint64_t text_bytes);

}  // namespace velstrand
