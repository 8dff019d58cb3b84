// WRITE_ARTICLE and DUMMY_WRITE_ARTICLE: date completion, categories, split parts, follow-on pages,
// and what the writer does with an article in update and test runs.
#include <gtest/gtest.h>

#include "engine/Md5Digest.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/WriteTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

namespace cv::engine {
namespace {

namespace fs = std::filesystem;

const char kDateWarning[] = "WARNING: Processing Warning: Date/Time Format Error. Current date/time set for article.";
// The tests that use this address put the page text straight into the engine, so nothing has to
// answer there. It matters as text: its MD5 is part of the article's file name, and it is the
// entry kept in the history.
const std::string kUrl = "http://127.0.0.1:1/news/story-1.html";

// A missing aml folder counts as no files, so tests can also use this where nothing was written.
// The names are sorted because a directory iterator gives them in no fixed order.
std::vector<std::string> AmlFiles(const fs::path& articles) {
  std::vector<std::string> names;
  if (!fs::exists(articles / "aml")) return names;
  for (const auto& entry : fs::directory_iterator(articles / "aml")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One date as a script might leave it, with the parts in the order year, month, day, hour, minute,
// and the date the article must carry after completion.
struct DateCase {
  const char* what;
  DateParts parts;
  std::string written;  // yyyymmddhhmm
  bool warning;
};

// Parts that can be completed are completed: without hour and minute the clock's time is used,
// with an hour alone the minute is 0. If a part fails its check, the whole date is replaced by the
// clock's and the warning is logged. The day is not checked against its month, so 31 April at
// 14:30 becomes 1 May at 14:30 without a warning.
TEST(WriteArticleDate, CompletesChecksAndRewritesTheDateParts) {
  const std::string now = FormatUtc(kNow);
  const DateCase cases[] = {
      {"no part set: now, no warning", {"", "", "", "", ""}, now, false},
      {"date without hour and minute: those from now", {"2004", "3", "5", "", ""}, "200403051020", false},
      {"hour without minute: the minute reads as 0", {"2004", "3", "5", "7", ""}, "200403050700", false},
      {"single digits are widened", {"2004", "3", "5", "7", "5"}, "200403050705", false},
      {"31 April rolls into May", {"2004", "04", "31", "14", "30"}, "200405011430", false},
      {"the last valid minute", {"2500", "12", "31", "23", "59"}, "250012312359", false},
      {"month missing: the whole date is now", {"2004", "", "5", "", ""}, now, true},
      {"month as a name reads as 0", {"2004", "March", "5", "14", "30"}, now, true},
      {"year 1970 is too early", {"1970", "1", "1", "0", "0"}, now, true},
      {"minute 60", {"2004", "3", "5", "7", "60"}, now, true},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.what);
    cv::test::TempDir dir;
    RecordingSink sink;
    CScriptEngine engine(&sink);
    // The clock is fixed, otherwise the rows that fall back to the current time could not name the
    // expected date.
    engine.SetClock([] { return kNow; });
    ASSERT_EQ(EngineTestPeer::StartTestRun(engine, dir.Path(), "Loop"), 0);
    SetDownloadedPage(engine, kUrl, "<p>Body</p>");
    engine.Article().date = c.parts;
    EXPECT_EQ(EngineTestPeer::Write(engine), 0);
    ASSERT_EQ(sink.articles.size(), 1u);
    EXPECT_EQ(FormatUtc(sink.articles[0].date), c.written);
    // The comparison works both ways: a missing warning fails the row, and so does one that was
    // not due.
    EXPECT_EQ(sink.Logged(kDateWarning), c.warning);
    // The parts are emptied for the next article.
    const DateParts after = engine.Article().date;
    // The joined text is empty only if all five parts are, so one comparison covers them.
    EXPECT_EQ(after.year + after.month + after.day + after.hour + after.minute, "");
  }
}

// An update run of source "Loop" into a fresh articles folder, without a script.
class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override { EngineTestPeer::StartUpdateRun(engine, dir.Path(), "Loop"); }
  cv::test::TempDir dir;
  RecordingSink sink;
  // The engine holds a pointer to the sink. Being declared last it is destroyed first, while the
  // sink and the folder still exist.
  CScriptEngine engine{&sink};
};

// One article goes all the way through an update run: its file, the report to the owner, the
// count, the cleared fields and at last the history. The history is loaded before the write and
// saved after it, each by a call of its own.
TEST(WriteArticle, UpdateRunWritesTheFileTellsTheOwnerRemembersTheUrlAndResetsTheFields) {
  cv::test::TempDir dir;
  fs::create_directories(dir / "scripts");
  RecordingSink sink;
  CScriptEngine engine(&sink);
  engine.SetClock([] { return kNow; });
  EngineTestPeer::StartUpdateRun(engine, dir.Path(), "LoopNews");
  EngineTestPeer::LoadHistory(engine, dir / "scripts" / "LoopNews_urlData");
  // The script element is there to be dropped: the written file must not contain the word "script"
  // anywhere.
  SetDownloadedPage(engine, kUrl, "<p>Body</p><script>x()</script>");
  engine.Article().date = {"2004", "03", "05", "14", "30"};
  // The title has outer blanks and an entity and must come out as "Fish & Chips", in the file as
  // well as in the report. The empty secondary category must turn into "Unspecified".
  SetFields(engine, "  Fish &amp; Chips  ", "Ann Writer", "business", "", "Harbour");
  EXPECT_EQ(EngineTestPeer::Write(engine), 0);

  // The file name is made of the date down to the minute, the source, the MD5 of the page URL and
  // the number of the part, which is 0 for an article that is not split.
  const std::string name = "200403051430_LoopNews_" + Md5HexOfString(kUrl) + "0.aml";
  EXPECT_EQ(AmlFiles(dir.Path()), std::vector<std::string>{name});
  const std::string file = cv::test::ReadAll(dir / "aml" / name);
  EXPECT_EQ(file.substr(0, file.find("\r\n")), "<new>Fish & Chips");
  EXPECT_NE(file.find("<catset>\"Primary Category\"=\"business\"</catset><catset>\"Secondary Category\"="
                      "\"Unspecified\"</catset><catset>Region=\"Harbour\"</catset><catset>Author=\"Ann Writer\""),
            std::string::npos);
  EXPECT_EQ(file.find("script"), std::string::npos);

  ASSERT_EQ(sink.articles.size(), 1u);
  const WrittenArticle& a = sink.articles[0];
  EXPECT_EQ(a.fileName, name);
  EXPECT_EQ(a.title, "Fish & Chips");
  EXPECT_EQ(a.source, "LoopNews");
  EXPECT_EQ(a.primaryCategory + "|" + a.secondaryCategory + "|" + a.region + "|" + a.author,
            "business|Unspecified|Harbour|Ann Writer");
  EXPECT_EQ(FormatUtc(a.date), "200403051430");
  EXPECT_EQ(a.pageUrl, kUrl);
  EXPECT_TRUE(sink.messages.empty());  // update runs are mute
  EXPECT_EQ(engine.ArticlesWritten(), 1);

  EXPECT_EQ(engine.Article().title, "");
  // A reset does not empty the primary category but sets it to "Unspecified", so an article
  // without a category command still has a value.
  EXPECT_EQ(engine.Article().primaryCategory, "Unspecified");
  EngineTestPeer::SaveHistory(engine, dir / "scripts" / "LoopNews_urlData");
  // The history holds one URL per line, each ended by CRLF.
  EXPECT_EQ(cv::test::ReadAll(dir / "scripts" / "LoopNews_urlData"), kUrl + "\r\n");
}

// An update run accepts a primary category by its exact name, so "Sports" falls back to
// "Unspecified" although "sport" is known. A test run keeps the unknown name as the script gave
// it. An empty one becomes "Unspecified" in both.
TEST(WriteArticle, OnlyTheElevenPrimaryCategoriesSurviveAnUpdateRun) {
  struct Case {
    std::string primary;
    int runState;
    std::string written;
  } cases[] = {
      {"sport", kRunStateUpdate, "sport"},
      {"Sports", kRunStateUpdate, "Unspecified"},
      {"Sports", kRunStateTest, "Sports"},
      {"", kRunStateUpdate, "Unspecified"},
      {"", kRunStateTest, "Unspecified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.primary + " in run state " + std::to_string(c.runState));
    cv::test::TempDir dir;
    RecordingSink sink;
    CScriptEngine engine(&sink);
    if (c.runState == kRunStateTest) {
      ASSERT_EQ(EngineTestPeer::StartTestRun(engine, dir.Path(), "Loop"), 0);
    } else {
      EngineTestPeer::StartUpdateRun(engine, dir.Path(), "Loop");
    }
    SetDownloadedPage(engine, kUrl, "body");
    SetFields(engine, "T", "", c.primary, "", "");
    EngineTestPeer::Write(engine);
    ASSERT_EQ(sink.articles.size(), 1u);
    EXPECT_EQ(sink.articles[0].primaryCategory, c.written);
  }
}

// The steps share one engine and build on each other: the title set at the start must outlive the
// write with no page, which returns before anything is reset.
TEST_F(UpdateRun, WritesNothingForAnEmptyPageOrBodyAndRefusesParameters) {
  SetFields(engine, "Kept", "", "Science", "", "");

  // A page DOWNLOAD_CV_PAGE skipped: nothing happens, the fields stay for the next article.
  engine.Article().page.clear();
  EXPECT_EQ(EngineTestPeer::Write(engine), 0);
  EXPECT_EQ(engine.Article().title, "Kept");

  // An empty article body: no file, no report, no count.
  SetDownloadedPage(engine, kUrl, "");
  EXPECT_EQ(EngineTestPeer::Write(engine), 0);
  EXPECT_TRUE(AmlFiles(dir.Path()).empty());
  EXPECT_TRUE(sink.articles.empty());
  EXPECT_EQ(engine.ArticlesWritten(), 0);

  // The first token is the command itself, so the second is a parameter, and WRITE_ARTICLE takes
  // none.
  EXPECT_EQ(EngineTestPeer::Write(engine, {"WRITE_ARTICLE", "\"x\""}), kErrSyntax);
  EXPECT_EQ(engine.ErrorText(), "Syntax Error: This command does not have any parameters.");
}

// A failed write must leave no trace that looks like success: the owner hears nothing, the written
// count stays 0 and the URL is not remembered. It is counted as not written and as one logged
// error instead.
TEST(WriteArticle, AnArticleFileThatCannotBeWrittenIsLoggedAndNeitherAnnouncedNorRemembered) {
  cv::test::TempDir dir;
  fs::create_directories(dir / "scripts");
  // A plain file takes the name of the folder the articles go into, so the folder cannot be made
  // and the article file cannot be opened.
  cv::test::WriteAll(dir / "aml", "a file where the folder should be");
  RecordingSink sink;
  CScriptEngine engine(&sink);
  EngineTestPeer::StartUpdateRun(engine, dir.Path(), "Loop");
  EngineTestPeer::LoadHistory(engine, dir / "scripts" / "Loop_urlData");
  // An update run sends its owner no messages, so the error has to be read from the run log. The
  // log is closed before it is read.
  EngineTestPeer::OpenRunLog(engine, dir / "run.log");
  SetDownloadedPage(engine, kUrl, "<p>Body</p>");
  EXPECT_EQ(EngineTestPeer::Write(engine), 0);  // the run goes on with the next article
  EngineTestPeer::CloseRunLog(engine);

  EXPECT_TRUE(sink.articles.empty());
  EXPECT_EQ(engine.ArticlesWritten(), 0);
  EXPECT_EQ(engine.ArticlesNotWritten(), 1);
  EXPECT_EQ(engine.ErrorsLogged(), 1);
  // A result of 0 means that the log begins with this text; the rest of the message is left open.
  EXPECT_EQ(cv::test::ReadAll(dir / "run.log").rfind("ERROR: File Error: Cannot write the article file ", 0), 0u);
  EngineTestPeer::SaveHistory(engine, dir / "scripts" / "Loop_urlData");
  // The empty history leaves the page unseen, so a later update can try it again.
  EXPECT_EQ(cv::test::ReadAll(dir / "scripts" / "Loop_urlData"), "");
}

// The owner's index must hold a run's articles before the history counts their pages as seen: the
// run commits once its files are written, and an owner that could not save keeps the URLs unseen.
TEST(WriteArticle, AnUpdateRunCommitsItsArticlesBeforeItRecordsTheirUrls) {
  // This sink takes a snapshot at the moment of the commit: what the history file holds and how
  // many articles have been reported. That allows the order of the steps to be checked after the
  // run is over. Its answer decides whether the run may record the URLs.
  class CommittingSink : public RecordingSink {
   public:
    bool CommitArticles() override {
      ++commits;
      historyAtCommit = cv::test::ReadAll(history);
      articlesAtCommit = articles.size();
      return answer;
    }
    std::filesystem::path history;
    bool answer = false;
    int commits = 0;
    std::string historyAtCommit;
    size_t articlesAtCommit = 0;
  };
  ScriptRun run;
  run.site.pages["http://h/list"] = "<a href=\"http://h/1\">1</a> <a href=\"http://h/2\">2</a>";
  run.site.pages["http://h/1"] = "<p>one</p>";
  run.site.pages["http://h/2"] = "<p>two</p>";
  const fs::path script = WriteScript(run.dir,
                                      "BEGIN_DEF\n source \"S\"\n Start_URL \"http://h/list\"\n CALL Main\nEND\n"
                                      "BEGIN_PROCESS Main\n DOWNLOAD_PAGE\n INCLUDE_ALL_LINKS\n GET_LINKS LIST_1\n"
                                      " REPEAT_FOR_ALL_LINKS LIST_1 Story\nEND\n"
                                      "BEGIN_PROCESS Story\n DOWNLOAD_CV_PAGE\n WRITE_ARTICLE\nEND\n");
  fs::create_directories(run.dir / "scripts");
  const fs::path history = run.dir / "scripts" / "S_urlData";
  // The refused commit has to come first. It leaves the history empty, so the second run finds
  // both stories unseen and writes them again; the other way round the second run would have
  // nothing to commit.
  for (const bool saved : {false, true}) {
    CommittingSink sink;
    sink.history = history;
    sink.answer = saved;
    // A new engine per run means that what one run knows of the one before comes from the history
    // file in the shared folder.
    CScriptEngine engine(&sink);
    engine.SetPageFetcher(run.site.Fetcher());
    ASSERT_EQ(engine.Run(script.string(), run.dir.Path().string()), 0);
    EXPECT_EQ(sink.commits, 1);
    EXPECT_EQ(sink.articlesAtCommit, 2u) << "after the articles";
    EXPECT_EQ(sink.historyAtCommit, "") << "before the history";
    // Not saved: the next run fetches both stories again; saved: their URLs are seen.
    EXPECT_EQ(cv::test::ReadAll(history), saved ? "http://h/1\r\nhttp://h/2\r\n" : "") << saved;
  }
  // A run that writes nothing has nothing to commit.
  CommittingSink idle;
  idle.history = history;
  // The history now holds both stories, so DOWNLOAD_CV_PAGE skips them, no article is written and
  // the owner is not asked to commit.
  CScriptEngine engine(&idle);
  engine.SetPageFetcher(run.site.Fetcher());
  ASSERT_EQ(engine.Run(script.string(), run.dir.Path().string()), 0);
  EXPECT_EQ(idle.commits, 0);
}

// Each part becomes an article of its own with the same date, source and URL hash, and the part
// number at the end of the name keeps the files apart. Text and titles come from the split and not
// from the page as a whole.
TEST_F(UpdateRun, SplitPartsAreWrittenOneFileEachWithTheirTitles) {
  SetDownloadedPage(engine, kUrl, "<p>whole page</p>");
  engine.Article().date = {"2004", "03", "05", "14", "30"};
  // There are three parts but two titles, so the last part has to fall back to "Article - " and
  // the MD5 of the page URL.
  SetSplit(engine, {"<p>A</p>", "<p>B</p>", "<p>C</p>"}, {"First", "Second"});
  EXPECT_EQ(EngineTestPeer::Write(engine), 0);

  const std::string stem = "200403051430_Loop_" + Md5HexOfString(kUrl);
  EXPECT_EQ(AmlFiles(dir.Path()), (std::vector<std::string>{stem + "0.aml", stem + "1.aml", stem + "2.aml"}));
  ASSERT_EQ(sink.articles.size(), 3u);
  EXPECT_EQ(sink.articles[0].title, "First");
  EXPECT_EQ(sink.articles[1].title, "Second");
  EXPECT_EQ(sink.articles[2].title, "Article - " + Md5HexOfString(kUrl));
  EXPECT_NE(cv::test::ReadAll(dir / "aml" / (stem + "1.aml")).find("\r\n<p>B</p><BR><HR>"), std::string::npos);
  EXPECT_FALSE(engine.Article().splitMode);

  // A later page writes only its own parts.
  const std::string next = "http://127.0.0.1:1/news/briefs-2.html";
  SetDownloadedPage(engine, next, "<p>another page</p>");
  engine.Article().date = {"2004", "03", "05", "14", "30"};
  // The new split has one part and its file ends in 0 again. A count of four articles shows that
  // nothing of the first split was left behind.
  SetSplit(engine, {"<p>D</p>"}, {"Only"});
  EngineTestPeer::Write(engine);
  ASSERT_EQ(sink.articles.size(), 4u);
  EXPECT_EQ(sink.articles[3].fileName, "200403051430_Loop_" + Md5HexOfString(next) + "0.aml");
}

// The pictures inside a part are fetched first and the page's own after them, with one counter
// running through all parts. Part 0 gets a.gif as 1 and the logo as 2, part 1 gets b.gif as 3 and
// the logo as 4. If the counter started again with each part, part 1 would overwrite the files of
// part 0, as all names share the same URL hash.
TEST(WriteArticle, EverySplitPartGetsItsPicturesAndThePagePicturesNumberedOnAcrossTheParts) {
  cv::test::LoopbackHttpServer server;
  for (const char* path : {"/img/a.gif", "/img/b.gif", "/img/logo-small.gif"}) {
    cv::test::HttpRoute route;
    // The body contains the path, so the content of a saved file tells which picture it is.
    route.body = std::string("GIF89a") + path;
    server.AddRoute(path, route);
  }
  ASSERT_GT(server.Start(), 0);
  cv::test::TempDir dir;
  RecordingSink sink;
  CScriptEngine engine(&sink);
  engine.SetDownloadImages(true);
  EngineTestPeer::StartUpdateRun(engine, dir.Path(), "Loop");
  engine.Script().def.Base_URL = server.BaseUrl();
  ScriptProcess process;
  // The entry is only the beginning of the path, yet it admits /img/logo-small.gif. The other
  // picture of the page does not match it and must not be requested.
  process.includeImages = {"/img/logo"};
  SetOnlyProcess(engine, process);
  const std::string url = server.BaseUrl() + "/news/briefs.html";
  SetDownloadedPage(engine, url, "<p>whole page</p>");
  // This is what is left of the page outside its parts. Pictures found here belong to the page, so
  // every part gets them.
  engine.Article().pageRemainder = "<img src=\"/img/logo-small.gif\"><img src=\"/img/other.gif\">";
  engine.Article().date = {"2004", "03", "05", "14", "30"};
  SetSplit(engine, {"<p>A</p><img src=\"/img/a.gif\">", "<p>B</p><img src=\"/img/b.gif\">"}, {"A", "B"});
  EXPECT_EQ(EngineTestPeer::Write(engine), 0);

  const std::string images = (dir / "images").string() + "/" + Md5HexOfString(url) + "_";
  const std::string stem = dir.Path().string() + "/aml/200403051430_Loop_" + Md5HexOfString(url);
  // The article text starts on the line after the base tag and ends at "<BR><HR>". The 2 steps
  // over the CRLF that ends the base line.
  auto body = [](const std::string& file) {
    const size_t start = file.find("\r\n", file.find("<base href=")) + 2;
    return file.substr(start, file.find("<BR><HR>") - start);
  };
  // The page picture stands before the text but has the higher number: position in the file does
  // not follow the order of fetching.
  EXPECT_EQ(body(cv::test::ReadAll(stem + "0.aml")),
            "<P><img src=\"" + images + "2\"></P>\r\n<p>A</p><img src=\"" + images + "1\">");
  EXPECT_EQ(body(cv::test::ReadAll(stem + "1.aml")),
            "<P><img src=\"" + images + "4\"></P>\r\n<p>B</p><img src=\"" + images + "3\">");
  EXPECT_EQ(cv::test::ReadAll(images + "4"), "GIF89a/img/logo-small.gif");  // an update run fetches it again
  EXPECT_EQ(server.CountRequests("/img/other.gif"), 0);
  EXPECT_EQ(EngineTestPeer::ImageCounter(engine), 1);  // the next article numbers from 1 again
}

// While pages are still queued, a write just adds the page's text to the article. The write on the
// last page creates the file. Title, category and date are those set on the first page, and the
// file name and base address use its URL, while the report to the owner carries the URL of the
// last page.
TEST(WriteArticle, AFollowOnArticleIsWrittenOnceFromAllItsPagesUnderTheFirstPagesUrl) {
  const std::string p1 = "http://127.0.0.1:1/mag/feature-7.html";
  const std::string p2 = "http://127.0.0.1:1/mag/feature-7-page2.html";
  const std::string p3 = "http://127.0.0.1:1/mag/feature-7-page3.html";
  for (bool firstPageByDummy : {false, true}) {
    SCOPED_TRACE(firstPageByDummy ? "first page through DUMMY_WRITE_ARTICLE" : "first page through WRITE_ARTICLE");
    cv::test::TempDir dir;
    RecordingSink sink;
    CScriptEngine engine(&sink);
    EngineTestPeer::StartUpdateRun(engine, dir.Path(), "LoopMag");
    SetDownloadedPage(engine, p1, "<p>Part one.</p>");
    SetFields(engine, "Deep sea survey", "", "Science", "", "");
    engine.Article().date = {"2004", "11", "17", "09", "05"};
    engine.Article().followOnQueue = {p2, p3};
    // With pages waiting, both commands do the same for a first page: they collect its text and
    // switch follow-on mode on.
    EXPECT_EQ(firstPageByDummy ? EngineTestPeer::Dummy(engine) : EngineTestPeer::Write(engine), 0);
    EXPECT_TRUE(engine.Article().followOnMode);
    EXPECT_EQ(engine.Article().articleText, "<p>Part one.</p>");

    TakeQueuedPage(engine, "<p>Part two.</p>");
    EXPECT_EQ(EngineTestPeer::Write(engine), 0);
    // Page three is still to come, so the second write must not produce an article yet.
    EXPECT_TRUE(sink.articles.empty());

    TakeQueuedPage(engine, "<p>Part three.</p>");
    EXPECT_EQ(EngineTestPeer::Write(engine), 0);
    EXPECT_FALSE(engine.Article().followOnMode);
    ASSERT_EQ(sink.articles.size(), 1u);
    // The hash is that of the first page although the write happens on the third. Taking the page
    // at hand would tie the file to a further page instead of the story's own address.
    const std::string name = "200411170905_LoopMag_" + Md5HexOfString(p1) + "0.aml";
    EXPECT_EQ(sink.articles[0].fileName, name);
    EXPECT_EQ(sink.articles[0].title, "Deep sea survey");
    EXPECT_EQ(sink.articles[0].pageUrl, p3);
    const std::string file = cv::test::ReadAll(dir / "aml" / name);
    EXPECT_NE(file.find("<base href=\"" + p1 + "\">\r\n<p>Part one.</p><p>Part two.</p><p>Part three.</p><BR><HR>"),
              std::string::npos);
  }
}

// With no pages queued DUMMY_WRITE_ARTICLE still collects the text, but it neither writes nor
// turns follow-on mode on. The fields are not reset either, as a reset belongs to a written
// article.
TEST_F(UpdateRun, DummyWithoutQueuedPagesCollectsThePageAndWritesNothing) {
  SetDownloadedPage(engine, kUrl, "<p>Only page.</p>");
  SetFields(engine, "Kept", "", "Science", "", "");
  EXPECT_EQ(EngineTestPeer::Dummy(engine), 0);
  EXPECT_EQ(engine.Article().articleText, "<p>Only page.</p>");
  EXPECT_FALSE(engine.Article().followOnMode);
  EXPECT_TRUE(sink.articles.empty());
  EXPECT_EQ(engine.Article().title, "Kept");
}

// A process that seeds follow-on pages without writing gets DUMMY_WRITE_ARTICLE at its end: the
// pages it queues are written by the process that takes them, and a story without further pages
// is collected but never written.
TEST(WriteArticle, DummyWriteArticleCollectsTheFirstPageOfAFollowOnArticleInARun) {
  const std::string script =
      "BEGIN_DEF\n  source \"LoopMag\"\n  Base_URL \"http://s\"\n  Start_URL \"http://s/mag/story.html\"\n"
      "  CALL Feature\nEND\n"
      "BEGIN_PROCESS Feature\n  DOWNLOAD_PAGE\n  FOLLOW_ON_SEED_VAR MorePages\nEND\n"
      "BEGIN_PROCESS MorePages\n  DOWNLOAD_PAGE\n  WRITE_ARTICLE\nEND\n";
  // Both further pages have "-page" in their names, the text by which the seed command picks its
  // links.
  const std::string first = "<p>one</p><a href=\"/mag/story-page2.html\">2</a> <a href=\"/mag/story-page3.html\">3</a>";
  for (bool morePages : {true, false}) {
    SCOPED_TRACE(morePages ? "three pages" : "one page");
    cv::test::TempDir dir;
    RecordingSink sink;
    FakeSite site;
    site.pages["http://s/mag/story.html"] = morePages ? first : "<p>only</p>";
    site.pages["http://s/mag/story-page2.html"] = "<p>two</p>";
    site.pages["http://s/mag/story-page3.html"] = "<p>three</p>";
    CScriptEngine engine(&sink);
    engine.SetPageFetcher(site.Fetcher());
    // The run is set up by hand instead of through Run: the script is loaded, the run state and
    // folder are set, and the first process is pushed before stepping to the end. The script has
    // no VAR command, so "-page" comes in with the push.
    ASSERT_EQ(EngineTestPeer::Prepare(engine, WriteScript(dir, script).string()), 0);
    EngineTestPeer::SetRunState(engine, kRunStateUpdate);
    engine.SetArticlesFolder(dir.Path().string());
    ASSERT_TRUE(EngineTestPeer::Push(engine, "Feature", true, 0, "-page"));
    EXPECT_EQ(EngineTestPeer::StepAll(engine), 0);

    if (!morePages) {
      EXPECT_TRUE(sink.articles.empty());
      EXPECT_EQ(engine.Article().articleText, "<p>only</p>");
      continue;
    }
    ASSERT_EQ(sink.articles.size(), 1u);
    EXPECT_EQ(sink.articles[0].pageUrl, "http://s/mag/story-page3.html");
    const std::string file = cv::test::ReadAll(dir / "aml" / sink.articles[0].fileName);
    // The script cuts nothing out, so the first page is in the article whole, links included,
    // followed directly by the texts of the other two.
    EXPECT_NE(file.find("<base href=\"http://s/mag/story.html\">\r\n" + first + "<p>two</p><p>three</p><BR><HR>"),
              std::string::npos);
  }
}

// An update run of a script over an in-memory site: what it wrote (body @ URL of the last page
// read, in order) and the history it kept.
struct StoryRun {
  cv::test::TempDir dir;
  RecordingSink sink;
  FakeSite site;
  int result = 0;
  int errors = 0;
  std::vector<std::string> warnings;  // of a test run of the same script over the same site

  // The script is run twice over the same pages, once as an update for articles, history and
  // errors, and once as a test run in a folder of its own for the warnings. Because the folders
  // differ, the test run cannot change the history under examination.
  void Run(const std::string& script) {
    fs::create_directories(dir / "scripts");
    CScriptEngine engine(&sink);
    engine.SetPageFetcher(site.Fetcher());
    result = engine.Run(WriteScript(dir, script).string(), dir.Path().string());
    // The engine ends with this function, so the number of errors is copied out for the checks
    // that follow.
    errors = engine.ErrorsLogged();
    // An update run tells its owner only its articles; a test run shows the warnings.
    ScriptRun test;
    test.site.pages = site.pages;
    EXPECT_EQ(test.Run(script), 0);
    for (const auto& m : test.sink.messages) {
      if (m.second == kKindWarning) warnings.push_back(m.first);
    }
    // These three hold after any run, also one in which a story failed: no process is left on the
    // stack, follow-on mode is off and no page is waiting.
    EXPECT_EQ(engine.Stack().Size(), 0);
    EXPECT_FALSE(engine.Article().followOnMode);
    EXPECT_TRUE(engine.FollowOnQueue().empty());
  }
  // The text begins after the base tag, whose end is the first quote, ">" and CRLF in the file.
  // These are four characters, hence the 4 both in the start and in the length. The URL is added
  // because for a story of several pages it shows which page was read last.
  std::vector<std::string> Bodies() const {
    std::vector<std::string> bodies;
    for (const WrittenArticle& a : sink.articles) {
      const std::string file = cv::test::ReadAll(dir / "aml" / a.fileName);
      const size_t base = file.find("\">\r\n");
      bodies.push_back(file.substr(base + 4, file.find("<BR><HR>") - base - 4) + " @ " + a.pageUrl);
    }
    return bodies;
  }
  // The file name starts with the source name, so it has to agree with the source in kStoryDef.
  std::string History() const { return cv::test::ReadAll(dir / "scripts" / "LoopMag_urlData"); }
};

// Main collects the links that contain "story" and runs Story for each one. Story is not defined
// here; every test appends its own version.
const char kStoryDef[] =
    "BEGIN_DEF\n  source \"LoopMag\"\n  Base_URL \"http://s/\"\n  Start_URL \"http://s/list.html\"\n"
    "  CALL Main\nEND\n"
    "BEGIN_PROCESS Main\n  INCLUDE_LINKS \"story\"\n  DOWNLOAD_PAGE\n  GET_LINKS LIST_1\n"
    "  REPEAT_FOR_ALL_LINKS LIST_1 Story\nEND\n";

// The follow-on frames belong to the pass that seeded them: whatever that pass runs between the
// seed and WRITE_ARTICLE (a CALL, a taken IF, a called process that fails) returns to it first, so
// the article's first page is written before its further pages are taken, and the stories after it
// are still fetched from their own links.
TEST(WriteArticle, AMultiPageStoryIsWrittenWholeWhateverItsPassCallsBeforeItsWrite) {
  struct Case {
    const char* what;
    std::string between;  // the lines between FOLLOW_ON_SEED_VAR and WRITE_ARTICLE
    int errors;           // logged by the run
  };
  // VAR holds "page=" when the lines in between run, so the IF for "page" is always taken. Broken
  // looks for markers that none of the pages has, so it fails each time it is called.
  const Case cases[] = {
      {"seed, write", "", 0},
      {"seed, CALL, write", "  CALL Fields\n", 0},
      {"seed, taken IF, write", "  IF_VAR_CONTAINS \"page\" Fields\n", 0},
      // One error for each of the six pages; each leaves its own pass alone.
      {"seed, CALL of a process that fails, write", "  CALL Broken\n", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoryRun run;
    run.site.pages["http://s/list.html"] = "<a href=\"story-a.html\">a</a> <a href=\"story-b.html\">b</a> "
                                          "<a href=\"story-c.html\">c</a> <a href=\"story-d.html\">d</a>";
    run.site.pages["http://s/story-a.html"] = "<div>A</div>";
    // Story b has three pages and stands between single ones, so pages taken too early or too late
    // would show up in the text of a neighbour.
    run.site.pages["http://s/story-b.html"] =
        "<div>B1</div><a href=\"story-b.html?page=2\">2</a> <a href=\"story-b.html?page=3\">3</a>";
    run.site.pages["http://s/story-b.html?page=2"] = "<div>B2</div>";
    run.site.pages["http://s/story-b.html?page=3"] = "<div>B3</div>";
    run.site.pages["http://s/story-c.html"] = "<div>C</div>";
    run.site.pages["http://s/story-d.html"] = "<div>D</div>";
    // Story names itself as the process for its further pages, so each of them goes through the
    // same cut and write. VAR is set to "page=" first, because that text selects the links to
    // queue. The cut then removes those links from the article.
    run.Run(std::string(kStoryDef) +
            "BEGIN_PROCESS Story\n  DOWNLOAD_CV_PAGE\n  VAR \"page=\"\n  FOLLOW_ON_SEED_VAR Story\n" + c.between +
            "  ARTICLE_FROM \"<div>\" TO \"</div>\"\n  WRITE_ARTICLE\nEND\n"
            "BEGIN_PROCESS Fields\n  TITLE \"t\"\nEND\n"
            "BEGIN_PROCESS Broken\n  ARTICLE_FROM \"<nowhere>\" TO \"</nowhere>\"\nEND\n");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.Bodies(), (std::vector<std::string>{"A @ http://s/story-a.html",
                                                     "B1B2B3 @ http://s/story-b.html?page=3",
                                                     "C @ http://s/story-c.html", "D @ http://s/story-d.html"}));
    // The further pages of b are fetched right after its first page and before story c. Each page
    // is fetched once.
    EXPECT_EQ(run.site.fetched,
              (std::vector<std::string>{"http://s/list.html", "http://s/story-a.html", "http://s/story-b.html",
                                        "http://s/story-b.html?page=2", "http://s/story-b.html?page=3",
                                        "http://s/story-c.html", "http://s/story-d.html"}));
    // Story b is remembered by its first page alone, the address that the list links to, although
    // its article is reported with the URL of page 3.
    EXPECT_EQ(run.History(), "http://s/story-a.html\r\nhttp://s/story-b.html\r\nhttp://s/story-c.html\r\n"
                             "http://s/story-d.html\r\n");
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.warnings, std::vector<std::string>{});
  }
}

// A multi-page story whose chain of pages breaks is given up alone: its queued pages are not
// glued to the next story, follow-on mode does not swallow the rest of the run, and a story that
// lost a page is not written without it.
TEST(WriteArticle, AMultiPageStoryWhoseChainBreaksLosesOnlyItself) {
  // The seed comes before the cut, so a first page can queue its further pages and fail
  // afterwards. The first case below depends on this order.
  const std::string script = std::string(kStoryDef) +
      "BEGIN_PROCESS Story\n  DOWNLOAD_CV_PAGE\n  VAR \"page=\"\n  FOLLOW_ON_SEED_VAR Story\n"
      "  ARTICLE_FROM \"<div>\" TO \"</div>\"\n  TITLE \"t\"\n  WRITE_ARTICLE\nEND\n";
  struct Case {
    const char* what;
    std::string firstPage;     // of story a
    const char* failingPage;   // of story a, missing from the site
    const char* warning;
  };
  const std::string twoPages = "<a href=\"story-a.html?page=2\">2</a>";
  const std::string threePages = twoPages + " <a href=\"story-a.html?page=3\">3</a>";
  // In the first case the page has no div, so ARTICLE_FROM fails when page 2 is already queued,
  // and that page has to be dropped. In the other two the text A1 has been collected and a further
  // page cannot be fetched, so the collected text has to go as well. In the last one page 3 would
  // load, but it must not make up an article without page 2.
  const Case cases[] = {
      {"the first page fails after queueing the second", "<p>no cut</p>" + twoPages, nullptr,
       "Further pages dropped because the article's first page failed. - http://s/story-a.html"},
      {"the last page fails", "<div>A1</div>" + twoPages, "http://s/story-a.html?page=2",
       "its page http://s/story-a.html?page=2 failed. - http://s/story-a.html"},
      {"a middle page fails", "<div>A1</div>" + threePages, "http://s/story-a.html?page=2",
       "its page http://s/story-a.html?page=2 failed. - http://s/story-a.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoryRun run;
    run.site.pages["http://s/list.html"] =
        "<a href=\"story-a.html\">a</a> <a href=\"story-b.html\">b</a> <a href=\"story-c.html\">c</a>";
    run.site.pages["http://s/story-a.html"] = c.firstPage;
    run.site.pages["http://s/story-a.html?page=2"] = "<div>A2</div>";
    run.site.pages["http://s/story-a.html?page=3"] = "<div>A3</div>";
    // A page removed from the site is one whose download fails. Without a failing page all three
    // stay, and the fault lies in the first page's text.
    if (c.failingPage) run.site.pages.erase(c.failingPage);
    run.site.pages["http://s/story-b.html"] = "<div>B</div>";
    run.site.pages["http://s/story-c.html"] = "<div>C</div>";
    run.Run(script);
    EXPECT_EQ(run.result, 0);

    // Story a is missing altogether, and b and c hold nothing but their own text.
    EXPECT_EQ(run.Bodies(), (std::vector<std::string>{"B @ http://s/story-b.html", "C @ http://s/story-c.html"}));
    // Story a is not in the history: the next update tries it again.
    EXPECT_EQ(run.History(), "http://s/story-b.html\r\nhttp://s/story-c.html\r\n");
    // Exactly one warning is expected, so a broken chain is reported once and not for each page
    // that was lost. Stopping here also protects the access to the first entry below.
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_NE(run.warnings[0].find(c.warning), std::string::npos) << run.warnings[0];
  }
}

// The picture numbering and the picture bound belong to one article: a multi-page story given up
// after its first page's pictures were fetched leaves the next story its own pictures, numbered
// from 1. The counter used to go back to 1 only after a written article, so the next story was
// numbered on and, past the bound, lost its pictures.
TEST(WriteArticle, AStoryGivenUpLeavesTheNextStoryItsPictures) {
  cv::test::LoopbackHttpServer server;
  // There are exactly as many pictures as one article may have, so story a uses up the bound with
  // its first page. If its count were carried over, nothing would be left for story b.
  for (int i = 0; i < kMaxPicturesPerArticle; ++i) {
    const std::string path = "/img/a" + std::to_string(i) + ".gif";
    server.AddRoute(path, cv::test::HttpRoute{200, "", {}, "GIF89a" + path});
  }
  server.AddRoute("/img/b.gif", cv::test::HttpRoute{200, "", {}, "GIF89a b"});
  ASSERT_GT(server.Start(), 0);
  std::string pictures;
  for (int i = 0; i < kMaxPicturesPerArticle; ++i) {
    pictures += "<img src=\"" + server.BaseUrl() + "/img/a" + std::to_string(i) + ".gif\">";
  }

  StoryRun run;
  run.site.pages["http://s/list.html"] = "<a href=\"story-a.html\">a</a> <a href=\"story-b.html\">b</a>";
  // Story a fails on its second page, after its first page fetched the article's whole share.
  run.site.pages["http://s/story-a.html"] = "<div>A1" + pictures + "</div><a href=\"story-a.html?page=2\">2</a>";
  run.site.pages["http://s/story-b.html"] = "<div>B<img src=\"" + server.BaseUrl() + "/img/b.gif\"></div>";
  fs::create_directories(run.dir / "scripts");
  // The engine is built here and not by StoryRun::Run, because that function does not turn picture
  // downloads on.
  CScriptEngine engine(&run.sink);
  engine.SetPageFetcher(run.site.Fetcher());
  engine.SetDownloadImages(true);
  const std::string script = std::string(kStoryDef) +
      "BEGIN_PROCESS Story\n  DOWNLOAD_CV_PAGE\n  VAR \"page=\"\n  FOLLOW_ON_SEED_VAR Story\n"
      "  ARTICLE_FROM \"<div>\" TO \"</div>\"\n  WRITE_ARTICLE\nEND\n";
  ASSERT_EQ(engine.Run(WriteScript(run.dir, script).string(), run.dir.Path().string()), 0);

  // The expected name ends in _1: story b starts its own numbering, whatever story a had reached.
  const std::string b = (run.dir / "images").string() + "/" + Md5HexOfString("http://s/story-b.html") + "_1";
  ASSERT_EQ(run.sink.articles.size(), 1u);
  EXPECT_EQ(run.Bodies(), std::vector<std::string>{"B<img src=\"" + b + "\"> @ http://s/story-b.html"});
  EXPECT_EQ(cv::test::ReadAll(b), "GIF89a b");
  // One request shows that the picture was really fetched for story b, and not more often than
  // needed.
  EXPECT_EQ(server.CountRequests("/img/b.gif"), 1);
}

}  // namespace
}  // namespace cv::engine
