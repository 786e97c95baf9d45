// FastMathLibrary: a shared library built with -Ofast, whose loading sets flush-to-zero and
// denormals-are-zero for the process, as such libraries in Python stacks do.

// Half of x, in the floating-point state of the calling thread: 0 for the smallest normal
// double once flush-to-zero is on.
extern "C" double fast_math_half(double x) {
  volatile double half = 0.5;
  return x * half;
}
