// RealInput: the check that every element of an input matrix holds a real number.
#include "RealInput.h"

#include <cmath>
#include <cstdint>
#include <string>

#include <velstrand/interval/NumericError.h>
#include <velstrand/text/MatrixText.h>

namespace velstrand {

void CheckRealElements(const IntervalMatrix& A) {
  for (std::int32_t i = 0; i < A.RowSize() && A.HasStorage(); ++i) {
    const Interval* row = A.Row(i);
    for (std::int32_t j = 0; j < A.ColSize(); ++j) {
      if (std::isinf(row[j].LBound) && row[j].LBound == row[j].UBound) {
        throw NumericError("Element (" + std::to_string(i + 1) + "," + std::to_string(j + 1) +
                           ") " + RoundTripIntervalText(row[j]) + " " + kHoldsNoRealNumber);
      }
    }
  }
}

}  // namespace velstrand
