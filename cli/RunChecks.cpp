// RunChecks: the memory a matrix text and the matrix it describes take while they are read.
#include "RunChecks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include <velstrand/pinv/MemoryEstimate.h>
#include <velstrand/text/MatrixText.h>

namespace velstrand::cli {
namespace {

// A text that grows by doubling its buffer holds the old and the new buffer for a moment.
constexpr std::uint64_t kTextGrowth = 2;
// The buffer a text is read through.
constexpr std::uint64_t kReadBufferBytes = std::uint64_t{1} << 16;

std::string Shape(std::int64_t m, std::int64_t n) {
  return std::to_string(m) + " x " + std::to_string(n);
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  return MemorySum({a, b});
}

}  // namespace

ReadMemoryCheck::ReadMemoryCheck(std::string source)
    : source_(std::move(source)), available_(AvailableMemory()) {}

void ReadMemoryCheck::Grown(std::uint64_t bytes) const {
  if (Plus(bytes, kReadBufferBytes) > available_) {
    throw MemoryRefused("Not enough memory to read " + source_ + " (more than " +
                        MemoryText(bytes) + " of text)");
  }
}

void ReadMemoryCheck::Complete(std::string_view text) const {
  // The rows are the lines that are neither empty nor a comment; the columns the elements of
  // the first of them.
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first != std::string_view::npos && line[first] != '#') {
      if (rows++ == 0) {
        try {
          columns = ReadMatrix(line).ColSize();
        } catch (const TextError&) {
          return;  // the reader reports the defect at once
        }
      }
    }
    start = end + 1;
  }
  // The reader collects the elements in a growing array, then copies them into the matrix.
  const std::uint64_t need = Plus(Plus(text.size(), MatrixMemory(rows, columns)),
                                  MemoryNeed(rows, columns, kTextGrowth * sizeof(Interval), 0));
  if (need > available_) {
    throw MemoryRefused("Not enough memory to read the " + Shape(rows, columns) + " matrix in " +
                        source_ + " (" + MemoryNeedText(need) + ")");
  }
}

}  // namespace velstrand::cli
