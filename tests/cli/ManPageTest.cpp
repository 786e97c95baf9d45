// Tests of the manual page velstrand-cli.1 against --help: every option, method and command.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <velstrand/cli/CommandLine.h>
#include <velstrand/pinv/Enclosure.h>

namespace velstrand::cli {
namespace {

// The page's text with the roff escapes of its words taken out: "\-" is "-", and the font
// changes \fB, \fI and \fR are dropped.
std::string ManPageText() {
  std::ifstream file(VELSTRAND_MAN_PAGE);
  std::stringstream page;
  page << file.rdbuf();
  std::string text = std::regex_replace(page.str(), std::regex(R"(\\f[BIR])"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

TEST(ManPageTest, NamesEveryOptionMethodAndCommandOfTheHelp) {
  const std::string page = ManPageText();
  ASSERT_FALSE(page.empty());
  const std::string help = HelpText();
  std::set<std::string> options;
  const std::regex option(R"(--[a-z][a-z-]*)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert(it->str());
  }
  EXPECT_GE(options.size(), 12U);
  for (const std::string& name : options) {
    EXPECT_NE(page.find(name), std::string::npos) << name << " is in --help, not in the page";
  }
  // "--method greville|augmented|both|hull", in the synopsis and the options.
  std::string methods = "--method ";
  for (const PinvMethod method : kPinvMethods) {
    methods += std::string(PinvMethodName(method)) + "|";
  }
  methods.pop_back();
  EXPECT_NE(help.find(methods), std::string::npos);
  EXPECT_NE(page.find(methods), page.rfind(methods)) << methods;
  for (const char* word : {"pinv", "solve", "generate", "mpirun", "srun"}) {
    EXPECT_EQ(help.find(word) != std::string::npos, page.find(word) != std::string::npos) << word;
  }
}

}  // namespace
}  // namespace velstrand::cli
