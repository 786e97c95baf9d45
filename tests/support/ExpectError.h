// ExpectError: asserts that a statement throws NumericError with exactly the given text.
#pragma once

#include <gtest/gtest.h>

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
