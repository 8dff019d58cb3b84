// URL history: file format, sorted set, locking and merging between engines of the same source.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <thread>

#include "engine/StringSetFile.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/NoFileOverride.h"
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
  std::string problem;
  EXPECT_FALSE(history.Load(path, &problem));
  EXPECT_EQ(problem, "File Error: The URL history " + path.string() +
                         " cannot be read (Is a directory); the history is off for this run: every page counts as "
                         "new and none is remembered.");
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

// A history this user cannot write (left by a run as another user) is still read, so its pages
// are not fetched and written again; that its new URLs are not kept is said, and its save leaves
// the file as it was. A folder that cannot be written fails the save, which says so too.
TEST(StringSetFile, AHistoryThatCannotBeWrittenIsStillReadAndSaysSo) {
  cv::test::ScopedNoFileOverride asAUser;
  TempDir dir;
  const auto path = dir / "S_urlData";
  WriteAll(path, "http://h/a\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  CStringSetFile history;
  std::string problem;
  EXPECT_TRUE(history.Load(path, &problem));
  EXPECT_EQ(problem, "File Error: The URL history " + path.string() +
                         " cannot be written (Permission denied); the pages it holds are skipped, but this run's "
                         "articles are not added to it and the next update fetches them again.");
  EXPECT_FALSE(history.IsNew("http://h/a"));
  EXPECT_TRUE(history.IsNew("http://h/b"));
  EXPECT_FALSE(history.Writable());
  history.Add("http://h/b");
  EXPECT_FALSE(history.IsNew("http://h/b"));
  problem.clear();
  EXPECT_FALSE(history.Save(path, &problem));
  EXPECT_EQ(problem, "");  // said once, by the load
  EXPECT_EQ(ReadAll(path), "http://h/a\r\n");

  const auto folder = dir / "scripts";
  std::filesystem::create_directory(folder);
  const auto inFolder = folder / "S_urlData";
  WriteAll(inFolder, "http://h/a\r\n");
  CStringSetFile unsaved;
  ASSERT_TRUE(unsaved.Load(inFolder, &problem));
  EXPECT_TRUE(unsaved.Writable());
  unsaved.Add("http://h/b");
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  EXPECT_FALSE(unsaved.Save(inFolder, &problem));
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(problem.rfind("File Error: The URL history " + inFolder.string() + " cannot be saved (", 0), 0u)
      << problem;
  EXPECT_NE(problem.find("); this run's articles are not added to it and the next update fetches them again."),
            std::string::npos)
      << problem;
  EXPECT_EQ(ReadAll(inFolder), "http://h/a\r\n");
  EXPECT_FALSE(unsaved.IsNew("http://h/b"));  // kept in memory
}

// An update run over a history it cannot write skips the stories the history holds, writes the
// new ones, and counts the history's problem as an error its owner hears (harvo_run and cvstore
// turn it into their exit status).
TEST(StringSetFile, AnUpdateRunOverAHistoryItCannotWriteSkipsItsPagesAndSaysSo) {
  cv::test::ScopedNoFileOverride asAUser;
  ScriptRun run;
  std::filesystem::create_directories(run.dir / "scripts");
  const auto path = run.dir / "scripts" / "S_urlData";
  WriteAll(path, "http://h/old\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  run.site.pages["http://h/list"] = "<a href=\"http://h/old\">o</a> <a href=\"http://h/new\">n</a>";
  run.site.pages["http://h/old"] = "old story";
  run.site.pages["http://h/new"] = "new story";
  run.script = WriteScript(run.dir, "BEGIN_DEF\n source \"S\"\n Start_URL \"http://h/list\"\n CALL Main\nEND\n"
                                    "BEGIN_PROCESS Main\n DOWNLOAD_PAGE\n INCLUDE_ALL_LINKS\n GET_LINKS LIST_1\n"
                                    " REPEAT_FOR_ALL_LINKS LIST_1 Story\nEND\n"
                                    "BEGIN_PROCESS Story\n DOWNLOAD_CV_PAGE\n WRITE_ARTICLE\nEND\n");
  std::vector<std::string> errors;
  run.engine.SetErrorObserver([&](const std::string& line) { errors.push_back(line); });
  run.engine.SetPageFetcher(run.site.Fetcher());
  ASSERT_EQ(run.engine.Run(run.script.string(), run.dir.Path().string()), 0);
  EXPECT_EQ(run.site.fetched, (std::vector<std::string>{"http://h/list", "http://h/new"}));
  ASSERT_EQ(run.sink.articles.size(), 1u);
  EXPECT_EQ(run.sink.articles[0].pageUrl, "http://h/new");
  EXPECT_EQ(run.engine.ErrorsLogged(), 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("ERROR: File Error: The URL history " + path.string() + " cannot be written (", 0), 0u)
      << errors[0];
  EXPECT_EQ(ReadAll(path), "http://h/old\r\n");
}

}  // namespace
}  // namespace cv::engine
