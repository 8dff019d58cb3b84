// FlashTrustWriter: the trust file's bytes, its replacement, and the exit codes of the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "flashtrust/FlashTrust.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

int Program(const std::string& args) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const int status = std::system((std::string(bin ? bin : "build/bin") + "/FlashTrustWriter " + args + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FlashTrust, ProgramWritesThePathAndCrLfIntoTheSystemFolder) {
  cv::test::TempRoots roots;
  const fs::path file = roots.Home() / "system/Macromed/Flash/FlashPlayerTrust/CVNewUI_FlashTrust.txt";
  EXPECT_EQ(Program("'/opt/cv app' ignored"), 0);
  EXPECT_EQ(cv::test::ReadAll(file), "/opt/cv app\r\n");
  // A second run replaces the line.
  EXPECT_EQ(Program("/usr/share/corvane"), 0);
  EXPECT_EQ(cv::test::ReadAll(file), "/usr/share/corvane\r\n");
  // A long path has no buffer to overflow.
  const std::string longPath = "/" + std::string(5000, 'x');
  EXPECT_EQ(Program(longPath), 0);
  EXPECT_EQ(cv::test::ReadAll(file), longPath + "\r\n");
}

TEST(FlashTrust, ExitCodesForMissingEmptyAndRefusedPaths) {
  cv::test::TempRoots roots;
  const fs::path file = roots.Home() / "system/Macromed/Flash/FlashPlayerTrust/CVNewUI_FlashTrust.txt";
  EXPECT_EQ(Program(""), 1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Program("--help"), 0);
  EXPECT_EQ(Program("/before"), 0);
  EXPECT_EQ(Program("''"), 1);  // an empty argument: an empty file
  EXPECT_EQ(cv::test::ReadAll(file), "");

  // A system folder where the trust folder cannot be made: 1, and nothing else is touched.
  cv::test::TempDir dir;
  cv::test::WriteAll(dir / "Macromed", "a file in the way");
  std::string error;
  EXPECT_EQ(cv::flashtrust::WriteTrustFile(dir.Path(), "/opt/cv", &error), 1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(cv::test::ReadAll(dir / "Macromed"), "a file in the way");
  EXPECT_EQ(cv::flashtrust::WriteTrustFile("", "/opt/cv", &error), 1);

  // A system folder whose path the system refuses as too long: the program says so and gives 1.
  fs::path deep = dir.Path();
  for (int i = 0; i < 20; ++i) deep /= std::string(250, 'd');
  EXPECT_EQ(cv::flashtrust::WriteTrustFile(deep, "/opt/cv", &error), 1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(setenv("CORVANE_HOME", deep.c_str(), 1), 0);
  EXPECT_EQ(Program("/opt/cv"), 1);
}

}  // namespace
