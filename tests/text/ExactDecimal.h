// ExactDecimal: exact comparison of a decimal text with a double, by big-integer arithmetic.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velstrand::test {

// A natural number in base 2^32, least significant word first, without leading zero words.
class BigNatural {
 public:
  explicit BigNatural(std::uint64_t v = 0) {
    while (v != 0) {
      words_.push_back(static_cast<std::uint32_t>(v));
      v >>= 32;
    }
  }

  void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& w : words_) {
      const std::uint64_t product = static_cast<std::uint64_t>(w) * factor + carry;
      w = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) {
      words_.push_back(static_cast<std::uint32_t>(carry));
    }
    Trim();
  }
  void MultiplyByPower(std::uint32_t base, std::int64_t exponent) {
    for (std::int64_t k = 0; k < exponent; ++k) {
      MultiplyAdd(base, 0);
    }
  }

  friend int Compare(const BigNatural& a, const BigNatural& b) {
    if (a.words_.size() != b.words_.size()) {
      return a.words_.size() < b.words_.size() ? -1 : 1;
    }
    for (std::size_t k = a.words_.size(); k-- > 0;) {
      if (a.words_[k] != b.words_[k]) {
        return a.words_[k] < b.words_[k] ? -1 : 1;
      }
    }
    return 0;
  }

 private:
  void Trim() {
    while (!words_.empty() && words_.back() == 0) {
      words_.pop_back();
    }
  }
  std::vector<std::uint32_t> words_;
};

// A decimal text such as "-1.5E-7", "0,333" or "1e+300" (either separator) as sign, digits
// and power of ten. Throws std::invalid_argument for anything else.
struct ExactDecimal {
  bool negative = false;
  BigNatural digits;
  std::int64_t power = 0;
  bool zero = true;

  explicit ExactDecimal(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
      negative = text[pos++] == '-';
    }
    bool any = false;
    bool fraction = false;
    for (; pos < text.size(); ++pos) {
      const char c = text[pos];
      if (c >= '0' && c <= '9') {
        digits.MultiplyAdd(10, static_cast<std::uint32_t>(c - '0'));
        zero = zero && c == '0';
        power -= fraction ? 1 : 0;
        any = true;
      } else if ((c == '.' || c == ',') && !fraction) {
        fraction = true;
      } else {
        break;
      }
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
      power += std::stoll(std::string(text.substr(pos + 1)));
      pos = text.size();
    }
    if (!any || pos != text.size()) {
      throw std::invalid_argument("not a decimal: " + std::string(text));
    }
  }
};

// The sign of decimal - v for a finite double v, exactly.
inline int CompareExact(const ExactDecimal& d, double v) {
  const auto sign_of = [](bool zero, bool negative) { return zero ? 0 : (negative ? -1 : 1); };
  const int ds = sign_of(d.zero, d.negative);
  const int vs = sign_of(v == 0, v < 0);
  if (ds != vs) {
    return ds < vs ? -1 : 1;
  }
  if (ds == 0) {
    return 0;
  }
  // |v| = m * 2^k with a 53-bit integer m.
  int e = 0;
  const double fraction = std::frexp(std::fabs(v), &e);
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const std::int64_t k = e - 53;
  BigNatural a = d.digits;  // |decimal| = a * 10^power
  BigNatural b(m);
  if (d.power >= 0) {
    a.MultiplyByPower(10, d.power);
  } else {
    b.MultiplyByPower(10, -d.power);
  }
  if (k >= 0) {
    b.MultiplyByPower(2, k);
  } else {
    a.MultiplyByPower(2, -k);
  }
  const int magnitude = Compare(a, b);
  return ds > 0 ? magnitude : -magnitude;
}

inline int CompareExact(std::string_view decimal, double v) {
  return CompareExact(ExactDecimal(decimal), v);
}

}  // namespace velstrand::test
