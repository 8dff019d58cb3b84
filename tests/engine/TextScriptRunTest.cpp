// Whole test runs of small scripts: what the extraction, VAR and field commands log, print and
// leave behind, on an in-memory site and on a loopback HTTP site.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TextCommandsTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

namespace cv::engine {
namespace {

using Lines = std::vector<std::string>;

const char kNoStartDef[] = "BEGIN_DEF\n source \"S\"\n Base_URL \"http://s\"\n CALL Main\nEND\n";  // lines 1-5

using TestRun = ScriptRun;

// LINE belongs to a pass and not to the engine as a whole: Main finds it, the called Sub sees it
// empty, and Main sees it empty again once Sub has returned. A script that needs the line after a
// CALL has to keep it somewhere else.
TEST(TextScriptRun, LineLivesForOnePassAndPrintsKeepTheirPlaceInTheRunLog) {
  TestRun run;
  // The search text "kind:" is in lower case while the page has "Kind:", so the hit depends on a
  // search that ignores case. FIND_LINE then yields the whole middle line, "Kind: news", without
  // its line break.
  run.site.pages["http://s/p"] = "title\nKind: news\nend";
  ASSERT_EQ(run.Run("BEGIN_DEF\n source \"S\"\n Start_URL \"http://s/p\"\n CALL Main\nEND\n"
                    "BEGIN_PROCESS Main\n"
                    " DOWNLOAD_PAGE\n"
                    " FIND_LINE \"kind:\"\n"
                    " VAR LINE\n"
                    " TEST_PRINT VAR\n"
                    " CALL Sub\n"
                    " VAR LINE\n"  // the pass after the call starts with an empty LINE
                    " TEST_PRINT VAR\n"
                    " TEST_PRINT \"done\"\n"
                    "END\n"
                    "BEGIN_PROCESS Sub\n"
                    " VAR LINE\n"
                    " TEST_PRINT VAR\n"
                    "END\n"),
            0);
  // The whole log is compared at once, so the order counts too: the download, then Main, Sub, Main
  // after the call and the literal text. A print of an empty VAR still leaves its frame of line
  // breaks, which is why the two empty LINE values show up as entries of their own.
  EXPECT_EQ(run.Debug(),
            "Processing page - http://s/p...\n"
            "\nTEST PRINT : Kind: news\n\n"
            "\nTEST PRINT : \n\n"
            "\nTEST PRINT : \n\n"
            "\nTEST PRINT : done\n\n"
            "--- Pages Downloaded : 1\n"
            "--- Articles Written : 0\n");
}

// A processing error costs one pass of the loop. The first page has no markers, so its pass stops
// at ARTICLE_FROM, the loop goes on with the second link, and the run still returns 0.
TEST(TextScriptRun, FailedExtractionIsLoggedAndSkipsOnlyItsPass) {
  TestRun run;
  run.site.pages["http://s/1"] = "a page in another format";
  // The opening tag is in upper case while the script asks for "<b>", so this extraction works
  // only if markers are matched without regard to case. The body is then "two", with both markers
  // left out.
  run.site.pages["http://s/2"] = "<B>two</b>";
  ASSERT_EQ(run.Run(std::string(kNoStartDef) +
                    "BEGIN_PROCESS Main\n"
                    " LIST_ADD LIST_1 \"http://s/1\"\n"
                    " LIST_ADD LIST_1 \"http://s/2\"\n"
                    " REPEAT_FOR_ALL_LINKS LIST_1 Story\n"
                    "END\n"
                    "BEGIN_PROCESS Story\n"
                    " DOWNLOAD_PAGE\n"
                    " ARTICLE_FROM \"<b>\" TO \"</b>\"\n"  // line 13
                    " VAR BODY\n"
                    " TEST_PRINT VAR\n"
                    "END\n"),
            0);
  EXPECT_EQ(run.sink.Body(),
            (Lines{"Processing page - http://s/1...",
                   "ERROR: Line 13 -  ARTICLE_FROM \"<b>\" TO \"</b>\" :: Processing Error: Extract article failed "
                   "(Possible change in page format).",
                   "Processing page - http://s/2..."}));
  EXPECT_NE(run.Debug().find("\nTEST PRINT : two\n\n"), std::string::npos);
  // VAR BODY and TEST_PRINT follow the failed command in the same pass, so a print of the first
  // page's text would mean that the pass had not been left.
  EXPECT_EQ(run.Debug().find("TEST PRINT : a page"), std::string::npos);
}

// LINK writes VAR back into the entry the loop is standing on. The first pass loads "a", inserts
// "new-" at the start and stores "new-a"; the second does the same for "b", so the list keeps its
// length and order.
TEST(TextScriptRun, LinkRewritesTheVisitedEntriesOfItsList) {
  TestRun run;
  ASSERT_EQ(run.Run(std::string(kNoStartDef) +
                    "BEGIN_PROCESS Main\n"
                    " LIST_ADD LIST_2 \"a\"\n"
                    " LIST_ADD LIST_2 \"b\"\n"
                    " REPEAT_FOR_ALL_LINKS LIST_2 Fix\n"
                    " TEST_LINK_PROCESSING LIST_2\n"
                    "END\n"
                    "BEGIN_PROCESS Fix\n"
                    " VAR LINK\n"
                    " VAR_INSERT_AT VAR_START \"new-\"\n"
                    " LINK VAR\n"
                    "END\n"),
            0);
  EXPECT_EQ(run.engine.LinkList(2), (Lines{"new-a", "new-b"}));
  // TEST_LINK_PROCESSING comes after the loop in Main, so the file shows the list as the two Fix
  // passes left it. Its lines end in CRLF, and the count in the closing line has to agree with the
  // entries above it.
  EXPECT_NE(cv::test::ReadAll(run.dir / "LINK_TEST_OUTPUT.txt").find("---\r\nnew-a\r\nnew-b\r\n--- 2 links ---"),
            std::string::npos);
}

// A mapping file that cannot be loaded ends the whole run, not just the pass, yet Run returns 0 in
// both blocks. The log and the absence of the later print are therefore what tells this outcome
// from a good run.
TEST(TextScriptRun, MappingFileFailuresAreLoggedAndEndTheRun) {
  const std::string script = std::string(kNoStartDef) +
                             "BEGIN_PROCESS Main\n"
                             " VAR \"sport\"\n"
                             " CATEGORY_AUTO_MAP_FROM_VAR\n"
                             " TEST_PRINT \"not reached\"\n"
                             "END\n";
  {
    // The run's folder holds no scripts/CategoryMasterMapping.txt here, so opening fails. Two
    // errors are logged, first the cause and then the failed load that follows from it.
    TestRun run;
    ASSERT_EQ(run.Run(script), 0);
    EXPECT_EQ(run.sink.Body(), (Lines{"ERROR: File Error: Cannot open the category master mapping file.",
                                      "ERROR: File Error: Category Master Mapping file load failed."}));
    EXPECT_EQ(run.Debug().find("not reached"), std::string::npos);
  }
  {
    TestRun run;
    std::filesystem::create_directories(run.dir / "scripts");
    cv::test::WriteAll(run.dir / "scripts" / "CategoryMasterMapping.txt",
                       "\"sport\" PRIMARY_CATEGORY \"Sport\"\nPRIMARY_CATEGORY \"x\"\n");
    ASSERT_EQ(run.Run(script), 0);
    EXPECT_EQ(run.sink.Body(),
              (Lines{"ERROR: Line 2 - PRIMARY_CATEGORY \"x\" :: Syntax Error: Error before PRIMARY_CATEGORY.",
                     "ERROR: Line 2 - PRIMARY_CATEGORY \"x\" :: Syntax Error: No category values defined.",
                     "ERROR: File Error: Category Master Mapping file load failed."}));
  }
}

TEST(TextScriptRun, SyntaxErrorIsLoggedWithItsLineAndEndsTheRun) {
  TestRun run;
  ASSERT_EQ(run.Run(std::string(kNoStartDef) +
                    "BEGIN_PROCESS Main\n"
                    " VAR \"abc\"\n"
                    " VAR_DELETE_AT 0\n"
                    " TEST_PRINT \"not reached\"\n"
                    "END\n"),
            0);
  EXPECT_EQ(run.sink.Body(),
            (Lines{"ERROR: Line 8 -  VAR_DELETE_AT 0 :: Syntax Error: First parameter has to be an integer "
                   "(excluding 0)."}));
  EXPECT_EQ(run.Debug().find("not reached"), std::string::npos);
}

// Two story pages over real HTTP: the article fields are cut out of each page line by line.
TEST(TextScriptRun, StoryFieldsFromALoopbackSite) {
  cv::test::LoopbackHttpServer server;
  auto page = [](const std::string& body) {
    cv::test::HttpRoute route;
    route.headers.emplace_back("Content-Type", "text/html");
    route.body = body;
    return route;
  };
  // Each field stands on a line of its own because the script works on whole lines found by
  // FIND_LINE. The headline text also occurs in the title element, with " - Loop News" behind it,
  // so the script looks for "<h1" to get the plain form.
  server.AddRoute("/news/story-101.html",
                  page("<html><head><title>Harbour bridge reopens - Loop News</title></head><body>\n"
                       "<h1 class=\"headline\">Harbour bridge reopens</h1>\n"
                       "<p class=\"byline\">By Ann Writer</p>\n"
                       "<p class=\"dateline\">Published: 05/03/2004 14:30</p>\n"
                       "<p class=\"section\">Section: business</p>\n"
                       "<!--BODY-->\n<p>The bridge reopened at dawn &amp; traffic was light.</p>\n<!--/BODY-->\n"
                       "</body></html>\n"));
  // This page has no byline and no date line, and its section "gardening" has no entry in the
  // mapping file, so one page covers all the cases where a field command finds nothing to use.
  server.AddRoute("/news/story-103.html",
                  page("<html><body>\n<h1 class=\"headline\">Garden show</h1>\n"
                       "<p class=\"section\">Section: gardening</p>\n"
                       "<!--BODY--><p>Roses.</p><!--/BODY-->\n</body></html>\n"));
  // A result of 0 counts as a failed start. The test stops there, since the page addresses in the
  // script are built from the server's base URL.
  ASSERT_NE(server.Start(), 0);

  cv::test::TempDir dir;
  std::filesystem::create_directories(dir / "scripts");
  cv::test::WriteAll(dir / "scripts" / "CategoryMasterMapping.txt",
                     "\"business\"  PRIMARY_CATEGORY \"Business\"  SECONDARY_CATEGORY \"Local\"  REGION \"Harbour City\"\n"
                     "\"politics\"  PRIMARY_CATEGORY \"Politics\"  REGION \"National\"\n");
  const std::string base = server.BaseUrl();
  // Two cuts isolate a field, and both take their markers with them. From `<p class="byline">By
  // Ann Writer</p>` the first removes everything through "By " and the second everything from "<",
  // leaving "Ann Writer". The blank in "By " matters: the search ignores case, and without it the
  // cut would already end inside "byline".
  const auto script = WriteScript(dir, "BEGIN_DEF\n source \"LoopNews\"\n Base_URL \"" + base +
                                           "\"\n CALL Main\nEND\n"
                                           "BEGIN_PROCESS Main\n"
                                           " LIST_ADD LIST_1 \"" + base + "/news/story-101.html\"\n"
                                           " LIST_ADD LIST_1 \"" + base + "/news/story-103.html\"\n"
                                           " REPEAT_FOR_ALL_LINKS LIST_1 Story\n"
                                           "END\n"
                                           "BEGIN_PROCESS Story\n"
                                           " DOWNLOAD_PAGE\n"
                                           " ARTICLE_FROM \"<!--BODY-->\" TO \"<!--/BODY-->\"\n"
                                           " FIND_LINE \"<h1\"\n"
                                           " VAR LINE\n"
                                           " VAR_REMOVE_FROM VAR_START TO \">\"\n"
                                           " VAR_REMOVE_FROM \"</h1>\" TO VAR_END\n"
                                           " TITLE VAR\n"
                                           " TEST_PRINT VAR\n"
                                           " FIND_LINE \"class=\\\"byline\\\"\"\n"
                                           " VAR LINE\n"
                                           " VAR_REMOVE_FROM VAR_START TO \"By \"\n"
                                           " VAR_REMOVE_FROM \"<\" TO VAR_END\n"
                                           " AUTHOR VAR\n"
                                           " TEST_PRINT VAR\n"
                                           " FIND_LINE \"Published:\"\n"
                                           " VAR LINE\n"
                                           " VAR_REMOVE_FROM VAR_START TO \"Published: \"\n"
                                           " VAR_REMOVE_FROM \"<\" TO VAR_END\n"
                                           " DATE_FROM_VAR \"DAY/MONTH/YEAR HOURS:MINUTES\"\n"
                                           " FIND_LINE \"Section:\"\n"
                                           " VAR LINE\n"
                                           " VAR_REMOVE_FROM VAR_START TO \"Section: \"\n"
                                           " VAR_REMOVE_FROM \"<\" TO VAR_END\n"
                                           " CATEGORY_AUTO_MAP_FROM_VAR\n"
                                           " TEST_PRINT VAR\n"
                                           "END\n");
  RecordingSink sink;
  CScriptEngine engine(&sink);
  ASSERT_EQ(engine.RunTestScript(script.string(), dir.Path().string()), 0);
  server.Stop();

  // The two download messages are the complete log. The missing byline, the missing date and the
  // unknown section on the second page are thus neither errors nor warnings.
  EXPECT_EQ(sink.Body(), (Lines{"Processing page - " + base + "/news/story-101.html...",
                                "Processing page - " + base + "/news/story-103.html..."}));
  const std::string debug = cv::test::ReadAll(dir / "DEBUG_TEST_OUTPUT.txt");
  // The pattern runs on into the next "Processing page" message, so it also proves that the first
  // page printed nothing after its section.
  EXPECT_NE(debug.find("\nTEST PRINT : Harbour bridge reopens\n\n"
                       "\nTEST PRINT : Ann Writer\n\n"
                       "\nTEST PRINT : business\n\n"
                       "Processing page - "),
            std::string::npos);
  // The middle print is empty but present: with no byline on the page VAR ends up empty, the cuts
  // still succeed, and the pass goes on to the section.
  EXPECT_NE(debug.find("\nTEST PRINT : Garden show\n\n"
                       "\nTEST PRINT : \n\n"
                       "\nTEST PRINT : gardening\n\n"),
            std::string::npos);

  // Nothing wrote an article, so the fields hold what the two pages set: the second page has
  // no byline, date or known section, and an unknown section keeps the categories it finds.
  Fields expected;
  expected.title = "Garden show";
  expected.primary = "Business";
  expected.secondary = "Local";
  expected.region = "Harbour City";
  // The format DAY/MONTH/YEAR reads "05/03/2004 14:30" as 5 March, and the parts stay text with
  // their leading zeros. They come from the first page, as the second one has no date to replace
  // them with.
  expected.year = "2004";
  expected.month = "03";
  expected.day = "05";
  expected.hour = "14";
  expected.minute = "30";
  EXPECT_EQ(GetFields(engine), expected);
  // The body is replaced for each page, and the two BODY markers are not part of it.
  EXPECT_EQ(engine.Body(), "<p>Roses.</p>");
}

}  // namespace
}  // namespace cv::engine
