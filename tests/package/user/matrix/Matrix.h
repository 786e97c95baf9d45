// Matrix: a header of a program of its own, at the same relative path as one of the core's.
#pragma once

namespace user {

// A matrix type of the program, unrelated to the core's.
struct Matrix {
  int rows = 0;
  int cols = 0;
};

}  // namespace user
