// The big log: stamped lines with CR LF, trimming at the threshold, lines whole under threads.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/paths.h"
#include "store/BigLog.h"
#include "tests/support/TestEnv.h"

namespace cv::store {
namespace {

class BigLog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path() / "logs");
    SetBigLogArticlesFolder(dir_.Path());
    SetBigLogClock([] { return std::time_t{1073055600 + 3600 * 3 + 62}; });  // 2004/01/02 18:01:02 UTC
  }
  void TearDown() override {
    SetBigLogClock(nullptr);
    SetBigLogArticlesFolder({});
  }
  std::filesystem::path Log() const { return dir_.Path() / "logs" / "CorvaneBigLog.txt"; }

  // A log of lines "line <n>" padded to lineBytes bytes on disk (CR LF included).
  std::string MakeLog(size_t lines, size_t lineBytes) {
    std::string out;
    for (size_t i = 0; i < lines; ++i) {
      std::string line = "line " + std::to_string(i) + " ";
      line.resize(lineBytes - 2, 'x');
      out += line + "\r\n";
    }
    return out;
  }

  cv::test::TempDir dir_;
};

}  // namespace

TEST_F(BigLog, AppendsStampedLinesInTextModeToTheLogsFolder) {
  EXPECT_EQ(BigLogPath(), Log());
  AppendBigLog("Started update (Button)");
  SetBigLogClock([] { return std::time_t{1073001600 + 5}; });  // midnight: 12 AM
  AppendBigLog("Timer killed");
  EXPECT_EQ(cv::test::ReadAll(Log()),
            "2004/01/02 06:01:02 PM - Started update (Button)\r\n"
            "2004/01/02 12:00:05 AM - Timer killed\r\n");
}

TEST_F(BigLog, StampSaysAmOrPmWhateverTheTimeLocale) {
  // The desktop program takes the user's locale at start-up, and many locales have no AM/PM
  // words; build such a locale for the test.
  const std::filesystem::path locales = dir_.Path() / "locales";
  std::filesystem::create_directories(locales);
  cv::test::WriteAll(locales / "noampm.src",
                     "LC_TIME\n"
                     "abday \"Su\";\"Mo\";\"Tu\";\"We\";\"Th\";\"Fr\";\"Sa\"\n"
                     "day \"Sun\";\"Mon\";\"Tue\";\"Wed\";\"Thu\";\"Fri\";\"Sat\"\n"
                     "abmon \"1\";\"2\";\"3\";\"4\";\"5\";\"6\";\"7\";\"8\";\"9\";\"10\";\"11\";\"12\"\n"
                     "mon \"1\";\"2\";\"3\";\"4\";\"5\";\"6\";\"7\";\"8\";\"9\";\"10\";\"11\";\"12\"\n"
                     "d_t_fmt \"%d.%m.%Y %T\"\nd_fmt \"%d.%m.%Y\"\nt_fmt \"%T\"\n"
                     "am_pm \"\";\"\"\nt_fmt_ampm \"\"\n"
                     "END LC_TIME\n");
  const std::string build = "localedef -c -f UTF-8 -i '" + (locales / "noampm.src").string() + "' '" +
                            (locales / "noampm.UTF-8").string() + "' >/dev/null 2>&1";
  (void)std::system(build.c_str());
  ::setenv("LOCPATH", locales.c_str(), 1);
  const bool set = std::setlocale(LC_TIME, "noampm.UTF-8") != nullptr;
  if (set) {
    AppendBigLog("evening");
    SetBigLogClock([] { return std::time_t{1073055600 - 3600 * 9}; });  // 06:00 in the morning
    AppendBigLog("morning");
  }
  std::setlocale(LC_TIME, "C");
  ::unsetenv("LOCPATH");
  if (!set) GTEST_SKIP() << "localedef could not build a test locale";
  EXPECT_EQ(cv::test::ReadAll(Log()),
            "2004/01/02 06:01:02 PM - evening\r\n"
            "2004/01/02 06:00:00 AM - morning\r\n");
}

TEST_F(BigLog, MissingLogsFolderLosesTheLineQuietly) {
  std::filesystem::remove_all(dir_.Path() / "logs");
  AppendBigLog("nowhere");
  TrimBigLog();
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "logs"));
}

TEST_F(BigLog, TrimLeavesALogAtTheThresholdAlone) {
  const std::string log = MakeLog(3072, 100);  // exactly 307,200 bytes
  ASSERT_EQ(log.size(), 307200u);
  cv::test::WriteAll(Log(), log);
  TrimBigLog();
  EXPECT_EQ(cv::test::ReadAll(Log()), log);
}

TEST_F(BigLog, TrimCutsWholeLinesAfterTheCountedSkip) {
  struct Case {
    size_t lines;
    size_t lineBytes;
  };
  // Each line counts as its characters plus one (the CR is not counted): 99 per 100 on disk.
  const Case cases[] = {{3073, 100}, {3072, 100}, {6000, 60}, {400, 1000}};
  for (const Case& c : cases) {
    std::string log = MakeLog(c.lines, c.lineBytes);
    if (c.lines == 3072) log += "z";  // one byte over, without a line end
    cv::test::WriteAll(Log(), log);
    TrimBigLog();

    const uintmax_t skip = log.size() - 153600;
    const size_t counted = c.lineBytes - 1;
    const size_t dropped = static_cast<size_t>(skip / counted) + 1;
    std::string expected = log.substr(dropped * c.lineBytes);
    if (c.lines == 3072) expected += "\r\n";
    EXPECT_EQ(cv::test::ReadAll(Log()), expected) << c.lines << " x " << c.lineBytes;
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "logs" / "cvlogtemp.txt"));
  }
}

TEST_F(BigLog, LinesFromManyThreadsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        AppendBigLog("thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(50, 'a' + t));
        if (i % 50 == 0) TrimBigLog();
      }
    });
  }
  for (auto& th : threads) th.join();
  const std::string log = cv::test::ReadAll(Log());
  size_t lines = 0;
  for (size_t pos = 0; pos < log.size();) {
    const size_t end = log.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = log.substr(pos, end - pos);
    ASSERT_EQ(line.rfind("2004/01/02 06:01:02 PM - thread ", 0), 0u) << line;
    const char fill = line.back();
    EXPECT_EQ(line.substr(line.size() - 50), std::string(50, fill)) << line;
    pos = end + 2;
    ++lines;
  }
  EXPECT_EQ(lines, 8u * 200u);
}

// The log asks the holder of the articles folder at every line: a moved folder takes the next
// line. The holder guards the folder with a lock of its own, taken by threads that log while
// they hold it; the log never waits for that lock while it holds its own.
TEST_F(BigLog, FollowsItsFoldersHolderWithoutWaitingOnItsLock) {
  std::recursive_mutex holderLock;  // as the store's
  std::filesystem::path folder = dir_.Path();
  int owner = 0;
  SetBigLogFolderSource(
      [&] {
        std::lock_guard<std::recursive_mutex> guard(holderLock);
        return folder;
      },
      &owner);
  AppendBigLog("first");
  const std::filesystem::path moved = dir_.Path() / "moved";
  std::filesystem::create_directories(moved / "logs");
  {
    std::lock_guard<std::recursive_mutex> guard(holderLock);
    folder = moved;
  }
  AppendBigLog("second");
  EXPECT_EQ(cv::test::ReadAll(Log()), "2004/01/02 06:01:02 PM - first\r\n");
  EXPECT_EQ(cv::test::ReadAll(moved / "logs" / "CorvaneBigLog.txt"), "2004/01/02 06:01:02 PM - second\r\n");

  // One thread logs under the holder's lock while another logs without it; both finish.
  std::atomic<int> done{0};
  std::thread holder([&] {
    for (int i = 0; i < 200; ++i) {
      std::lock_guard<std::recursive_mutex> guard(holderLock);
      AppendBigLog("under the holder's lock");
    }
    ++done;
  });
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) AppendBigLog("without it");
    ++done;
  });
  holder.join();
  other.join();
  EXPECT_EQ(done.load(), 2);

  // A holder going away removes its own source only.
  int someoneElse = 0;
  RemoveBigLogFolderSource(&someoneElse);
  EXPECT_EQ(BigLogPath(), moved / "logs" / "CorvaneBigLog.txt");
  RemoveBigLogFolderSource(&owner);
  EXPECT_EQ(BigLogPath(), cv::paths::ArticlesFolder() / "logs" / "CorvaneBigLog.txt") << "no source: the default";
}

}  // namespace cv::store
