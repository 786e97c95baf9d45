// MatrixTextFuzz: libFuzzer target for the matrix text reader and its writer round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <velstrand/text/MatrixText.h>

using velstrand::Interval;
using velstrand::IntervalMatrix;

namespace {

// The text the writer makes of a, read back: the same shape, or abort.
IntervalMatrix ReadBack(const IntervalMatrix& a, const velstrand::MatrixTextOptions& options) {
  std::string written;
  velstrand::AppendMatrix(written, a, options);
  IntervalMatrix b = velstrand::ReadMatrix(written);
  if (b.RowSize() != a.RowSize() || b.ColSize() != a.ColSize()) {
    std::abort();
  }
  return b;
}

}  // namespace

// Reads any text; a defect must end in a TextError. A matrix that was read has ordered
// bounds, comes back bound for bound from its hexadecimal text, and from its decimal text
// (written outward) as a matrix that contains it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IntervalMatrix a;
  try {
    a = velstrand::ReadMatrix(text);
  } catch (const velstrand::TextError&) {
    return 0;
  }
  velstrand::MatrixTextOptions hex;
  hex.Hex = true;
  const IntervalMatrix exact = ReadBack(a, hex);
  const IntervalMatrix outward = ReadBack(a, velstrand::MatrixTextOptions{});
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      const Interval x = a.At(i, j);
      const Interval y = exact.At(i, j);
      const Interval z = outward.At(i, j);
      if (!(x.LBound <= x.UBound) || x.LBound != y.LBound || x.UBound != y.UBound ||
          !(z.LBound <= x.LBound) || !(x.UBound <= z.UBound)) {
        std::abort();
      }
    }
  }
  return 0;
}
