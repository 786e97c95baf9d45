// NumberReaderFuzz: libFuzzer target for the window's number reader, checked against the tool's.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "cli/MatrixText.h"
#include "ui/NumberReader.h"

// Reads any text with either decimal separator. A rejected text leaves the value alone; an
// accepted one is a number of magnitude at most 1.7e308, and the same text with a full stop
// as separator reads as the same double in the velstrand-cli matrix text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char separator : {'.', ','}) {
    double value = std::numeric_limits<double>::quiet_NaN();
    if (!velstrand::ReadNumber(text, separator, value)) {
      if (!std::isnan(value)) {
        std::abort();
      }
      continue;
    }
    if (std::isnan(value) || std::fabs(value) > 1.7e308) {
      std::abort();
    }
    std::string cliText(text);
    for (char& c : cliText) {
      if (c == separator) {
        c = '.';
      }
    }
    const velstrand::IntervalMatrix a = velstrand::cli::ReadMatrix(cliText);
    if (a.RowSize() != 1 || a.ColSize() != 1 || a.At(0, 0).LBound != value) {
      std::abort();
    }
  }
  return 0;
}
