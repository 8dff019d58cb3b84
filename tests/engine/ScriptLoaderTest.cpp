// The script loader: tokens, escapes, blocks, DEF values, filters, every load error, DEF check.
#include <gtest/gtest.h>

#include "engine/ScriptKeywordTable.h"
#include "tests/engine/EngineTestSupport.h"

namespace cv::engine {
namespace {

using Lines = std::vector<std::string>;

// Blanks, tabs, commas, equals signs and colons separate tokens, and a quoted token keeps its
// quotes and escapes. Two slashes start a comment only where a token could begin: "CMD // a" gives
// CMD alone, while in "x//y" the slashes end the word x and y is still read.
TEST(ScriptTokens, SeparatorsQuotesAndComments) {
  struct Case {
    const char* line;
    Lines tokens;
  } cases[] = {
      {"abc\"def\"", {"abc", "def"}},  // a word followed at once by a quote loses that quote
      {"x//y", {"x", "y"}},
      {"CMD // a comment, with \"quotes\"", {"CMD"}},
      {"CMD// x", {"CMD", "x"}},
      {"A,B=C:D\tE  F", {"A", "B", "C", "D", "E", "F"}},
      {"Start_URL \"http://a.b/c?d=1\"", {"Start_URL", "\"http://a.b/c?d=1\""}},
      {"Start_URL http://a.b/c", {"Start_URL", "http"}},  // unquoted: the colon ends it, // is a comment
      {"V \"a\\\"b\" c", {"V", "\"a\\\"b\"", "c"}},       // an escaped quote keeps the string open
      {"V \"open to the end", {"V", "\"open to the end"}},
      {"V \"ends in backslash\\\" x", {"V", "\"ends in backslash\\\" x"}},
      {"  ,,==  ", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CScriptEngine::Tokenize(c.line), c.tokens) << c.line;

  std::string token;
  // At the end of the line the result is -1, which is what tells a caller to stop.
  int pos = 3;
  EXPECT_EQ(CScriptEngine::NextToken("abc", &token, &pos), -1);
  pos = 0;
  EXPECT_EQ(CScriptEngine::NextToken(",x", &token, &pos), 0);
  EXPECT_EQ(token, "");  // an empty token at a separator; the loader drops it
  // The position moves past the separator even though the token is empty, so a loop over the line
  // makes progress.
  EXPECT_EQ(pos, 1);
}

// A token is quoted when it has a quote at both ends and is at least two characters long, so a
// lone quote is not. The check does not look at a backslash before the last quote. Unquoting turns
// escaped quotes, backslashes and n into their characters, and returns a token that is not quoted
// unchanged.
TEST(ScriptTokens, QuotingAndEscapes) {
  struct Case {
    const char* token;
    bool quoted;
    const char* value;
  } cases[] = {
      {"\"a\\\"b\"", true, "a\"b"},
      {"\"a\\\\b\"", true, "a\\b"},
      {"\"a\\tb\"", true, "a\\tb"},  // an unknown escape stays as written
      {"\"a\\nb\"", true, "a\nb"},
      {"\"ab\\\"", true, "ab\\"},    // a backslash as the last character stays
      {"\"\"", true, ""},
      {"\"", false, "\""},
      {"abc", false, "abc"},
      {"\"abc", false, "\"abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CScriptEngine::IsQuotedToken(c.token), c.quoted) << c.token;
    EXPECT_EQ(CScriptEngine::UnquoteToken(c.token), c.value) << c.token;
  }
}

// A word's position in the table is also its id, so these fixed positions catch a word inserted or
// removed in the middle, which would shift every id after it.
TEST(ScriptKeywords, HundredWordsByPositionWithoutRegardToCase) {
  EXPECT_EQ(ScriptKeywordTable::Word(0), "BEGIN_DEF");
  EXPECT_EQ(ScriptKeywordTable::Word(55), "STORE_VAR_1");
  EXPECT_EQ(ScriptKeywordTable::Word(74), "RETRIEVE_VAR_10");
  EXPECT_EQ(ScriptKeywordTable::Word(89), "LIST_10");
  EXPECT_EQ(ScriptKeywordTable::Word(99), "SORT");
  // One past the last word gives an empty string and not an error.
  EXPECT_EQ(ScriptKeywordTable::Word(100), "");
  EXPECT_EQ(ScriptKeywordTable::Find("start_url"), 8);
  EXPECT_EQ(ScriptKeywordTable::Find("Hs_Version"), 93);
  EXPECT_EQ(ScriptKeywordTable::Find("DUMMY_WRITE_ARTICLE"), -1);  // only the engine adds it
  // Looks up each word and expects its own position back. If two words differed only in case, Find
  // could return just one of the two positions, and the other would fail here.
  for (int id = 0; id < kKeywordCount; ++id) {
    EXPECT_EQ(ScriptKeywordTable::Find(ScriptKeywordTable::Word(id)), id) << "duplicate word " << id;
  }
}

// One script with the result and the complete list of messages its loading must give, in order.
// The name becomes part of the test's name, so it may hold only letters and digits and must differ
// from the other names.
struct LoadCase {
  const char* name;
  std::string script;
  int result;
  Lines messages;
};

class LoadErrors : public ::testing::TestWithParam<LoadCase> {};

// Only loads the script and does not run it, so the log holds nothing but load errors, and a
// script that loads without complaint must log nothing.
TEST_P(LoadErrors, LogExactLinesWithTheirLineNumbers) {
  const LoadCase& c = GetParam();
  cv::test::TempDir dir;
  RecordingSink sink;
  CScriptEngine engine(&sink);
  EXPECT_EQ(EngineTestPeer::Load(engine, WriteScript(dir, c.script).string()), c.result);
  EXPECT_EQ(sink.Texts(), c.messages);
}

const std::string kDef = "BEGIN_DEF\n  source \"S\"\n  CALL Main\n";  // lines 1-3

// Loading goes on after an error, so one script can give several messages. The exception is a
// version that is too new: FOO on the next line is not reported, and the result is kErrVersion.
// 1.008 is still accepted and 1.009 is not. An unknown word gives two messages outside a block or
// in DEF, but one in a process. A second "Main" does not open a block, so its lines and its END
// are reported as standing outside; "main" before it is a different name and loads.
INSTANTIATE_TEST_SUITE_P(
    Loader, LoadErrors,
    ::testing::Values(
        LoadCase{"Clean", kDef + "  HS_VERSION 1.008\nEND\nBEGIN_PROCESS Main\n  DOWNLOAD_PAGE\nEND\n", 0, {}},
        LoadCase{"LowerCaseBeginDef", "begin_def\n", kErrSyntax,
                 {"ERROR: Line 1 - begin_def :: Syntax Error: No commands allowed here."}},
        LoadCase{"UnknownWordOutside", "\n// header\nFOO \"x\" // why\n", kErrSyntax,
                 {"ERROR: Line 3 - FOO \"x\" // why :: Syntax Error: Unknown command.",
                  "ERROR: Line 3 - FOO \"x\" // why :: Syntax Error: No commands allowed here."}},
        LoadCase{"UnknownWordInDef", kDef + "  BAR 1\n", kErrSyntax,
                 {"ERROR: Line 4 -   BAR 1 :: Syntax Error: Unknown command.",
                  "ERROR: Line 4 -   BAR 1 :: Syntax Error: Illegal use of command or unknown command."}},
        LoadCase{"UnknownWordInProcess", "BEGIN_PROCESS P\n\tBAZ\n", kErrSyntax,
                 {"ERROR: Line 2 - \tBAZ :: Syntax Error: Unknown command."}},
        LoadCase{"DummyWriteArticleIsNotAWord", "BEGIN_PROCESS P\nDUMMY_WRITE_ARTICLE\n", kErrSyntax,
                 {"ERROR: Line 2 - DUMMY_WRITE_ARTICLE :: Syntax Error: Unknown command."}},
        LoadCase{"CrLfLinesQuoteTheRawLineWithoutTheCr", "BEGIN_DEF\r\n  FOO \"a b\" // note\r\n", kErrSyntax,
                 {"ERROR: Line 2 -   FOO \"a b\" // note :: Syntax Error: Unknown command.",
                  "ERROR: Line 2 -   FOO \"a b\" // note :: Syntax Error: Illegal use of command or unknown command."}},
        LoadCase{"VersionTooNewStopsLoading", kDef + "HS_VERSION 1.009\nFOO\n", kErrVersion,
                 {"ERROR: Line 4 - HS_VERSION 1.009 :: Engine Error: The version of the engine you are using is "
                  "not compatible with this script. Please use the latest version of your application."}},
        LoadCase{"VersionZero", kDef + "HS_VERSION 0\n", kErrSyntax,
                 {"ERROR: Line 4 - HS_VERSION 0 :: Syntax Error: First parameter has to a number. Eg. 1.042"}},
        LoadCase{"VersionQuoted", kDef + "HS_VERSION \"1.0\"\n", kErrSyntax,
                 {"ERROR: Line 4 - HS_VERSION \"1.0\" :: Syntax Error: First parameter has to a number. Eg. 1.042"}},
        LoadCase{"VersionMalformed", kDef + "HS_VERSION 1.0x\n", kErrSyntax,
                 {"ERROR: Line 4 - HS_VERSION 1.0x :: Syntax Error: First parameter has to a number. Eg. 1.042"}},
        LoadCase{"FrequencyZero", kDef + "SCRIPT_FREQUENCY 0\n", kErrSyntax,
                 {"ERROR: Line 4 - SCRIPT_FREQUENCY 0 :: Syntax Error: First parameter has to a positive integer."}},
        LoadCase{"FrequencyNotWhole", kDef + "SCRIPT_FREQUENCY 12x\n", kErrSyntax,
                 {"ERROR: Line 4 - SCRIPT_FREQUENCY 12x :: Syntax Error: First parameter has to a positive integer."}},
        LoadCase{"UnquotedUrl", kDef + "Start_URL http://x/y\n", kErrSyntax,
                 {"ERROR: Line 4 - Start_URL http://x/y :: Syntax Error: First parameter has to be quoted string."}},
        LoadCase{"TwoValues", kDef + "Base_URL \"a\" \"b\"\n", kErrSyntax,
                 {"ERROR: Line 4 - Base_URL \"a\" \"b\" :: Syntax Error: This command need 1 paramater."}},
        LoadCase{"FlagWithValue", kDef + "INCLUDE_FORWARD_SLASH_LINK_ENDINGS yes\n", kErrSyntax,
                 {"ERROR: Line 4 - INCLUDE_FORWARD_SLASH_LINK_ENDINGS yes :: Syntax Error: This command does not "
                  "need any paramaters."}},
        LoadCase{"SecondCall", kDef + "CALL Other\n", kErrSyntax,
                 {"ERROR: Line 4 - CALL Other :: Syntax Error: Only one process can be called from DEF."}},
        LoadCase{"SortQuoted", kDef + "SORT \"REVERSE\"\n", kErrSyntax,
                 {"ERROR: Line 4 - SORT \"REVERSE\" :: Syntax Error: First parameter has to be non-quoted string."}},
        LoadCase{"BeginDefWithParameter", "BEGIN_DEF now\n", kErrSyntax,
                 {"ERROR: Line 1 - BEGIN_DEF now :: Syntax Error: No parameters allowed for this command."}},
        LoadCase{"EndWithParameter", kDef + "END now\n", kErrSyntax,
                 {"ERROR: Line 4 - END now :: Syntax Error: No parameters allowed for this command."}},
        LoadCase{"ProcessWithoutName", "BEGIN_PROCESS\nBEGIN_PROCESS A B\n", kErrSyntax,
                 {"ERROR: Line 1 - BEGIN_PROCESS :: Syntax Error: Only one parameter required for this command.",
                  "ERROR: Line 2 - BEGIN_PROCESS A B :: Syntax Error: Only one parameter required for this command."}},
        LoadCase{"DuplicateProcess",
                 "BEGIN_PROCESS Main\nEND\nBEGIN_PROCESS main\nEND\nBEGIN_PROCESS Main\n  DOWNLOAD_PAGE\nEND\n", kErrSyntax,
                 {"ERROR: Line 5 - BEGIN_PROCESS Main :: Syntax Error: A process already exist by this name.",
                  "ERROR: Line 6 -   DOWNLOAD_PAGE :: Syntax Error: No commands allowed here.",
                  "ERROR: Line 7 - END :: Syntax Error: No commands allowed here."}},
        LoadCase{"FilterWithoutValue", "BEGIN_PROCESS P\nINCLUDE_LINKS\nEXCLUDE_IMAGES story\n", kErrSyntax,
                 {"ERROR: Line 2 - INCLUDE_LINKS :: Syntax Error: First parameter has to be quoted string.",
                  "ERROR: Line 3 - EXCLUDE_IMAGES story :: Syntax Error: First parameter has to be quoted string."}},
        LoadCase{"SectionFromForms",
                 "BEGIN_PROCESS P\nSECTION_FROM \"a\" TO\nSECTION_FROM a TO \"b\"\nSECTION_FROM \"a\" UNTIL \"b\"\n"
                 "SECTION_FROM \"a\" to b\n",
                 kErrSyntax,
                 {"ERROR: Line 2 - SECTION_FROM \"a\" TO :: Syntax Error: This command need 3 paramaters.",
                  "ERROR: Line 3 - SECTION_FROM a TO \"b\" :: Syntax Error: First parameter has to be quoted string.",
                  "ERROR: Line 4 - SECTION_FROM \"a\" UNTIL \"b\" :: Syntax Error: Second parameter has to be \"TO\"",
                  "ERROR: Line 5 - SECTION_FROM \"a\" to b :: Syntax Error: Third parameter has to be quoted string."}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// The file is never opened, so the message has no line number and no quoted line.
TEST(Loader, MissingFileIsMinus300OnNoLine) {
  cv::test::TempDir dir;
  RecordingSink sink;
  CScriptEngine engine(&sink);
  EXPECT_EQ(EngineTestPeer::Load(engine, (dir / "none_harvo.txt").string()), kErrScriptFile);
  EXPECT_EQ(sink.Texts(), Lines{"ERROR: File Error: Cannot open the script file."});
}

TEST(Loader, StoresDefValuesFiltersAndRunLines) {
  cv::test::TempDir dir;
  const std::string script =
      "BEGIN_DEF\n"
      "  Start_URL \"http://h/a?b=c\"\n"
      "  source \"Say \\\"hi\\\"\\tnow\\nthen\"\n"
      "  INCLUDE_FORWARD_SLASH_LINK_ENDINGS\n"
      "  CALL Main\n"
      "  SCRIPT_FREQUENCY 12\n"
      "  SORT reverse\n"
      "END\n"
      "BEGIN_DEF\n"
      "  Start_URL \"http://h/later\"   // a later DEF block replaces a value\n"
      "END\n"
      "BEGIN_PROCESS Main\n"
      "  SECTION_FROM \"<!--A-->\" to \"<!--B-->\"\n"
      "  INCLUDE_LINKS \"/news/\" \"ignored\"\n"
      "  exclude_links \"#top\"\n"
      "  INCLUDE_ALL_IMAGES\n"
      "  DOWNLOAD_PAGE\n"
      "  Base_URL \"loads here, fails when reached\"\n"
      "  end\n"
      "BEGIN_PROCESS Next\n"
      "END\n"
      "BEGIN_PROCESS main\n"
      "  CALL x//y\n";  // the last block needs no END
  RecordingSink sink;
  CScriptEngine engine(&sink);
  // Has to be an ASSERT: the checks below index into the processes and their lines.
  ASSERT_EQ(EngineTestPeer::Load(engine, WriteScript(dir, script).string()), 0) << ::testing::PrintToString(sink.Texts());

  const ScriptDefBlock& def = engine.Def();
  // The second DEF block replaces Start_URL only. The values it does not name, such as source and
  // CALL, stay as the first block set them.
  EXPECT_EQ(def.Start_URL, "http://h/later");
  // The script's escaped quotes and its backslash n are turned into characters, while backslash t
  // is no known escape and stays as two characters.
  EXPECT_EQ(def.source, "Say \"hi\"\\tnow\nthen");
  EXPECT_TRUE(def.INCLUDE_FORWARD_SLASH_LINK_ENDINGS);
  EXPECT_EQ(def.CALL, "Main");
  EXPECT_EQ(def.SCRIPT_FREQUENCY, 12);
  // The script says "reverse"; the value is stored in upper case.
  EXPECT_EQ(def.SORT, "REVERSE");

  // Lower-case "end" does not close the block: it and the next BEGIN_PROCESS become run lines.
  const auto& processes = engine.Processes();
  // Main and main are the two. Next is missing because its BEGIN_PROCESS line was read while Main
  // was still open; the END after it then closed Main.
  ASSERT_EQ(processes.size(), 2u);
  const ScriptProcess& main = processes[0];
  EXPECT_EQ(main.name, "Main");
  EXPECT_EQ(main.sectionStart, "<!--A-->");
  EXPECT_EQ(main.sectionEnd, "<!--B-->");
  // A filter line keeps its first value and drops the rest without an error, so "ignored" is not
  // in the list.
  EXPECT_EQ(main.includeLinks, Lines{"/news/"});
  EXPECT_EQ(main.excludeLinks, Lines{"#top"});
  EXPECT_TRUE(main.includeAllImages);
  EXPECT_FALSE(main.includeAllLinks);
  ASSERT_EQ(main.lines.size(), 4u);
  EXPECT_EQ(main.lines[0].lineNumber, 17);
  EXPECT_EQ(main.lines[0].tokens, Lines{"DOWNLOAD_PAGE"});
  // Base_URL belongs in DEF, but inside a process it loads as an ordinary run line without a load
  // error.
  EXPECT_EQ(main.lines[1].tokens[0], "Base_URL");
  EXPECT_EQ(main.lines[2].tokens, Lines{"end"});
  EXPECT_EQ(main.lines[3].tokens, (Lines{"BEGIN_PROCESS", "Next"}));
  // Names differing only in case are two processes.
  EXPECT_EQ(processes[1].name, "main");
  ASSERT_EQ(processes[1].lines.size(), 1u);
  // The slashes follow the word directly, so they separate x from y and start no comment.
  EXPECT_EQ(processes[1].lines[0].tokens, (Lines{"CALL", "x", "y"}));
}

// An empty file is no load error. The run fails in the DEF check that follows, which reports both
// missing values and does not stop at the first.
TEST(Loader, EmptyFileLoadsWithoutProcessesAndFailsTheDefCheck) {
  cv::test::TempDir dir;
  RecordingSink sink;
  CScriptEngine engine(&sink);
  EXPECT_EQ(engine.RunTestScript(WriteScript(dir, "").string(), dir.Path().string()), kErrSyntax);
  EXPECT_EQ(sink.Body(), (Lines{"ERROR: Syntax Error: No process is called from DEF.",
                                "ERROR: Syntax Error: .def.source not defined."}));
  // The closing count is logged even when the run is refused.
  EXPECT_EQ(sink.Texts().back(), "--- Articles Written : 0");
}

// The def text is the inside of the DEF block, as whole lines. The messages are those of the DEF
// check alone, without the lines that open and close every run.
struct DefCase {
  const char* name;
  std::string def;
  int result;
  Lines messages;
};

class DefCheck : public ::testing::TestWithParam<DefCase> {};

// The run stops before any page is fetched when the DEF block is incomplete or unsafe.
TEST_P(DefCheck, RefusesBeforeAnyDownload) {
  const DefCase& c = GetParam();
  cv::test::TempDir dir;
  RecordingSink sink;
  FakeSite site;
  CScriptEngine engine(&sink);
  engine.SetPageFetcher(site.Fetcher());
  // The process only adds an entry to list 2. That entry is the sign that the process ran, and it
  // needs no download.
  const std::string script = "BEGIN_DEF\n" + c.def + "END\nBEGIN_PROCESS Main\n  LIST_ADD LIST_2 \"ran\"\nEND\n";
  EXPECT_EQ(engine.RunTestScript(WriteScript(dir, script).string(), dir.Path().string()), c.result);
  Lines all = sink.Texts();
  // The range needs at least three logged lines: one that opens the run and two that close it.
  Lines checks(all.begin() + 1, all.end() - 2);  // without the opening and the two closing lines
  EXPECT_EQ(checks, c.messages);
  EXPECT_TRUE(site.fetched.empty());
  // One entry when the check passed and the process ran, none when the run was refused. This is
  // the stronger proof, as no page is fetched even in the case that passes.
  EXPECT_EQ(engine.LinkList(2).size(), c.result == 0 ? 1u : 0u);
}

// The percent sign marks where the refused source name goes.
const std::string kBadSource = "ERROR: Syntax Error: .def.source \"%\" is not a valid file name (no path "
                               "separator, underscore, control character or leading dot).";
// Works on a copy and replaces only the first percent sign, so a source name that held one itself
// would be kept as given.
std::string BadSource(const std::string& source) {
  std::string text = kBadSource;
  return text.replace(text.find('%'), 1, source);
}

// The messages come in a fixed order: a missing CALL, the Start URL warning, then the source and
// the called process. The warning alone does not fail the run, and an empty Start_URL counts as
// not defined. CALL keeps its token as written, so "Main" with quotes finds no process. The
// backslash and line feed cases write escapes in the script, and the check sees the characters
// they stand for: four backslashes in the C++ text are two in the script and one in the value.
INSTANTIATE_TEST_SUITE_P(
    Engine, DefCheck,
    ::testing::Values(
        DefCase{"Complete", "Start_URL \"\"\nsource \"Loop News\"\nCALL Main\n", 0,
                {"WARNING: Start URL is not defined."}},
        DefCase{"NoCall", "source \"S\"\n", kErrSyntax,
                {"ERROR: Syntax Error: No process is called from DEF.", "WARNING: Start URL is not defined."}},
        DefCase{"NoSource", "CALL Main\n", kErrSyntax,
                {"WARNING: Start URL is not defined.", "ERROR: Syntax Error: .def.source not defined."}},
        DefCase{"CallOfMissingProcess", "source \"S\"\nCALL Mian\n", kErrSyntax,
                {"WARNING: Start URL is not defined.", "ERROR: Syntax Error: Can't find process \"Mian\"."}},
        DefCase{"QuotedCallIsLookedUpWithItsQuotes", "source \"S\"\nCALL \"Main\"\n", kErrSyntax,
                {"WARNING: Start URL is not defined.", "ERROR: Syntax Error: Can't find process \"\"Main\"\"."}},
        DefCase{"SourceWithSlash", "source \"../x\"\nCALL Main\n", kErrSyntax,
                {"WARNING: Start URL is not defined.", BadSource("../x")}},
        DefCase{"SourceWithBackslash", "source \"a\\\\b\"\nCALL Main\n", kErrSyntax,
                {"WARNING: Start URL is not defined.", BadSource("a\\b")}},
        DefCase{"SourceDotDot", "source \"..\"\nCALL Main\n", kErrSyntax,
                {"WARNING: Start URL is not defined.", BadSource("..")}},
        DefCase{"SourceHidden", "source \".hidden\"\nCALL Main\n", kErrSyntax,
                {"WARNING: Start URL is not defined.", BadSource(".hidden")}},
        // Read back from an article's file name, "My_News" would be the source "My".
        DefCase{"SourceWithUnderscore", "source \"My_News\"\nCALL Main\n", kErrSyntax,
                {"WARNING: Start URL is not defined.", BadSource("My_News")}},
        DefCase{"SourceWithLineFeed", "source \"a\\nb\"\nCALL Main\n", kErrSyntax,
                {"WARNING: Start URL is not defined.", BadSource("a\nb")}}),
    [](const ::testing::TestParamInfo<DefCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cv::engine
