// URL history: file format, sorted set, locking and merging between engines of the same source.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "engine/StringSetFile.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {
namespace {

using cv::test::ReadAll;
using cv::test::TempDir;
using cv::test::WriteAll;

TEST(StringSetFile, MissingFileIsCreatedAndSavedSortedWithCrLf) {
  TempDir dir;
  const auto path = dir / "Src_urlData";
  CStringSetFile history;
  EXPECT_FALSE(history.Load(path));  // nothing read
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(history.IsNew("http://h/b"));
  history.Add("http://h/b");
  history.Add("http://h/a");
  history.Add("http://h/b");
  EXPECT_FALSE(history.IsNew("http://h/b"));
  EXPECT_TRUE(history.IsNew("http://h/B"));  // letter case counts
  EXPECT_EQ(history.AddedCount(), 2);
  ASSERT_TRUE(history.Save(path));
  EXPECT_EQ(ReadAll(path), "http://h/a\r\nhttp://h/b\r\n");
  // The set is emptied by the save, the history stays on.
  EXPECT_TRUE(history.IsNew("http://h/a"));
  EXPECT_TRUE(history.IsOpen());
}

TEST(StringSetFile, HandEditedOrDamagedFilesLoadAndAreRepairedBySave) {
  const struct {
    const char* name;
    std::string content;
    bool loaded;
    const char* saved;
  } cases[] = {
      {"unsorted with duplicates", "b\na\nb\n", true, "a\r\nb\r\n"},
      {"CR LF and LF mixed, no final line end", "c\r\nb\na", true, "a\r\nb\r\nc\r\n"},
      {"blank lines", "\r\n\r\nz\n\n\ny\r\n", true, "y\r\nz\r\n"},
      {"only line ends", "\r\n\n", false, ""},
      {"bytes above 127 sort after ASCII", "\xc3\xa9t\xc3\xa9\nzoo\n", true, "zoo\r\n\xc3\xa9t\xc3\xa9\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "S_urlData";
    WriteAll(path, c.content);
    CStringSetFile history;
    EXPECT_EQ(history.Load(path), c.loaded) << c.name;
    ASSERT_TRUE(history.Save(path)) << c.name;
    EXPECT_EQ(ReadAll(path), c.saved) << c.name;
  }
}

TEST(StringSetFile, UnopenableHistoryTreatsEverythingAsNewAndTouchesNothing) {
  TempDir dir;
  const auto path = dir / "S_urlData";
  std::filesystem::create_directory(path);  // a folder in the way cannot be opened as the file
  CStringSetFile history;
  EXPECT_FALSE(history.Load(path));
  EXPECT_FALSE(history.IsOpen());
  history.Add("http://h/a");
  EXPECT_TRUE(history.IsNew("http://h/a"));
  EXPECT_TRUE(history.Save(path));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_TRUE(std::filesystem::is_empty(path));
}

TEST(StringSetFile, LargeShuffledHistoryLoadsAndSavesSorted) {
  TempDir dir;
  const auto path = dir / "Big_urlData";
  std::vector<std::string> urls;
  for (int i = 0; i < 100000; ++i) urls.push_back("http://h/story-" + std::to_string(i * 7919 % 100003));
  std::mt19937 random(42);
  std::shuffle(urls.begin(), urls.end(), random);
  std::string content;
  for (const auto& u : urls) content += u + "\r\n";
  WriteAll(path, content);

  CStringSetFile history;
  ASSERT_TRUE(history.Load(path));
  EXPECT_EQ(history.Count(), urls.size());
  EXPECT_FALSE(history.IsNew(urls[12345]));
  EXPECT_TRUE(history.IsNew("http://h/story-x"));
  ASSERT_TRUE(history.Save(path));

  std::sort(urls.begin(), urls.end());
  std::string expected;
  for (const auto& u : urls) expected += u + "\r\n";
  EXPECT_EQ(ReadAll(path), expected);
}

// Two engines of the same source run side by side: each loads, writes its own articles and
// saves. Neither save may wipe what the other saved.
TEST(StringSetFile, TwoEnginesOfOneSourceKeepEachOthersUrls) {
  TempDir dir;
  const auto path = dir / "Same_urlData";
  WriteAll(path, "http://h/old\r\n");
  CStringSetFile first, second;
  ASSERT_TRUE(first.Load(path));
  ASSERT_TRUE(second.Load(path));
  EXPECT_FALSE(second.IsNew("http://h/old"));
  first.Add("http://h/first");
  second.Add("http://h/second");
  ASSERT_TRUE(first.Save(path));
  ASSERT_TRUE(second.Save(path));
  EXPECT_EQ(ReadAll(path), "http://h/first\r\nhttp://h/old\r\nhttp://h/second\r\n");
}

TEST(StringSetFile, ConcurrentRunsLoseNoUrl) {
  TempDir dir;
  const auto path = dir / "Race_urlData";
  constexpr int kRuns = 40;
  auto worker = [&path](const std::string& tag) {
    for (int run = 0; run < kRuns; ++run) {
      CStringSetFile history;
      history.Load(path);
      history.Add("http://h/" + tag + "-" + std::to_string(run));
      history.Save(path);
    }
  };
  std::thread a(worker, "a"), b(worker, "b"), c(worker, "c");
  a.join();
  b.join();
  c.join();
  CStringSetFile check;
  ASSERT_TRUE(check.Load(path));
  EXPECT_EQ(check.Count(), 3u * kRuns);
  EXPECT_FALSE(check.IsNew("http://h/b-17"));
}

}  // namespace
}  // namespace cv::engine
