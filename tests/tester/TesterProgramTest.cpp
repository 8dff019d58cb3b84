// HarvoScriptTester as a program: --run prints the run's rows, --help, and clear errors for bad arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/TestEnv.h"
#include "tests/tester/TesterFixture.h"

namespace {

namespace fs = std::filesystem;

struct Output {
  int status = -1;
  std::vector<std::string> lines;
};

Output Tester(const std::string& args) {
  const cv::test::CommandRun run = cv::test::RunCommand(cv::test::Program("HarvoScriptTester") + " " + args + " 2>&1");
  return {run.status, cv::test::SplitLines(run.out)};
}

TEST(TesterProgram, RunPrintsEveryRowOfTheTestRun) {
  cv::test::TempRoots roots;  // the test folder is <articles>/scripts/test below these roots
  const fs::path folder = roots.Home() / "articles/scripts/test";
  cv::test::TesterSite site(folder);
  const Output out = Tester("--run LoopNews_harvo.txt");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           "Processing script - " + (folder / "LoopNews_harvo.txt").string() + " ...",
                           "Processing page - " + site.Url("/news/index.html") + "...",
                           "Processing page - " + site.Url("/news/one.html") + "...",
                           "End Article - Storm hits coast", "Storm hits coast",
                           "Processing page - " + site.Url("/news/two.html") + "...",
                           "End Article - Harbour reopens", "Harbour reopens", "--- Pages Downloaded : 3",
                           "--- Articles Written : 2", "Done !"}));
  EXPECT_TRUE(fs::exists(folder / "DEBUG_TEST_OUTPUT.txt"));
  EXPECT_TRUE(fs::exists(folder / "ARTICLE_TEST_OUTPUT.txt"));
}

// The tester carries the older engine: a script written for the desktop's newest language version is
// refused with the version error row, and the run still ends with "Done !".
TEST(TesterProgram, RunRefusesAScriptNewerThanTheTestersEngine) {
  cv::test::TempRoots roots;
  const fs::path folder = roots.Home() / "articles/scripts/test";
  fs::create_directories(folder);
  cv::test::WriteAll(folder / "New_harvo.txt",
                     "BEGIN_DEF\n  HS_VERSION 1.008\n  source \"N\"\n  CALL Main\nEND\nBEGIN_PROCESS Main\nEND\n");
  const Output out = Tester("--run New_harvo.txt");
  EXPECT_EQ(out.status, 1);  // the script could not start
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           "Processing script - " + (folder / "New_harvo.txt").string() + " ...",
                           "ERROR: Line 2 -   HS_VERSION 1.008 :: Engine Error: The version of the engine you are "
                           "using is not compatible with this script. Please use the latest version of your "
                           "application.",
                           "--- Pages Downloaded : 0", "--- Articles Written : 0", "Done !"}));
}

TEST(TesterProgram, HelpAndBadArguments) {
  cv::test::TempRoots roots;
  struct Case {
    const char* args;
    int status;
    const char* firstLine;
  };
  const Case cases[] = {
      {"--help", 0, "Usage: HarvoScriptTester [--run SCRIPT]"},
      {"--run", 2, "HarvoScriptTester: --run needs the name of one script of the test folder"},
      {"--run ../x_harvo.txt", 2, "HarvoScriptTester: \"../x_harvo.txt\" is not a file name of the test folder"},
      {"--frobnicate", 2, "HarvoScriptTester: unknown argument \"--frobnicate\" (see --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Output out = Tester(c.args);
    EXPECT_EQ(out.status, c.status);
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines[0], c.firstLine);
  }
  // A script that is not there: the engine's error rows, "Done !", and a failing exit status.
  const Output missing = Tester("--run Missing_harvo.txt");
  EXPECT_EQ(missing.status, 1);
  ASSERT_FALSE(missing.lines.empty());
  EXPECT_EQ(missing.lines.back(), "Done !");
}

}  // namespace
