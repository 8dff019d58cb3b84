// The articles folder's lock: the command-line tools that change the store refuse while another
// program holds the folder, and a holder that was killed leaves no lock behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "store/ArticlesFolderLock.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/Command.h"
#include "tests/support/TestEnv.h"

namespace cv::store {
namespace {

namespace fs = std::filesystem;

// A process of its own that takes the folder's lock and waits to be killed; its id once it holds it.
pid_t HoldInAnotherProcess(const fs::path& folder) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    CArticlesFolderLock lock;
    const char said = lock.TryAcquire(folder) == CArticlesFolderLock::Result::kAcquired ? '1' : '0';
    if (::write(ready[1], &said, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char said = 0;
  const bool held = ::read(ready[0], &said, 1) == 1 && said == '1';
  ::close(ready[0]);
  return held ? pid : -1;
}

// Every verb of the tools, with what follows the folder on its command line and whether it
// changes the folder. A verb the tool's usage names and this table does not fails the test below,
// so that a new verb is sorted into one kind or the other when it is added.
struct Verb {
  const char* tool;
  const char* verb;
  const char* after;
  bool changes;
};
const Verb kVerbs[] = {
    {"cvstore", "dump", "", false},
    {"cvstore", "update", "", true},
    {"cvstore", "search", " word", true},    // the corpus and the index's marks
    {"cvstore", "export", " '%OUT%'", false},  // writes only the file it is given
    {"cvstore", "publish", "", true},        // the pages, the upload list and the last page's number
    {"cvxfer", "palm", "", true},
};

test::CommandRun RunTool(const Verb& v, const fs::path& folder, const fs::path& out = {}) {
  std::string after = v.after;
  if (const size_t at = after.find("%OUT%"); at != std::string::npos) after.replace(at, 5, out.string());
  return test::RunCommand(test::Program(v.tool) + " " + v.verb + " '" + folder.string() + "'" + after + " 2>&1");
}

test::CommandRun RunTool(const char* tool, const char* verb, const fs::path& folder) {
  return RunTool(Verb{tool, verb, "", true}, folder);
}

// Every file under folder with its size and bytes' sum: what a refused run must leave as it was.
std::string FolderState(const fs::path& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string line = fs::relative(entry.path(), folder).string();
    if (entry.is_regular_file()) {
      const std::string bytes = test::ReadAll(entry.path());
      size_t sum = 0;
      for (const char c : bytes) sum = sum * 131 + static_cast<unsigned char>(c);
      line += ' ';
      line += std::to_string(bytes.size());
      line += ' ';
      line += std::to_string(sum);
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// An articles folder with two articles in its index, neither of them in the search corpus yet.
void MakeFolder(const fs::path& folder) {
  fs::create_directories(folder / "aml");
  test::WriteAll(folder / "aml" / "200412010900_Wire_1.aml", "<new>Word one\r\n<catset>Source=Wire</catset>\r\n\r\nword\r\n");
  test::WriteAll(folder / "aml" / "200412020900_Wire_2.aml", "<new>Two\r\n<catset>Source=Wire</catset>\r\n\r\nword\r\n");
  storetest::Bytes b;
  b.Header(6, 1);
  for (const char* name : {"200412020900_Wire_2.aml", "200412010900_Wire_1.aml"})
    b.Long(name).Long("t").Short("").Short("").Short("").Short("").Number(1).Number(0).Number(1).Number(0x80000000);
  test::WriteAll(folder / "urlData.dat", b.Str());
}

TEST(ArticlesFolderLock, EveryVerbOfTheToolsIsSortedAsChangingTheFolderOrNot) {
  for (const char* tool : {"cvstore", "cvxfer"}) {
    const test::CommandRun help = test::RunCommand(test::Program(tool) + " --help 2>&1");
    ASSERT_EQ(help.status, 0) << help.out;
    int verbs = 0;
    for (const std::string& line : test::SplitLines(help.out)) {
      // The usage lines: "usage: TOOL VERB ..." and "       TOOL VERB ...".
      const std::string lead = std::string(tool) + " ";
      const size_t at = line.find(lead);
      if (at == std::string::npos || line.find_first_not_of(' ', line.compare(0, 7, "usage: ") == 0 ? 7 : 0) != at)
        continue;
      const std::string verb = line.substr(at + lead.size(), line.find(' ', at + lead.size()) - at - lead.size());
      bool listed = false;
      for (const Verb& v : kVerbs) listed = listed || (v.tool == std::string(tool) && v.verb == verb);
      // sync and install of cvxfer talk to a handheld; the other verbs of that tool are not this test's.
      if (std::string(tool) == "cvxfer" && verb != "palm") continue;
      EXPECT_TRUE(listed) << tool << " " << verb << ": say here whether it changes the articles folder";
      ++verbs;
    }
    EXPECT_GT(verbs, 0) << help.out;
  }
}

TEST(ArticlesFolderLock, VerbsThatChangeTheFolderRefuseWhileAnotherProgramHoldsItAndTheOthersRun) {
  test::TempDir dir;
  const fs::path folder = dir.Path() / "articles";
  MakeFolder(folder);
  const std::string before = FolderState(folder);
  {
    CArticlesFolderLock window;  // as the window holds it for its whole run
    ASSERT_EQ(window.TryAcquire(folder), CArticlesFolderLock::Result::kAcquired);
    for (const Verb& v : kVerbs) {
      SCOPED_TRACE(std::string(v.tool) + " " + v.verb);
      const test::CommandRun run = RunTool(v, folder, dir.Path() / "export.txt");
      if (v.changes) {
        EXPECT_EQ(run.status, kExitFolderInUse) << run.out;
        EXPECT_NE(run.out.find("the articles folder " + folder.string() + " is in use"), std::string::npos)
            << run.out;
      } else {
        EXPECT_EQ(run.status, 0) << "only looks: runs beside the holder\n" << run.out;
      }
      EXPECT_EQ(FolderState(folder), before) << "nothing in the folder was changed";
    }
    CArticlesFolderLock second;
    EXPECT_EQ(second.TryAcquire(folder), CArticlesFolderLock::Result::kBusy);
  }
  // Let go: every verb runs, and the search feeds the corpus it could not touch before.
  for (const Verb& v : kVerbs) {
    SCOPED_TRACE(std::string(v.tool) + " " + v.verb);
    const test::CommandRun run = RunTool(v, folder, dir.Path() / "export.txt");
    EXPECT_EQ(run.status, 0) << run.out;
    if (std::string(v.verb) == "search") {
      EXPECT_NE(run.out.find("HITS 2"), std::string::npos) << run.out;
    }
  }
  EXPECT_TRUE(fs::exists(folder / "findData.txt"));
}

TEST(ArticlesFolderLock, AKilledHolderLeavesNoLockBehind) {
  test::TempDir dir;
  const fs::path folder = dir.Path() / "articles";
  fs::create_directories(folder);
  const pid_t holder = HoldInAnotherProcess(folder);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(RunTool("cvstore", "update", folder).status, kExitFolderInUse);
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  const test::CommandRun run = RunTool("cvstore", "update", folder);
  EXPECT_EQ(run.status, 0) << run.out;
  CArticlesFolderLock lock;
  EXPECT_EQ(lock.TryAcquire(folder), CArticlesFolderLock::Result::kAcquired);
  std::string error;
  CArticlesFolderLock missing;
  EXPECT_EQ(missing.TryAcquire(folder / "no such folder", &error), CArticlesFolderLock::Result::kFailed);
  EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace cv::store
