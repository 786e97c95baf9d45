// velstrand-cli under mpirun: results bit for bit those of one process, failures, killed ranks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velstrand::cli {
namespace {

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the process
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The value of a variable in the environment of a running process, or "" when it has none.
std::string EnvironmentOf(pid_t pid, const std::string& name) {
  std::istringstream environment(ReadFile("/proc/" + std::to_string(pid) + "/environ"));
  std::string entry;
  while (std::getline(environment, entry, '\0')) {
    if (entry.rfind(name + "=", 0) == 0) {
      return entry.substr(name.size() + 1);
    }
  }
  return "";
}

// The process of the tool that mpirun started as the given rank, or -1.
pid_t FindRank(pid_t mpirun, const std::string& rank) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const pid_t pid = std::stoi(name);
    // /proc/PID/stat: "pid (command) state parent ...".
    const std::string stat = ReadFile("/proc/" + name + "/stat");
    const std::size_t after_command = stat.rfind(") ");
    if (after_command == std::string::npos ||
        std::atoi(stat.c_str() + after_command + 4) != mpirun) {
      continue;
    }
    if (ReadFile("/proc/" + name + "/cmdline").rfind(VELSTRAND_CLI_PATH, 0) == 0 &&
        EnvironmentOf(pid, "OMPI_COMM_WORLD_RANK") == rank) {
      return pid;
    }
  }
  return -1;
}

class MpiRunTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Open MPI refuses to start processes as root unless told that it is meant.
    if (geteuid() == 0) {
      setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
      setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    }
    // After a process has ended with a status other than 0, mpirun waits a second before it
    // kills the others; these tests end that way often.
    setenv("OMPI_MCA_odls_base_sigkill_timeout", "0", 1);
    // Under LeakSanitizer: Open MPI's libraries keep no frame pointers, so only the slow
    // unwinder sees them in the stacks of what they leave allocated, and tests/lsan.supp
    // can match them; the count of matches it would print on standard error is left out.
    if (const char* lsan = std::getenv("LSAN_OPTIONS"); lsan != nullptr) {
      setenv("LSAN_OPTIONS",
             (std::string(lsan) + ":fast_unwind_on_malloc=0:print_suppressions=0").c_str(), 1);
    }
  }

  void SetUp() override {
    char pattern[] = "/tmp/velstrand-mpi-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Starts argv with standard input from the file stdin and both outputs into files.
  pid_t Start(std::vector<std::string> argv) {
    const std::string in = dir_ + "/stdin";
    if (!std::filesystem::exists(in)) {
      WriteFile("stdin", "");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (std::string& s : argv) args.push_back(s.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << argv[0];
    return spawned == 0 ? pid : -1;
  }

  RunResult Finish(pid_t pid) {
    RunResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = ReadFile(dir_ + "/stdout");
    result.err = ReadFile(dir_ + "/stderr");
    return result;
  }

  static std::vector<std::string> Tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VELSTRAND_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  static std::vector<std::string> Mpirun(int processes, const std::vector<std::string>& args) {
    std::vector<std::string> argv{
        VELSTRAND_MPIEXEC,        "--oversubscribe", "--bind-to", "none", "-np",
        std::to_string(processes)};
    const std::vector<std::string> tool = Tool(args);
    argv.insert(argv.end(), tool.begin(), tool.end());
    return argv;
  }

  RunResult RunAlone(const std::vector<std::string>& args) { return Finish(Start(Tool(args))); }
  RunResult RunInJob(int processes, const std::vector<std::string>& args) {
    return Finish(Start(Mpirun(processes, args)));
  }

  std::string dir_;
};

TEST_F(MpiRunTest, SameResultAsOneProcessBitForBit) {
  const std::string a43 = WriteFile("a43.txt", RunAlone({"generate", "4", "3"}).out);
  const std::string a35 = WriteFile("a35.txt", RunAlone({"generate", "3", "5"}).out);
  const std::string b = WriteFile("b.txt", "1 [-1; 2] 0.5 3\n");
  const struct {
    int processes;
    std::vector<std::string> args;
  } cases[] = {
      {1, {"pinv", "--bisect", "7", a43}},
      {2, {"pinv", "--bisect", "9", "--threads", "1", a43}},
      {3, {"pinv", "--bisect", "9", a43}},
      {3, {"pinv", "--bisect", "6", "--no-intersect", "--method", "both", a35}},
      {2, {"solve", "--bisect", "5", "--eps", "1e-3", "--rhs", b, a43}},
  };
  for (const auto& c : cases) {
    std::string label = std::to_string(c.processes) + " processes:";
    for (const std::string& arg : c.args) label += " " + arg;
    const RunResult alone = RunAlone(c.args);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const RunResult job = RunInJob(c.processes, c.args);
    EXPECT_EQ(job.status, 0) << label << job.err;
    EXPECT_EQ(job.out, alone.out) << label;
    EXPECT_EQ(job.err, "") << label;
  }
  const std::string one = WriteFile("one.txt", "[1; 2]\n");
  EXPECT_EQ(RunInJob(3, {"pinv", "--bisect", "3", one}).out, "[0.46875; 1.125]\n");
}

// Splitting an element [-inf, -inf] has no midpoint: every leaf after the first subtree
// fails at once with "Invalid floating point operation", while the leaves of the first fail
// only after a computation, with another message. The job must wait for the first subtree.
TEST_F(MpiRunTest, ReportsTheFailureTheSequentialOrderMeetsFirst) {
  const struct {
    const char* matrix;
    int processes;
    const char* message;
  } cases[] = {
      {"1 [1; 2]\n2 [-inf; -1]\n", 3, "velstrand-cli: Empty intersection\n"},
      {"[-inf; -1] 1e200\n1 2\n", 2, "velstrand-cli: Floating point overflow\n"},
  };
  for (const auto& c : cases) {
    const std::string a = WriteFile("a.txt", c.matrix);
    EXPECT_EQ(RunAlone({"pinv", "--bisect", "10", a}).err, c.message);
    const RunResult job = RunInJob(c.processes, {"pinv", "--bisect", "10", a});
    EXPECT_EQ(job.status, 1) << c.message;
    EXPECT_EQ(job.out, "");
    EXPECT_EQ(Count(job.err, "velstrand-cli: "), 1U) << job.err;
    EXPECT_NE(job.err.find(c.message), std::string::npos) << job.err;
  }
}

TEST_F(MpiRunTest, BadInputIsReportedOnceByRankZero) {
  const std::string a = WriteFile("bad.txt", "1 [2; 1]\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"pinv", "--bisect", "4", a},
       "velstrand-cli: " + a +
           ": line 1, element 2: lower bound 2 is greater than upper bound 1\n"},
      {{"pinv", "--bisect", "31", a},
       "velstrand-cli: invalid depth \"31\": give a whole number from 0 to 30\n"
       "Try 'velstrand-cli --help'.\n"},
  };
  for (const auto& c : cases) {
    const RunResult job = RunInJob(3, c.args);
    EXPECT_EQ(job.status, 2) << job.err;
    EXPECT_EQ(job.out, "");
    EXPECT_EQ(Count(job.err, "velstrand-cli: "), 1U) << job.err;
    EXPECT_NE(job.err.find(c.message), std::string::npos) << job.err;
  }
}

// A rank killed in the middle of a long bisection ends the whole job: mpirun names it, the
// exit status is not 0, and rank 0 writes no result.
TEST_F(MpiRunTest, AKilledRankEndsTheJobWithoutAResult) {
  const std::string a = WriteFile("a.txt", RunAlone({"generate", "4", "3"}).out);
  const pid_t mpirun = Start(Mpirun(3, {"pinv", "--bisect", "24", a}));
  ASSERT_GT(mpirun, 0);
  pid_t rank1 = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (rank1 < 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rank1 = FindRank(mpirun, "1");
  }
  if (rank1 < 0) {
    kill(mpirun, SIGTERM);
    Finish(mpirun);
    FAIL() << "rank 1 not found";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(kill(rank1, SIGKILL), 0);
  const RunResult job = Finish(mpirun);
  EXPECT_NE(job.status, 0);
  EXPECT_EQ(job.out, "");
  EXPECT_NE(job.err.find("process rank 1 with PID"), std::string::npos) << job.err;
  EXPECT_NE(job.err.find("exited on signal 9 (Killed)"), std::string::npos) << job.err;
}

}  // namespace
}  // namespace velstrand::cli
