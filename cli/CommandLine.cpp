// CommandLine: strict parsing of the velstrand-cli arguments.
#include "CommandLine.h"

#include <velstrand/Version.h>

#include <charconv>
#include <cmath>
#include <limits>

#include <velstrand/pinv/Computation.h>
#include <velstrand/text/NumberReader.h>

namespace velstrand::cli {
namespace {

// Turns the program's arguments into one Options value and supplies the version and help texts.
// ParseCommandLine looks for help and version requests first, then takes the command, walks the
// remaining arguments, and finally checks what the chosen command requires. The small parsers
// convert one value each and throw UsageError with the quoted text when it does not fit, so a
// caller receives either a complete Options or an exception. Nothing here opens a file or computes
// with a matrix.
std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// Returns the upper end of the enclosure of the written decimal: "0.1", which is not a double,
// becomes the double just above it. Negative values pass. An infinite upper end is refused, which
// also catches numbers too large for a double.
double ParseEps(std::string_view value) {
  if (value == "machine") {
    return MachineEpsilon();
  }
  // Rounded up, so that the widening is at least the eps written.
  const NumberReading eps = ReadNumber(value, NumberFormat{'.'});
  // The empty test must come first, since front() and back() are undefined on an empty view.
  // Blanks at either end are refused here, whatever the number reader makes of them.
  if (value.empty() || value.front() == ' ' || value.back() == ' ' || !eps.Ok() ||
      !std::isfinite(eps.Enclosure.UBound)) {
    throw UsageError("invalid eps " + Quoted(value) + ": give a finite number or \"machine\"");
  }
  return eps.Enclosure.UBound;
}

// A whole number from low to high written in decimal digits only.
std::optional<long long> ParseCount(std::string_view value, long long low, long long high) {
  // Parsed as long long and compared with the limits before any caller narrows it, so a value
  // beyond int is refused instead of wrapping.
  long long n = 0;
  // from_chars skips no blanks and takes no plus sign. It stops at the first character that does
  // not belong to the number, so "4x" and "3.5" are caught by comparing end with the end of the
  // value, and a number too large for long long by the error code. A minus sign is read, which
  // leaves negative numbers to the lower limit.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < low ||
      n > high) {
    return std::nullopt;
  }
  return n;
}

// Zero is a valid depth. The message takes its upper limit from the same constant as the check, so
// the two stay in step.
int ParseDepth(std::string_view value) {
  const auto depth = ParseCount(value, 0, kMaxBisectDepth);
  if (!depth) {
    throw UsageError("invalid depth " + Quoted(value) + ": give a whole number from 0 to " +
                     std::to_string(kMaxBisectDepth));
  }
  return static_cast<int>(*depth);
}

// Zero is refused, so the default thread count is reached by leaving the option out, not by
// writing 0.
int ParseThreads(std::string_view value) {
  const auto threads = ParseCount(value, 1, kMaxThreads);
  if (!threads) {
    throw UsageError("invalid thread count " + Quoted(value) + ": give a whole number from 1 to " +
                     std::to_string(kMaxThreads));
  }
  return static_cast<int>(*threads);
}

// The accepted names and the list shown in the message both come from the library. A name added
// there needs no change here, but the help text below spells the names out itself.
PinvMethod ParseMethod(std::string_view value) {
  if (const std::optional<PinvMethod> method = PinvMethodNamed(value)) {
    return *method;
  }
  throw UsageError("invalid method " + Quoted(value) + ": use " + kPinvMethodList);
}

// The word passed as what goes into the message, so the same check serves rows and columns.
// "2147483648" still parses as long long and is then refused, being one above the largest int32_t.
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

// Throws UsageError at the first problem met, going left to right through the options before the
// positional arguments are judged. The returned Options owns its file names as strings, so it does
// not depend on the argument views afterwards.
Options ParseCommandLine(const std::vector<std::string_view>& args) {
  Options options;
  // Help is searched for in every argument before anything is validated, so it works after a
  // mistake and even in the place of a value: "pinv --method --help" asks for help. The untouched
  // default Options is what stands for this request.
  for (const std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") {
      return options;
    }
  }
  // A second full pass rather than a test in the loop above, so that help wins in either order:
  // "--version --help" returns the help request.
  for (const std::string_view arg : args) {
    if (arg == "--version") {
      options.Command = Command::Version;
      return options;
    }
  }
  // Reached with no arguments at all, because both loops above then do nothing. It guards the
  // access to args[0] below.
  if (args.empty()) {
    throw UsageError("missing command: pinv, solve or generate");
  }
  // The command has to come first. In "--hex pinv" the option is taken for the command and
  // reported as unknown.
  const std::string_view command = args[0];
  if (command == "pinv") {
    options.Command = Command::Pinv;
  } else if (command == "solve") {
    options.Command = Command::Solve;
  } else if (command == "generate") {
    options.Command = Command::Generate;
  } else {
    throw UsageError("unknown command " + Quoted(command) + ": use pinv, solve or generate");
  }
  // True for pinv and solve, the two commands that share the computation options.
  const bool computes = options.Command != Command::Generate;

  std::vector<std::string_view> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The size test covers "" and "-" and keeps the two index accesses in range. A dash followed
    // by a digit counts as positional too, so "generate -5 3" is reported as an invalid row count,
    // not as an unknown option. A file whose name starts with a dash and a letter has to be
    // written with a path, such as ./-a.txt.
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
      positional.push_back(arg);
      continue;
    }
    // "--name value" or "--name=value".
    std::string_view name = arg;
    // Optional, so that "--rhs=" (a value that is empty) can be told from "--rhs" (a value that is
    // still to come).
    std::optional<std::string_view> inline_value;
    // Splits at the first equals sign only, so the value may contain others: "--rhs=a=b.txt" gives
    // the name --rhs and the value a=b.txt.
    if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      inline_value = arg.substr(equals + 1);
    }
    // Without an inline value this consumes the next argument by advancing the loop's own index,
    // so it must run at most once per option and only for options that take a value. The next
    // argument is taken whatever it looks like, which is what lets "--eps -1e-3" and "--rhs -"
    // work.
    auto value = [&]() -> std::string_view {
      if (inline_value) {
        return *inline_value;
      }
      if (i + 1 >= args.size()) {
        throw UsageError("option " + std::string(name) + " needs a value");
      }
      return args[++i];
    };
    // Every flag goes through this, so "--hex=1" is an error and the value is not silently
    // dropped.
    auto no_value = [&] {
      if (inline_value) {
        throw UsageError("option " + std::string(name) + " takes no value");
      }
    };
    // Each name listed here needs a branch further down. The last branch there has no test of its
    // own and sets Real, so a flag added only to this list would act as --real.
    const bool known = name == "--eps" || name == "--no-intersect" || name == "--bisect" ||
                       name == "--threads" || name == "--method" || name == "--inner" ||
                       name == "--stats" || name == "--rhs" || name == "--real" || name == "--hex";
    if (!known) {
      throw UsageError("unknown option " + Quoted(arg));
    }
    // Decided before any value is read, so "generate --eps" is told that the option does not
    // apply, not that its value is missing. Names without a line of their own fall to computes, so
    // a new option is accepted by pinv and solve and refused by generate unless it is given one.
    const bool applies = name == "--hex"    ? true
                         : name == "--real" ? options.Command == Command::Generate
                         : name == "--rhs"  ? options.Command == Command::Solve
                                            : computes;
    if (!applies) {
      throw UsageError("option " + std::string(name) + " does not apply to " +
                       std::string(command));
    }
    // An option given twice is parsed both times and the last value stays: "--bisect 2 --bisect 5"
    // leaves 5. An invalid earlier value still throws.
    if (name == "--eps") {
      options.Eps = ParseEps(value());
    } else if (name == "--bisect") {
      options.BisectDepth = ParseDepth(value());
    } else if (name == "--threads") {
      options.Threads = ParseThreads(value());
    } else if (name == "--method") {
      options.Method = ParseMethod(value());
    } else if (name == "--rhs") {
      options.RhsFile = std::string(value());
      // An empty name must not get through, because an empty RhsFile is read below as the option
      // not having been given.
      if (options.RhsFile.empty()) {
        throw UsageError("option --rhs needs a file name");
      }
    } else {
      // Only flags get this far, so one check for an unwanted value serves them all.
      no_value();
      if (name == "--no-intersect") {
        options.Intersect = false;
      } else if (name == "--inner") {
        options.Inner = true;
      } else if (name == "--stats") {
        options.Stats = true;
      } else if (name == "--hex") {
        options.Hex = true;
      } else {
        options.Real = true;
      }
    }
  }

  // Returns before the file checks, since generate takes dimensions and no input file. Both
  // numbers are required, and the row count is checked first, so it is the one reported when both
  // are bad.
  if (options.Command == Command::Generate) {
    if (positional.size() != 2) {
      throw UsageError("generate needs the row count M and the column count N");
    }
    options.Rows = ParseDimension(positional[0], "row count");
    options.Cols = ParseDimension(positional[1], "column count");
    return options;
  }
  // positional[1] is the first argument too many, so the message points at it even when more
  // follow.
  if (positional.size() > 1) {
    throw UsageError("more than one input file: " + Quoted(positional[1]));
  }
  // With no file given, InputFile keeps its default, which the check below treats like "-" when
  // empty: both mean standard input.
  if (!positional.empty()) {
    options.InputFile = std::string(positional[0]);
  }
  if (options.Command == Command::Solve) {
    if (options.RhsFile.empty()) {
      throw UsageError("solve needs the right-hand side: --rhs BFILE");
    }
    // Standard input can be read through only once, so at most one of the two inputs may use it.
    // "solve --rhs - A.txt" is accepted, while "solve --rhs -" is refused because the matrix would
    // come from there as well.
    const bool input_is_stdin = options.InputFile.empty() || options.InputFile == "-";
    if (options.RhsFile == "-" && input_is_stdin) {
      throw UsageError("the matrix and the right-hand side cannot both come from standard input");
    }
  }
  return options;
}

std::string VersionText() {
  // The first piece is made a std::string so that + joins text; two character arrays cannot be
  // added.
  return std::string("velstrand-cli ") + VELSTRAND_VERSION_STRING + "\n";
}

// Everything here is fixed text that nothing compares with the parser. The depth and thread
// limits, the method names and the defaults are written out by hand, so a change to
// kMaxBisectDepth, kMaxThreads, the method list or an option above has to be repeated here.
std::string HelpText() {
  // A raw string: the \n in the printf examples stays a backslash and an n, as a shell user must
  // type it, and quotes need no escape. The text ends at the first closing parenthesis directly
  // followed by a double quote, so that pair must not appear in it. It starts right after the
  // opening parenthesis to avoid a blank first line.
  return R"(Usage:
  velstrand-cli pinv [--eps VALUE|machine] [--no-intersect] [--bisect DEPTH]
                     [--threads N] [--method greville|augmented|both|hull] [--inner]
                     [--stats] [--hex] [FILE]
  velstrand-cli solve [--eps VALUE|machine] [--no-intersect] [--bisect DEPTH]
                      [--threads N] [--method greville|augmented|both|hull] [--inner]
                      [--stats] [--hex] --rhs BFILE [FILE]
  velstrand-cli generate M N [--real] [--hex]
  velstrand-cli --help
  velstrand-cli --version

Computes verified enclosures of Moore-Penrose pseudo-inverses of interval matrices: the
result contains the pseudo-inverse of every real matrix inside the input.

Commands:
  pinv      Reads the m x n matrix A from FILE (standard input when FILE is absent or "-")
            and prints an n x m interval matrix that encloses the pseudo-inverse A+.
  solve     Computes the enclosure of A+ as pinv does, reads the right-hand side b (m
            elements, one per line or all on one line) from BFILE, and prints the enclosure
            x = A+ b of the least-squares solutions, one element per line. With greville, x
            is the product of the enclosure of A+ with b; with augmented and both, x is also
            enclosed directly, from the augmented system with b, and the two intersected.
  generate  Prints a random M x N interval matrix: every element has a lower bound from
            -10 up to 10 and a width below 0.01, drawn as the window's Generate draws them.
            The generator starts from the same state in every run, so the same M and N
            always give the same matrix.

Options:
  --eps VALUE|machine  Widen every element of A by VALUE on both sides first, rounding to
                       nearest (a negative VALUE narrows); VALUE is read rounded up. "machine" is the window's default,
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
  --threads N          With --bisect or --method hull: compute on N threads (1 to 1024); the
                       default is one per hardware thread.
  --method greville|augmented|both|hull
                       The enclosure method. greville (the default) is the interval Greville
                       recursion. augmented solves the augmented system [[I, A], [A^T, 0]] with
                       a verified residual iteration: far tighter for larger matrices, but it
                       needs every matrix inside A to have full rank (full column rank, or full
                       row rank when A is wide) and fails otherwise with "The enclosure could
                       not be verified: ...". both intersects the two enclosures, falling back
                       on one when the other fails. --no-intersect applies to greville only;
                       with --bisect the chosen method runs on every piece (except hull, which
                       takes DEPTH as the limit of its own splitting).
                       hull encloses the exact range of every element of A+ over A from outside
                       and from inside: where the signs of the derivatives of an element with
                       respect to the elements of A are proved, its extremes lie at two
                       vertices of A, whose augmented-system enclosures bound them. Elements
                       whose signs are not proved are decided on halves of A, cut at the widest
                       element of unknown sign, down to a depth limit, 4 by default or DEPTH of
                       --bisect (0 to 30). It needs full rank as augmented does. pinv then
                       prints, after the enclosure (the outer interval), comment lines with the
                       inner interval of every element: an interval proved to lie inside the
                       exact range, or "empty" where none is proved (as is usual for a point
                       matrix, whose range is a single point).
                       Where every sign is proved, outer and inner differ only by rounding.
  --inner              Also print, as comment lines, the widths of an inner estimate: the hull
                       of floating-point pseudo-inverses of the centre and of chosen vertex
                       matrices of A. It is NOT verified; it shows roughly how wide the true
                       hull is, and with --stats how much wider the enclosure is. For solve,
                       also of floating-point least-squares solutions of sample systems.
                       For pinv with augmented or both on an interval matrix of at most 20000
                       elements (1000 rows and columns), whose enclosure is then first-order
                       sharp, also the proved inner interval of every element, as for hull.
  --stats              After the result, print comment lines with the largest element width
                       of A (as read, before --eps) and of the result (and of x for solve), the
                       accuracy interval built from the four Penrose conditions, and the
                       elapsed time in seconds; with --method hull also how many elements were
                       proved sharp, how many pieces were split and the largest ratio of outer
                       to inner width.
  --rhs BFILE          solve: the file holding b ("-" for standard input).
  --real               generate: print real numbers (the lower bounds) instead of intervals.
  --hex                Write every bound as a hexadecimal floating-point literal, as C's %a
                       does (0x1.8p+1 is 3, -0x1p-1074 the negative least subnormal): exact,
                       so that the output reads back bit for bit.
  -h, --help           Print this help.
  --version            Print the version of velstrand-cli.
Options may also be written --eps=VALUE, --bisect=DEPTH, --threads=N, --method=NAME,
--rhs=BFILE.

Matrix text format (input and output):
  One matrix row per line; elements separated by blanks, or by a comma. An element is a
  real number (a point interval) or an interval written [lo; hi] or [lo, hi]. Numbers use a
  full stop as decimal separator whatever the locale, may have an exponent (1.5e-3), may be
  hexadecimal floating-point literals (0x1.8p+1, read exactly), and may be inf or -inf; NaN
  is rejected, and so is a magnitude beyond the largest double, unless it still rounds to
  that double, as its outward text 1.7976931348623158e+308 does: such a number reads as the
  largest double and the infinity beyond it. A lower bound above its upper bound, compared
  exactly as written, is rejected. A decimal is read as the
  tightest interval of doubles that contains it: a number that is a double exactly (1, 0.5,
  137.1875) stays a point, 0.1 becomes the two doubles around 0.1, and a lower bound is
  rounded down, an upper bound up. So the result encloses the pseudo-inverse of the matrix
  as written, not of its nearest doubles. Empty lines and lines starting with # are skipped.
  Results are written as intervals [lo; hi], also for a real input, each lower bound in the
  shortest decimal at or below it and each upper bound in the shortest decimal at or above
  it that reads back (to nearest) to the same double: the printed interval contains the
  computed one. Read back, such a decimal bound may widen by one unit in the last place;
  with --hex the round trip is exact. Widths in the --stats lines are rounded up. generate
  writes its numbers in the shortest decimal nearest to them (they are inputs, not
  results). (The window shows 15 significant digits instead, so a matrix generated here may
  differ from one generated in the window in its last digits.)

Exit status:
  0  success
  1  numeric failure during the computation (for instance "Empty intersection" or
     "Floating point overflow"), lack of memory, or output that cannot be written; the
     message is printed on standard error
  2  bad command line or bad input: the message on standard error names the file, the line
     and the element (both counted from 1); nothing is printed on standard output

Examples:
  printf '[1; 2]\n' | velstrand-cli pinv                 # prints [0.25; 2]
  printf '3\n' | velstrand-cli pinv                      # [0.3333333333333333; 0.33333333333333337]
  printf '3\n' | velstrand-cli pinv --hex                # [0x1.5555555555555p-2; 0x1.5555555555556p-2]
  printf '[1; 2]\n' | velstrand-cli pinv --bisect 1      # prints [0.375; 1.5]
  velstrand-cli generate 40 20 | velstrand-cli pinv --method both --inner --stats
  velstrand-cli generate 6 4 | velstrand-cli pinv --method hull --stats
  velstrand-cli generate 4 3 > A.txt && velstrand-cli pinv --stats A.txt
  velstrand-cli solve --rhs b.txt A.txt
)";
}

}  // namespace velstrand::cli
