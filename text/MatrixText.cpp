// MatrixText: a single-pass reader of the matrix text form and its shortest outward writer.
#include "MatrixText.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "interval/Rounding.h"
#include "text/NumberReader.h"
#include "text/RealText.h"

namespace velstrand {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A token as it is quoted in a message: long tokens are cut short, and control characters
// are written as \xNN so that they cannot act on the terminal.
std::string Quoted(std::string_view token) {
  constexpr std::size_t kShown = 40;
  std::string quoted(1, '"');
  for (const char c : token.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      constexpr char kHex[] = "0123456789abcdef";
      quoted.append("\\x").push_back(kHex[byte >> 4]);
      quoted.push_back(kHex[byte & 0xf]);
    } else {
      quoted.push_back(c);
    }
  }
  if (token.size() > kShown) {
    quoted.append("...");
  }
  quoted.push_back('"');
  return quoted;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  IntervalMatrix Read() {
    std::size_t start = 0;
    while (start <= text_.size()) {
      std::size_t end = text_.find('\n', start);
      if (end == std::string_view::npos) {
        end = text_.size();
      }
      ++line_;
      ReadLine(text_.substr(start, end - start));
      start = end + 1;
    }
    if (rows_ == 0) {
      throw TextError("no matrix in the input");
    }
    constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();
    if (rows_ > kMaxCount || columns_ > kMaxCount) {
      throw TextError("the matrix has more than " + std::to_string(kMaxCount) + " rows or columns");
    }
    IntervalMatrix a(static_cast<std::int32_t>(rows_), static_cast<std::int32_t>(columns_));
    std::size_t k = 0;
    for (std::int32_t i = 0; i < a.RowSize(); ++i) {
      Interval* row = a.Row(i);
      for (std::int32_t j = 0; j < a.ColSize(); ++j) {
        row[j] = elements_[k++];
      }
    }
    return a;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw TextError("line " + std::to_string(line_) + ", element " + std::to_string(element_) +
                    ": " + what);
  }

  void SkipBlanks(std::string_view line, std::size_t& pos) const {
    while (pos < line.size() && IsBlank(line[pos])) {
      ++pos;
    }
  }

  // The token from pos up to a blank, a comma or, inside an interval, ";" or "]" (or the end of
  // the line). Compared character by character: the text of a large matrix is mostly tokens.
  static std::string_view Token(std::string_view line, std::size_t& pos, bool insideInterval) {
    const std::size_t start = pos;
    for (; pos < line.size(); ++pos) {
      const char c = line[pos];
      if (IsBlank(c) || c == ',' || (insideInterval && (c == ';' || c == ']'))) {
        break;
      }
    }
    return line.substr(start, pos - start);
  }

  // The tightest interval of doubles around the number in token.
  Interval Number(std::string_view token) const {
    const NumberReading reading = ReadNumber(token, NumberFormat{'.'});
    switch (reading.Error) {
      case NumberError::None:
        break;
      case NumberError::NotANumber:
        Fail("NaN is not allowed");
      case NumberError::TooLarge:
        if (reading.NearestIsLargest) {
          // The outward text of the largest double, read back as [largest, inf] or its mirror.
          return reading.Enclosure;
        }
        Fail(Quoted(token) + " is beyond the range of doubles");
      case NumberError::Empty:
      case NumberError::Syntax:
      case NumberError::OtherSeparator:
        Fail("cannot read " + Quoted(token) + " as a number");
    }
    return reading.Enclosure;
  }

  void ReadLine(std::string_view line) {
    std::size_t pos = 0;
    SkipBlanks(line, pos);
    if (pos == line.size() || line[pos] == '#') {
      return;
    }
    std::size_t count = 0;
    element_ = 0;
    while (pos < line.size()) {
      ++element_;
      ++count;
      elements_.push_back(Element(line, pos));
      const std::size_t afterElement = pos;
      SkipBlanks(line, pos);
      if (pos == line.size()) {
        break;
      }
      if (line[pos] == ',') {
        ++pos;
        SkipBlanks(line, pos);
        if (pos == line.size()) {
          Fail("missing element after \",\"");
        }
      } else if (pos == afterElement) {
        Fail("expected a blank or \",\" after the element");
      }
    }
    if (rows_ == 0) {
      columns_ = count;
    } else if (count != columns_) {
      throw TextError("line " + std::to_string(line_) + ": row has " + std::to_string(count) +
                      (count == 1 ? " element" : " elements") + ", expected " +
                      std::to_string(columns_) + " as in the first row");
    }
    ++rows_;
  }

  Interval Element(std::string_view line, std::size_t& pos) const {
    if (line[pos] != '[') {
      const std::string_view token = Token(line, pos, false);
      if (token.empty()) {
        Fail("missing element before \",\"");
      }
      return Number(token);
    }
    ++pos;
    SkipBlanks(line, pos);
    const std::string_view lowerToken = Token(line, pos, true);
    if (lowerToken.empty()) {
      Fail("missing lower bound");
    }
    const Interval lower = Number(lowerToken);
    SkipBlanks(line, pos);
    if (pos == line.size() || (line[pos] != ';' && line[pos] != ',')) {
      Fail("expected \";\" or \",\" between the bounds");
    }
    ++pos;
    SkipBlanks(line, pos);
    const std::string_view upperToken = Token(line, pos, true);
    if (upperToken.empty()) {
      Fail("missing upper bound");
    }
    const Interval upper = Number(upperToken);
    SkipBlanks(line, pos);
    if (pos == line.size() || line[pos] != ']') {
      Fail("missing \"]\"");
    }
    ++pos;
    if (LowerAboveUpper(lowerToken, lower, upperToken, upper, NumberFormat{'.'})) {
      Fail("lower bound " + std::string(lowerToken) + " is greater than upper bound " +
           std::string(upperToken));
    }
    return Interval(lower.LBound, upper.UBound);
  }

  std::string_view text_;
  std::size_t line_ = 0;
  std::size_t element_ = 0;
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
  std::vector<Interval> elements_;
};

}  // namespace

IntervalMatrix ReadMatrix(std::string_view text) {
  const FloatStateGuard state;
  return Reader(text).Read();
}

namespace {

void AppendReal(std::string& out, double v, TextRounding rounding,
                const MatrixTextOptions& options) {
  out += options.Hex ? HexText(v)
                     : ShortestText(v, options.Outward ? rounding : TextRounding::Nearest);
}

void AppendInterval(std::string& out, const Interval& x, const MatrixTextOptions& options) {
  out += '[';
  AppendReal(out, x.LBound, TextRounding::Down, options);
  out += "; ";
  AppendReal(out, x.UBound, TextRounding::Up, options);
  out += ']';
}

// Appends every element of a with append(out, element), one row per line.
template <typename AppendElement>
void AppendRows(std::string& out, const IntervalMatrix& a, AppendElement append) {
  for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage(); ++i) {
    const Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      if (j > 0) {
        out += ' ';
      }
      append(out, row[j]);
    }
    out += '\n';
  }
}

}  // namespace

std::string IntervalToText(const Interval& x, const MatrixTextOptions& options) {
  const FloatStateGuard state;
  std::string text;
  AppendInterval(text, x, options);
  return text;
}

void AppendMatrix(std::string& out, const IntervalMatrix& a, const MatrixTextOptions& options) {
  const FloatStateGuard state;
  AppendRows(out, a, [&options](std::string& text, const Interval& x) {
    AppendInterval(text, x, options);
  });
}

void AppendBoundsOfRow(std::string& out, const IntervalMatrix& a, std::int32_t i, char separator,
                       const MatrixTextOptions& options) {
  const Interval* row = a.Row(i);
  for (std::int32_t j = 0; j < a.ColSize(); ++j) {
    if (j > 0) {
      out += separator;
    }
    AppendReal(out, row[j].LBound, TextRounding::Down, options);
    out += separator;
    AppendReal(out, row[j].UBound, TextRounding::Up, options);
  }
}

void AppendLowerBounds(std::string& out, const IntervalMatrix& a,
                       const MatrixTextOptions& options) {
  const FloatStateGuard state;
  AppendRows(out, a, [&options](std::string& text, const Interval& x) {
    AppendReal(text, x.LBound, TextRounding::Nearest, options);
  });
}

}  // namespace velstrand
