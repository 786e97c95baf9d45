// velstrand_greville_floor: the plain-double Greville floor as a whole program, text in and out.
//
// Reads a matrix in the text velstrand-cli reads, runs the Greville recursion of
// PointGreville (built with -O3 -march=native) on the midpoints of its elements in plain
// doubles, and prints the n x m result, each number in its shortest text. With --dominant N
// it prints the diagonally dominant N x N interval matrix of the Greville benchmarks instead,
// as input for both programs.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <velstrand/text/MatrixText.h>
#include "DominantMatrix.h"
#include "PointGreville.h"

namespace velstrand::bench {
namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "velstrand_greville_floor: %s\n", what);
  std::exit(2);
}

std::string ReadAll(std::FILE* file) {
  std::string text;
  char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, got);
  }
  return text;
}

const char* SkipSeparators(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == ',' || *p == ';' || *p == '\r')) {
    ++p;
  }
  return p;
}

double ReadNumberAt(const char*& p) {
  char* after = nullptr;
  const double value = std::strtod(p, &after);
  if (after == p) {
    Fail("cannot read a number");
  }
  p = after;
  return value;
}

// The midpoints of the elements of the matrix text: numbers, or intervals "[lo; hi]".
PointMatrix ParseMidpoints(const std::string& text) {
  std::vector<double> values;
  std::int32_t rows = 0;
  std::int32_t cols = -1;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* line_end = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (line_end == nullptr) {
      line_end = end;
    }
    std::int32_t count = 0;
    p = SkipSeparators(p, line_end);
    if (p < line_end && *p != '#') {
      while (p < line_end) {
        if (*p == '[') {
          p = SkipSeparators(p + 1, line_end);
          const double lo = ReadNumberAt(p);
          p = SkipSeparators(p, line_end);
          const double hi = ReadNumberAt(p);
          p = SkipSeparators(p, line_end);
          if (p == line_end || *p != ']') {
            Fail("an interval without its closing bracket");
          }
          ++p;
          values.push_back(0.5 * lo + 0.5 * hi);
        } else {
          values.push_back(ReadNumberAt(p));
        }
        ++count;
        p = SkipSeparators(p, line_end);
      }
      if (cols >= 0 && count != cols) {
        Fail("rows of different lengths");
      }
      cols = count;
      ++rows;
    }
    p = line_end + 1;
  }
  if (rows == 0) {
    Fail("no matrix");
  }
  PointMatrix a(rows, cols);
  a.Values = std::move(values);
  return a;
}

PointMatrix Transposed(const PointMatrix& a) {
  PointMatrix t(a.Cols, a.Rows);
  for (std::int32_t i = 0; i < a.Rows; ++i) {
    for (std::int32_t j = 0; j < a.Cols; ++j) {
      t(j, i) = a(i, j);
    }
  }
  return t;
}

void Print(const PointMatrix& p) {
  std::string out;
  out.reserve(static_cast<std::size_t>(p.Rows) * p.Cols * 25);
  char number[32];
  for (std::int32_t i = 0; i < p.Rows; ++i) {
    for (std::int32_t j = 0; j < p.Cols; ++j) {
      const auto written = std::to_chars(number, number + sizeof number, p(i, j));
      out.append(number, written.ptr);
      out.push_back(j + 1 < p.Cols ? ' ' : '\n');
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace
}  // namespace velstrand::bench

int main(int argc, char** argv) {
  using namespace velstrand::bench;
  if (argc == 3 && std::strcmp(argv[1], "--dominant") == 0) {
    const int n = std::atoi(argv[2]);
    if (n < 1 || n > 10000) {
      Fail("--dominant takes a size from 1 to 10000");
    }
    std::string out;
    velstrand::AppendMatrix(out, DominantMatrix(n), {.Hex = false, .Outward = false});
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0')) {
    Fail("usage: velstrand_greville_floor [FILE] | --dominant N");
  }
  std::FILE* file = argc == 2 && std::strcmp(argv[1], "-") != 0 ? std::fopen(argv[1], "rb") : stdin;
  if (file == nullptr) {
    Fail("cannot open the input");
  }
  const PointMatrix a = ParseMidpoints(ReadAll(file));
  if (a.Rows >= a.Cols) {
    Print(native::PointPseudoInverse(a));
  } else {
    Print(Transposed(native::PointPseudoInverse(Transposed(a))));
  }
  return 0;
}
