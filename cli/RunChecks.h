// RunChecks: what velstrand-cli checks around a run: memory before it allocates, and eps.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "matrix/Matrix.h"

namespace velstrand::cli {

// The machine has too little memory for what was asked; what() is the whole message without
// the program name, naming the size, for instance:
// Not enough memory to compute the pseudo-inverse of a 1000000 x 1 matrix (about 16 TB needed)
class MemoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws MemoryError when the command of options needs more memory than is available: for
// pinv and solve the computation chosen by the options on an m x n matrix that has been read,
// its result and the result's text; for generate the m x n matrix and its text.
void CheckRunMemory(const Options& options, std::int32_t m, std::int32_t n);

// Follows a matrix text while it is read from source ("standard input" or a file name).
class ReadMemoryCheck {
 public:
  // Takes the memory available before the text is read.
  explicit ReadMemoryCheck(std::string source);

  // After the text has grown to bytes: throws MemoryError when it no longer fits.
  void Grown(std::uint64_t bytes) const;
  // Once the whole text is read, before it is parsed: throws MemoryError when the matrix it
  // describes (its lines that are neither empty nor a comment, by the elements of the first
  // of them) does not fit next to the text.
  void Complete(std::string_view text) const;

 private:
  std::string source_;
  std::uint64_t available_;
};

// EpsExtend(A, eps). When a negative eps inverts an element, the NumericError
// "LBound > UBound" goes on to name the first such element in row-major order (row and
// column from 1) and what eps made of it.
IntervalMatrix ExtendByEps(const IntervalMatrix& A, double eps);

}  // namespace velstrand::cli
