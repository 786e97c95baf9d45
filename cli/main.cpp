// velstrand-cli: pseudo-inverse enclosures, least-squares solutions, random matrices.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/PointStorage.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/InnerEstimate.h>
#include <velstrand/pinv/LeastSquares.h>
#include <velstrand/pinv/MemoryEstimate.h>
#include <velstrand/pinv/Platform.h>
#include <velstrand/pinv/SharpHull.h>
#include <velstrand/text/MatrixText.h>
#include <velstrand/text/RealText.h>
#include "ClusterJob.h"
#include "CommandLine.h"
#include "RunChecks.h"

namespace velstrand::cli {
namespace {

constexpr int kExitNumeric = 1;
constexpr int kExitBadInput = 2;
constexpr const char* kProgram = "velstrand-cli";
// The longest text of one element as it is written, with the blank or line end after it,
// twice for a text that grows by doubling its buffer: "[" bound "; " bound "]" for an
// interval, a bound alone for a real (a bound takes at most 24 characters, as in
// -2.2250738585072014e-308).
constexpr std::uint64_t kResultTextBytes = 2 * 53;
constexpr std::uint64_t kRealTextBytes = 2 * 25;

// Bad input: a file that cannot be read, a defective matrix text or a right-hand side of
// the wrong length. what() is the whole message without the program name.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool IsStandardInput(const std::string& file) {
  return file.empty() || file == "-";
}

std::string DisplayName(const std::string& file) {
  return IsStandardInput(file) ? "standard input" : file;
}

std::string ReadAll(const std::string& file) {
  std::FILE* stream = IsStandardInput(file) ? stdin : std::fopen(file.c_str(), "rb");
  if (stream == nullptr) {
    throw InputError("cannot open " + file + ": " + std::strerror(errno));
  }
  const ReadMemoryCheck memory(DisplayName(file));
  std::string text;
  // A regular file is read straight into text of its size, not grown step by step nor copied
  // through a buffer; whatever the file gained since its size was taken follows below.
  if (const std::uint64_t size = platform::RegularFileSize(stream); size > 0) {
    memory.Grown(static_cast<std::size_t>(size));
    text.reserve(static_cast<std::size_t>(size));
    AdviseHugePages(text.data(), text.capacity());
    text.resize(static_cast<std::size_t>(size));
    text.resize(std::fread(text.data(), 1, text.size(), stream));
  }
  std::vector<char> buffer(1 << 16);
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), stream)) > 0) {
    text.append(buffer.data(), got);
    memory.Grown(text.size());
  }
  const bool failed = std::ferror(stream) != 0;
  const int error = errno;
  if (stream != stdin) {
    std::fclose(stream);
  }
  if (failed) {
    throw InputError("cannot read " + DisplayName(file) + ": " + std::strerror(error));
  }
  memory.Complete(text);
  return text;
}

IntervalMatrix ReadMatrixFile(const std::string& file) {
  const std::string text = ReadAll(file);
  try {
    return ReadMatrix(text);
  } catch (const TextError& error) {
    throw InputError(DisplayName(file) + ": " + error.what());
  }
}

// b as a column: BFILE holds m elements, one per line or all on one line.
IntervalVectorCol ReadRightHandSide(const std::string& file, std::int32_t m) {
  const IntervalMatrix b = ReadMatrixFile(file);
  if (b.ColSize() == 1 && b.RowSize() == m) {
    return IntervalVectorCol(b);
  }
  if (b.RowSize() == 1 && b.ColSize() == m) {
    return IntervalVectorCol(Transpose(b));
  }
  const std::string shape = std::to_string(b.RowSize()) + " x " + std::to_string(b.ColSize());
  throw InputError(DisplayName(file) + ": the right-hand side is " + shape + ", expected " +
                   std::to_string(m) + " elements for a matrix of " + std::to_string(m) +
                   (m == 1 ? " row" : " rows"));
}

// A width rounded up, so that the text is never below the width it stands for.
std::string WidthText(double width, const MatrixTextOptions& text) {
  return text.Hex ? HexText(width) : ShortestText(width, TextRounding::Up);
}

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld.%03lld", ms / 1000, ms % 1000);
  return buffer;
}

// The median of values (not empty), the mean of the middle two for an even count.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Comment lines on an inner estimate (not verified, so written to nearest): "# <what>: largest
// width W, median width M<note>" and, with stats, "# <ratio>: largest R, median S", the
// ratios of the enclosure's element widths to the inner widths.
std::string InnerWidthLines(const IntervalMatrix& inner, const IntervalMatrix& enclosure,
                            const std::string& what, const std::string& note,
                            const std::string& ratio, bool stats) {
  std::vector<double> widths;
  std::vector<double> ratios;
  for (std::int32_t i = 0; i < inner.RowSize(); ++i) {
    for (std::int32_t j = 0; j < inner.ColSize(); ++j) {
      const double width = inner.At(i, j).Width();
      widths.push_back(width);
      if (width > 0) {
        ratios.push_back(enclosure.At(i, j).Width() / width);
      }
    }
  }
  std::string lines = "# " + what + ": largest width " +
                      ShortestText(MaxWidth(inner), TextRounding::Nearest) + ", median width " +
                      ShortestText(widths.empty() ? 0 : Median(widths), TextRounding::Nearest) +
                      note + "\n";
  if (stats) {
    lines += "# " + ratio + ": ";
    lines += ratios.empty() ? "undefined, the inner estimate has width 0"
                            : "largest " +
                                  ShortestText(*std::max_element(ratios.begin(), ratios.end()),
                                               TextRounding::Nearest) +
                                  ", median " + ShortestText(Median(ratios), TextRounding::Nearest);
    lines += "\n";
  }
  return lines;
}

// The inner estimate of the pseudo-inverse, and whether it sampled every element's vertices.
std::string InnerEstimateLines(const ComputeOutcome& outcome, bool stats) {
  const std::string note =
      outcome.InnerSampled < outcome.InnerElements
          ? " (derivative vertices for " + std::to_string(outcome.InnerSampled) + " of " +
                std::to_string(outcome.InnerElements) + " elements; narrower at the others)"
          : std::string();
  return InnerWidthLines(outcome.Inner, outcome.Result, "inner estimate (not verified)", note,
                         "enclosure width / inner width", stats);
}

// While it lives, rewrites one line on standard error every quarter of a second with the
// work done so far ("bisection: 3 of 8 pieces (37%)"); erases the line when it ends. Does
// nothing unless standard error is a terminal.
class ProgressLine {
 public:
  ProgressLine(const ComputeProgress& progress, const char* task, const char* units) {
    if (platform::StandardErrorIsTerminal()) {
      printer_ = std::jthread(
          [&progress, task, units](std::stop_token stop) { Print(stop, progress, task, units); });
    }
  }
  ~ProgressLine() {
    if (printer_.joinable()) {
      printer_.request_stop();
      printer_.join();
    }
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  static void Print(const std::stop_token& stop, const ComputeProgress& progress, const char* task,
                    const char* units) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::size_t shown = 0;
    std::unique_lock<std::mutex> lock(mutex);
    const auto stopped = [&stop] { return stop.stop_requested(); };
    while (!wake.wait_for(lock, stop, std::chrono::milliseconds(250), stopped)) {
      const std::uint64_t done = progress.Done();
      const std::uint64_t total = progress.Total();
      const std::string line = std::string(task) + ": " + std::to_string(done) + " of " +
                               std::to_string(total) + " " + units + " (" +
                               std::to_string(total == 0 ? 0 : done * 100 / total) + "%)";
      std::fprintf(stderr, "\r%s", line.c_str());
      std::fflush(stderr);
      shown = line.size();
    }
    if (shown > 0) {
      std::fprintf(stderr, "\r%s\r", std::string(shown, ' ').c_str());
      std::fflush(stderr);
    }
  }

  std::jthread printer_;
};

// An interval proved to lie inside a range, written inward (lower bound up, upper bound down)
// so that the decimal interval still lies inside it; exact in hexadecimal.
std::string InwardText(const Interval& x, const MatrixTextOptions& text) {
  if (text.Hex) {
    return RoundTripIntervalText(x, text);
  }
  std::string inward = "[";
  inward += ShortestText(x.LBound, TextRounding::Up);
  inward += "; ";
  inward += ShortestText(x.UBound, TextRounding::Down);
  inward += ']';
  return inward;
}

// Comment lines with the inner interval of every element of the pseudo-inverse, row by row.
std::string InnerIntervalLines(const InnerMatrix& inner, const MatrixTextOptions& text) {
  std::string lines =
      "# inner interval, proved to lie inside the exact range of each element (\"empty\" where "
      "none is proved):\n";
  for (std::int32_t i = 0; i < inner.RowSize(); ++i) {
    lines += "#";
    for (std::int32_t j = 0; j < inner.ColSize(); ++j) {
      const std::optional<Interval> x = inner.At(i, j);
      lines += ' ';
      lines += x ? InwardText(*x, text) : "empty";
    }
    lines += "\n";
  }
  return lines;
}

std::string HullStatsLine(const SharpHullStats& stats) {
  std::string line = "# hull: " + std::to_string(stats.ProvedSharp) + " of ";
  line += std::to_string(stats.Elements) + " elements proved sharp, ";
  line += std::to_string(stats.PiecesSplit) + (stats.PiecesSplit == 1 ? " piece" : " pieces");
  line += " split, largest outer / inner width ";
  line += stats.LargestRatio ? ShortestText(*stats.LargestRatio, TextRounding::Up)
                             : "undefined (no inner interval of positive width)";
  return line + "\n";
}

std::string Compute(const Options& options) {
  MatrixTextOptions text;
  text.Hex = options.Hex;
  const IntervalMatrix A = ReadMatrixFile(options.InputFile);
  const bool solve = options.Command == Command::Solve;
  ComputeRequest request;
  request.Pinv.Method = options.Method;
  request.Pinv.IntersectTransp = options.Intersect;
  SetFrontEndDepth(request.Pinv, options.BisectDepth);
  request.Eps = options.Eps;
  if (solve) {
    request.RightHand = ReadRightHandSide(options.RhsFile, A.RowSize());
  }
  request.Accuracy = options.Stats;
  request.Inner = options.Inner;
  // The text of the pseudo-inverse (that of x is small).
  request.ResultTextBytes = solve ? 0 : kResultTextBytes;
  ComputeProgress progress;
  ComputeControl control;
  control.Threads = options.Threads;
  // Started as rank 0 of an MPI job, the bisection is spread over the job's processes.
  control.Bisection = PseudoInverseBisectInJob;
  std::optional<ProgressLine> line;
  if (options.Method == PinvMethod::Hull) {
    control.Progress = &progress;
    line.emplace(progress, "hull", "steps");
  } else if (options.BisectDepth) {
    control.Progress = &progress;
    line.emplace(progress, "bisection", "pieces");
  }
  const ComputeOutcome outcome = RunComputation(A, request, control);
  line.reset();
  if (outcome.Failure) {
    std::rethrow_exception(outcome.Failure);
  }
  if (outcome.SolveFailure) {
    std::rethrow_exception(outcome.SolveFailure);
  }
  const IntervalMatrix& P = outcome.Result;
  const IntervalMatrix& x = outcome.Solution;
  std::string stats;
  if (outcome.HullInner && !solve) {
    stats += InnerIntervalLines(*outcome.HullInner, text);
  }
  if (options.Stats) {
    if (outcome.WidthFailure) {
      std::rethrow_exception(outcome.WidthFailure);
    }
    stats += "# largest input width: " + WidthText(outcome.InputWidth, text) + "\n";
    stats += "# largest pseudo-inverse width: " + WidthText(outcome.ResultWidth, text) + "\n";
    if (solve) {
      stats += "# largest solution width: " + WidthText(outcome.SolutionWidth, text) + "\n";
    }
    if (outcome.HullStats) {
      stats += HullStatsLine(*outcome.HullStats);
    }
    if (outcome.AccuracyFailure) {
      std::rethrow_exception(outcome.AccuracyFailure);
    }
    stats +=
        "# accuracy (Penrose residual): " + RoundTripIntervalText(outcome.Accuracy, text) + "\n";
    stats += "# elapsed time: " + Seconds(outcome.Finished - outcome.Started) + " s\n";
  }
  if (options.Inner) {
    if (outcome.InnerFailure) {
      std::rethrow_exception(outcome.InnerFailure);
    }
    stats += InnerEstimateLines(outcome, options.Stats);
    if (solve) {
      if (outcome.SolutionInnerFailure) {
        std::rethrow_exception(outcome.SolutionInnerFailure);
      }
      stats += InnerWidthLines(outcome.SolutionInner, x, "inner estimate of x (not verified)", "",
                               "solution width / inner width", options.Stats);
    }
  }

  std::string out;
  AppendMatrix(out, solve ? x : P, text);
  out += stats;
  return out;
}

std::string Generate(const Options& options) {
  CheckGenerateMemory(options.Rows, options.Cols, options.Real ? kRealTextBytes : kResultTextBytes);
  IntervalMatrix A;
  FillGenerated(A, options.Rows, options.Cols);
  // Inputs, not results: each number in the text nearest to it.
  MatrixTextOptions text;
  text.Hex = options.Hex;
  text.Outward = false;
  std::string out;
  if (options.Real) {
    AppendLowerBounds(out, A, text);
  } else {
    AppendMatrix(out, A, text);
  }
  return out;
}

int Run(const std::vector<std::string_view>& args) {
  Options options;
  try {
    options = ParseCommandLine(args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, error.what(), kProgram);
    return kExitBadInput;
  }

  std::string out;
  try {
    switch (options.Command) {
      case Command::Help:
        out = HelpText();
        break;
      case Command::Version:
        out = VersionText();
        break;
      case Command::Generate:
        out = Generate(options);
        break;
      case Command::Pinv:
      case Command::Solve:
        out = Compute(options);
        break;
    }
  } catch (const InputError& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return kExitBadInput;
  } catch (const NumericError& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return kExitNumeric;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", kProgram);
    return kExitNumeric;
  }

  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write the output: %s\n", kProgram, std::strerror(errno));
    return kExitNumeric;
  }
  return 0;
}

}  // namespace
}  // namespace velstrand::cli

int main(int argc, char** argv) {
  velstrand::platform::ReadStandardInputAsBytes();
  return velstrand::cli::RunInJob(argc, argv, [&] {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return velstrand::cli::Run(args);
  });
}
