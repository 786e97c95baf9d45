// RunChecks: the memory velstrand-cli checks while it reads a matrix text, before it allocates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velstrand::cli {

// Follows a matrix text while it is read from source ("standard input" or a file name).
class ReadMemoryCheck {
 public:
  // Takes the memory available before the text is read.
  explicit ReadMemoryCheck(std::string source);

  // After the text has grown to bytes: throws MemoryRefused when it no longer fits.
  void Grown(std::uint64_t bytes) const;
  // Once the whole text is read, before it is parsed: throws MemoryRefused when the matrix it
  // describes (its lines that are neither empty nor a comment, by the elements of the first
  // of them) does not fit next to the text.
  void Complete(std::string_view text) const;

 private:
  std::string source_;
  std::uint64_t available_;
};

}  // namespace velstrand::cli
