// Page and link commands: DOWNLOAD_PAGE, GET_LINKS filters, list commands, follow-on pages,
// the link test file, and the syntax errors of every command.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/engine/EngineTestSupport.h"

namespace cv::engine {
namespace {

using Lines = std::vector<std::string>;

// One row of the GET_LINKS table. The filters text is whole script lines, each with its own line
// break, pasted into process Main ahead of DOWNLOAD_PAGE. The page is what the fake site serves
// for the start URL, and expected is the full content of LIST_1 in page order, so a surplus,
// missing or reordered link fails the row.
struct GetLinksCase {
  const char* name;
  std::string filters;
  std::string page;
  Lines expected;
  // When true, INCLUDE_FORWARD_SLASH_LINK_ENDINGS goes into the DEF block rather than into Main.
  // Without it a link such as /dir/ is dropped.
  bool keepSlash = false;
};

class GetLinks : public ::testing::TestWithParam<GetLinksCase> {};

// Runs each row as a real script: the DEF block calls Main with the start URL as its page,
// DOWNLOAD_PAGE fetches it through the fake site, and GET_LINKS then extracts and filters the
// links.
TEST_P(GetLinks, CollectsTheLinksThatPassTheFilters) {
  const GetLinksCase& c = GetParam();
  cv::test::TempDir dir;
  RecordingSink sink;
  FakeSite site;
  site.pages["http://s/index"] = c.page;
  CScriptEngine engine(&sink);
  // The fetcher must be set before the run, because DOWNLOAD_PAGE takes the page through it.
  engine.SetPageFetcher(site.Fetcher());
  const std::string script = std::string("BEGIN_DEF\n source \"S\"\n Base_URL \"http://s\"\n") +
                             " Start_URL \"http://s/index\"\n" +
                             (c.keepSlash ? " INCLUDE_FORWARD_SLASH_LINK_ENDINGS\n" : "") +
                             " CALL Main\nEND\nBEGIN_PROCESS Main\n" + c.filters + " DOWNLOAD_PAGE\n GET_LINKS LIST_1\n";
  EXPECT_EQ(engine.RunTestScript(WriteScript(dir, script).string(), dir.Path().string()), 0);
  EXPECT_EQ(engine.LinkList(1), c.expected);
  // Comparing the whole log, not just looking for one line, also proves that dropped links,
  // unterminated links and an empty result raise no warning or error.
  EXPECT_EQ(sink.Body(), Lines{"Processing page - http://s/index..."});
}

INSTANTIATE_TEST_SUITE_P(
    Links, GetLinks,
    ::testing::Values(
        GetLinksCase{"EveryLinkForm", " INCLUDE_ALL_LINKS\n",
                     "<a href=\"/a.html\">A</a> <a HREF='/b.html'>B</a> <a href=/c.html>C</a>\n"
                     "<a href=/d.html class=x>D</a> <LINK>http://127.0.0.1/e</link>",
                     {"http://s/a.html", "http://s/b.html", "http://s/c.html", "http://s/d.html", "http://127.0.0.1/e"}},
        GetLinksCase{"DropsAnchorsAndTrailingSlashes", " INCLUDE_ALL_LINKS\n",
                     "href=\"/x#top\" href=\"/dir/\" href=\"/ok\"", {"http://s/ok"}},
        GetLinksCase{"KeepsTrailingSlashesWithTheFlag", " INCLUDE_ALL_LINKS\n", "href=\"/dir/\"", {"http://s/dir/"}, true},
        GetLinksCase{"IncludeAndExcludeIgnoreCase", " INCLUDE_LINKS \"/news/\"\n EXCLUDE_LINKS \"PRINT\"\n",
                     "href=\"/news/1\" href=\"/NEWS/2\" href=\"/news/3?print=1\" href=\"/about\"",
                     {"http://s/news/1", "http://s/NEWS/2"}},
        GetLinksCase{"WithoutIncludeNothingIsKept", "", "href=\"/news/1\"", {}},
        GetLinksCase{"AnEmptyIncludeNeverMatches", " INCLUDE_LINKS \"\"\n", "href=\"/news/1\"", {}},
        GetLinksCase{"DuplicatesIgnoreCaseAndTheStartUrlIsSeen", " INCLUDE_ALL_LINKS\n",
                     "href=\"/a\" href=\"/A\" href=\"/a\" href=\"http://s/index\"", {"http://s/a"}},
        GetLinksCase{"HttpAndHttpsMarkAnAbsoluteLink", " INCLUDE_ALL_LINKS\n",
                     "href=\"https://x/y\" href=\"HTTP://127.0.0.1/z\" href=\"HTTPS://x/w\" href=\"ftp://x/v\"",
                     {"https://x/y", "HTTP://127.0.0.1/z", "HTTPS://x/w", "http://sftp://x/v"}},
        GetLinksCase{"SectionMarkersLimitThePage", " SECTION_FROM \"<!--L-->\" TO \"<!--/L-->\"\n INCLUDE_ALL_LINKS\n",
                     "href=\"/out1\" <!--l--> href=\"/in\" <!--/L--> href=\"/out2\"", {"http://s/in"}},
        GetLinksCase{"AnUnterminatedLinkIsDropped", " INCLUDE_ALL_LINKS\n", "href=\"/good\" href=\"/bad", {"http://s/good"}},
        // The search goes on right after each start marker: the anchor whose quote is left open
        // runs to the next anchor's quote, and the links from there on are still found.
        GetLinksCase{"ALinkLeftOpenLeavesTheNextLinksFound", " INCLUDE_LINKS \"art\"\n",
                     "<a href=\"/art5.html>Five</a> <a href=\"/art6.html\">Six</a> <a href=\"/art7.html\">Seven</a>",
                     {"http://s/art5.html>Five</a> <a href=", "http://s/art6.html", "http://s/art7.html"}},
        GetLinksCase{"ALinkInsideAnotherKindOfLinkIsFound", " INCLUDE_LINKS \"/in\"\n",
                     "<link>/in/rss <a href='/in/a'> </link> <a href=\"/x <b href='/in/b'>\">",
                     {"http://s/in/rss <a href='/in/a'> ", "http://s/in/a", "http://s/x <b href='/in/b'>",
                      "http://s/in/b"}},
        // Page text up to a far-away end is no address; a hostile page of such "links" must
        // cost neither quadratic memory nor quadratic time.
        GetLinksCase{"AnOverlongLinkIsDropped", " INCLUDE_ALL_LINKS\n",
                     "href=/a href=" + std::string(9000, 'x') + " href=\"/b\"", {"http://s/a", "http://s/b"}},
        GetLinksCase{"AHostilePageOfOpenLinksYieldsNothing", " INCLUDE_ALL_LINKS\n",
                     [] {
                       // Builds 3000 start markers in a row with a single end for all of them, the
                       // final blank. Even the last marker is followed by 9000 characters before
                       // that blank, so every candidate is over the length limit. Copying each one
                       // in full would move more than 3000 times 9000 characters, which is the
                       // cost this row guards against.
                       std::string page;
                       for (int i = 0; i < 3000; ++i) page += "href=";
                       return page + std::string(9000, 'x') + " ";
                     }(),
                     {}}),
    [](const ::testing::TestParamInfo<GetLinksCase>& info) { return std::string(info.param.name); });

// A test run whose process Main holds the given lines.
struct MainRun : ScriptRun {
  int Run(const std::string& process, const std::string& startUrl = "") {
    const std::string def = "BEGIN_DEF\n source \"S\"\n Base_URL \"http://s\"\n" +
                            (startUrl.empty() ? std::string() : " Start_URL \"" + startUrl + "\"\n") +
                            " CALL Main\nEND\nBEGIN_PROCESS Main\n";
    return ScriptRun::Run(def + process);
  }
};

// The second GET_LINKS puts /a and /b into LIST_1 and marks them as seen. LIST_CLEAR empties the
// list but not the seen set, so the two later calls find the same links on the page and keep
// neither, whichever list they fill.
TEST(LinkCommands, SeenLinksSurviveListClearAndPageMarkerYieldsNoLinks) {
  MainRun run;
  run.site.pages["http://s/i"] = "href=\"/a\" href=\"/b\"";
  EXPECT_EQ(run.Run(" INCLUDE_ALL_LINKS\n"
                    " GET_LINKS LIST_1\n"  // before any download PAGE holds the empty marker
                    " DOWNLOAD_PAGE\n"
                    " GET_LINKS LIST_1\n"
                    " LIST_CLEAR list_1\n"
                    " GET_LINKS LIST_1\n"
                    " GET_LINKS LIST_2\n"
                    " LIST_ADD LIST_3 \"http://S/A\"\n"  // LIST_ADD has no duplicate test
                    " LIST_ADD LIST_3 \"\"\n",           // an empty value adds nothing
                    "http://s/i"),
            0);
  EXPECT_TRUE(run.engine.LinkList(1).empty());
  EXPECT_TRUE(run.engine.LinkList(2).empty());
  EXPECT_EQ(run.engine.LinkList(3), Lines{"http://S/A"});
}

TEST(LinkCommands, GetLinksWithoutAListWarnsAndUsesListOne) {
  MainRun run;
  run.site.pages["http://s/i"] = "href=\"/a\"";
  EXPECT_EQ(run.Run(" INCLUDE_ALL_LINKS\n DOWNLOAD_PAGE\n GET_LINKS\n", "http://s/i"), 0);
  EXPECT_EQ(run.engine.LinkList(1), Lines{"http://s/a"});
  EXPECT_EQ(run.sink.Body()[1],
            "WARNING: Line 10 -  GET_LINKS :: List number not mentioned. The default list (LIST_1) is used. Correct "
            "syntax \"GET_LINKS LIST_X\" where X is any number from 1 to 10.");
  // The run itself returned 0, so a non-zero error code after a run does not prove that the run
  // was stopped.
  EXPECT_EQ(run.engine.ErrorCode(), kErrSyntax);  // the warning stays in the error fields
}

// Each of the three links runs Get, which downloads the page whole and then calls Cut, which
// downloads it again with section markers. Page 1 passes both. Page 2 has no markers, so only the
// download in Cut fails. Page 3 cannot be fetched, so Get stops at its first line. An error ends
// the process it occurs in, while the repeat goes on with the next link and the run still returns
// 0.
TEST(LinkCommands, DownloadPageFailuresKeepTheirState) {
  MainRun run;
  run.site.pages["http://s/1"] = "first body";
  run.site.pages["http://s/2"] = "no markers here";
  // A failure entry makes the fake site refuse this address. The logged text shows only the
  // general download message and the URL, not this number.
  run.site.failures["http://s/3"] = -7;
  EXPECT_EQ(run.Run(" LIST_ADD LIST_1 \"http://s/1\"\n"
                    " LIST_ADD LIST_1 \"http://s/2\"\n"
                    " LIST_ADD LIST_1 \"http://s/3\"\n"
                    " REPEAT_FOR_ALL_LINKS LIST_1 Get\n"
                    "END\n"
                    "BEGIN_PROCESS Get\n"
                    " DOWNLOAD_PAGE\n"  // line 13
                    " LIST_ADD LIST_2 \"after\"\n"
                    " CALL Cut\n"
                    "END\n"
                    "BEGIN_PROCESS Cut\n"
                    " SECTION_FROM \"first\" TO \"body\"\n"
                    " DOWNLOAD_PAGE\n"  // line 19
                    " LIST_ADD LIST_3 \"cut\"\n"),
            0);
  EXPECT_EQ(run.sink.Body(),
            (Lines{"Processing page - http://s/1...", "Processing page - http://s/1...",
                   "Processing page - http://s/2...", "Processing page - http://s/2...",
                   "ERROR: Line 19 -  DOWNLOAD_PAGE :: Processing Error: Extract section failed (Possible change in "
                   "page format). http://s/2",
                   "Processing page - http://s/3...",
                   "ERROR: Line 13 -  DOWNLOAD_PAGE :: Download Error: Page download failed. - http://s/3"}));
  // Get reaches its LIST_ADD for pages 1 and 2 but not for page 3.
  EXPECT_EQ(run.engine.LinkList(2).size(), 2u);
  // Only page 1 gets past the cut. For page 2 the failed DOWNLOAD_PAGE ends Cut before its
  // LIST_ADD.
  EXPECT_EQ(run.engine.LinkList(3).size(), 1u);
  // After a failed download PAGE is empty and BODY keeps the last good page's section.
  EXPECT_EQ(run.engine.Page(), "");
  // This text comes from the whole-page download in Get. Neither the failed cut of page 2 nor the
  // failed fetch of page 3 overwrote it.
  EXPECT_EQ(run.engine.Body(), "no markers here");
  EXPECT_EQ(run.engine.PageUrl(), "http://s/3");
  EXPECT_EQ(run.engine.PagesDownloaded(), 4);  // a failed section cut still counts its page
}

// PAGE is filled as soon as the fetch succeeds, and BODY only once the cut has succeeded. Here no
// earlier download exists, so the old BODY is the empty one.
TEST(LinkCommands, FailedSectionCutKeepsTheWholePageAndTheOldBody) {
  MainRun run;
  run.site.pages["http://s/i"] = "whole page";
  EXPECT_EQ(run.Run(" SECTION_FROM \"<x>\" TO \"</x>\"\n DOWNLOAD_PAGE\n", "http://s/i"), 0);
  EXPECT_EQ(run.engine.Page(), "whole page");
  EXPECT_EQ(run.engine.Body(), "");
  EXPECT_EQ(run.engine.PagesDownloaded(), 1);
}

// Replaces each list heading's time, when it has the form "December 17, 26 - 03:29:00", by <time>.
std::string MaskLinkTestTimes(std::string text) {
  const std::string head = " --- ";
  // The search text is 16 characters long, so at + 16 is where the list number begins. The time
  // lies between the next " --- " and the " ---" that ends the line. Going on from at + 1 stays
  // valid after a replacement has changed the length of the text behind it.
  for (size_t at = text.find("--- Link List - "); at != std::string::npos; at = text.find("--- Link List - ", at + 1)) {
    const size_t from = text.find(head, at + 16);
    const size_t to = from == std::string::npos ? from : text.find(" ---\r\n", from + head.size());
    // A heading with no proper end leaves the rest of the text as it is, so the comparison in the
    // test fails and shows it.
    if (to == std::string::npos) break;
    const std::string time = text.substr(from + head.size(), to - from - head.size());
    const size_t blank = time.find(' ');
    // The month must have at least three letters, as in "May", and start with a capital. The
    // length test comes first, so time[0] is not read from an empty string. The cast is needed
    // because isupper is undefined for negative char values.
    bool ok = blank != std::string::npos && blank > 2 && std::isupper(static_cast<unsigned char>(time[0]));
    const std::string pattern = " 00, 00 - 00:00:00";
    // The sizes must agree before the loop runs, or time[blank + i] could go past the end. For
    // "December 17, 26 - 03:29:00" the blank is at 8 and the pattern has 18 characters, which
    // gives the full 26.
    ok = ok && time.size() == blank + pattern.size();
    for (size_t i = 0; ok && i < pattern.size(); ++i) {
      const char c = time[blank + i];
      // A 0 in the pattern stands for any digit; every other character must match exactly. The
      // values are not range-checked, so 99:99:99 would pass.
      ok = pattern[i] == '0' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == pattern[i];
    }
    if (ok) text.replace(from + head.size(), time.size(), "<time>");
  }
  return text;
}

// Two blocks in one file show that the second command appends instead of overwriting. The second
// one names no list, so it falls back to LIST_1, which is empty and still gets a heading and a
// count of 0.
TEST(LinkCommands, TestLinkProcessingAppendsTheListInTextMode) {
  MainRun run;
  EXPECT_EQ(run.Run(" LIST_ADD LIST_4 \"http://s/a\"\n LIST_ADD LIST_4 \"http://s/b\"\n TEST_LINK_PROCESSING LIST_4\n"
                    " TEST_LINK_PROCESSING\n"),
            0);
  // The output file is written to the directory given to the run, not to the current directory.
  const std::string text = cv::test::ReadAll(run.dir / "LINK_TEST_OUTPUT.txt");
  EXPECT_EQ(MaskLinkTestTimes(text),
            "\r\n\r\n--- Link List - 4 --- <time> ---\r\nhttp://s/a\r\nhttp://s/b\r\n--- 2 links ---\r\n"
            "\r\n\r\n--- Link List - 1 --- <time> ---\r\n--- 0 links ---\r\n");
  EXPECT_EQ(run.sink.Body().size(), 1u);  // the missing-list warning
}

// Each number from the first bound to the second, both included, gives one copy of VAR with {INC}
// and {inc} replaced. {Inc} stays as it is, so the placeholder is not matched in every mix of
// case. A range that runs backwards gives no entries and no error. The parameters are checked from
// left to right, and a range over the limit is refused before anything is added: 2000000000 - 0 +
// 1 is 2000000001 entries.
TEST(LinkCommands, JackhammerFillsAListFromVar) {
  struct Case {
    std::string line;
    std::string var;
    int result;
    Lines list;
    std::string error;
  } cases[] = {
      {"VAR_JACKHAMMER LIST_2 FROM 1 TO 3", "p{INC}-{inc}-{Inc}.htm", 0,
       {"p1-1-{Inc}.htm", "p2-2-{Inc}.htm", "p3-3-{Inc}.htm"}, ""},
      {"VAR_JACKHAMMER list_2 from 3 to 1", "p{INC}", 0, {}, ""},
      {"VAR_JACKHAMMER LIST_2 FROM -1 TO 0", "p{INC}", 0, {"p-1", "p0"}, ""},
      {"VAR_JACKHAMMER LIST_99 x y z w", "", 0, {}, ""},  // an empty VAR ends it before any check
      {"VAR_JACKHAMMER LIST_99 FROM 1 TO 2", "v", kErrSyntax, {},
       "Syntax Error: Frist parameter need to be LIST_X where X is any number from 1 to 10."},
      {"VAR_JACKHAMMER LIST_2 FRON 1 TO 2", "v", kErrSyntax, {}, "Syntax Error: Second parameter has to be FROM"},
      {"VAR_JACKHAMMER LIST_2 FROM 1x TO 2", "v", kErrSyntax, {}, "Syntax Error: Third parameter has to be an integer."},
      {"VAR_JACKHAMMER LIST_2 FROM 1 TILL 2", "v", kErrSyntax, {}, "Syntax Error: Fourth parameter has to be TO"},
      {"VAR_JACKHAMMER LIST_2 FROM 1 TO two", "v", kErrSyntax, {}, "Syntax Error: Fifth parameter has to be an integer."},
      {"VAR_JACKHAMMER LIST_2 FROM 0 TO 2000000000", "v", kErrSyntax, {},
       "Script Error: VAR_JACKHAMMER range of 2000000001 entries is over the limit of 100000."},
  };
  for (const Case& c : cases) {
    // Each row gets its own directory and engine, since lists and error fields would otherwise
    // carry over from the row before.
    cv::test::TempDir dir;
    CScriptEngine engine(nullptr);
    // The engine is driven by hand here: the script must be prepared before a frame can be pushed
    // for Main, and StepAll then runs it. Unlike a full run, which returns 0 after a syntax error,
    // StepAll hands back the error code. The last argument of Push is the VAR the frame starts
    // with.
    ASSERT_EQ(EngineTestPeer::Prepare(engine, WriteScript(dir, "BEGIN_PROCESS Main\n" + c.line + "\n").string()), 0);
    EngineTestPeer::Push(engine, "Main", false, 0, c.var);
    EXPECT_EQ(EngineTestPeer::StepAll(engine), c.result) << c.line;
    // LIST_2 is checked even for the rows that name LIST_99, which shows that a refused list
    // number does not spill into another list.
    EXPECT_EQ(engine.LinkList(2), c.list) << c.line;
    if (c.result != 0) {
      EXPECT_EQ(engine.ErrorText(), c.error) << c.line;
    }
  }
}

// Covers the three kinds of value LIST_ADD takes. The keyword var works in lower case, a store
// that was never filled gives an empty value and adds nothing, and \" inside a quoted string
// becomes a plain quote in the list.
TEST(LinkCommands, ListAddTakesVarStoredVarsAndQuotedText) {
  cv::test::TempDir dir;
  CScriptEngine engine(nullptr);
  ASSERT_EQ(EngineTestPeer::Prepare(engine, WriteScript(dir,
                                                        "BEGIN_PROCESS Main\n"
                                                        " LIST_ADD LIST_5 var\n"
                                                        " LIST_ADD LIST_5 RETRIEVE_VAR_3\n"  // empty: nothing
                                                        " LIST_ADD LIST_5 \"a \\\"quoted\\\" link\"\n")
                                                .string()),
            0);
  EngineTestPeer::Push(engine, "Main", false, 0, "from var");
  EXPECT_EQ(EngineTestPeer::StepAll(engine), 0);
  EXPECT_EQ(engine.LinkList(5), (Lines{"from var", "a \"quoted\" link"}));
  // LIST_ADD marks its value as seen even though it does not test for duplicates itself, so a
  // later extraction of the same address, in whatever case, is skipped.
  EXPECT_TRUE(engine.Links().IsSeen("FROM VAR"));
}

// A link is queued when it holds the seed text, is on the base site, has no anchor and was not
// seen before. page=2 and PAGE=3 pass, as the seed matches without case. The repeated page=2 and
// the listed page=9 are already seen, page=4 and page=7 are on another host, page=5 has an anchor,
// and the unquoted page=6 is not picked up, although GET_LINKS does take unquoted links.
TEST(LinkCommands, FollowOnSeedQueuesMatchingLinksAndDropsFramesWhosePageIsGone) {
  cv::test::TempDir dir;
  RecordingSink sink;
  CScriptEngine engine(&sink);
  // Loaded without the pre-scan, so no write line follows: follow-on mode stays off and the
  // frames FOLLOW_ON_SEED_VAR pushed find their pages gone.
  ASSERT_EQ(EngineTestPeer::Load(engine, WriteScript(dir,
                                                        "BEGIN_DEF\n Base_URL \"http://s\"\nEND\n"
                                                        "BEGIN_PROCESS Main\n"
                                                        " LIST_ADD LIST_1 \"http://s/story?page=9\"\n"
                                                        " FOLLOW_ON_SEED_VAR More\n"
                                                        " LIST_ADD LIST_2 \"rest of the pass runs first\"\n"
                                                        "END\n"
                                                        "BEGIN_PROCESS More\n"
                                                        " LIST_ADD LIST_3 \"must not run\"\n")
                                                .string()),
            0);
  // The page text is set directly because this script downloads nothing. It must be in place
  // before StepAll, as FOLLOW_ON_SEED_VAR searches it.
  engine.Article().page = std::string(
                          "<a href=\"/story?page=2\">2</a> <a href='/story?PAGE=3'>3</a> <a href=\"/other\">x</a>"
                          "<a href=\"/story?page=2\">again</a> <a href=\"/story?page=9\">seen</a>"
                          "<a href=\"http://elsewhere/story?page=4\">off site</a> <a href=\"/story?page=5#c\">c</a>"
                          "<a href=\"https://elsewhere/story?page=7\">off site too</a>"
                          "<a href=/story?page=6>unquoted</a>");
  // The VAR of the frame is the seed that links must contain to count as further pages of the
  // article.
  EngineTestPeer::Push(engine, "Main", false, 0, "page=");
  EXPECT_EQ(EngineTestPeer::StepAll(engine), 0);
  EXPECT_EQ(engine.FollowOnQueue(), (Lines{"http://s/story?page=2", "http://s/story?PAGE=3"}));
  // The command after FOLLOW_ON_SEED_VAR still ran, so pushing the follow-on frames does not cut
  // the current pass short.
  EXPECT_EQ(engine.LinkList(2).size(), 1u);
  EXPECT_TRUE(engine.Links().IsSeen("http://s/other"));  // extracted links are seen even when not queued
  // More never ran, and the empty stack checked next shows that its frames were removed rather
  // than left waiting.
  EXPECT_TRUE(engine.LinkList(3).empty());
  EXPECT_EQ(static_cast<size_t>(engine.Stack().Size()), 0u);
}

// The follow-on extractor goes on right after each start marker too: a page link whose quote is
// left open does not hide the next pages of the article.
TEST(LinkCommands, FollowOnPagesAfterALinkLeftOpenAreQueued) {
  cv::test::TempDir dir;
  RecordingSink sink;
  CScriptEngine engine(&sink);
  ASSERT_EQ(EngineTestPeer::Load(engine, WriteScript(dir, "BEGIN_DEF\n Base_URL \"http://s\"\nEND\n"
                                                          "BEGIN_PROCESS Main\n FOLLOW_ON_SEED_VAR More\nEND\n"
                                                          "BEGIN_PROCESS More\nEND\n")
                                             .string()),
            0);
  // The first link has no closing quote, so it ends at the quote that opens the second link's
  // address. The third uses single quotes, to show that both quote forms are still found after the
  // open one.
  engine.Article().page =
      "<a href=\"/story?page=2>Two</a> <a href=\"/story?page=3\">Three</a> <a href='/story?page=4'>Four</a>";
  EngineTestPeer::Push(engine, "Main", false, 0, "page=");
  EXPECT_EQ(EngineTestPeer::StepAll(engine), 0);
  // The overrunning text is queued as well, since it contains page= like the others. The search
  // resumes just behind the first start marker, not behind that link's end; otherwise page=3 would
  // be skipped, because its start marker lies inside the first match.
  EXPECT_EQ(engine.FollowOnQueue(),
            (Lines{"http://s/story?page=2>Two</a> <a href=", "http://s/story?page=3", "http://s/story?page=4"}));
}

// A command line without its leading blank, and the message texts expected after the " :: ", in
// the order they are logged.
struct SyntaxCase {
  std::string line;
  Lines messages;
};

// Every malformed command line ends the run, logged with its line; lines 1-6 are the DEF.
TEST(CommandSyntax, MalformedLinesEndTheRunWithTheirMessage) {
  // Shared by all the rows with a bad list number. The spelling is compared letter by letter with
  // what the engine logs, so it can only change together with the engine's own text.
  const std::string frist = "Syntax Error: Frist parameter need to be LIST_X where X is any number from 1 to 10.";
  // The CALL main row shows that process names are case-sensitive, since Main exists. The "Gone"
  // row shows that quotes count as part of the name, and that the process is looked up even though
  // LIST_2 is empty and there is nothing to repeat. A process that cannot be found is logged
  // twice, so those rows expect two equal lines.
  const SyntaxCase cases[] = {
      {"DOWNLOAD_PAGE now", {"Syntax Error: This command does not have any parameters."}},
      {"DOWNLOAD_CV_PAGE now", {"Syntax Error: This command does not have any parameters."}},
      {"GET_LINKS LIST_1 LIST_2", {"Syntax Error: This command need one parameter."}},
      {"GET_LINKS LIST_11", {frist}},
      {"TEST_LINK_PROCESSING LIST_1 LIST_2", {"Syntax Error: This command need one parameter."}},
      {"LIST_ADD LIST_1", {"Syntax Error: This command need 2 paramaters."}},
      {"LIST_ADD LIST_0 \"x\"", {frist}},
      {"LIST_ADD LIST_1 x", {"Syntax Error: Second parameter has to be VAR, a retrieved var store or quoted string."}},
      {"LIST_CLEAR", {"Syntax Error: This command need 1 paramater."}},
      {"LIST_CLEAR LIST", {frist}},
      {"VAR_JACKHAMMER LIST_1 FROM 1 TO", {"Syntax Error: This command need 5 paramaters."}},
      {"FOLLOW_ON_SEED_VAR", {"Syntax Error: This command need 1 paramater."}},
      {"CALL", {"Syntax Error: This command need 1 paramater."}},
      {"CALL A B", {"Syntax Error: This command need 1 paramater."}},
      {"CALL main", {"Syntax Error: Can't find process \"main\".", "Syntax Error: Can't find process \"main\"."}},
      {"REPEAT_FOR_ALL_LINKS", {"Syntax Error: This command need two parameters."}},
      {"REPEAT_FOR_ALL_LINKS LIST_1 Main Main", {"Syntax Error: This command need two parameters."}},
      {"REPEAT_FOR_ALL_LINKS LIST_X Main", {frist}},
      {"REPEAT_FOR_ALL_LINKS LIST_2 \"Gone\"",
       {"Syntax Error: Can't find process \"\"Gone\"\".", "Syntax Error: Can't find process \"\"Gone\"\"."}},
      {"IF_VAR_CONTAINS \"x\"", {"Syntax Error: This command need 2 paramater."}},
      {"ELSE_IF_VAR_NOT_CONTAINS \"x\" A B", {"Syntax Error: This command need 2 paramater."}},
      {"LINE VAR", {"Syntax Error: Illegal use of command or unknown command."}},
  };
  for (const SyntaxCase& c : cases) {
    MainRun run;
    EXPECT_EQ(run.Run(" " + c.line + "\n LIST_ADD LIST_2 \"not reached\"\n"), 0);
    Lines expected;
    for (const std::string& m : c.messages) expected.push_back("ERROR: Line 7 -  " + c.line + " :: " + m);
    EXPECT_EQ(run.sink.Body(), expected) << c.line;
    EXPECT_TRUE(run.engine.LinkList(2).empty()) << c.line;
  }
}

}  // namespace
}  // namespace cv::engine
