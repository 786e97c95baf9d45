// NumberReaderFuzz: libFuzzer target for the text library's number reader, checked against strtod.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include <velstrand/text/NumberReader.h>

// Reads any text with either decimal separator. An accepted text gives an enclosure with
// ordered bounds, a point or two neighbouring doubles, finite unless the text is an
// infinity, and containing what strtod reads (to nearest) from the same text with a full
// stop as separator, which strtod must read to its end but for trailing blanks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char separator : {'.', ','}) {
    velstrand::NumberFormat format;
    format.DecimalSeparator = separator;
    const velstrand::NumberReading reading = velstrand::ReadNumber(text, format);
    if (!reading.Ok()) {
      continue;
    }
    const double lower = reading.Enclosure.LBound;
    const double upper = reading.Enclosure.UBound;
    if (!(lower <= upper)) {
      std::abort();
    }
    if (!reading.IsInfinite() && (!std::isfinite(lower) || !std::isfinite(upper) ||
                                  (lower != upper && std::nextafter(lower, upper) != upper))) {
      std::abort();
    }
    std::string dotted(text);
    for (char& c : dotted) {
      if (c == separator) {
        c = '.';
      }
    }
    char* end = nullptr;
    const double nearest = std::strtod(dotted.c_str(), &end);
    for (; end != dotted.c_str() + dotted.size(); ++end) {
      if (std::isspace(static_cast<unsigned char>(*end)) == 0) {
        std::abort();
      }
    }
    if (!(lower <= nearest && nearest <= upper)) {
      std::abort();
    }
  }
  return 0;
}
