// cvstore export: the fixture articles as book mark-up (the exporter's golden file) and as a BV2
// book, and its answers to bad arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "bookc/Bv2BookReader.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Gives the exit status alone, or -1 when the program didn't exit by itself, for instance when a
// signal ended it. That keeps a crash from passing for one of the statuses expected below. Without
// CORVANE_BIN_DIR the program is looked for in the working directory.
int Cvstore(const std::string& args) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const std::string command = std::string(bin ? bin : ".") + "/cvstore " + args + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without CORVANE_SOURCE_DIR the source tree is taken to be two levels above the working
// directory.
fs::path SourceDir() {
  const char* dir = std::getenv("CORVANE_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::current_path().parent_path().parent_path();
}

TEST(CvstoreExport, WritesTheMarkupOrABv2BookOfTheArticles) {
  cv::test::TempRoots roots;
  const fs::path folder = roots.Dir() / "articles";
  fs::create_directories(folder / "aml");
  // The folder gets article files but no urlData.dat, so the export has to work from the aml files
  // alone.
  for (const auto& e : fs::directory_iterator(SourceDir() / "tests/bookc/fixtures/aml")) {
    fs::copy_file(e.path(), folder / "aml" / e.path().filename());
  }
  const fs::path text = roots.Dir() / "out.txt";
  ASSERT_EQ(Cvstore("export '" + folder.string() + "' '" + text.string() + "'"), 0);
  EXPECT_EQ(cv::test::ReadAll(text), cv::test::ReadAll(SourceDir() / "tests/bookc/golden/bv3News.txt"));
  EXPECT_FALSE(fs::exists(folder / "bv3News.txt")) << "only OUT is written";

  const fs::path book = roots.Dir() / "out.bv";
  // Period 0 takes the articles whatever their age; the same command with period 1 further down
  // finds none.
  ASSERT_EQ(Cvstore("export '" + folder.string() + "' '" + book.string() + "' --bv2 --period 0"), 0);
  cv::bookc::CBv2BookReader reader;
  ASSERT_EQ(reader.Open(book.string(), cv::bookc::CBv2BookReader::kModeReadOnly), cv::bookc::kBv2Opened);
  ASSERT_EQ(reader.GetEntryCount(), 3u);
  EXPECT_EQ(reader.GetHeading(0), "Harbour bridge reopens (Daily News)");

  // Every article is years old: the last three days hold none, so no BV2 book is written.
  EXPECT_EQ(Cvstore("export '" + folder.string() + "' '" + (roots.Dir() / "none.bv").string() + "' --bv2 --period 1"), 1);
  EXPECT_FALSE(fs::exists(roots.Dir() / "none.bv"));
  // A period of 5 and a missing output name are both argument errors, status 2. A folder that
  // doesn't exist gives 1, the same status as an export with no articles to write.
  EXPECT_EQ(Cvstore("export '" + folder.string() + "' x.txt --period 5"), 2);
  EXPECT_EQ(Cvstore("export '" + folder.string() + "'"), 2);
  EXPECT_EQ(Cvstore("export '" + (roots.Dir() / "missing").string() + "' x.txt"), 1);
}

}  // namespace
