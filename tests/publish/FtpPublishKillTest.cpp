// `cvstore publish` killed at random moments against a real FTP server on 127.0.0.1, then run once
// more: every article page on the site must be linked from its day page (and today's from index.html).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "publish/FtpSettings.h"
#include "publish/FtpUploader.h"
#include "store/ArticleStore.h"
#include "tests/publish/PyFtpServer.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/Command.h"
#include "tests/support/TestEnv.h"

// Runs the real cvstore program as a child process and checks that one more publish repairs what a
// killed one left behind. The test builds an article folder once and counts the files an
// undisturbed publish sends, which sets the range for the kill points. Each trial empties the
// site, lets a Publish object start the program and kill it after a drawn number of PUT lines,
// then runs the command to its end. The files on disk are then compared with the page names
// collected while the articles were made.
extern char** environ;

namespace fs = std::filesystem;
using cv::store::CArticleStore;
using cv::store::kIndexFileName;
using cv::test::ReadAll;
using cv::test::WriteAll;

namespace cv::publish {
namespace {

// Program gives the path in quotes for a shell command, but posix_spawn runs no shell and takes
// the path as it is, so the first and last characters are cut off.
std::string CvstorePath() {
  const std::string quoted = cv::test::Program("cvstore");
  return quoted.substr(1, quoted.size() - 2);
}

std::string Day(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &tm);
  return text;
}

// Gives 32 hex digits, zero padded and different for each article: i = 17 gives 26 zeros and then
// abc011.
std::string Hash(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "%032x", 0xabc000 + i);
  return text;
}

// Starts `cvstore publish folder` with its output on a pipe; the lines it prints tell where it is.
struct Publish {
  pid_t pid = -1;
  FILE* out = nullptr;

  explicit Publish(const fs::path& folder) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    const std::string program = CvstorePath();
    const std::string verb = "publish";
    const std::string where = folder.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(verb.c_str()),
                    const_cast<char*>(where.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end, or getline would never see the end of the output
    // after the child has gone.
    close(pipeFds[1]);
    out = fdopen(pipeFds[0], "r");
  }
  ~Publish() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    if (out) fclose(out);
  }
  // Waits for the program's n-th "PUT" line (or its end) and kills it there.
  void KillAfterPuts(int n) {
    char* line = nullptr;
    size_t size = 0;
    // With n = 0 nothing is read and the kill follows the start at once. Lines other than PUT are
    // passed over, and getline gives -1 when the output ends, which stops the wait if fewer come.
    // The child runs on until the signal arrives, so n sets only roughly where it dies.
    for (int seen = 0; out != nullptr && seen < n && getline(&line, &size, out) > 0;)
      if (std::string(line).rfind("PUT ", 0) == 0) ++seen;
    free(line);
    ::kill(pid, SIGKILL);
    // Waiting makes sure the process is gone before the next publish uses the same folder and
    // site. Resetting pid then keeps the destructor from signalling a number the system may have
    // given to another process.
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
};

// Fifty articles over three days (today's too, which is also index.html), every other one with a
// picture. Each trial starts from an empty site and nothing published yet.
TEST(FtpPublishKill, EveryArticlePageSentIsLinkedAfterAKillAndOneMorePublish) {
  cv::test::TempRoots roots;
  cv::test::TempDir ftpDir;
  storetest::PyFtpServer server{ftpDir.Path()};
  ASSERT_GT(server.Port(), 0) << "pyftpdlib did not start";
  const fs::path folder = roots.Home() / "articles";
  for (const char* sub : {"aml", "images", "UploadData"}) fs::create_directories(folder / sub);
  const fs::path site = server.Root() / "www" / "cv";

  constexpr int kArticles = 50;
  const std::time_t now = std::time(nullptr);
  const std::string today = Day(now);
  std::set<std::string> allPages;
  int pictures = 0;
  {
    CArticleStore store;
    store.SetArticlesFolder(folder);
    for (int i = 0; i < kArticles; ++i) {
      // Whole-number division splits the articles: i from 0 to 16 gives 0, 17 to 33 gives 1 and 34
      // to 49 gives 2, so 17 fall two days back, 17 on yesterday and 16 on today.
      const std::string day = Day(now - (2 - i * 3 / kArticles) * 86400);
      char time[8];
      std::snprintf(time, sizeof time, "%.2d%.2d", 8 + i / 10, i % 60);
      const std::string name = day + time + (i % 3 ? "_Daily_" : "_Herald_") + Hash(i) + ".aml";
      std::string text = "<new>Story " + std::to_string(i) + "\r\n<catset><primary>News</primary>\r\n\r\n";
      if (i % 2 == 0) {
        const std::string picture = Hash(i) + "_1";
        WriteAll(folder / "images" / picture, std::string(3000, static_cast<char>('a' + i % 26)));
        text += "<p><img src=\"" + (folder / "images" / picture).string() + "\"></p>\r\n";
        ++pictures;
      }
      WriteAll(folder / "aml" / name, text + "<p>Body " + std::to_string(i) + "</p>\r\n");
      auto record = storetest::MakeRecord(name, "Story " + std::to_string(i), static_cast<uint32_t>(100 + i));
      record->articleId = static_cast<uint32_t>(100 + i);
      store.AddArticle(std::move(record));
      allPages.insert(PageNameOf(name));
    }
    std::string error;
    ASSERT_TRUE(store.SaveIndex(folder / kIndexFileName, &error)) << error;
  }
  FtpSettings settings;
  settings.homeUrl = "http://me.example";
  settings.hostName = server.Host();
  settings.remoteRoot = "/www";
  settings.userName = "u";
  settings.password = "p";
  settings.newsFolder = "cv";
  settings.articleCount = 50;
  settings.isValid = settings.isEnabled = 1;
  // Only www is made again, so each publish has to create cv inside it. UploadData is emptied too,
  // since pages staged in an earlier trial would otherwise carry over.
  const auto fresh = [&] {
    fs::remove_all(site);
    fs::create_directories(server.Root() / "www");
    fs::remove_all(folder / "UploadData");
    fs::create_directories(folder / "UploadData");
    ASSERT_TRUE(SaveFtpSettings(settings));
  };
  const std::string command = cv::test::Program("cvstore") + " publish '" + folder.string() + "' 2>&1";

  // One publish left alone: how many files it puts.
  fresh();
  const cv::test::CommandRun whole = cv::test::RunCommand(command);
  ASSERT_EQ(whole.status, 0) << whole.out;
  ASSERT_NE(whole.out.find("UPLOADED 50\nRESULT 0\n"), std::string::npos) << whole.out;
  int totalPuts = 0;
  for (const std::string& line : cv::test::SplitLines(whole.out)) totalPuts += line.rfind("PUT ", 0) == 0;
  ASSERT_EQ(totalPuts, kArticles + pictures + 3 + 1) << "pages, pictures, three day pages, index.html";

  // The fixed seed repeats the same kill points on each run with the same library, so a failing
  // trial can be tried again.
  std::mt19937 random(20240305);
  constexpr int kTrials = 12;
  int sentNotLinked = 0, missing = 0, leftStaged = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    fresh();
    // With 50 + 25 + 3 + 1 = 79 puts this draws 0 to 78, so the kill comes before the last PUT
    // line has been read.
    const int killAt = std::uniform_int_distribution<int>(0, totalPuts - 1)(random);
    {
      Publish killed(folder);
      // KillAfterPuts signals pid without looking at it, and kill with -1 addresses every process
      // the caller may signal, so a failed start has to end the test here.
      ASSERT_GT(killed.pid, 0);
      killed.KillAfterPuts(killAt);
    }
    const cv::test::CommandRun again = cv::test::RunCommand(command);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("RESULT 0\n"), std::string::npos) << again.out;

    // Pages are told apart by name alone: day pages end in two underscores and .html and supply
    // the links, and what is left besides index.html counts as an article.
    std::set<std::string> onSite, linked;
    for (const fs::path& page : cv::paths::FindFiles(site, "*.html")) {
      const std::string name = page.filename().string();
      if (name == "index.html") continue;
      if (name.find("__.html") != std::string::npos) {
        for (const DayPageLink& link : ReadDayPageLinks(ReadAll(page))) linked.insert(PageNameOf(link.fileName));
      } else {
        onSite.insert(name);
      }
    }
    // Counts pages on the site that no day page links to; the next count looks the other way, for
    // articles that did not arrive, so an empty site can't pass.
    int unlinked = 0;
    for (const std::string& page : onSite) unlinked += linked.count(page) == 0;
    int absent = 0;
    for (const std::string& page : allPages) absent += onSite.count(page) == 0;
    int staged = 0;
    for (const fs::path& page : cv::paths::FindFiles(folder / "UploadData", "*.html")) {
      const std::string name = page.filename().string();
      staged += name != "index.html" && name.find("__.html") == std::string::npos;
    }
    EXPECT_EQ(unlinked, 0) << "trial " << trial << ", killed after " << killAt << " puts";
    EXPECT_EQ(absent, 0) << "trial " << trial << ", killed after " << killAt << " puts";
    EXPECT_EQ(staged, 0) << "trial " << trial << ": article pages left in UploadData";
    EXPECT_EQ(ReadAll(site / "index.html"), ReadAll(site / (today + "__.html"))) << "trial " << trial;
    EXPECT_EQ(cv::paths::FindFiles(site / "images", "*").size(), static_cast<size_t>(pictures)) << "trial " << trial;
    sentNotLinked += unlinked;
    missing += absent;
    leftStaged += staged;
  }
  std::printf("%d kills: %d article pages on the site but not linked, %d articles never sent, %d pages left staged\n",
              kTrials, sentNotLinked, missing, leftStaged);
}

}  // namespace
}  // namespace cv::publish
