// UserProgram: a program of its own that includes the whole API by the umbrella header and
// has its own "matrix/Matrix.h"; each must find its own headers.
#include <cstdio>

#include <velstrand/velstrand.h>

#include "matrix/Matrix.h"

int main() {
  const user::Matrix shape{3, 2};
  velstrand::IntervalMatrix A(shape.rows, shape.cols);
  for (int i = 0; i < shape.rows; ++i) {
    for (int j = 0; j < shape.cols; ++j) {
      A(i, j) = velstrand::Interval(2 * i + j + 1);
    }
  }
  velstrand::PinvOptions options;
  options.Method = velstrand::PinvMethod::Augmented;
  const velstrand::IntervalMatrix P = velstrand::ComputeEnclosure(A, options);
  std::printf("Velstrand %s: %d x %d\n", VELSTRAND_VERSION_STRING, P.RowSize(), P.ColSize());
  return P.RowSize() == shape.cols && P.ColSize() == shape.rows ? 0 : 1;
}
