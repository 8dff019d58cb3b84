// The tester without a window: the test folder's list and one test run's rows and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tester/HarvoTester.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"
#include "tests/tester/TesterFixture.h"

namespace cv::tester {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

// Checks the tester's script list and test runs with no window, by calling ListTestScripts and
// RunTestScript directly. A run hands its rows to KeepingOutput, which keeps them in order and
// counts the pumps. The tests put their scripts in a fresh temporary folder, and runs that need
// pages get them from a loopback server. They then compare the returned status, the rows and the
// files the run left in that folder.
struct KeepingOutput : ITesterOutput {
  Rows rows;
  int pumps = 0;
  void AppendRow(const std::string& text) override { rows.push_back(text); }
  void Pump() override { ++pumps; }
};

TEST(TesterList, ListsTheFirstHundredScriptsMatchedWithoutRegardToCase) {
  test::TempDir dir;
  // Writes s000 to s104, five more than the list may hold, so the cut after s099 shows.
  for (int i = 0; i < 105; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%03d_harvo.txt", i);
    test::WriteAll(dir / name, "x");
  }
  // Matches despite its capitals. Sorting also ignores case: a plain byte order would put the
  // capital S before s000, while here it falls after s099 and is cut off.
  test::WriteAll(dir / "Shouting_HARVO.TXT", "x");
  test::WriteAll(dir / "notes.txt", "x");
  // This name only contains the ending, and the folder made next has the ending but is no file.
  // Both would sort before s000, as would notes.txt, so listing one of them would change
  // names.front() even though the list is cut.
  test::WriteAll(dir / "harvo.txt.bak", "x");
  fs::create_directories(dir / "folder_harvo.txt");
  const Rows names = ListTestScripts(dir.Path());
  ASSERT_EQ(names.size(), 100u);
  EXPECT_EQ(names.front(), "s000_harvo.txt");
  EXPECT_EQ(names.back(), "s099_harvo.txt");

  test::TempDir few;
  test::WriteAll(few / "Shouting_HARVO.TXT", "x");
  test::WriteAll(few / "a_harvo.txt", "x");
  // By byte value S comes before a, so this order holds only when case is ignored.
  EXPECT_EQ(ListTestScripts(few.Path()), (Rows{"a_harvo.txt", "Shouting_HARVO.TXT"}));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(ListTestScripts(few / "missing").empty());
}

TEST(TesterRun, RowsAreTheEngineMessagesAndTitlesThenDone) {
  test::TempDir dir;
  test::TesterSite site(dir.Path());
  KeepingOutput out;
  EXPECT_EQ(RunTestScript(dir.Path(), "LoopNews_harvo.txt", &out), 0);
  const std::string script = (dir / "LoopNews_harvo.txt").string();
  // The index page leads to two stories, which makes three pages and two articles. Each article
  // gives two rows, its end message and then its title.
  EXPECT_EQ(out.rows, (Rows{"Processing script - " + script + " ...",
                            "Processing page - " + site.Url("/news/index.html") + "...",
                            "Processing page - " + site.Url("/news/one.html") + "...",
                            "End Article - Storm hits coast", "Storm hits coast",
                            "Processing page - " + site.Url("/news/two.html") + "...",
                            "End Article - Harbour reopens", "Harbour reopens",
                            "--- Pages Downloaded : 3", "--- Articles Written : 2", "Done !"}));
  EXPECT_EQ(out.pumps, 10);  // once per row the engine reported
  // The run's files lie beside the script; the debug file has the test prints too.
  EXPECT_NE(test::ReadAll(dir / "ARTICLE_TEST_OUTPUT.txt").find("<new>Harbour reopens"), std::string::npos);
  // The text is kept to compare with the second run. That run uses the same server and so the same
  // URLs; had it appended to the file, the text would be there twice.
  const std::string debug = test::ReadAll(dir / "DEBUG_TEST_OUTPUT.txt");
  EXPECT_NE(debug.find("\nTEST PRINT : Storm hits coast\n\n"), std::string::npos) << debug;

  // Every run rewrites the shared debug file.
  KeepingOutput again;
  RunTestScript(dir.Path(), "LoopNews_harvo.txt", &again);
  EXPECT_EQ(test::ReadAll(dir / "DEBUG_TEST_OUTPUT.txt"), debug);
}

TEST(TesterRun, ScriptThatCannotStartGivesErrorRowsAndStillEndsWithDone) {
  test::TempDir dir;
  // The script calls a process that it does not define.
  test::WriteAll(dir / "Broken_harvo.txt", "BEGIN_DEF\n  CALL Nowhere\nEND\n");
  KeepingOutput out;
  EXPECT_NE(RunTestScript(dir.Path(), "Broken_harvo.txt", &out), 0);
  ASSERT_GE(out.rows.size(), 3u);
  EXPECT_EQ(out.rows.back(), "Done !");
  bool error = false;
  // rfind with position 0 can match only at the start of the row, so this tests for a prefix.
  for (const std::string& row : out.rows) error = error || row.rfind("ERROR: ", 0) == 0;
  EXPECT_TRUE(error);

  KeepingOutput missing;
  EXPECT_NE(RunTestScript(dir.Path(), "Missing_harvo.txt", &missing), 0);
  EXPECT_EQ(missing.rows.back(), "Done !");
}

// The tester runs with pictures on: an article's picture is fetched into the test folder's "images"
// and the test output names the local copy.
TEST(TesterRun, PicturesOfTheWrittenArticlesAreFetched) {
  test::TempDir dir;
  test::LoopbackHttpServer server;
  test::HttpRoute story;
  story.body = "<html><body><!--STORY-->Pictured story <img src=\"/p/photo.gif\"><!--/STORY--></body></html>";
  server.AddRoute("/p/story.html", story);
  test::HttpRoute photo;
  photo.body = "GIF89a photo";
  photo.headers = {{"Content-Type", "image/gif"}};
  server.AddRoute("/p/photo.gif", photo);
  // The server starts before the script is written, because the script's text contains the
  // server's base URL.
  ASSERT_GT(server.Start(), 0);
  test::WriteAll(dir / "Pics_harvo.txt", "BEGIN_DEF\n  HS_VERSION 1.007\n  Start_URL \"" + server.BaseUrl() +
                                             "/p/story.html\"\n  Base_URL \"" + server.BaseUrl() +
                                             "\"\n  source \"Pics\"\n  CALL Story\nEND\n"
                                             "BEGIN_PROCESS Story\n  SECTION_FROM \"<!--STORY-->\" TO \"<!--/STORY-->\"\n"
                                             "  DOWNLOAD_PAGE\n  VAR BODY\n  TITLE VAR\n  WRITE_ARTICLE\nEND\n");
  KeepingOutput out;
  EXPECT_EQ(RunTestScript(dir.Path(), "Pics_harvo.txt", &out), 0);
  // The story refers to the picture once, and it must be requested exactly once.
  EXPECT_EQ(server.CountRequests("/p/photo.gif"), 1);
  std::vector<fs::path> pictures;
  // The test does not assume a name for the local copy: it takes whatever lies in the folder, then
  // looks for that path in the article output.
  for (const auto& entry : fs::directory_iterator(dir / "images")) pictures.push_back(entry.path());
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(test::ReadAll(pictures[0]), "GIF89a photo");
  const std::string output = test::ReadAll(dir / "ARTICLE_TEST_OUTPUT.txt");
  EXPECT_NE(output.find(pictures[0].string()), std::string::npos) << output;
  EXPECT_EQ(out.rows.back(), "Done !");
}

}  // namespace
}  // namespace cv::tester
