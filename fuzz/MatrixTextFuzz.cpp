// MatrixTextFuzz: libFuzzer target for the matrix text reader and its writer round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/MatrixText.h"

using velstrand::Interval;
using velstrand::IntervalMatrix;

// Reads any text; a defect must end in a TextError, and a matrix that was read must come back
// with the same bounds from the text the writer makes of it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IntervalMatrix a;
  try {
    a = velstrand::ReadMatrix(text);
  } catch (const velstrand::TextError&) {
    return 0;
  }
  std::string written;
  velstrand::AppendMatrix(written, a);
  const IntervalMatrix b = velstrand::ReadMatrix(written);
  if (b.RowSize() != a.RowSize() || b.ColSize() != a.ColSize()) {
    std::abort();
  }
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      const Interval x = a.At(i, j);
      const Interval y = b.At(i, j);
      if (!(x.LBound <= x.UBound) || x.LBound != y.LBound || x.UBound != y.UBound) {
        std::abort();
      }
    }
  }
  return 0;
}
