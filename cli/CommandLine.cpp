// CommandLine: strict parsing of the velstrand-cli arguments.
#include "CommandLine.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace velstrand::cli {
namespace {

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

double ParseEps(std::string_view value) {
  if (value == "machine") {
    return kMachineEps;
  }
  double eps = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), eps);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
      !std::isfinite(eps)) {
    throw UsageError("invalid eps " + Quoted(value) + ": give a finite number or \"machine\"");
  }
  return eps;
}

// A whole number from low to high written in decimal digits only.
std::optional<long long> ParseCount(std::string_view value, long long low, long long high) {
  long long n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < low ||
      n > high) {
    return std::nullopt;
  }
  return n;
}

int ParseDepth(std::string_view value) {
  const auto depth = ParseCount(value, 0, kMaxBisectDepth);
  if (!depth) {
    throw UsageError("invalid depth " + Quoted(value) + ": give a whole number from 0 to " +
                     std::to_string(kMaxBisectDepth));
  }
  return static_cast<int>(*depth);
}

int ParseThreads(std::string_view value) {
  const auto threads = ParseCount(value, 1, kMaxThreads);
  if (!threads) {
    throw UsageError("invalid thread count " + Quoted(value) + ": give a whole number from 1 to " +
                     std::to_string(kMaxThreads));
  }
  return static_cast<int>(*threads);
}

PinvMethod ParseMethod(std::string_view value) {
  if (value == "greville") {
    return PinvMethod::Greville;
  }
  if (value == "augmented") {
    return PinvMethod::Augmented;
  }
  if (value == "both") {
    return PinvMethod::Both;
  }
  throw UsageError("invalid method " + Quoted(value) + ": use greville, augmented or both");
}

std::int32_t ParseDimension(std::string_view value, const char* what) {
  constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
  const auto n = ParseCount(value, 1, kMax);
  if (!n) {
    throw UsageError(std::string("invalid ") + what + " " + Quoted(value) +
                     ": give a whole number from 1 to " + std::to_string(kMax));
  }
  return static_cast<std::int32_t>(*n);
}

}  // namespace

Options ParseCommandLine(const std::vector<std::string_view>& args) {
  Options options;
  for (const std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") {
      return options;
    }
  }
  if (args.empty()) {
    throw UsageError("missing command: pinv, solve or generate");
  }
  const std::string_view command = args[0];
  if (command == "pinv") {
    options.command = Command::Pinv;
  } else if (command == "solve") {
    options.command = Command::Solve;
  } else if (command == "generate") {
    options.command = Command::Generate;
  } else {
    throw UsageError("unknown command " + Quoted(command) + ": use pinv, solve or generate");
  }
  const bool computes = options.command != Command::Generate;

  std::vector<std::string_view> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
      positional.push_back(arg);
      continue;
    }
    // "--name value" or "--name=value".
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      inlineValue = arg.substr(equals + 1);
    }
    auto value = [&]() -> std::string_view {
      if (inlineValue) {
        return *inlineValue;
      }
      if (i + 1 >= args.size()) {
        throw UsageError("option " + std::string(name) + " needs a value");
      }
      return args[++i];
    };
    auto noValue = [&] {
      if (inlineValue) {
        throw UsageError("option " + std::string(name) + " takes no value");
      }
    };
    const bool known = name == "--eps" || name == "--no-intersect" || name == "--bisect" ||
                       name == "--threads" || name == "--method" || name == "--inner" ||
                       name == "--stats" || name == "--rhs" || name == "--real";
    if (!known) {
      throw UsageError("unknown option " + Quoted(arg));
    }
    const bool applies = name == "--real"  ? options.command == Command::Generate
                         : name == "--rhs" ? options.command == Command::Solve
                                           : computes;
    if (!applies) {
      throw UsageError("option " + std::string(name) + " does not apply to " +
                       std::string(command));
    }
    if (name == "--eps") {
      options.eps = ParseEps(value());
    } else if (name == "--bisect") {
      options.bisectDepth = ParseDepth(value());
    } else if (name == "--threads") {
      options.threads = ParseThreads(value());
    } else if (name == "--method") {
      options.method = ParseMethod(value());
    } else if (name == "--rhs") {
      options.rhsFile = std::string(value());
      if (options.rhsFile.empty()) {
        throw UsageError("option --rhs needs a file name");
      }
    } else {
      noValue();
      if (name == "--no-intersect") {
        options.intersect = false;
      } else if (name == "--inner") {
        options.inner = true;
      } else if (name == "--stats") {
        options.stats = true;
      } else {
        options.real = true;
      }
    }
  }

  if (options.command == Command::Generate) {
    if (positional.size() != 2) {
      throw UsageError("generate needs the row count M and the column count N");
    }
    options.rows = ParseDimension(positional[0], "row count");
    options.cols = ParseDimension(positional[1], "column count");
    return options;
  }
  if (positional.size() > 1) {
    throw UsageError("more than one input file: " + Quoted(positional[1]));
  }
  if (!positional.empty()) {
    options.inputFile = std::string(positional[0]);
  }
  if (options.command == Command::Solve) {
    if (options.rhsFile.empty()) {
      throw UsageError("solve needs the right-hand side: --rhs BFILE");
    }
    const bool inputIsStdin = options.inputFile.empty() || options.inputFile == "-";
    if (options.rhsFile == "-" && inputIsStdin) {
      throw UsageError("the matrix and the right-hand side cannot both come from standard input");
    }
  }
  return options;
}

std::string HelpText() {
  return R"(Usage:
  velstrand-cli pinv [--eps VALUE|machine] [--no-intersect] [--bisect DEPTH]
                     [--threads N] [--method greville|augmented|both] [--inner]
                     [--stats] [FILE]
  velstrand-cli solve [--eps VALUE|machine] [--no-intersect] [--bisect DEPTH]
                      [--threads N] [--method greville|augmented|both] [--inner]
                      [--stats] --rhs BFILE [FILE]
  velstrand-cli generate M N [--real]
  velstrand-cli --help

Computes verified enclosures of Moore-Penrose pseudo-inverses of interval matrices: the
result contains the pseudo-inverse of every real matrix inside the input.

Commands:
  pinv      Reads the m x n matrix A from FILE (standard input when FILE is absent or "-")
            and prints an n x m interval matrix that encloses the pseudo-inverse A+.
  solve     Computes the enclosure of A+ as pinv does, reads the right-hand side b (m
            elements, one per line or all on one line) from BFILE, and prints the enclosure
            x = A+ b of the least-squares solutions, one element per line.
  generate  Prints a random M x N interval matrix: every element has a lower bound from
            -10 up to 10 and a width below 0.01, drawn as the window's Generate draws them.
            The generator starts from the same state in every run, so the same M and N
            always give the same matrix.

Options:
  --eps VALUE|machine  Widen every element of A by VALUE on both sides first, rounding to
                       nearest (a negative VALUE narrows). "machine" is the window's default,
                       2^-63, which changes no bound of magnitude 2^-9 or more.
  --no-intersect       Do not intersect the result with the transposed enclosure of the
                       pseudo-inverse of A^T (the intersection is on by default). A matrix
                       with fewer rows than columns is always computed through its transpose.
  --bisect DEPTH       Refine by bisection: halve the widest element of A, recursively, DEPTH
                       levels deep (0 to 30), and join the results by a hull. The work doubles
                       with every level. The pieces are computed on several threads (see
                       --threads); the result is the same, bit for bit, whatever their number,
                       and so is the error reported when pieces fail: the one met first when
                       the upper halves are taken first. When standard error is a terminal, a
                       progress line there counts the pieces done. Started by mpirun or srun
                       (in a build with MPI), the pieces are spread over the processes of the
                       job, each on its own threads, with the same result; rank 0 reads the
                       input and writes the output.
  --threads N          With --bisect: compute on N threads (1 to 1024); the default is one per
                       hardware thread.
  --method greville|augmented|both
                       The enclosure method. greville (the default) is the interval Greville
                       recursion. augmented solves the augmented system [[I, A], [A^T, 0]] with
                       a verified residual iteration: far tighter for larger matrices, but it
                       needs every matrix inside A to have full rank (full column rank, or full
                       row rank when A is wide) and fails otherwise with "The enclosure could
                       not be verified: ...". both intersects the two enclosures, falling back
                       on one when the other fails. --no-intersect applies to greville only;
                       with --bisect the chosen method runs on every piece.
  --inner              Also print, as comment lines, the widths of an inner estimate: the hull
                       of floating-point pseudo-inverses of the centre and of chosen vertex
                       matrices of A. It is NOT verified; it shows roughly how wide the true
                       hull is, and with --stats how much wider the enclosure is.
  --stats              After the result, print comment lines with the largest element width
                       of A (as read, before --eps) and of the result (and of x for solve), the
                       accuracy interval built from the four Penrose conditions, and the
                       elapsed time in seconds.
  --rhs BFILE          solve: the file holding b ("-" for standard input).
  --real               generate: print real numbers (the lower bounds) instead of intervals.
  -h, --help           Print this help.
Options may also be written --eps=VALUE, --bisect=DEPTH, --threads=N, --method=NAME,
--rhs=BFILE.

Matrix text format (input and output):
  One matrix row per line; elements separated by blanks, or by a comma. An element is a
  real number (a point interval) or an interval written [lo; hi] or [lo, hi]. Numbers use a
  full stop as decimal separator whatever the locale, may have an exponent (1.5e-3), and may
  be inf or -inf; NaN is rejected. Each number is read as the nearest double: to enclose a
  decimal value such as 0.1 exactly, widen the input with --eps or write outward bounds.
  Empty lines and lines starting with # are skipped. Output writes every bound in the
  shortest form that reads back to the same double, so results can be fed back in exactly;
  results are always written as intervals [lo; hi], also for a real input. (The window
  shows 15 significant digits instead, so a matrix generated here may differ from one
  generated in the window in its last digits.)

Exit status:
  0  success
  1  numeric failure during the computation (for instance "Empty intersection" or
     "Floating point overflow"), lack of memory, or output that cannot be written; the
     message is printed on standard error
  2  bad command line or bad input: the message on standard error names the file, the line
     and the element (both counted from 1); nothing is printed on standard output

Examples:
  printf '[1; 2]\n' | velstrand-cli pinv                 # prints [0.25; 2]
  printf '[1; 2]\n' | velstrand-cli pinv --bisect 1      # prints [0.375; 1.5]
  velstrand-cli generate 40 20 | velstrand-cli pinv --method both --inner --stats
  velstrand-cli generate 4 3 > A.txt && velstrand-cli pinv --stats A.txt
  velstrand-cli solve --rhs b.txt A.txt
)";
}

}  // namespace velstrand::cli
