// End-to-end runs of the built velstrand-cli: output, messages and exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <velstrand/Version.h>

#include <velstrand/cli/CommandLine.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/text/MatrixText.h>

// Runs the velstrand-cli binary as a child process and compares its exit status, standard output
// and standard error with expected texts, or with matrices read back from them. The fixture gives
// each test its own temporary directory; Run writes the standard input there, spawns the tool with
// its three streams on files, waits and reads the files back. RunWithTerminalStderr puts standard
// error on a pseudo-terminal instead, where the progress line appears. Files are recorded in
// files_ as they are used, and TearDown deletes them before the directory. The tests expect status
// 0 for success, 1 for a numeric or memory failure and 2 for bad input.
extern char** environ;

namespace velstrand::cli {
namespace {

struct RunResult {
  // Stays -1 when the tool could not be started; a real exit status lies between 0 and 255, so the
  // two cannot be confused.
  int status = -1;
  std::string out;
  std::string err;
};

class CliRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velstrand-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the files go first. A path is listed once per use,
    // and removing it a second time just fails, with the result ignored.
    for (const std::string& file : files_) std::remove(file.c_str());
    rmdir(dir_.c_str());
  }

  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of the statement, so the text has reached the file
    // before a child process opens it. An existing file of the same name is replaced.
    std::ofstream(path, std::ios::binary) << text;
    files_.push_back(path);
    return path;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs the tool with stdin_text on standard input, capturing both outputs and the status;
  // under a shell that limits the address space to limit_kib first when that is not 0.
  RunResult Run(const std::vector<std::string>& args, const std::string& stdin_text = "",
                long limit_kib = 0) {
    // The names stdin, stdout and stderr are the same for every run of a test, so a run overwrites
    // the files of the one before; results survive because they are returned as strings.
    const std::string in = WriteFile("stdin", stdin_text);
    const std::string out = dir_ + "/stdout";
    const std::string err = dir_ + "/stderr";
    files_.push_back(out);
    files_.push_back(err);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the files itself as descriptors 0, 1 and 2. O_TRUNC matters for the outputs:
    // without it a shorter output would keep the tail of an earlier run's.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_strings{VELSTRAND_CLI_PATH};
    if (limit_kib != 0) {
      // The shell lowers its own limit, in KiB, and exec then replaces it by the tool, so the
      // limit is inherited and the process waited for is the tool itself. The word after the
      // script becomes $0; the path and the arguments after it become "$@", each still one word.
      argv_strings = {"/bin/sh", "-c", "ulimit -v " + std::to_string(limit_kib) + " && exec \"$@\"",
                      "sh", VELSTRAND_CLI_PATH};
    }
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into argv_strings, so they are taken only when that vector is complete: a
    // later insertion could move the strings.
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    RunResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    // Without a child there is nothing to wait for, and pid holds no process; the caller gets the
    // status -1.
    if (spawned != 0) {
      return result;
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // WEXITSTATUS means something only after a normal exit, so a tool ended by a signal fails the
    // test here.
    EXPECT_TRUE(WIFEXITED(status));
    result.status = WEXITSTATUS(status);
    // Read only after the child has ended, when the files are complete. As the outputs are files
    // and not pipes, the tool cannot block on a reader while the test waits.
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  // Runs the tool with standard error on a new pseudo-terminal and returns what it wrote
  // there; standard output goes to a file as in Run.
  std::string RunWithTerminalStderr(const std::vector<std::string>& args,
                                    const std::string& stdin_text) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    // The terminal side can be opened only after grantpt and unlockpt have succeeded on the
    // master.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      return "";
    }
    // ptsname may return a static buffer, so the name is copied at once.
    const std::string terminal = ptsname(master);
    const std::string in = WriteFile("stdin", stdin_text);
    const std::string out = dir_ + "/stdout";
    files_.push_back(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Only the child opens the terminal side; the test keeps the master and reads there what the
    // tool writes to standard error.
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    std::vector<std::string> argv_strings{VELSTRAND_CLI_PATH};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, VELSTRAND_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    std::string written;
    if (spawned == 0) {
      // Read while the tool runs, so that it never waits for room on the terminal.
      fcntl(master, F_SETFL, O_NONBLOCK);
      char buffer[4096];
      // The master is non-blocking, so read returns a value of 0 or less when nothing is waiting,
      // and drain comes back to let the loop poll the child.
      const auto drain = [&] {
        ssize_t got = 0;
        while ((got = read(master, buffer, sizeof buffer)) > 0) written.append(buffer, got);
      };
      int status = 0;
      pid_t ended = 0;
      // With WNOHANG, waitpid returns 0 while the tool runs, its pid once it has ended and -1 on
      // an error; the last two both end the loop, and the check of ended below tells them apart.
      while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
        drain();
        usleep(10000);
      }
      // Picks up what was written between the last pass of the loop and the end of the tool, which
      // includes the erasing of the progress line.
      drain();
      EXPECT_EQ(ended, pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(master);
    return written;
  }

  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(CliRunTest, OneByOneExamplesThroughTheTool) {
  // Over a piece [a; b] the expected bounds are a / b^2 and b / a^2: 1/4 and 2/1 for [1; 2]. Depth
  // 1 joins [1; 1.5] and [1.5; 2], whose outermost bounds are 1.5/4 = 0.375 and 1.5/1 = 1.5. Depth
  // 2 gives 1.75/4 = 0.4375 and 1.25, depth 3 gives 1.875/4 = 0.46875 and 1.125. The last case
  // also covers the form of the option with an equals sign.
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"pinv"}, "[0.25; 2]\n"},
      {{"pinv", "--no-intersect"}, "[0.25; 2]\n"},
      {{"pinv", "--bisect", "0"}, "[0.25; 2]\n"},
      {{"pinv", "--bisect", "1"}, "[0.375; 1.5]\n"},
      {{"pinv", "--bisect", "2"}, "[0.4375; 1.25]\n"},
      {{"pinv", "--bisect=3"}, "[0.46875; 1.125]\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args, "[1; 2]\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// The result is written outward (0.3333333333333333 < 1/3 < 0.33333333333333338), in hex
// exactly; a decimal input is enclosed, so 1/0.1 = 10 lies strictly inside the result.
TEST_F(CliRunTest, OutwardTextEnclosedInputAndHexRoundTrip) {
  EXPECT_EQ(Run({"pinv"}, "3\n").out, "[0.3333333333333333; 0.33333333333333338]\n");
  EXPECT_EQ(Run({"pinv", "--hex"}, "3\n").out, "[0x1.5555555555555p-2; 0x1.5555555555556p-2]\n");
  const IntervalMatrix tenth = ReadMatrix(Run({"pinv"}, "0.1\n").out);
  EXPECT_LT(tenth.At(0, 0).LBound, 10.0);
  EXPECT_GT(tenth.At(0, 0).UBound, 10.0);
  // 0x1p-3 is 1/8, a double, and so is its inverse 8; input and result both stay points.
  EXPECT_EQ(Run({"pinv"}, "0x1p-3\n").out, "[8; 8]\n");

  // Hexadecimal output reads back bit for bit, through the tool as well.
  const std::string generated = Run({"generate", "3", "2", "--hex"}).out;
  MatrixTextOptions hex;
  hex.Hex = true;
  std::string again;
  AppendMatrix(again, ReadMatrix(generated), hex);
  EXPECT_EQ(again, generated);
  const RunResult pinv = Run({"pinv", "--hex", "--stats"}, generated);
  EXPECT_EQ(pinv.status, 0);
  std::string result;
  AppendMatrix(result, ReadMatrix(pinv.out), hex);
  // With --stats, comment lines follow the matrix, so only as much of the output as the matrix
  // takes is compared. ReadMatrix skips those lines.
  EXPECT_EQ(result, pinv.out.substr(0, result.size()));
  EXPECT_NE(pinv.out.find("# largest pseudo-inverse width: 0x"), std::string::npos);
}

TEST_F(CliRunTest, BisectionGivesTheSameResultOnAnyNumberOfThreads) {
  const std::string a = Run({"generate", "5", "4"}).out;
  const RunResult one = Run({"pinv", "--bisect", "8", "--threads", "1", "--stats"}, a);
  ASSERT_EQ(one.status, 0);
  // Only this run prints statistics; the text before the first # is the matrix alone, which the
  // runs without --stats must reproduce byte for byte.
  const std::string matrix = one.out.substr(0, one.out.find('#'));
  for (const char* threads : {"2", "3", "16"}) {
    const RunResult r = Run({"pinv", "--bisect", "8", "--threads", threads}, a);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, matrix) << threads << " threads";
    EXPECT_EQ(r.err, "") << "no progress line when standard error is not a terminal";
  }
  // Without --threads the tool chooses the number itself, and the result must still be the same.
  EXPECT_EQ(Run({"pinv", "--bisect", "8"}, a).out, matrix);
}

TEST_F(CliRunTest, ProgressLineOnATerminalIsErasedAtTheEnd) {
  const std::string a = Run({"generate", "6", "6"}).out;
  // Depth 16 makes 2^16 = 65536 pieces, the total that the progress line has to name.
  const std::string written = RunWithTerminalStderr({"pinv", "--bisect", "16"}, a);
  const std::size_t first = written.find("\rbisection: ");
  ASSERT_NE(first, std::string::npos) << written;
  EXPECT_NE(written.find(" of 65536 pieces (", first), std::string::npos) << written;
  // The last line shown is overwritten with blanks and the cursor put back at its start.
  const std::size_t last_line = written.rfind("\rbisection: ");
  // Counts the characters between the last line's carriage return and the next one. With the first
  // at position 100 and the next at 130, the line shown has 29 characters, and from position 130
  // on there must be a carriage return, 29 blanks and a carriage return, with nothing after them.
  const std::size_t shown_length = written.find('\r', last_line + 1) - last_line - 1;
  EXPECT_EQ(written.substr(last_line + 1 + shown_length),
            "\r" + std::string(shown_length, ' ') + "\r");
}

TEST_F(CliRunTest, PinvOfKnownMatricesFromAFile) {
  // Comment line, blank line, comma and plain space all occur in this 2 x 2 matrix. For the matrix
  // of ones A+ is A / 4, hence 0.25 everywhere.
  const std::string ones = WriteFile("ones.txt", "# all ones\n1, 1\n\n1 1\n");
  RunResult r = Run({"pinv", ones});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[0.25; 0.25] [0.25; 0.25]\n[0.25; 0.25] [0.25; 0.25]\n");

  // The zero first column stays the zero row; point results still print as intervals.
  r = Run({"pinv", "-"}, "0 1\n0 1\n");
  // The nonzero column (1, 1) has the pseudo-inverse (1/2, 1/2), which becomes the second row. The
  // argument "-" names standard input.
  EXPECT_EQ(r.out, "[0; 0] [0; 0]\n[0.5; 0.5] [0.5; 0.5]\n");

  // A wide matrix goes through its transpose: narrow enclosures of 3/25 and 4/25.
  r = Run({"pinv"}, "3 4\n");
  EXPECT_EQ(r.status, 0);
  const IntervalMatrix p = ReadMatrix(r.out);
  ASSERT_EQ(p.RowSize(), 2);
  ASSERT_EQ(p.ColSize(), 1);
  // The pseudo-inverse of the row (3, 4) is the column (3, 4) / (9 + 16), so 0.12 and 0.16.
  EXPECT_TRUE(p.At(0, 0).Contains(0.12) && p.At(0, 0).Width() < 1e-15);
  EXPECT_TRUE(p.At(1, 0).Contains(0.16) && p.At(1, 0).Width() < 1e-15);

  r = Run({"pinv"}, "[-1; 1]\n");
  // The interval holds 0, and 1 / x grows without bound on both sides of it, so only the whole
  // line encloses the result.
  EXPECT_EQ(r.out, "[-inf; inf]\n");
}

TEST_F(CliRunTest, StatsAreCommentLinesThatReadBack) {
  const RunResult r = Run({"pinv", "--stats"}, "[1; 2]\n");
  EXPECT_EQ(r.status, 0);
  // The widths are 2 - 1 = 1 and 2 - 0.25 = 1.75. With A = [1; 2] and P = [0.25; 2], A P A - A
  // reaches 7, P A P - P reaches 7.75, and A P and P A each differ from their transposes by up to
  // 3.75; the squares 49 + 60.0625 + 14.0625 + 14.0625 add up to 137.1875.
  const std::string expected_start =
      "[0.25; 2]\n"
      "# largest input width: 1\n"
      "# largest pseudo-inverse width: 1.75\n"
      "# accuracy (Penrose residual): [0; 137.1875]\n"
      "# elapsed time: ";
  EXPECT_EQ(r.out.substr(0, expected_start.size()), expected_start);
  // The time differs from run to run, so only its form is checked: seconds with three decimals and
  // nothing after that line.
  EXPECT_TRUE(
      std::regex_match(r.out.substr(expected_start.size()), std::regex("[0-9]+\\.[0-9]{3} s\n")))
      << r.out;
  const IntervalMatrix back = ReadMatrix(r.out);
  EXPECT_EQ(back.At(0, 0).LBound, 0.25);
  EXPECT_EQ(back.At(0, 0).UBound, 2);
}

TEST_F(CliRunTest, MethodChoiceAndInnerEstimate) {
  const std::string a =
      "[0.75; 1.25] [-0.5; -0.375]\n[2; 2.125] [1; 1.5]\n[0.25; 0.25] [3; 3.0625]\n";
  const RunResult greville = Run({"pinv"}, a);
  // Naming greville explicitly must give the same text as naming no method.
  EXPECT_EQ(Run({"pinv", "--method", "greville"}, a).out, greville.out);
  const RunResult augmented = Run({"pinv", "--method", "augmented"}, a);
  const RunResult both = Run({"pinv", "--method=both"}, a);
  EXPECT_EQ(augmented.status, 0);
  EXPECT_EQ(both.status, 0);
  const IntervalMatrix g = ReadMatrix(greville.out);
  const IntervalMatrix au = ReadMatrix(augmented.out);
  const IntervalMatrix b = ReadMatrix(both.out);
  for (std::int32_t i = 0; i < 2; ++i) {
    for (std::int32_t j = 0; j < 3; ++j) {
      // The result of both must lie within the result of either method, element by element.
      EXPECT_TRUE(g.At(i, j).Contains(b.At(i, j)) && au.At(i, j).Contains(b.At(i, j)));
    }
  }

  // A rank-deficient matrix: augmented refuses, both falls back on Greville.
  const RunResult refused = Run({"pinv", "--method", "augmented"}, "1 2\n2 4\n");
  // The second row is twice the first, so the rank is 1. The refusal is status 1 with empty
  // standard output, so a caller reading the output never takes it for a matrix.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "velstrand-cli: The enclosure could not be verified: the matrix may be "
            "rank-deficient or too wide\n");
  EXPECT_EQ(Run({"pinv", "--method", "both"}, "1 2\n2 4\n").out, Run({"pinv"}, "1 2\n2 4\n").out);

  // The inner estimate of [1, 2] is [0.5, 1]; the enclosure [0.25, 2] is 3.5 times as wide.
  RunResult r = Run({"pinv", "--inner", "--stats"}, "[1; 2]\n");
  EXPECT_EQ(r.status, 0);
  const std::string inner_lines =
      "# inner estimate (not verified): largest width 0.5, median width 0.5\n"
      "# enclosure width / inner width: largest 3.5, median 3.5\n";
  // Stops the test when the output is too short; the unsigned subtraction in the next check would
  // otherwise wrap around.
  ASSERT_GE(r.out.size(), inner_lines.size());
  EXPECT_EQ(r.out.substr(r.out.size() - inner_lines.size()), inner_lines);
  r = Run({"pinv", "--inner"}, "2\n");
  EXPECT_EQ(r.out,
            "[0.5; 0.5]\n# inner estimate (not verified): largest width 0, median width 0\n");
  r = Run({"pinv", "--inner", "--stats"}, "2\n");
  // A point input gives an inner estimate of width 0, and the tool prints words in place of a
  // quotient by 0.
  EXPECT_NE(r.out.find("# enclosure width / inner width: undefined, the inner estimate has "
                       "width 0\n"),
            std::string::npos);

  // Past the default number of elements with derivative vertices, the line says so.
  const std::string large = Run({"generate", "60", "45"}).out;
  r = Run({"pinv", "--method", "augmented", "--inner"}, large);
  EXPECT_EQ(r.status, 0);
  // 60 x 45 makes 2700 elements, of which 1024 get derivative vertices.
  EXPECT_NE(r.out.find("(derivative vertices for 1024 of 2700 elements; narrower at the "
                       "others)\n"),
            std::string::npos);
}

TEST_F(CliRunTest, HullMethodPrintsTheInnerIntervalAndItsStatistics) {
  // 1 / x over [1, 2]: the vertex enclosures of 1 and 1/2 are exact, so both are [0.5, 1].
  const std::string inner_header =
      "# inner interval, proved to lie inside the exact range of each element (\"empty\" where "
      "none is proved):\n";
  RunResult r = Run({"pinv", "--method", "hull"}, "[1; 2]\n");
  EXPECT_EQ(r.status, 0);
  // The inner interval is printed behind #, so reading the output back as a matrix yields the
  // outer enclosure only.
  EXPECT_EQ(r.out, "[0.5; 1]\n" + inner_header + "# [0.5; 1]\n");
  r = Run({"pinv", "--method=hull", "--stats"}, "[1; 2]\n");
  EXPECT_NE(r.out.find("\n# hull: 1 of 1 elements proved sharp, 0 pieces split, largest outer / "
                       "inner width 1\n"),
            std::string::npos)
      << r.out;

  // (x, 1) with x in [1/2, 2]: x / (x^2 + 1) peaks inside; the depth limit of the splitting
  // comes from --bisect.
  r = Run({"pinv", "--method", "hull", "--stats", "--bisect", "0"}, "[0.5; 2]\n1\n");
  // The first element is 0.4 at both ends of [0.5; 2] and 0.5 at x = 1, so its vertices alone miss
  // the maximum. The second, 1 / (x^2 + 1), is monotone. Depth 0 allows no splitting, and neither
  // is proved sharp.
  EXPECT_NE(r.out.find("# hull: 0 of 2 elements proved sharp, 0 pieces split"), std::string::npos)
      << r.out;
  r = Run({"pinv", "--method", "hull", "--stats", "--threads", "2"}, "[0.5; 2]\n1\n");
  EXPECT_NE(r.out.find("# hull: 1 of 2 elements proved sharp, 9 pieces split"), std::string::npos)
      << r.out;
  const IntervalMatrix outer = ReadMatrix(r.out);
  // The exact range of the first element is [0.4; 0.5], from 0.5 / 1.25 and 2 / 5 at the ends to 1
  // / 2 at x = 1; the outer interval must contain it whether or not it is proved sharp.
  EXPECT_LE(outer.At(0, 0).LBound, 0.4);
  EXPECT_GE(outer.At(0, 0).UBound, 0.5);

  // A point matrix has no inner interval wider than a point.
  r = Run({"pinv", "--method", "hull", "--stats"}, "1 0\n0 3\n1 1\n");
  // Over a point matrix each element has a single value, so there is no positive inner width to
  // divide by.
  EXPECT_NE(r.out.find("largest outer / inner width undefined (no inner interval of positive "
                       "width)\n"),
            std::string::npos)
      << r.out;

  const RunResult refused = Run({"pinv", "--method", "hull"}, "1 2\n2 4\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "velstrand-cli: The enclosure could not be verified: the matrix may be "
            "rank-deficient or too wide\n");

  // solve prints x from the outer enclosure, without the inner interval of A+.
  const std::string b = WriteFile("b.txt", "1\n");
  r = Run({"solve", "--method", "hull", "--rhs", b}, "[1; 2]\n");
  // With b = 1 the solution is 1 / a for a in [1; 2], which gives [0.5; 1]. Comparing the whole
  // output shows that no inner lines follow.
  EXPECT_EQ(r.out, "[0.5; 1]\n");
}

TEST_F(CliRunTest, EpsWidensTheInput) {
  // 2 widened to [1.5, 2.5]: the enclosure holds 1 / 2.5 and 1 / 1.5.
  const RunResult r = Run({"pinv", "--eps", "0.5"}, "2\n");
  EXPECT_EQ(r.status, 0);
  const IntervalMatrix p = ReadMatrix(r.out);
  // As with [1; 2], the bounds are 1.5 / 2.5^2 = 0.24 and 2.5 / 1.5^2 = 1.11, so they reach past
  // 0.25 and 1 although the exact range is only [0.4; 0.67].
  EXPECT_LE(p.At(0, 0).LBound, 0.25);
  EXPECT_GE(p.At(0, 0).UBound, 1.0);
  // The machine eps 2^-63 is below half the spacing of doubles at 2 and changes nothing.
  EXPECT_EQ(Run({"pinv", "--eps", "machine"}, "2\n").out, "[0.5; 0.5]\n");
}

TEST_F(CliRunTest, SolveIdentityAndLeastSquares) {
  const std::string a = WriteFile("A.txt", "1 0\n0 1\n1 1\n");
  const std::string b_column = WriteFile("b.txt", "1\n2\n3\n");
  // A right-hand side written as one row is accepted like a column and must give the same
  // solution.
  const std::string b_row = WriteFile("brow.txt", "1 2 3\n");
  // The least-squares solution of this consistent system is (1, 2).
  for (const std::string& b : {b_column, b_row}) {
    const RunResult r = Run({"solve", "--rhs", b, a});
    EXPECT_EQ(r.status, 0) << r.err;
    const IntervalMatrix x = ReadMatrix(r.out);
    ASSERT_EQ(x.RowSize(), 2);
    ASSERT_EQ(x.ColSize(), 1);
    EXPECT_TRUE(x.At(0, 0).Contains(1.0));
    EXPECT_TRUE(x.At(1, 0).Contains(2.0));
    EXPECT_LT(x.At(0, 0).Width(), 1e-14);
  }
  // Here no matrix file is named, so A comes from standard input while b still comes from its
  // file.
  const RunResult stats = Run({"solve", "--stats", "--rhs", b_column}, "1 0\n0 1\n1 1\n");
  EXPECT_EQ(stats.status, 0);
  EXPECT_NE(stats.out.find("\n# largest solution width: "), std::string::npos);
}

TEST_F(CliRunTest, SolveByTheAugmentedSystemWithInnerEstimate) {
  // At the centre the rows give 1, 2, 1 + 2 = 3 and 2 + 2 = 4, so x = (1, 2) solves the system
  // there exactly.
  const std::string a =
      WriteFile("A.txt", "[0.99; 1.01] 0\n0 [0.99; 1.01]\n1 [0.99; 1.01]\n[1.99; 2.01] 1\n");
  const std::string b = WriteFile("b.txt", "1\n2\n3\n[3.9; 4.1]\n");
  const RunResult greville = Run({"solve", "--rhs", b, a});
  ASSERT_EQ(greville.status, 0) << greville.err;
  for (const char* method : {"augmented", "both"}) {
    const RunResult r = Run({"solve", "--method", method, "--inner", "--stats", "--rhs", b, a});
    ASSERT_EQ(r.status, 0) << r.err;
    // Cut at the first # so that only the solution is read; the inner estimate and the statistics
    // follow it.
    const IntervalMatrix x = ReadMatrix(r.out.substr(0, r.out.find('#')));
    const IntervalMatrix product = ReadMatrix(greville.out);
    ASSERT_EQ(x.RowSize(), 2);
    // Both contain the solution at the centre; the direct enclosure is the narrower here.
    EXPECT_LT(x.At(0, 0).Width(), product.At(0, 0).Width()) << method;
    EXPECT_NE(r.out.find("\n# inner estimate of x (not verified): largest width "),
              std::string::npos);
    EXPECT_NE(r.out.find("\n# solution width / inner width: largest "), std::string::npos);
  }
  const RunResult refused =
      Run({"solve", "--method", "augmented", "--rhs", b}, "1 2\n2 4\n3 6\n4 8\n");
  // The second column is twice the first. The matrix has four rows to match b, so the refusal
  // comes from the rank and not from the shapes.
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find(kEnclosureNotVerified), std::string::npos);
}

TEST_F(CliRunTest, GenerateShapeAndRanges) {
  RunResult r = Run({"generate", "3", "4"});
  EXPECT_EQ(r.status, 0);
  const IntervalMatrix a = ReadMatrix(r.out);
  ASSERT_EQ(a.RowSize(), 3);
  ASSERT_EQ(a.ColSize(), 4);
  for (std::int32_t i = 0; i < 3; ++i) {
    for (std::int32_t j = 0; j < 4; ++j) {
      const Interval x = a.At(i, j);
      // Lower bounds are drawn from [-10, 10), with 10 itself excluded, and an element is at most
      // 0.01 wide.
      EXPECT_GE(x.LBound, -10);
      EXPECT_LT(x.LBound, 10);
      EXPECT_LE(x.UBound, x.LBound + 0.01);
    }
  }
  // The same draws in real mode give the lower bounds; every run starts afresh.
  r = Run({"generate", "3", "4", "--real"});
  EXPECT_EQ(r.status, 0);
  const IntervalMatrix real = ReadMatrix(r.out);
  // In real mode the elements are plain numbers without brackets; ReadMatrix turns them into
  // intervals whose lower bounds can be compared with the first run's.
  EXPECT_EQ(r.out.find('['), std::string::npos);
  for (std::int32_t i = 0; i < 3; ++i) {
    for (std::int32_t j = 0; j < 4; ++j) EXPECT_EQ(real.At(i, j).LBound, a.At(i, j).LBound);
  }
}

TEST_F(CliRunTest, BadInputExitsTwoWithNothingOnStandardOutput) {
  const std::string a = WriteFile("A.txt", "1 2\n3 4\n");
  const std::string short_b = WriteFile("b.txt", "1\n");
  const struct {
    std::vector<std::string> args;
    std::string stdin_text;
    std::string err;
  } cases[] = {
      {{"pinv"},
       "1 2\n3 [5; 4]\n",
       "velstrand-cli: standard input: line 2, element 2: lower bound 5 is greater than upper "
       "bound 4\n"},
      {{"pinv", "--stats"},
       "1 2\n3\n",
       "velstrand-cli: standard input: line 2: row has 1 element, expected 2 as in the first "
       "row\n"},
      {{"pinv"}, "# only a comment\n", "velstrand-cli: standard input: no matrix in the input\n"},
      {{"pinv"}, "nan\n", "velstrand-cli: standard input: line 1, element 1: NaN is not allowed\n"},
      {{"pinv", dir_ + "/missing.txt"},
       "",
       "velstrand-cli: cannot open " + dir_ + "/missing.txt: No such file or directory\n"},
      {{"solve", "--rhs", short_b, a},
       "",
       "velstrand-cli: " + short_b +
           ": the right-hand side is 1 x 1, expected 2 elements for a "
           "matrix of 2 rows\n"},
      {{"pinv", "--bisect", "31"},
       "1\n",
       "velstrand-cli: invalid depth \"31\": give a whole number from 0 to 30\n"
       "Try 'velstrand-cli --help'.\n"},
      {{"pinv", "--fast"},
       "1\n",
       "velstrand-cli: unknown option \"--fast\"\nTry 'velstrand-cli --help'.\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args, c.stdin_text);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    // Standard output stays empty even with --stats, so a pipe behind the tool receives no partial
    // result.
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliRunTest, NumericFailureExitsOne) {
  // 0x1p-1070 is a subnormal double, and its inverse 2^1070 lies beyond the largest double, which
  // is just under 2^1024.
  const RunResult overflow = Run({"pinv"}, "1 0\n0 0x1p-1070\n");
  EXPECT_EQ(overflow.status, 1);
  EXPECT_EQ(overflow.err,
            "velstrand-cli: Floating point overflow (the augmented method may succeed)\n");
  EXPECT_EQ(overflow.out, "");

  // A negative eps that crosses the bounds names the first element it inverts.
  const RunResult inverted = Run({"pinv", "--eps", "-0.75"}, "1 [0; 1]\n2 [3; 4]\n");
  EXPECT_EQ(inverted.status, 1);
  // Widening by eps subtracts it from the lower and adds it to the upper bound, so -0.75 turns [1;
  // 1] into 1 + 0.75 = 1.75 and 1 - 0.75 = 0.25. Other elements cross as well, but the first one
  // is reported.
  EXPECT_EQ(inverted.err,
            "velstrand-cli: LBound > UBound: eps -0.75 turns element (1,1) [1; 1] into "
            "[1.75; 0.25]\n");
  EXPECT_EQ(inverted.out, "");

  // An unbounded element computes plainly but has no midpoint to bisect at.
  EXPECT_EQ(Run({"pinv"}, "[-inf; inf] 1\n").status, 0);
  // The same matrix succeeds without --bisect, so the failure belongs to the splitting and not to
  // the input.
  const RunResult unbounded = Run({"pinv", "--bisect", "2"}, "[-inf; inf] 1\n");
  EXPECT_EQ(unbounded.status, 1);
  EXPECT_EQ(unbounded.err, "velstrand-cli: An element with an infinite bound cannot be bisected\n");
  EXPECT_EQ(unbounded.out, "");
}

TEST_F(CliRunTest, TooLittleMemoryIsRefusedBeforeAnythingIsWritten) {
  std::string column;
  // One column of a million rows is only 2 MB of text, but the square matrix for it has 10^12
  // intervals of two doubles, which is 16 TB.
  for (int i = 0; i < 1000000; ++i) column += "1\n";
  // The second case has about 4.6 * 10^18 elements; at 8 bytes or more each the total passes 2^64
  // bytes, about 18.4 EB, and the message then gives that as a lower limit in place of an
  // estimate.
  const struct {
    std::vector<std::string> args;
    std::string stdin_text;
    std::string err;
  } cases[] = {
      {{"generate", "100000", "100000"},
       "",
       "velstrand-cli: Not enough memory to generate a 100000 x 100000 matrix (about 1.22 TB "
       "needed)\n"},
      {{"generate", "2147483647", "2147483647", "--real"},
       "",
       "velstrand-cli: Not enough memory to generate a 2147483647 x 2147483647 matrix (more "
       "than 18.4 EB needed)\n"},
      // The Greville recursion sets up a 1000000 x 1000000 matrix for one column.
      {{"pinv"},
       column,
       "velstrand-cli: Not enough memory to compute the pseudo-inverse of a 1000000 x 1 matrix "
       "(about 16 TB needed)\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args, c.stdin_text);
    // Too little memory counts as a failed computation with status 1, not as bad input with status
    // 2.
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliRunTest, AddressSpaceLimitIsHonouredPerMethod) {
#ifdef VELSTRAND_CLI_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  // 2000 x 2: the Greville recursion holds two 2000 x 2000 interval matrices and the buffers
  // of one product (about 320 MB), the augmented system its 2002 x 2002 and 2002 x 2000
  // matrices of doubles (about 265 MB). Each method is refused below its own need, with it,
  // and runs where the limit leaves room for it.
  std::string tall;
  // The columns repeat with periods 7 and 5 and are not multiples of each other, so the matrix has
  // full rank and the augmented method can verify its result.
  for (int i = 0; i < 2000; ++i) tall += std::to_string(i % 7) + " " + std::to_string(i % 5) + "\n";
  // 400 MiB is about 419 MB, above both needs of 323 and 265 MB. 250 MiB is about 262 MB, just
  // below the smaller one, so a change in the memory either method takes means choosing these
  // limits anew.
  constexpr long kRoomyKiB = 400 * 1024;
  constexpr long kTightKiB = 250 * 1024;
  const struct {
    const char* method;
    const char* err;
  } methods[] = {
      {"greville",
       "velstrand-cli: Not enough memory to compute the pseudo-inverse of a 2000 x 2 matrix "
       "(about 323 MB needed)\n"},
      {"augmented",
       "velstrand-cli: Not enough memory to compute the pseudo-inverse of a 2000 x 2 matrix "
       "(about 265 MB needed)\n"},
  };
  for (const auto& m : methods) {
    SCOPED_TRACE(m.method);
    const RunResult roomy = Run({"pinv", "--method", m.method}, tall, kRoomyKiB);
    EXPECT_EQ(roomy.status, 0) << roomy.err;
    // The result is 2 x 2000, the transposed shape of the input.
    EXPECT_EQ(ReadMatrix(roomy.out).RowSize(), 2);
    const RunResult tight = Run({"pinv", "--method", m.method}, tall, kTightKiB);
    EXPECT_EQ(tight.status, 1);
    EXPECT_EQ(tight.err, m.err);
    EXPECT_EQ(tight.out, "");
  }

  // A text whose matrix does not fit is refused before it is parsed.
  std::string wide;
  for (int i = 0; i < 400; ++i) {
    for (int j = 0; j < 4000; ++j) wide += "1 ";
    wide += "\n";
  }
  // The limit of 40 MiB is about 42 MB, while the 1.6 million elements need about 80 MB to read;
  // the text itself has only some 3.2 MB.
  const RunResult read = Run({"pinv"}, wide, 40 * 1024);
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(read.err,
            "velstrand-cli: Not enough memory to read the 400 x 4000 matrix in standard input "
            "(about 80 MB needed)\n");
}

TEST_F(CliRunTest, HelpAndVersionExitZero) {
  const RunResult r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  // HelpText is called in the test process, so the tool's output is compared with the same
  // function's text and not with a copy kept here.
  EXPECT_EQ(r.out, HelpText());
  EXPECT_EQ(r.err, "");
  // After pinv the option must still answer by itself: standard input is empty here, and no
  // complaint about a missing matrix may appear.
  for (const auto& args : {std::vector<std::string>{"--version"}, {"pinv", "--version"}}) {
    const RunResult version = Run(args);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "velstrand-cli " VELSTRAND_VERSION_STRING "\n");
    EXPECT_EQ(version.err, "");
  }
}

}  // namespace
}  // namespace velstrand::cli
