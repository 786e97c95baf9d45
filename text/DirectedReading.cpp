// DirectedReading: the nearest double from std::from_chars, then the side of it the number lies on.
#include "DirectedReading.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <velstrand/interval/Rounding.h>

namespace velstrand {
namespace {

// Digits beyond these change no comparison with a double: a double's exact expansion has at
// most 767 significant decimal digits (53 bits), so a number cut after 800 digits (200
// hexadecimal digits) lies on the same side of every double near it as the whole number,
// unless the cut part was all that separated them, which `cut` records.
constexpr std::size_t kDecimalDigitsKept = 800;
constexpr std::size_t kHexDigitsKept = 200;

// A natural number in 32-bit words, least significant first.
class Natural {
 public:
  explicit Natural(std::uint32_t value) : words_{value} {}

  // this = this * factor + addend
  void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& word : words_) {
      const std::uint64_t product = std::uint64_t{word} * factor + carry;
      word = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) {
      words_.push_back(static_cast<std::uint32_t>(carry));
    }
  }

  void MultiplyByPowerOfTen(std::int64_t power) {
    for (; power >= 9; power -= 9) {
      MultiplyAdd(1'000'000'000, 0);
    }
    std::uint32_t rest = 1;
    for (; power > 0; --power) {
      rest *= 10;
    }
    MultiplyAdd(rest, 0);
  }

  void MultiplyByPowerOfTwo(std::int64_t power) {
    for (; power >= 31; power -= 31) {
      MultiplyAdd(std::uint32_t{1} << 31, 0);
    }
    MultiplyAdd(std::uint32_t{1} << power, 0);
  }

  // The sign of a - b.
  friend int Compare(const Natural& a, const Natural& b) {
    std::size_t size_a = a.Size();
    std::size_t size_b = b.Size();
    if (size_a != size_b) {
      return size_a < size_b ? -1 : 1;
    }
    for (std::size_t i = size_a; i-- > 0;) {
      if (a.words_[i] != b.words_[i]) {
        return a.words_[i] < b.words_[i] ? -1 : 1;
      }
    }
    return 0;
  }

 private:
  // The count of words without leading zero words.
  std::size_t Size() const {
    std::size_t size = words_.size();
    while (size > 1 && words_[size - 1] == 0) {
      --size;
    }
    return size;
  }

  std::vector<std::uint32_t> words_;
};

std::uint32_t DigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<std::uint32_t>(c - '0');
  }
  return static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

// The sign of digits * base^exponent - x for a finite x >= 0, base 10 or 2 (hex digits);
// `cut` tells that non-zero digits were cut off after the given ones.
int Side(std::string_view digits, bool hex, std::int64_t exponent, bool cut, double x) {
  Natural number(0);
  for (const char c : digits) {
    number.MultiplyAdd(hex ? 16 : 10, DigitValue(c));
  }
  // x = significand * 2^power with an integer significand of at most 53 bits.
  int binary = 0;
  const double fraction = std::frexp(x, &binary);
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const std::int64_t power = std::int64_t{binary} - 53;
  Natural other(static_cast<std::uint32_t>(significand >> 32));
  other.MultiplyAdd(std::uint32_t{1} << 31, 0);
  other.MultiplyAdd(2, static_cast<std::uint32_t>(significand));
  // Both sides as integers: each takes the other's negative powers.
  if (exponent >= 0) {
    hex ? number.MultiplyByPowerOfTwo(exponent) : number.MultiplyByPowerOfTen(exponent);
  } else {
    hex ? other.MultiplyByPowerOfTwo(-exponent) : other.MultiplyByPowerOfTen(-exponent);
  }
  if (power >= 0) {
    other.MultiplyByPowerOfTwo(power);
  } else {
    number.MultiplyByPowerOfTwo(-power);
  }
  const int sign = Compare(number, other);
  // The digits cut off are worth less than any gap between the kept digits and x.
  return sign == 0 && cut ? 1 : sign;
}

}  // namespace

DirectedDoubles ReadDirected(std::string_view digits, bool hex, std::int64_t exponent) {
  const std::size_t first = digits.find_first_not_of('0');
  digits.remove_prefix(first);
  const std::size_t kept = hex ? kHexDigitsKept : kDecimalDigitsKept;
  bool cut = false;
  std::string_view head = digits;
  if (head.size() > kept) {
    cut = head.find_first_not_of('0', kept) != std::string_view::npos;
    exponent += static_cast<std::int64_t>(head.size() - kept) * (hex ? 4 : 1);
    head = head.substr(0, kept);
  }
  const std::string text = std::string(head) + (hex ? "p" : "e") + std::to_string(exponent);
  double nearest = 0.0;
  bool overflow = false;
  {
    // The reading to nearest, in the mode it is defined for.
    const RoundingScope scope;
    SetRoundToNearest();
    const std::chars_format format = hex ? std::chars_format::hex : std::chars_format::scientific;
    const std::from_chars_result read =
        std::from_chars(text.data(), text.data() + text.size(), nearest, format);
    if (read.ec == std::errc::result_out_of_range) {
      // Beyond the largest double, or below half the least subnormal: the largest double and
      // 0 are then on the near side.
      const std::int64_t order = static_cast<std::int64_t>(head.size()) * (hex ? 4 : 1) + exponent;
      overflow = order > 0;
      nearest = overflow ? std::numeric_limits<double>::max() : 0.0;
    }
  }
  const double infinity = std::numeric_limits<double>::infinity();
  const int side = Side(head, hex, exponent, cut, nearest);
  const double reading = overflow ? infinity : nearest;
  if (side > 0) {
    return {nearest, std::nextafter(nearest, infinity), reading};
  }
  if (side < 0) {
    return {std::nextafter(nearest, 0.0), nearest, reading};
  }
  return {nearest, nearest, reading};
}

}  // namespace velstrand
