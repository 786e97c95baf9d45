// RunChecks: the memory of a run from the core's estimate, and the element a negative eps inverts.
#include "RunChecks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "matrix/MatrixOps.h"
#include "pinv/MemoryEstimate.h"
#include "pinv/ParallelBisection.h"
#include "text/MatrixText.h"
#include "text/RealText.h"

namespace velstrand::cli {
namespace {

// The longest text of one element as it is written, with the blank or line end after it:
// "[" bound "; " bound "]" for an interval, a bound alone for a real (a bound takes at most
// 24 characters, as in -2.2250738585072014e-308).
constexpr std::uint64_t kIntervalTextBytes = 53;
constexpr std::uint64_t kRealTextBytes = 25;
// A text that grows by doubling its buffer holds the old and the new buffer for a moment.
constexpr std::uint64_t kTextGrowth = 2;
// The buffer a text is read through.
constexpr std::uint64_t kReadBufferBytes = std::uint64_t{1} << 16;

// "16 TB": three significant digits in decimal units.
std::string SizeText(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g %s", value, kUnits[unit]);
  return buffer;
}

// "about 16 TB needed"; a need past the counting range is only known to be larger.
std::string NeedText(std::uint64_t need) {
  return (need == UINT64_MAX ? "more than " : "about ") + SizeText(need) + " needed";
}

std::string Shape(std::int64_t m, std::int64_t n) {
  return std::to_string(m) + " x " + std::to_string(n);
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  return MemorySum({a, b});
}

// The shortest text that reads back to v.
std::string Nearest(double v) {
  return ShortestText(v, TextRounding::Nearest);
}

}  // namespace

void CheckRunMemory(const Options& options, std::int32_t m, std::int32_t n) {
  if (options.command == Command::Generate) {
    const std::uint64_t text =
        MemoryNeed(m, n, kTextGrowth * (options.real ? kRealTextBytes : kIntervalTextBytes), 0);
    const std::uint64_t need = Plus(MatrixMemory(m, n), text);
    if (need > AvailableMemory()) {
      throw MemoryError("Not enough memory to generate a " + Shape(m, n) + " matrix (" +
                        NeedText(need) + ")");
    }
    return;
  }
  ComputeShape shape;
  shape.Rows = m;
  shape.Cols = n;
  shape.Request.Pinv.Method = options.method;
  shape.Request.Pinv.IntersectTransp = options.intersect;
  shape.Request.Pinv.BisectDepth = options.bisectDepth;
  shape.Request.Accuracy = options.stats;
  shape.Request.Inner = options.inner;
  shape.EpsExtend = options.eps.has_value();
  shape.Threads = options.bisectDepth || options.method == PinvMethod::Hull
                      ? ResolveThreads(options.threads)
                      : 1;
  shape.Solve = options.command == Command::Solve;
  // The computation, or afterwards its result with the text of the result (x is small).
  const std::uint64_t output =
      options.command == Command::Pinv
          ? Plus(MatrixMemory(n, m), MemoryNeed(n, m, kTextGrowth * kIntervalTextBytes, 0))
          : 0;
  const std::uint64_t need = std::max(ComputeMemory(shape), output);
  if (need > AvailableMemory()) {
    throw MemoryError("Not enough memory to compute the pseudo-inverse of a " + Shape(m, n) +
                      " matrix (" + NeedText(need) + ")");
  }
}

ReadMemoryCheck::ReadMemoryCheck(std::string source)
    : source_(std::move(source)), available_(AvailableMemory()) {}

void ReadMemoryCheck::Grown(std::uint64_t bytes) const {
  if (Plus(bytes, kReadBufferBytes) > available_) {
    throw MemoryError("Not enough memory to read " + source_ + " (more than " + SizeText(bytes) +
                      " of text)");
  }
}

void ReadMemoryCheck::Complete(std::string_view text) const {
  // The rows are the lines that are neither empty nor a comment; the columns the elements of
  // the first of them.
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first != std::string_view::npos && line[first] != '#') {
      if (rows++ == 0) {
        try {
          columns = ReadMatrix(line).ColSize();
        } catch (const TextError&) {
          return;  // the reader reports the defect at once
        }
      }
    }
    start = end + 1;
  }
  // The reader collects the elements in a growing array, then copies them into the matrix.
  const std::uint64_t need = Plus(Plus(text.size(), MatrixMemory(rows, columns)),
                                  MemoryNeed(rows, columns, kTextGrowth * sizeof(Interval), 0));
  if (need > available_) {
    throw MemoryError("Not enough memory to read the " + Shape(rows, columns) + " matrix in " +
                      source_ + " (" + NeedText(need) + ")");
  }
}

IntervalMatrix ExtendByEps(const IntervalMatrix& A, double eps) {
  try {
    return EpsExtend(A, eps);
  } catch (const NumericError& error) {
    if (std::string_view(error.what()) != kLBoundAboveUBound) {
      throw;
    }
    // The same bounds as the extension forms them, rounded to nearest.
    for (std::int32_t i = 0; i < A.RowSize(); ++i) {
      const Interval* row = A.Row(i);
      for (std::int32_t j = 0; j < A.ColSize(); ++j) {
        const double lower = row[j].LBound - eps;
        const double upper = row[j].UBound + eps;
        if (lower > upper) {
          throw NumericError(std::string(kLBoundAboveUBound) + ": --eps " + Nearest(eps) +
                             " turns element (" + std::to_string(i + 1) + "," +
                             std::to_string(j + 1) + ") " + IntervalToText(row[j]) + " into [" +
                             Nearest(lower) + "; " + Nearest(upper) + "]");
        }
      }
    }
    throw;
  }
}

}  // namespace velstrand::cli
