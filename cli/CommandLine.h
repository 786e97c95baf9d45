// CommandLine: the commands and options of velstrand-cli and its help text.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <velstrand/pinv/Enclosure.h>

namespace velstrand::cli {

// A command line that cannot be carried out; what() says why, without the program name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Command { Help, Version, Pinv, Solve, Generate };

inline constexpr int kMaxThreads = 1024;

struct Options {
  cli::Command Command = cli::Command::Help;
  // pinv and solve.
  std::optional<double> Eps;
  bool Intersect = true;
  std::optional<int> BisectDepth;
  int Threads = 0;  // threads of the bisection; 0: all hardware threads
  PinvMethod Method = PinvMethod::Greville;
  bool Inner = false;
  bool Stats = false;
  std::string InputFile;  // empty or "-": standard input
  std::string RhsFile;    // solve only; "-": standard input
  // generate.
  std::int32_t Rows = 0;
  std::int32_t Cols = 0;
  bool Real = false;
  // Every command: write each bound in C's exact hexadecimal form instead of in decimal.
  bool Hex = false;
};

// Parses the arguments after the program name. "--help" or "-h" anywhere asks for help,
// otherwise "--version" anywhere for the version.
// Throws UsageError for a missing or unknown command, an unknown or misplaced option, a
// missing or malformed option value, a depth outside 0..30, a thread count outside 1..1024,
// an unknown method, and surplus arguments.
Options ParseCommandLine(const std::vector<std::string_view>& args);

// The text printed by --help.
std::string HelpText();
// The line printed by --version: "velstrand-cli 1.0.0".
std::string VersionText();

}  // namespace velstrand::cli
