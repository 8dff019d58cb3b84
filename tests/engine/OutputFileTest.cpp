// The test run's script output file: header bytes, the cover lines, article blocks, SORT REVERSE,
// and a reversal that cannot complete keeping the file as written.
#include <gtest/gtest.h>

#include "engine/Md5Digest.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/WriteTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

namespace cv::engine {
namespace {

namespace fs = std::filesystem;

// Builds one category definition exactly as the header holds it. The blank before each line break
// and the empty line after the closing tag count, because the tests compare the whole file byte
// for byte.
std::string CatDef(const std::string& name, const std::string& multiple) {
  return "<catdef> \nname=\"" + name + "\" \ndisplayintext = Yes \ntype = string \nmultiple = " + multiple +
         " \n</catdef> \n\n";
}

// The order is part of the expected bytes. The first three categories are marked as taking several
// values, the last four as taking one.
const std::string kCategories = CatDef("Primary Category", "yes") + CatDef("Secondary Category", "yes") +
                                CatDef("Region", "yes") + CatDef("Year", "no") + CatDef("Date", "no") +
                                CatDef("Source", "no") + CatDef("Author", "no");

// Builds a script whose Main process lists the given number of links and runs Story on each.
// defExtra is pasted into the DEF block ahead of CALL, so it has to be whole lines that end in a
// line break. With zero articles nothing is written after the header.
std::string Script(const std::string& defExtra, int articles) {
  std::string s = "BEGIN_DEF\n  source \"Loop\"\n  Base_URL \"http://s\"\n" + defExtra + "  CALL Main\nEND\n" +
                  "BEGIN_PROCESS Main\n";
  // Links count from 1 to match the pages TestRun serves, which are 1 to 3; a higher count would
  // ask for pages the fake site does not hold.
  for (int i = 1; i <= articles; ++i) s += "  LIST_ADD LIST_1 \"http://s/" + std::to_string(i) + "\"\n";
  s += "  REPEAT_FOR_ALL_LINKS LIST_1 Story\nEND\nBEGIN_PROCESS Story\n  DOWNLOAD_PAGE\n  WRITE_ARTICLE\nEND\n";
  return s;
}

// The block WriteArticleFile appends for page i of Script (no title, dated by the test clock).
std::string Block(int i) {
  // The pages carry no title, so the expected title is built from the MD5 of the address.
  const std::string url = "http://s/" + std::to_string(i);
  // The line break in front and the empty line behind belong to the block, so Block(1) + Block(2)
  // is the exact text of two articles in a row.
  return "\n<new>Article - " + Md5HexOfString(url) +
         "\n"
         "<catset> \"Primary Category\" = \"Unspecified\" </catset>\n"
         "<catset> \"Secondary Category\" = \"Unspecified\" </catset>\n"
         "<catset> \"Region\" = \"Unspecified\" </catset>\n"
         "<catset> \"Year\" = \"2026\" </catset>\n"
         "<catset> \"Date\" = \"2026-12-17\" </catset>\n"
         "<catset> \"Source\" = \"Loop\" </catset>\n"
         "<p>page " +
         std::to_string(i) + "</p><BR><HR>Original URL:<a href =" + url + ">" + url + "</a><HR>\n\n";
}

// Everything one test run needs, in its own temporary folder. The engine keeps a pointer to the
// sink and fetches through the site, so both are declared before it: they are built first and
// destroyed last.
struct TestRun {
  cv::test::TempDir dir;
  fs::path folder;
  RecordingSink sink;
  FakeSite site;
  CScriptEngine engine{&sink};
  int result = 0;

  explicit TestRun(const std::string& subfolder = "scripts.v2") : folder(dir / subfolder) {
    fs::create_directories(folder);
    for (int i = 1; i <= 3; ++i) site.pages["http://s/" + std::to_string(i)] = "<p>page " + std::to_string(i) + "</p>";
    // A fixed clock keeps the Year and Date lines of each block the same on every day the test
    // runs.
    engine.SetClock([] { return kNow; });
    engine.SetPageFetcher(site.Fetcher());
  }
  // Writes the script and runs it in the same folder. As the folder already exists after
  // construction, a test can put obstacles there before it calls this.
  int Run(const std::string& script) {
    const fs::path path = folder / "Loop[1]harvo.txt";
    cv::test::WriteAll(path, script);
    result = engine.RunTestScript(path.string(), folder.string());
    return result;
  }
  std::string Output() const { return cv::test::ReadAll(folder / "ARTICLE_TEST_OUTPUT.txt"); }
};

TEST(OutputFile, HeaderBytesWithoutArticles) {
  const std::string plain = "<meta> \nskipnewlines=yes \n</meta> \n\n" + kCategories;
  const std::string reverse = "<meta> \nskipnewlines=yes \nsortfile = no\n</meta> \n\n" + kCategories;
  struct Case {
    const char* defExtra;
    // Only REVERSE adds the sortfile line: "SORT newest" loads without error and leaves the header
    // as it is with no SORT at all.
    std::string bytes;
  } cases[] = {{"", plain}, {"  SORT REVERSE\n", reverse}, {"  SORT newest\n", plain}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defExtra);
    TestRun run;
    EXPECT_EQ(run.Run(Script(c.defExtra, 0)), 0);
    EXPECT_EQ(run.Output(), c.bytes);
    EXPECT_EQ(run.Output().rfind("<meta> \nskipnewlines=yes \n", 0), 0u);
  }
}

TEST(OutputFile, CoverLinesOnlyWhenTheCoverPictureDownloads) {
  cv::test::LoopbackHttpServer server;
  cv::test::HttpRoute picture;
  // The length of 10 is needed because the picture has a NUL after its sixth byte; without it the
  // string would end at "GIF89a".
  picture.body = std::string("GIF89a\0\xff\r\n", 10);
  server.AddRoute("/cover.gif", picture);
  ASSERT_GT(server.Start(), 0);

  // The loop variable is a std::string, so the comparison with "/cover.gif" below compares text
  // and not pointers.
  for (const std::string path : {"/cover.gif", "/missing.gif"}) {
    SCOPED_TRACE(path);
    TestRun run;
    // The run returns 0 for both paths, so a cover that cannot be fetched is no run error.
    // COVER_TEXT has no effect here: the title in the header stays the source name, "Loop".
    EXPECT_EQ(run.Run(Script("  COVER_IMAGE \"" + server.BaseUrl() + path + "\"\n  COVER_TEXT \"ignored\"\n", 0)), 0);
    EXPECT_TRUE(run.sink.Logged("Creating cover page..."));
    // The cover is named after the MD5 of the source name, not of the picture's address, and has
    // no extension.
    const fs::path cover = run.folder / "images" / (Md5HexOfString("Loop") + "_Cover");
    if (path == "/cover.gif") {
      EXPECT_EQ(run.Output(), "<meta> \nskipnewlines=yes \nFrontCover = \"" + cover.string() +
                                  "\" \nFrontCoverTitle = \"Loop\" \n</meta> \n\n" + kCategories);
      EXPECT_EQ(cv::test::ReadAll(cover), picture.body);
    } else {
      EXPECT_EQ(run.Output(), "<meta> \nskipnewlines=yes \n</meta> \n\n" + kCategories);
      EXPECT_FALSE(fs::exists(cover));
    }
  }
}

TEST(OutputFile, ArticlesAreAppendedInOrderAndReportedToTheTester) {
  TestRun run;
  EXPECT_EQ(run.Run(Script("", 3)), 0);
  EXPECT_EQ(run.Output(), "<meta> \nskipnewlines=yes \n</meta> \n\n" + kCategories + Block(1) + Block(2) + Block(3));

  ASSERT_EQ(run.sink.articles.size(), 3u);
  // A test run appends to one shared file, so the article is reported without a file name of its
  // own.
  EXPECT_EQ(run.sink.articles[0].fileName, "");
  const std::string title = "Article - " + Md5HexOfString("http://s/1");
  EXPECT_TRUE(run.sink.Logged("End Article - " + title));
  EXPECT_FALSE(run.sink.Logged(title));  // the title alone goes to the run log only
  const std::string log = cv::test::ReadAll(run.folder / "DEBUG_TEST_OUTPUT.txt");
  // Searching for both lines as one string also proves that the title follows directly after its
  // End Article line.
  EXPECT_NE(log.find("End Article - " + title + "\n" + title + "\n"), std::string::npos);
  EXPECT_TRUE(run.sink.Logged("--- Articles Written : 3"));
}

TEST(OutputFile, SortReverseWritesTheHeaderThenTheArticlesLastFirst) {
  TestRun run;  // in a folder whose name has a dot: only the file name's last dot names the temporary file
  EXPECT_EQ(run.Run(Script("  SORT reverse\n", 3)), 0);
  EXPECT_EQ(run.Output(),
            "<meta> \nskipnewlines=yes \nsortfile = no\n</meta> \n\n" + kCategories + Block(3) + Block(2) + Block(1));
  // The temporary file must be gone once the reversed text has taken the place of the output file.
  EXPECT_FALSE(fs::exists(run.folder / "ARTICLE_TEST_OUTPUT_temp.txt"));
  for (const auto& m : run.sink.messages) EXPECT_NE(m.second, kKindError) << m.first;
}

TEST(OutputFile, AReversalThatCannotCompleteKeepsTheFileAsWritten) {
  TestRun run;
  // Something left under the temporary name that cannot be replaced.
  fs::create_directories(run.folder / "ARTICLE_TEST_OUTPUT_temp.txt" / "left-over");
  // The failed reversal is reported as an error, yet the run still returns 0 and counts all three
  // articles.
  EXPECT_EQ(run.Run(Script("  SORT REVERSE\n", 3)), 0);
  EXPECT_EQ(run.Output(),
            "<meta> \nskipnewlines=yes \nsortfile = no\n</meta> \n\n" + kCategories + Block(1) + Block(2) + Block(3));
  EXPECT_TRUE(fs::exists(run.folder / "ARTICLE_TEST_OUTPUT_temp.txt" / "left-over"));
  bool reported = false;
  for (const auto& m : run.sink.messages) {
    // Only the start of the message is compared, since what follows "cannot create" is not fixed
    // here.
    reported = reported || (m.second == kKindError &&
                            m.first.rfind("ERROR: File Error: Cannot open output file. The articles stay in their "
                                          "original order (cannot create ",
                                          0) == 0);
  }
  EXPECT_TRUE(reported);
  EXPECT_TRUE(run.sink.Logged("--- Articles Written : 3"));
}

TEST(OutputFile, AnOutputFileThatCannotBeCreatedStopsTheRunBeforeAnyDownload) {
  TestRun run;
  // A directory under the output file's name makes opening it for writing fail.
  fs::create_directories(run.folder / "ARTICLE_TEST_OUTPUT.txt");
  EXPECT_EQ(run.Run(Script("", 3)), kErrOutputFile);
  EXPECT_TRUE(run.sink.Logged("ERROR: File Error: Cannot open output file."));
  EXPECT_TRUE(run.site.fetched.empty());
  EXPECT_TRUE(run.sink.articles.empty());
}

TEST(OutputFile, ABlockThatCannotBeWrittenIsReportedAndNotCounted) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TestRun run;
  // Opening /dev/full succeeds and writing to it fails for lack of space, so the run gets past
  // creating the file and fails only at the writes.
  fs::create_symlink("/dev/full", run.folder / "ARTICLE_TEST_OUTPUT.txt");
  EXPECT_EQ(run.Run(Script("", 2)), 0);
  EXPECT_TRUE(run.sink.Logged("ERROR: File Error: Cannot write output file " +
                              (run.folder / "ARTICLE_TEST_OUTPUT.txt").string() + "."));
  EXPECT_TRUE(run.sink.articles.empty());
  // The inner parentheses make a std::string first; two literals could not be joined with a plus
  // sign.
  EXPECT_FALSE(run.sink.Logged("End Article - " + ("Article - " + Md5HexOfString("http://s/1"))));
  EXPECT_TRUE(run.sink.Logged("--- Articles Written : 0"));
}

}  // namespace
}  // namespace cv::engine
