// NumericError: the one exception type of the numeric core; what() is the system's message text.
#pragma once

#include <stdexcept>
#include <string>

namespace velstrand {

// Message texts thrown by the numeric core. Callers compare what() with these.
inline constexpr const char* kLBoundAboveUBound = "LBound > UBound";
inline constexpr const char* kEmptyIntersection = "Empty intersection";
inline constexpr const char* kWrongIndex = "Wrong index of matrix";
inline constexpr const char* kWrongSize = "Wrong matrix size";
inline constexpr const char* kNegativeSize = "Negative matrix size";
inline constexpr const char* kFloatOverflow = "Floating point overflow";
inline constexpr const char* kFloatInvalid = "Invalid floating point operation";

class NumericError : public std::runtime_error {
 public:
  explicit NumericError(const char* text) : std::runtime_error(text) {}
  explicit NumericError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace velstrand
