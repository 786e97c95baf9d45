// ExpectError: asserts that a statement throws NumericError with exactly the given text, and
// reads the text of a failure caught into an outcome.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include <velstrand/interval/NumericError.h>

#define EXPECT_NUMERIC_ERROR(statement, text)                                \
  do {                                                                       \
    try {                                                                    \
      statement;                                                             \
      ADD_FAILURE() << "no NumericError from: " #statement;                  \
    } catch (const velstrand::NumericError& error) {                         \
      EXPECT_EQ(std::string(error.what()), std::string(text)) << #statement; \
    }                                                                        \
  } while (false)

namespace velstrand::test {

// The text of a NumericError held in failure; empty when it holds another exception. failure
// must hold an exception.
inline std::string ErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const NumericError& error) {
    return error.what();
  } catch (...) {
    return "";
  }
}

}  // namespace velstrand::test
