// Tests of the velstrand-cli argument parser: accepted forms and rejected ones with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <velstrand/cli/CommandLine.h>

namespace velstrand::cli {
namespace {

// Passes argument lists, without a program name, to ParseCommandLine and checks the outcome in two
// ways: accepted lists by the fields of the returned Options, rejected ones by the text of the
// UsageError thrown. The accepting tests go through Parse, so that each can write its arguments as
// a braced list; the table of rejected lists calls the parser directly. The tests share no state
// and can run in any order.
Options Parse(std::vector<std::string_view> args) {
  return ParseCommandLine(args);
}

TEST(CommandLineTest, PinvDefaultsMatchTheWindow) {
  const Options o = Parse({"pinv"});
  EXPECT_EQ(o.Command, Command::Pinv);
  // Eps and BisectDepth are optionals, so an option left out differs from one given as zero:
  // "--bisect 0" yields a depth that is present and equal to 0.
  EXPECT_FALSE(o.Eps.has_value());
  EXPECT_TRUE(o.Intersect);
  EXPECT_FALSE(o.BisectDepth.has_value());
  EXPECT_FALSE(o.Stats);
  EXPECT_EQ(o.Method, PinvMethod::Greville);
  EXPECT_FALSE(o.Inner);
  EXPECT_EQ(o.InputFile, "");
}

TEST(CommandLineTest, MethodAndInnerEstimate) {
  // A value may follow its option as the next argument or be joined to it with "="; both spellings
  // must give the same result.
  EXPECT_EQ(Parse({"pinv", "--method", "greville"}).Method, PinvMethod::Greville);
  EXPECT_EQ(Parse({"pinv", "--method=augmented"}).Method, PinvMethod::Augmented);
  EXPECT_EQ(Parse({"pinv", "--method=hull"}).Method, PinvMethod::Hull);
  const Options o = Parse({"solve", "--rhs", "b.txt", "--method", "both", "--inner"});
  EXPECT_EQ(o.Method, PinvMethod::Both);
  EXPECT_TRUE(o.Inner);
}

TEST(CommandLineTest, PinvWithEveryOption) {
  // The file name stands between options on purpose: its position among them must not matter.
  const Options o =
      Parse({"pinv", "--eps", "machine", "--no-intersect", "A.txt", "--bisect=30", "--stats"});
  // The word "machine" stands for exactly 2^-63, so the comparison needs no tolerance.
  EXPECT_EQ(*o.Eps, 0x1p-63);
  EXPECT_FALSE(o.Intersect);
  EXPECT_EQ(*o.BisectDepth, 30);
  EXPECT_TRUE(o.Stats);
  EXPECT_EQ(o.InputFile, "A.txt");
  EXPECT_EQ(*Parse({"pinv", "--eps=-0.5"}).Eps, -0.5);
  // Rounding up changes nothing here, as the double nearest to 1e-3 already lies above it.
  EXPECT_EQ(*Parse({"pinv", "--eps", "1e-3"}).Eps, 1e-3);
  // Read rounded up: the double nearest to 0.3 lies below it.
  EXPECT_EQ(*Parse({"pinv", "--eps", "0.3"}).Eps, std::nextafter(0.3, 1.0));
  // 0x1p-3 is 1/8, which a double holds exactly.
  EXPECT_EQ(*Parse({"pinv", "--eps", "0x1p-3"}).Eps, 0.125);
  EXPECT_TRUE(Parse({"pinv", "--hex"}).Hex);
  EXPECT_TRUE(Parse({"generate", "1", "1", "--hex"}).Hex);
  EXPECT_FALSE(Parse({"pinv"}).Hex);
  EXPECT_EQ(*Parse({"pinv", "--bisect", "0"}).BisectDepth, 0);
  // 0 marks the option as not given; it cannot be a user's choice, since "--threads 0" is
  // rejected.
  EXPECT_EQ(Parse({"pinv"}).Threads, 0);
  EXPECT_EQ(Parse({"pinv", "--bisect", "4", "--threads", "3"}).Threads, 3);
  EXPECT_EQ(Parse({"solve", "--rhs", "b.txt", "--threads=1024"}).Threads, 1024);
  // A lone "-" is taken as an input file name, not as an unknown option.
  EXPECT_EQ(Parse({"pinv", "-"}).InputFile, "-");
}

TEST(CommandLineTest, SolveAndGenerate) {
  const Options solve = Parse({"solve", "--rhs", "b.txt", "A.txt"});
  EXPECT_EQ(solve.Command, Command::Solve);
  EXPECT_EQ(solve.RhsFile, "b.txt");
  EXPECT_EQ(solve.InputFile, "A.txt");
  // Standard input may supply the right-hand side here because the matrix comes from a named file.
  EXPECT_EQ(Parse({"solve", "--rhs=-", "A.txt"}).RhsFile, "-");

  const Options generate = Parse({"generate", "3", "1000", "--real"});
  EXPECT_EQ(generate.Command, Command::Generate);
  // Rows come first; the two unequal counts would reveal a swap.
  EXPECT_EQ(generate.Rows, 3);
  EXPECT_EQ(generate.Cols, 1000);
  EXPECT_TRUE(generate.Real);
}

TEST(CommandLineTest, HelpAnywhere) {
  EXPECT_EQ(Parse({"--help"}).Command, Command::Help);
  // Depth 99 is above the limit of 30 and would be rejected alone, yet the later -h still wins.
  EXPECT_EQ(Parse({"pinv", "--bisect", "99", "-h"}).Command, Command::Help);
  EXPECT_NE(HelpText().find("velstrand-cli pinv"), std::string::npos);
}

TEST(CommandLineTest, RejectedWithMessage) {
  // Numeric limits are probed just outside the range: depth 31 and -1, thread count 0 and 1025,
  // and 2147483648, one more than a 32-bit int holds. In the "--rhs -" case no matrix file is
  // named, which counts as reading the matrix from standard input too.
  const struct {
    std::vector<std::string_view> args;
    const char* message;
  } cases[] = {
      {{}, "missing command: pinv, solve or generate"},
      {{"invert"}, "unknown command \"invert\": use pinv, solve or generate"},
      {{"pinv", "--fast"}, "unknown option \"--fast\""},
      {{"pinv", "--eps"}, "option --eps needs a value"},
      {{"pinv", "--eps", "tiny"}, "invalid eps \"tiny\": give a finite number or \"machine\""},
      {{"pinv", "--eps", "nan"}, "invalid eps \"nan\": give a finite number or \"machine\""},
      {{"pinv", "--eps=inf"}, "invalid eps \"inf\": give a finite number or \"machine\""},
      {{"pinv", "--bisect", "31"}, "invalid depth \"31\": give a whole number from 0 to 30"},
      {{"pinv", "--bisect", "-1"}, "invalid depth \"-1\": give a whole number from 0 to 30"},
      {{"pinv", "--bisect", "2.5"}, "invalid depth \"2.5\": give a whole number from 0 to 30"},
      {{"pinv", "--threads", "0"},
       "invalid thread count \"0\": give a whole number from 1 to 1024"},
      {{"pinv", "--threads=1025"},
       "invalid thread count \"1025\": give a whole number from 1 to 1024"},
      {{"pinv", "--threads", "all"},
       "invalid thread count \"all\": give a whole number from 1 to 1024"},
      {{"pinv", "--threads"}, "option --threads needs a value"},
      {{"generate", "3", "3", "--threads", "2"}, "option --threads does not apply to generate"},
      {{"pinv", "--stats=yes"}, "option --stats takes no value"},
      {{"pinv", "--method"}, "option --method needs a value"},
      {{"pinv", "--method", "Both"},
       "invalid method \"Both\": use greville, augmented, both or hull"},
      {{"pinv", "--inner=1"}, "option --inner takes no value"},
      {{"generate", "3", "3", "--method", "both"}, "option --method does not apply to generate"},
      {{"pinv", "--rhs", "b.txt"}, "option --rhs does not apply to pinv"},
      {{"pinv", "--real"}, "option --real does not apply to pinv"},
      {{"pinv", "A.txt", "B.txt"}, "more than one input file: \"B.txt\""},
      {{"solve", "A.txt"}, "solve needs the right-hand side: --rhs BFILE"},
      {{"solve", "--rhs", "-"},
       "the matrix and the right-hand side cannot both come from standard input"},
      {{"generate", "3"}, "generate needs the row count M and the column count N"},
      {{"generate", "0", "3"}, "invalid row count \"0\": give a whole number from 1 to 2147483647"},
      {{"generate", "3", "2147483648"},
       "invalid column count \"2147483648\": give a whole number from 1 to 2147483647"},
      {{"generate", "3", "3", "--stats"}, "option --stats does not apply to generate"},
  };
  for (const auto& c : cases) {
    try {
      ParseCommandLine(c.args);
      // Reached only if nothing was thrown; the failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UsageError& error) {
      // The whole message must match, so any change of wording in the parser has to be repeated in
      // the table.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace velstrand::cli
