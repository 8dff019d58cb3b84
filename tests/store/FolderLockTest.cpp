// The articles folder's lock: the command-line tools that change the store refuse while another
// program holds the folder, and a holder that was killed leaves no lock behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "store/ArticlesFolderLock.h"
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

// What each tool that changes the store does with the folder.
const struct {
  const char* tool;
  const char* verb;
} kChangers[] = {{"cvstore", "update"}, {"cvxfer", "palm"}};

test::CommandRun RunTool(const char* tool, const char* verb, const fs::path& folder) {
  return test::RunCommand(test::Program(tool) + " " + verb + " '" + folder.string() + "' 2>&1");
}

TEST(ArticlesFolderLock, ToolsThatChangeTheStoreRefuseWhileAnotherProgramHoldsTheFolder) {
  test::TempDir dir;
  const fs::path folder = dir.Path() / "articles";
  fs::create_directories(folder);
  {
    CArticlesFolderLock window;  // as the window holds it for its whole run
    ASSERT_EQ(window.TryAcquire(folder), CArticlesFolderLock::Result::kAcquired);
    for (const auto& c : kChangers) {
      SCOPED_TRACE(c.tool);
      const test::CommandRun run = RunTool(c.tool, c.verb, folder);
      EXPECT_EQ(run.status, kExitFolderInUse) << run.out;
      EXPECT_NE(run.out.find("the articles folder " + folder.string() + " is in use"), std::string::npos) << run.out;
      EXPECT_FALSE(fs::exists(folder / "urlData.dat")) << "nothing was changed";
    }
    CArticlesFolderLock second;
    EXPECT_EQ(second.TryAcquire(folder), CArticlesFolderLock::Result::kBusy);
  }
  // Let go: the tools run.
  for (const auto& c : kChangers) {
    SCOPED_TRACE(c.tool);
    const test::CommandRun run = RunTool(c.tool, c.verb, folder);
    EXPECT_EQ(run.status, 0) << run.out;
  }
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
