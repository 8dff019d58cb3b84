// The bounds that keep a hostile site or script finite: article size, text held across frames,
// link scanning, loading, and follow-on chains that must not fetch a page twice.
#include <gtest/gtest.h>

#include "engine/EngineMessages.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

namespace cv::engine {
namespace {

using Lines = std::vector<std::string>;

const char kDef[] = "BEGIN_DEF\n source \"S\"\n Base_URL \"http://h/\"\n Start_URL \"http://h/list\"\n CALL Main\nEND\n";

// A chain of follow-on pages, each linking to the next: the article is written once, and no page
// (the list page least of all) is fetched twice. Frames of pages already taken used to run their
// lines again once the article was complete, fetching the current link and writing it as an article.
TEST(FollowOnChain, EachPageIsFetchedOnceAndTheArticleWrittenOnce) {
  for (const char* firstProcess : {"Main", "Story"}) {
    SCOPED_TRACE(firstProcess);
    ScriptRun run;
    constexpr int kPages = 6;
    run.site.pages["http://h/list"] = "<a href=\"http://h/story\">story</a>";
    run.site.pages["http://h/story"] = "<p>1</p><a href=\"http://h/story?page=2\">next</a>";
    for (int i = 2; i <= kPages; ++i) {
      std::string page = "<p>" + std::to_string(i) + "</p>";
      if (i < kPages) page += "<a href=\"http://h/story?page=" + std::to_string(i + 1) + "\">next</a>";
      run.site.pages["http://h/story?page=" + std::to_string(i)] = page;
    }
    const std::string chain = " DOWNLOAD_PAGE\n VAR \"page=\"\n FOLLOW_ON_SEED_VAR More\n WRITE_ARTICLE\nEND\n";
    std::string script = kDef;
    if (std::string(firstProcess) == "Main") {
      // The list page is the article's first page.
      script += "BEGIN_PROCESS Main\n VAR \"story\"\n" + chain;
      run.site.pages["http://h/list"] = "<p>0</p><a href=\"http://h/story?page=2\">next</a>";
    } else {
      // A story process reached through the list seeds the chain.
      script += "BEGIN_PROCESS Main\n DOWNLOAD_PAGE\n INCLUDE_ALL_LINKS\n GET_LINKS LIST_1\n"
                " REPEAT_FOR_ALL_LINKS LIST_1 Story\nEND\nBEGIN_PROCESS Story\n" + chain;
    }
    script += "BEGIN_PROCESS More\n" + chain;
    ASSERT_EQ(run.Run(script), 0);

    Lines expected = {"http://h/list"};
    if (std::string(firstProcess) == "Story") expected.push_back("http://h/story");
    for (int i = 2; i <= kPages; ++i) expected.push_back("http://h/story?page=" + std::to_string(i));
    EXPECT_EQ(run.site.fetched, expected);
    ASSERT_EQ(run.sink.articles.size(), 1u);
    EXPECT_EQ(run.engine.ArticlesWritten(), 1);
    EXPECT_EQ(run.engine.Stack().Size(), 0);
  }
}

// A multi-page article may not outgrow the bound of one page: it is dropped with a warning, the
// run goes on to the next story, and the update run keeps its history.
TEST(ArticleBound, AMultiPageArticleOverTheBoundIsDroppedAndTheRunGoesOn) {
  const std::string big(kMaxArticleBytes / 3 + 1, 'x');  // three pages pass the bound
  auto setUp = [&](ScriptRun& run) {
    run.site.pages["http://h/list"] = "<a href=\"http://h/long\">a</a> <a href=\"http://h/short\">b</a>";
    run.site.pages["http://h/long"] = big + "<a href=\"http://h/long?page=2\">2</a>";
    run.site.pages["http://h/long?page=2"] = big + "<a href=\"http://h/long?page=3\">3</a>";
    run.site.pages["http://h/long?page=3"] = big;
    run.site.pages["http://h/short"] = "short story";
    return std::string(kDef) +
           "BEGIN_PROCESS Main\n DOWNLOAD_PAGE\n INCLUDE_ALL_LINKS\n GET_LINKS LIST_1\n"
           " REPEAT_FOR_ALL_LINKS LIST_1 Story\nEND\n"
           "BEGIN_PROCESS Story\n DOWNLOAD_PAGE\n VAR \"page=\"\n FOLLOW_ON_SEED_VAR Story\n WRITE_ARTICLE\nEND\n";
  };

  ScriptRun test;
  ASSERT_EQ(test.Run(setUp(test)), 0);
  EXPECT_TRUE(test.sink.Logged("Processing Warning: Multi-page article dropped because its text is longer than " +
                               std::to_string(kMaxArticleBytes) + " bytes. - http://h/long"));
  ASSERT_EQ(test.sink.articles.size(), 1u);
  EXPECT_EQ(test.sink.articles[0].pageUrl, "http://h/short");
  EXPECT_TRUE(test.engine.Article().articleText.empty());

  ScriptRun update;
  const std::string script = setUp(update);
  update.script = WriteScript(update.dir, script);
  update.engine.SetPageFetcher(update.site.Fetcher());
  std::filesystem::create_directories(update.dir / "scripts");
  ASSERT_EQ(update.engine.Run(update.script.string(), update.dir.Path().string()), 0);
  EXPECT_EQ(update.engine.ArticlesWritten(), 1);
  EXPECT_EQ(cv::test::ReadAll(update.dir / "scripts" / "S_urlData"), "http://h/short\r\n");
}

// A page over the downloader's size bound fails like any download, but the log says why and what
// the bound is, so that the script's author is not left guessing at the network.
TEST(PageBound, APageOverTheBoundIsReportedAsTooLargeWithTheBound) {
  cv::test::LoopbackHttpServer server;
  server.AddRoute("/big", cv::test::HttpRoute{200, "", {}, std::string(3000, 'b')});
  server.AddRoute("/small", cv::test::HttpRoute{200, "", {}, "small"});
  ASSERT_NE(server.Start(), 0);
  ScriptRun run;
  HttpLimits limits;
  limits.maxBodyBytes = 2000;
  run.engine.SetHttpLimits(limits);
  run.script = WriteScript(run.dir, "BEGIN_DEF\n source \"S\"\n Start_URL \"" + server.BaseUrl() +
                                        "/list\"\n CALL Main\nEND\nBEGIN_PROCESS Main\n LIST_ADD LIST_1 \"" +
                                        server.BaseUrl() + "/big\"\n LIST_ADD LIST_1 \"" + server.BaseUrl() +
                                        "/small\"\n REPEAT_FOR_ALL_LINKS LIST_1 Get\nEND\n"
                                        "BEGIN_PROCESS Get\n DOWNLOAD_PAGE\nEND\n");
  ASSERT_EQ(run.engine.RunTestScript(run.script.string(), run.dir.Path().string()), 0);
  EXPECT_EQ(run.sink.Body(),
            (Lines{"Processing page - " + server.BaseUrl() + "/big...",
                   "ERROR: Line 12 -  DOWNLOAD_PAGE :: Download Error: Page download failed because the page is larger "
                   "than the limit of 2000 bytes. - " + server.BaseUrl() + "/big",
                   "Processing page - " + server.BaseUrl() + "/small..."}));
  EXPECT_EQ(run.engine.PagesDownloaded(), 1);
}

// Every frame may hold a VAR of up to 64 MiB; a script recursing with a large VAR is stopped once
// all VARs and stored values together pass the run's bound, before memory runs out.
TEST(HeldTextBound, DeepRecursionWithALargeVarEndsTheRun) {
  ScriptRun run;
  const size_t pageBytes = size_t(8) << 20;
  run.site.pages["http://h/list"] = std::string(pageBytes, 'v');
  ASSERT_EQ(run.Run(std::string(kDef) +
                    "BEGIN_PROCESS Main\n DOWNLOAD_PAGE\n VAR PAGE\n STORE_VAR_1\n CALL Deep\nEND\n"
                    "BEGIN_PROCESS Deep\n VAR RETRIEVE_VAR_1\n CALL Deep\nEND\n"),  // line 14: VAR
            0);
  EXPECT_EQ(run.engine.ErrorCode(), kErrSyntax);
  EXPECT_EQ(run.engine.ErrorText(), msg::HeldTextTooLong(kMaxHeldTextBytes));
  const Lines body = run.sink.Body();
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), "ERROR: Line 14 -  VAR RETRIEVE_VAR_1 :: " + msg::HeldTextTooLong(kMaxHeldTextBytes));
  EXPECT_EQ(run.engine.Stack().Size(), 0);  // the run ended and freed its frames
}

TEST(HeldTextBound, TheCountFollowsVarsStoredValuesAndDroppedFrames) {
  CallStack stack;
  std::string error;
  ASSERT_EQ(stack.Push(0, false, 0, &error), 0);
  ASSERT_EQ(stack.Push(0, false, 0, &error), 0);
  stack.At(0).VAR = std::string(10, 'a');
  stack.VarChanged(0, stack.At(0));
  stack.At(1).VAR = std::string(5, 'b');
  stack.VarChanged(0, stack.At(1));
  stack.Store(3, std::string(7, 'c'));
  EXPECT_EQ(stack.HeldBytes(), 22u);
  stack.Store(3, "c");  // a stored value replaced counts once
  stack.At(0).VAR = "a";
  stack.VarChanged(10, stack.At(0));
  EXPECT_EQ(stack.HeldBytes(), 7u);
  stack.Erase(1);
  EXPECT_EQ(stack.HeldBytes(), 2u);
  stack.Clear();
  EXPECT_EQ(stack.HeldBytes(), 1u);  // the stored value outlives the frames
  EXPECT_EQ(stack.Stored(3), "c");
}

// GET_LINKS goes on right after each start marker, so a link inside a link is read again; a page
// of runs of "href=" (each run one long link, and every tail of it a link too) is still read a few
// times at most: once the links read add up to a few times the page, the search goes on behind
// each link. Reading every tail of every run copied minutes of text for a megabyte.
TEST(GetLinksBound, LinksInsideLinksAreReadAFewTimesThePageAtMost) {
  ScriptRun run;
  std::string markers;
  for (int k = 0; k < 1000; ++k) markers += "href=";
  std::string page;
  for (int i = 0; i < 200; ++i) page += markers + "/" + std::to_string(i) + " ";
  run.site.pages["http://h/list"] = page;
  ASSERT_EQ(run.Run(std::string(kDef) + "BEGIN_PROCESS Main\n DOWNLOAD_PAGE\n INCLUDE_ALL_LINKS\n GET_LINKS LIST_1\nEND\n"),
            0);
  const Lines& links = run.engine.LinkList(1);
  ASSERT_GT(links.size(), 1000u);  // the tails of the first run at least
  EXPECT_EQ(links[0].substr(0, 15), "http://h/href=h");
  EXPECT_EQ(links[1].substr(0, 15), "http://h/href=h");
  EXPECT_EQ(links[1].size() + 5, links[0].size());
  EXPECT_EQ(links.back().substr(links.back().size() - 4), "/199");  // the search reached the page's end
  size_t read = 0;
  for (const std::string& link : links) read += link.size() - std::string("http://h/").size();
  EXPECT_LE(read, 6 * page.size());
}

// The loader keeps its process names in a hash set: a script of 100,000 processes loads in linear
// time (comparing each name with every earlier one took half a minute), and a repeated name is
// still refused.
TEST(LoaderBound, ManyProcessesLoadAndARepeatedNameIsRefused) {
  cv::test::TempDir dir;
  RecordingSink sink;
  CScriptEngine engine(&sink);
  std::string script = "BEGIN_DEF\n source \"S\"\n CALL P0\nEND\n";
  constexpr int kProcesses = 100000;
  for (int i = 0; i < kProcesses; ++i) script += "BEGIN_PROCESS P" + std::to_string(i) + "\n LIST_CLEAR LIST_1\nEND\n";
  script += "BEGIN_PROCESS P77\nEND\n";
  EXPECT_EQ(EngineTestPeer::Load(engine, WriteScript(dir, script).string()), kErrSyntax);
  EXPECT_EQ(engine.Processes().size(), static_cast<size_t>(kProcesses));
  EXPECT_EQ(engine.Script().FindProcess("P99999"), kProcesses - 1);
  const std::string line = std::to_string(4 + 3 * kProcesses + 1);
  EXPECT_EQ(sink.Texts(), (Lines{"ERROR: Line " + line + " - BEGIN_PROCESS P77 :: Syntax Error: A process already exist by this name.",
                                 "ERROR: Line " + std::to_string(4 + 3 * kProcesses + 2) +
                                     " - END :: Syntax Error: No commands allowed here."}));
}

}  // namespace
}  // namespace cv::engine
