// Text extraction commands: cutting the article out of the page, picking lines, splitting the
// body into several articles, and test prints.
#include <gtest/gtest.h>

#include "tests/engine/TextCommandsTestSupport.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {
namespace {

using Lines = std::vector<std::string>;

// One ARTICLE_FROM command with the page it reads and the state it must leave behind. The "old"
// values match what the test puts in beforehand, so a failed command can be seen to have changed
// nothing.
struct ArticleCase {
  const char* name;
  std::string page;
  std::string line;
  int result;
  std::string body;       // expected BODY ("old" when it must keep its earlier value)
  std::string remainder;  // expected page remainder ("old rest" when unchanged)
};

class ArticleFrom : public ::testing::TestWithParam<ArticleCase> {};

TEST_P(ArticleFrom, CutsBodyAndLeavesTheRestOfThePage) {
  const ArticleCase& c = GetParam();
  CScriptEngine engine(nullptr);
  engine.Article().page = c.page;
  // Body and remainder start with recognisable values; left empty, they could not show whether a
  // failing command had cleared them.
  engine.Article().body = "old";
  engine.Article().pageRemainder = "old rest";
  std::string var;
  EXPECT_EQ(EngineTestPeer::RunLine(engine, c.line, &var), c.result);
  EXPECT_EQ(engine.Body(), c.body);
  EXPECT_EQ(engine.Article().pageRemainder, c.remainder);
  if (c.result == kErrExtract) {
    EXPECT_EQ(engine.ErrorText(), "Processing Error: Extract article failed (Possible change in page format).");
  }
}

// An empty marker on either side takes the whole page and leaves a single space. An end marker
// before the start is ignored: in "<e>x<s>y<e>" the body is "y". Copies of the body are replaced
// from left to right: with body "abab", the page "ababab<s>abab<e>" loses its first four letters,
// keeps the leftover "ab" and loses the body itself, giving " ab<s> <e>". An empty body replaces
// nothing, so the page is left over unchanged.
INSTANTIATE_TEST_SUITE_P(
    Extract, ArticleFrom,
    ::testing::Values(
        ArticleCase{"EmptyStartTakesTheWholePage", "<p>all</p>", R"(ARTICLE_FROM "" TO "</p>")", 0, "<p>all</p>", " "},
        ArticleCase{"EmptyEndTakesTheWholePage", "<p>all</p>", R"(ARTICLE_FROM "<p>" TO "")", 0, "<p>all</p>", " "},
        // Markers match in any case; the remainder replaces only exact copies of the body.
        ArticleCase{"MarkersIgnoreCaseRemainderDoesNot", "<!--Body-->Hi<!--/BODY-->hi Hi",
                    R"(ARTICLE_FROM "<!--body-->" to "<!--/body-->")", 0, "Hi", "<!--Body--> <!--/BODY-->hi  "},
        ArticleCase{"EndIsTheFirstAfterTheStart", "<e>x<s>y<e>z<s>w<e>", R"(ARTICLE_FROM "<s>" TO "<e>")", 0, "y",
                    "<e>x<s> <e>z<s>w<e>"},
        ArticleCase{"RemainderReplacesCopiesLeftToRightWithoutOverlap", "ababab<s>abab<e>",
                    R"(ARTICLE_FROM "<s>" TO "<e>")", 0, "abab", " ab<s> <e>"},
        ArticleCase{"RemainderOfALongNearMissPage", std::string(3000, 'a') + "<s>" + std::string(2999, 'a') + "b<e>",
                    R"(ARTICLE_FROM "<s>" TO "<e>")", 0, std::string(2999, 'a') + "b",
                    std::string(3000, 'a') + "<s> <e>"},
        ArticleCase{"EmptyBodyReplacesNothing", "a<s><e>b", R"(ARTICLE_FROM "<s>" TO "<e>")", 0, "", "a<s><e>b"},
        ArticleCase{"MissingStartKeepsBodyAndRest", "<p>x</p>", R"(ARTICLE_FROM "<div>" TO "</p>")", kErrExtract,
                    "old", "old rest"},
        ArticleCase{"MissingEndKeepsBodyAndRest", "<p>x</p>", R"(ARTICLE_FROM "<p>" TO "</div>")", kErrExtract, "old",
                    "old rest"},
        ArticleCase{"EmptyPageFails", "", R"(ARTICLE_FROM "<p>" TO "</p>")", kErrExtract, "old", "old rest"}),
    [](const ::testing::TestParamInfo<ArticleCase>& info) { return std::string(info.param.name); });

// A case gives the text and the parameters without the command word, so that the same row can
// drive both commands.
struct FindLineCase {
  const char* name;
  std::string text;
  std::string params;  // after the command word
  int result;
  std::string line;   // the LINE value afterwards
  std::string error;  // the error text when result is -301
};

class FindLine : public ::testing::TestWithParam<FindLineCase> {};

// The same cases hold for FIND_LINE on PAGE and for VAR_FIND_LINE on VAR.
TEST_P(FindLine, SetsLineToTheFirstLineHoldingEveryString) {
  const FindLineCase& c = GetParam();
  // Each case runs twice with a fresh engine, first against PAGE and then against VAR.
  for (const bool onVar : {false, true}) {
    CScriptEngine engine(nullptr);
    // The old value must be gone in every case, including no match and a syntax error, where LINE
    // ends up empty.
    engine.Article().line = "stale";
    // The other text holds a line that would match, to show the command reads only its own.
    engine.Article().page = onVar ? "x y b B o a" : c.text;
    std::string var = onVar ? c.text : "x y b B o a";
    const std::string command = onVar ? "VAR_FIND_LINE " : "FIND_LINE ";
    EXPECT_EQ(EngineTestPeer::RunLine(engine, command + c.params, &var), c.result) << command;
    EXPECT_EQ(engine.Article().line, c.line) << command;
    if (c.result != 0) {
      EXPECT_EQ(engine.ErrorText(), c.error) << command;
    }
  }
}

// Parameters are checked only as far as the search gets. With "x" OR "y", the line "x1" matches
// the first string, so OR is read and rejected; the text "y only" never matches "x", so the same
// parameters succeed with no line found. Empty text checks nothing but the count. Lines end at LF
// only, so "b\r" keeps its carriage return. An unquoted parameter is appended to the error text.
INSTANTIATE_TEST_SUITE_P(
    Extract, FindLine,
    ::testing::Values(
        FindLineCase{"AllStringsOnOneLine", "x first\nthe X and y\ny last", R"("x" AND "Y")", 0, "the X and y", ""},
        FindLineCase{"MoreThanTwoStrings", "a b\na b c\n", R"("a" and "b" AND "c")", 0, "a b c", ""},
        FindLineCase{"CarriageReturnStaysEmptyLinesSkipped", "a\r\n\r\nb\r\n", R"("B")", 0, "b\r", ""},
        FindLineCase{"BlankLinesAreNoLines", "\n\nfoo\n\n", R"("o")", 0, "foo", ""},
        FindLineCase{"NoLineMatches", "abc\ndef", R"("x")", 0, "", ""},
        FindLineCase{"EmptyStringIsNeverFound", "abc", R"("")", 0, "", ""},
        FindLineCase{"EmptyTextChecksNoParameter", "", "a", 0, "", ""},
        FindLineCase{"WrongWordAfterAMatch", "x1\ny", R"("x" OR "y")", kErrSyntax, "",
                     "Syntax Error: Missing \"AND\" parameter."},
        FindLineCase{"WrongWordNeverReached", "y only", R"("x" OR "y")", 0, "", ""},
        FindLineCase{"UnquotedFirstString", "abc", "a", kErrSyntax, "", "Syntax Error: Incorrect parameter definition.a"},
        FindLineCase{"UnquotedLaterString", "abc", R"("a" AND b)", kErrSyntax, "",
                     "Syntax Error: Incorrect parameter definition.b"},
        FindLineCase{"EvenCount", "abc", R"("a" AND)", kErrSyntax, "", "Syntax Error: Incorrect number of parameters."},
        FindLineCase{"NoParameter", "abc", "", kErrSyntax, "", "Syntax Error: Incorrect number of parameters."}),
    [](const ::testing::TestParamInfo<FindLineCase>& info) { return std::string(info.param.name); });

// A body with the parts and titles expected from it. The two lists may differ in length, since a
// part need not have a title.
struct SplitCase {
  const char* name;
  std::string body;
  Lines parts;
  Lines titles;
};

class SplitBody : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitBody, CollectsPartsAndTitlesFromBody) {
  const SplitCase& c = GetParam();
  CScriptEngine engine(nullptr);
  engine.Article().body = c.body;
  std::string var;
  // The markers are written in a different case from most of the bodies, so each match also shows
  // that case is ignored.
  ASSERT_EQ(EngineTestPeer::RunLine(engine, R"(SPLIT_BODY_FROM "<D>" TO "</d>" TITLE_FROM "<h3>" TO "</h3>")", &var), 0);
  EXPECT_EQ(engine.Article().splitParts, c.parts);
  EXPECT_EQ(engine.Article().splitTitles, c.titles);
  // Split mode goes on only when at least one part was found.
  EXPECT_EQ(engine.Article().splitMode, !c.parts.empty());
  // Splitting copies the pieces out and leaves the body itself untouched.
  EXPECT_EQ(engine.Body(), c.body);
}

// A start with no end after it yields no part, so "<d>three" is dropped. Another start inside a
// piece is plain text: "<d>x<d>y</d>" gives the one part "x<d>y". Titles are collected separately
// and matched by position, so with three parts and two titles the third part has none.
INSTANTIATE_TEST_SUITE_P(
    Extract, SplitBody,
    ::testing::Values(
        SplitCase{"ThreeStartsTwoEnds", "<d>one</d><d>two</d><d>three", {"one", "two"}, {}},
        SplitCase{"TitlesPairByPosition",
                  "<d><h3>T1</h3>a</d>\n<d><H3>T2</h3>b</d><d>c</d>",
                  {"<h3>T1</h3>a", "<H3>T2</h3>b", "c"},
                  {"T1", "T2"}},
        SplitCase{"NothingIsTrimmed", "x<d> a\n</d>y", {" a\n"}, {}},
        SplitCase{"PieceRunsToTheNextEndPastAnotherStart", "<d>x<d>y</d>", {"x<d>y"}, {}},
        SplitCase{"NoStartMarker", "plain text</d>", {}, {}},
        // A body of many starts and no end is one walk, not one walk per start.
        SplitCase{"ManyStartsNoEnd", [] {
                    std::string body = "<d>a</d><h3>t</h3>";
                    // None of these 200000 starts has an end after it. Searching to the end of the
                    // body again for each of them would take quadratic time.
                    for (int i = 0; i < 200000; ++i) body += "<d><h3>";
                    return body;
                  }(),
                  {"a"}, {"t"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitBodyState, PartsAddUpUntilWritten) {
  CScriptEngine engine(nullptr);
  std::string var;
  // The raw string needs its own delimiter x, because the text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  const std::string split = R"x(SPLIT_BODY_FROM "[" TO "]" TITLE_FROM "(" TO ")")x";
  engine.Article().body = "[a](t)";
  ASSERT_EQ(EngineTestPeer::RunLine(engine, split, &var), 0);
  engine.Article().body = "[b][c]";
  ASSERT_EQ(EngineTestPeer::RunLine(engine, split, &var), 0);
  engine.Article().body = "nothing to split";
  // A split that finds nothing must neither drop the parts collected so far nor switch split mode
  // off.
  ASSERT_EQ(EngineTestPeer::RunLine(engine, split, &var), 0);
  EXPECT_EQ(engine.Article().splitParts, (Lines{"a", "b", "c"}));
  // The second body brought two parts but no title, so the title list stays shorter than the part
  // list.
  EXPECT_EQ(engine.Article().splitTitles, (Lines{"t"}));
  EXPECT_TRUE(engine.Article().splitMode);
}

TEST(TestPrint, WritesTheTextOrVarToTheRunLogOnly) {
  cv::test::TempDir dir;
  const auto log = dir / "DEBUG_TEST_OUTPUT.txt";
  CScriptEngine engine(nullptr);
  std::string var = "from var";
  // Without a run log the command is a no-op that succeeds.
  EXPECT_EQ(EngineTestPeer::RunLine(engine, R"(TEST_PRINT "lost")", &var), 0);

  // Only prints made from here on reach the file; "lost" above must not turn up in it.
  EngineTestPeer::OpenRunLog(engine, log.string());
  // The script text contains backslash escapes, not the characters themselves; the expected log
  // shows a real quote and a real line break in their place.
  EXPECT_EQ(EngineTestPeer::RunLine(engine, R"(TEST_PRINT "a \"b\"\nc")", &var), 0);
  EXPECT_EQ(EngineTestPeer::RunLine(engine, "test_print var", &var), 0);
  // An empty VAR is still printed, as the heading with nothing after it.
  var.clear();
  EXPECT_EQ(EngineTestPeer::RunLine(engine, "TEST_PRINT VAR", &var), 0);
  // The log is closed before it is read, so that buffered output has reached the file.
  EngineTestPeer::CloseRunLog(engine);
  EXPECT_EQ(cv::test::ReadAll(log),
            "\nTEST PRINT : a \"b\"\nc\n\n"
            "\nTEST PRINT : from var\n\n"
            "\nTEST PRINT : \n\n");
}

}  // namespace
}  // namespace cv::engine
