// URL history: file format, sorted set, locking and merging between engines of the same source.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "engine/StringSetFile.h"
#include "tests/engine/EngineTestSupport.h"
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

// A history over the bound is not read: it is moved aside whole, said so, and a new history
// begins; one exactly at the bound loads. A history that grew past the bound after the load is
// kept aside by the save too, and never merged.
TEST(StringSetFile, AHistoryOverTheBoundIsKeptAsideWholeAndANewOneBegun) {
  TempDir dir;
  const auto path = dir / "Big_urlData";
  const std::string atBound = "http://h/1\r\nhttp://h/2\r\n";  // 24 bytes
  const std::string overBound = atBound + "x";

  for (const std::string& content : {atBound, overBound}) {
    SCOPED_TRACE(content.size());
    WriteAll(path, content);
    CStringSetFile history;
    history.SetMaxBytes(atBound.size());
    std::string problem;
    const bool over = content == overBound;
    EXPECT_EQ(history.Load(path, &problem), !over);
    EXPECT_TRUE(history.IsOpen());
    EXPECT_EQ(history.IsNew("http://h/1"), over);
    if (over) {
      EXPECT_EQ(problem, "File Error: The URL history " + path.string() + " is larger than 24 bytes; it was moved to " +
                             path.string() + ".too-large and a new history is begun.");
      EXPECT_EQ(ReadAll(dir / "Big_urlData.too-large"), overBound);
    } else {
      EXPECT_EQ(problem, "");
    }
    history.Add("http://h/3");
    ASSERT_TRUE(history.Save(path));
    EXPECT_EQ(ReadAll(path), over ? "http://h/3\r\n" : atBound + "http://h/3\r\n");
  }

  // A second history over the bound does not replace the first one kept aside.
  WriteAll(path, overBound + "y");
  CStringSetFile again;
  again.SetMaxBytes(atBound.size());
  EXPECT_FALSE(again.Load(path));
  EXPECT_EQ(ReadAll(dir / "Big_urlData.too-large"), overBound);
  EXPECT_EQ(ReadAll(dir / "Big_urlData.too-large-2"), overBound + "y");

  // Grown past the bound between load and save.
  WriteAll(path, "http://h/1\r\n");
  CStringSetFile grown;
  grown.SetMaxBytes(atBound.size());
  ASSERT_TRUE(grown.Load(path));
  grown.Add("http://h/4");
  WriteAll(path, overBound + "z");
  std::string problem;
  ASSERT_TRUE(grown.Save(path, &problem));
  EXPECT_NE(problem.find("moved to " + path.string() + ".too-large-3"), std::string::npos) << problem;
  EXPECT_EQ(ReadAll(dir / "Big_urlData.too-large-3"), overBound + "z");
  EXPECT_EQ(ReadAll(path), "http://h/1\r\nhttp://h/4\r\n");
}

// An update run over a history past the real bound reports it as an error its owner hears, and
// the run's articles start the new history.
TEST(StringSetFile, AnUpdateRunReportsAHistoryOverTheBound) {
  ScriptRun run;
  std::filesystem::create_directories(run.dir / "scripts");
  const auto path = run.dir / "scripts" / "S_urlData";
  const std::string big(CStringSetFile::kMaxBytes + 1, 'u');
  WriteAll(path, big);
  run.site.pages["http://h/"] = "story";
  run.script = WriteScript(run.dir, "BEGIN_DEF\n source \"S\"\n Start_URL \"http://h/\"\n CALL Main\nEND\n"
                                    "BEGIN_PROCESS Main\n DOWNLOAD_CV_PAGE\n WRITE_ARTICLE\nEND\n");
  std::vector<std::string> errors;
  run.engine.SetErrorObserver([&](const std::string& line) { errors.push_back(line); });
  run.engine.SetPageFetcher(run.site.Fetcher());
  ASSERT_EQ(run.engine.Run(run.script.string(), run.dir.Path().string()), 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("ERROR: File Error: The URL history " + path.string() + " is larger than ", 0), 0u)
      << errors[0];
  EXPECT_EQ(std::filesystem::file_size(path.string() + ".too-large"), big.size());
  EXPECT_EQ(ReadAll(path), "http://h/\r\n");
}

}  // namespace
}  // namespace cv::engine
