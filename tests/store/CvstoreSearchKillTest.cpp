// cvstore search killed while it builds the search corpus and saves the index, then run again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/Command.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace fs = std::filesystem;
using cv::test::ReadAll;
using cv::test::WriteAll;

namespace cv::store {
namespace {

// The program's path without the shell quotes Program puts around it.
std::string CvstorePath() {
  std::string quoted = cv::test::Program("cvstore");
  return quoted.substr(1, quoted.size() - 2);
}

pid_t Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// The kill may land anywhere: while the index loads, while entries are appended, after the
// appends and before the index with their marks is saved, inside the save. Wherever it lands,
// the next run leaves the corpus as one uninterrupted run makes it.
TEST(CvstoreSearchKill, AKilledSearchLeavesEachArticleInTheCorpusOnce) {
  cv::test::TempRoots roots;
  const fs::path folder = roots.Home() / "articles";
  fs::create_directories(folder / "aml");
  const char* words[] = {"harbour", "storm", "council", "bridge", "river", "budget"};
  {
    CArticleStore store;
    store.SetArticlesFolder(folder);
    for (int i = 0; i < 1500; ++i) {
      const std::string name = "2027" + std::to_string(10000000 + i) + "_S_" + std::to_string(i) + ".aml";
      std::string body;
      for (int w = 0; w < 300; ++w) body += std::string(words[(i * 7 + w * 3) % 6]) + (w % 12 == 11 ? "\r\n" : " ");
      WriteAll(folder / "aml" / name, "<new>Title " + std::to_string(i) + "\r\n<catset>x</catset>\r\n\r\n<p>" + body + "</p>");
      store.AddArticle(storetest::MakeRecord(name, "Title " + std::to_string(i), static_cast<uint32_t>(1000 + i)));
    }
    ASSERT_TRUE(store.SaveIndex(folder / "urlData.dat"));
  }
  const std::string pristine = ReadAll(folder / "urlData.dat");
  const fs::path corpus = folder / "findData.txt";
  const auto fresh = [&] {
    WriteAll(folder / "urlData.dat", pristine);
    fs::remove(corpus);
  };
  const std::vector<std::string> args = {CvstorePath(), "search", folder.string(), "--whole-word", "storm", "AND",
                                         "bridge"};
  const std::string command = cv::test::Program("cvstore") + " search '" + folder.string() +
                              "' --whole-word storm AND bridge 2>/dev/null";

  fresh();
  const auto t0 = std::chrono::steady_clock::now();
  const cv::test::CommandRun reference = cv::test::RunCommand(command);
  const auto duration = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(reference.status, 0);
  const std::string referenceCorpus = ReadAll(corpus);
  ASSERT_EQ(referenceCorpus.size() > 0, true);

  constexpr int kTrials = 12;
  for (int trial = 0; trial < kTrials; ++trial) {
    fresh();
    const pid_t pid = Start(args);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(duration * (trial + 0.5) / kTrials);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    const cv::test::CommandRun again = cv::test::RunCommand(command);
    EXPECT_EQ(again.status, 0) << "trial " << trial;
    EXPECT_EQ(again.out, reference.out) << "trial " << trial;
    EXPECT_TRUE(ReadAll(corpus) == referenceCorpus) << "trial " << trial << ": the corpus differs";
    CArticleStore store;
    store.SetArticlesFolder(folder);
    store.SetSettingsReadOnly(TRUE);
    store.LoadIndex(folder / "urlData.dat");
    auto lock = store.Lock();
    int unmarked = 0;
    for (const CArticleRecord* r : store.GetAllArticles()) unmarked += (r->flags & kArticleInSearchCorpus) ? 0 : 1;
    EXPECT_EQ(unmarked, 0) << "trial " << trial;
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_NE(entry.path().extension(), ".tmp") << "trial " << trial << ": " << entry.path();
  }
}

// An article the index no longer holds (deleted by the window, its entry still in the corpus) is
// never printed as a hit, and the search's feeding of the corpus drops its entry.
TEST(CvstoreSearch, NeverPrintsAnArticleTheIndexNoLongerHolds) {
  cv::test::TempRoots roots;
  const fs::path folder = roots.Home() / "articles";
  fs::create_directories(folder / "aml");
  const std::string kept = "202701010000_S_kept.aml";
  const std::string gone = "202701010001_S_gone.aml";
  {
    CArticleStore store;
    store.SetArticlesFolder(folder);
    for (const std::string& name : {kept, gone}) {
      WriteAll(folder / "aml" / name, "<new>Storm " + name.substr(15, 4) + "\r\n<catset>x</catset>\r\n\r\nstorm");
      store.AddArticle(storetest::MakeRecord(name, "Storm " + name.substr(15, 4), 1000));
    }
    store.IndexNewArticlesForSearch();
    store.DeleteArticles({store.FindArticleByFileName(gone)});
    ASSERT_TRUE(store.SaveIndex(folder / "urlData.dat"));
  }
  ASSERT_NE(ReadAll(folder / "findData.txt").find(gone), std::string::npos);
  const cv::test::CommandRun run =
      cv::test::RunCommand(cv::test::Program("cvstore") + " search '" + folder.string() + "' storm 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "HIT " + kept + "\tStorm kept\nHITS 1\n");
  EXPECT_EQ(ReadAll(folder / "findData.txt"), "<CVFILE>" + kept + "\nStorm kept\n\nstorm\n");
}

}  // namespace
}  // namespace cv::store
