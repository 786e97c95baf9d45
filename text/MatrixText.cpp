// MatrixText: a single-pass reader of the matrix text form and its shortest outward writer.
#include "MatrixText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/PointStorage.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include <velstrand/matrix/kernels/SecondCore.h>
#include <velstrand/text/NumberReader.h>
#include <velstrand/text/NumbersInState.h>
#include <velstrand/text/RealText.h>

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

// A defect found in one part of the text: its line, counted within the part, and the message
// after "line N".
struct PartError {
  std::size_t Line = 0;
  std::string Rest;
};

// The message after "line N" for a row of count elements where the first row has expected.
std::string RowLengthMessage(std::size_t count, std::size_t expected) {
  return ": row has " + std::to_string(count) + (count == 1 ? " element" : " elements") +
         ", expected " + std::to_string(expected) + " as in the first row";
}

[[noreturn]] void Throw(const PartError& error, std::size_t line_offset) {
  throw TextError("line " + std::to_string(error.Line + line_offset) + error.Rest);
}

// The characters that end a token: blanks and commas end every token, ";" and "]" also a bound
// inside an interval.
constexpr std::uint8_t kEndsElement = 1;
constexpr std::uint8_t kEndsBound = 2;
constexpr auto kTokenEnd = [] {
  std::array<std::uint8_t, 256> ends{};
  for (const char c : {' ', '\t', '\r', '\v', '\f', ','}) {
    ends[static_cast<unsigned char>(c)] = kEndsElement | kEndsBound;
  }
  ends[static_cast<unsigned char>(';')] = kEndsBound;
  ends[static_cast<unsigned char>(']')] = kEndsBound;
  return ends;
}();

// Texts from this size on are read in two parts at once, one on each core.
constexpr std::size_t kParallelTextBytes = std::size_t{1} << 20;
// An estimate of the text of one element, to size the element lists before reading.
constexpr std::size_t kElementTextBytes = 24;

// Reads the lines of one part of the text into a row-major list of elements. Rows are held to
// the element count of the part's own first row; the parts are then checked against each
// other. A defect ends the reading and is kept in error.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void Read() {
    try {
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
    } catch (const PartError& defect) {
      Error = defect;
    }
  }

  std::size_t Lines() const { return line_; }
  std::size_t Rows() const { return rows_; }
  std::size_t Columns() const { return columns_; }
  std::size_t FirstRowLine() const { return first_row_line_; }
  const std::vector<Interval>& Elements() const { return elements_; }
  void Reserve(std::size_t count) {
    elements_.reserve(count);
    AdviseHugePages(elements_.data(), elements_.capacity() * sizeof(Interval));
  }

  std::optional<PartError> Error;

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw PartError{line_, ", element " + std::to_string(element_) + ": " + what};
  }
  void SkipBlanks(std::string_view line, std::size_t& pos) const {
    while (pos < line.size() && IsBlank(line[pos])) {
      ++pos;
    }
  }

  // The token from pos up to a blank, a comma or, inside an interval, ";" or "]" (or the end of
  // the line). One look-up in kTokenEnd per character: the text of a large matrix is mostly
  // tokens.
  static std::string_view Token(std::string_view line, std::size_t& pos, bool inside_interval) {
    const std::size_t start = pos;
    const std::uint8_t ends = inside_interval ? kEndsBound : kEndsElement;
    for (; pos < line.size(); ++pos) {
      if ((kTokenEnd[static_cast<unsigned char>(line[pos])] & ends) != 0) {
        break;
      }
    }
    return line.substr(start, pos - start);
  }

  // The tightest interval of doubles around the number in token.
  Interval Number(std::string_view token) const {
    const NumberReading reading = ReadNumberInState(token, NumberFormat{'.'});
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
      const std::size_t after_element = pos;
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
      } else if (pos == after_element) {
        Fail("expected a blank or \",\" after the element");
      }
    }
    if (rows_ == 0) {
      columns_ = count;
      first_row_line_ = line_;
    } else if (count != columns_) {
      throw PartError{line_, RowLengthMessage(count, columns_)};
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
    const std::string_view lower_token = Token(line, pos, true);
    if (lower_token.empty()) {
      Fail("missing lower bound");
    }
    const Interval lower = Number(lower_token);
    SkipBlanks(line, pos);
    if (pos == line.size() || (line[pos] != ';' && line[pos] != ',')) {
      Fail("expected \";\" or \",\" between the bounds");
    }
    ++pos;
    SkipBlanks(line, pos);
    const std::string_view upper_token = Token(line, pos, true);
    if (upper_token.empty()) {
      Fail("missing upper bound");
    }
    const Interval upper = Number(upper_token);
    SkipBlanks(line, pos);
    if (pos == line.size() || line[pos] != ']') {
      Fail("missing \"]\"");
    }
    ++pos;
    if (LowerAboveUpper(lower_token, lower, upper_token, upper, NumberFormat{'.'})) {
      Fail("lower bound " + std::string(lower_token) + " is greater than upper bound " +
           std::string(upper_token));
    }
    return Interval(lower.LBound, upper.UBound);
  }

  std::string_view text_;
  std::size_t line_ = 0;
  std::size_t element_ = 0;
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
  std::size_t first_row_line_ = 0;
  std::vector<Interval> elements_;
};

}  // namespace

IntervalMatrix ReadMatrix(std::string_view text) {
  const FloatStateGuard state;
  // Large texts are split after the line end nearest the middle; the second part's line
  // numbers then follow the first's, and its rows must match the first part's.
  std::size_t split = std::string_view::npos;
  if (text.size() >= kParallelTextBytes && kernels::KernelThreads() >= 2) {
    split = text.find('\n', text.size() / 2);
  }
  Reader first(text.substr(0, split));
  std::optional<Reader> second;
  if (split == std::string_view::npos) {
    first.Reserve(text.size() / kElementTextBytes);
    first.Read();
  } else {
    second.emplace(text.substr(split + 1));
    kernels::RunOnBothCores(
        [&] {
          second->Reserve((text.size() - split) / kElementTextBytes);
          second->Read();
        },
        [&] {
          first.Reserve(split / kElementTextBytes);
          first.Read();
        });
  }
  if (first.Error) {
    Throw(*first.Error, 0);
  }
  std::size_t rows = first.Rows();
  std::size_t columns = first.Columns();
  if (second) {
    const std::size_t offset = first.Lines();
    if (first.Rows() > 0 && second->Rows() > 0 && second->Columns() != first.Columns()) {
      // The second part's first row already differs from the first part's rows, unless a
      // defect on that very line comes before the count.
      if (second->Error && second->Error->Line == second->FirstRowLine()) {
        Throw(*second->Error, offset);
      }
      Throw(PartError{second->FirstRowLine(), RowLengthMessage(second->Columns(), first.Columns())},
            offset);
    }
    if (second->Error) {
      Throw(*second->Error, offset);
    }
    if (rows == 0) {
      columns = second->Columns();
    }
    rows += second->Rows();
  }
  if (rows == 0) {
    throw TextError("no matrix in the input");
  }
  constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();
  if (rows > kMaxCount || columns > kMaxCount) {
    throw TextError("the matrix has more than " + std::to_string(kMaxCount) + " rows or columns");
  }
  IntervalMatrix a(static_cast<std::int32_t>(rows), static_cast<std::int32_t>(columns));
  std::int32_t i = 0;
  for (const Reader* part : {&first, second ? &*second : nullptr}) {
    if (part == nullptr) {
      continue;
    }
    const Interval* element = part->Elements().data();
    for (std::size_t r = 0; r < part->Rows(); ++r, ++i) {
      std::copy_n(element, columns, a.Row(i));
      element += columns;
    }
  }
  return a;
}

namespace {

void AppendReal(std::string& out, double v, TextRounding rounding,
                const MatrixTextOptions& options) {
  if (options.Hex) {
    out += HexText(v);
    return;
  }
  char text[kShortestTextSize];
  out.append(text,
             WriteShortestTextInState(text, v, options.Outward ? rounding : TextRounding::Nearest));
}

void AppendInterval(std::string& out, const Interval& x, const MatrixTextOptions& options) {
  if (options.Hex) {
    out += '[';
    AppendReal(out, x.LBound, TextRounding::Down, options);
    out += "; ";
    AppendReal(out, x.UBound, TextRounding::Up, options);
    out += ']';
    return;
  }
  const TextRounding down = options.Outward ? TextRounding::Down : TextRounding::Nearest;
  const TextRounding up = options.Outward ? TextRounding::Up : TextRounding::Nearest;
  char text[2 * kShortestTextSize + 4];
  char* end = text;
  *end++ = '[';
  end = WriteShortestTextInState(end, x.LBound, down);
  *end++ = ';';
  *end++ = ' ';
  end = WriteShortestTextInState(end, x.UBound, up);
  *end++ = ']';
  out.append(text, end);
}

// Matrices from this many elements on are written in two halves at once, one on each core.
constexpr std::int64_t kParallelElements = std::int64_t{1} << 15;
// A generous estimate of the text of one interval, to size the text before writing.
constexpr std::size_t kIntervalTextBytes = 48;

// Appends rows first .. last - 1 of a with append(out, element), one row per line.
template <typename AppendElement>
void AppendRowRange(std::string& out, const IntervalMatrix& a, std::int32_t first,
                    std::int32_t last, AppendElement append) {
  for (std::int32_t i = first; i < last; ++i) {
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

// Appends every element of a with append(out, element), one row per line; the lower half of
// a large matrix is written on the second core into a text of its own.
template <typename AppendElement>
void AppendRows(std::string& out, const IntervalMatrix& a, AppendElement append) {
  if (!a.HasStorage()) {
    return;
  }
  const std::int32_t rows = a.RowSize();
  const std::int64_t elements = std::int64_t{rows} * a.ColSize();
  if (rows < 2 || elements < kParallelElements || kernels::KernelThreads() < 2) {
    AppendRowRange(out, a, 0, rows, append);
    return;
  }
  const std::int32_t middle = rows / 2;
  const std::size_t half = static_cast<std::size_t>(elements / 2) * kIntervalTextBytes;
  std::string lower;
  kernels::RunOnBothCores(
      [&] {
        lower.reserve(half);
        AdviseHugePages(lower.data(), lower.capacity());
        AppendRowRange(lower, a, middle, rows, append);
      },
      [&] {
        out.reserve(out.size() + 2 * half);
        AdviseHugePages(out.data(), out.capacity());
        AppendRowRange(out, a, 0, middle, append);
      });
  out += lower;
}

}  // namespace

std::string RoundTripIntervalText(const Interval& x, const MatrixTextOptions& options) {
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
  const FloatStateGuard state;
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
