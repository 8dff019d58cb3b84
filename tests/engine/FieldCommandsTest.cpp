// Article field commands: the field setters, LINK, the date parts from VAR and the category
// mapping lookup.
#include <gtest/gtest.h>

#include "tests/engine/TextCommandsTestSupport.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {
namespace {

using Fields = Fields;
using Lines = std::vector<std::string>;

// Runs script lines one at a time through EngineTestPeer::RunLine, with a local string as VAR, and
// compares the engine's complete field record with an expected one built from StartFields. Because
// the whole record is compared, a command that also disturbs a neighbouring field fails its test.
// Setters and date patterns are driven by tables with a new engine for each row. The mapping tests
// keep one engine for the whole test, since they also check what one lookup leaves behind for the
// next.
Fields StartFields() {
  Fields f;
  f.primary = f.secondary = f.region = "Unspecified";
  return f;
}

struct SetterCase {
  std::string line;
  std::string var;
  // Pointer to member, so one loop can put the expected value into whichever field the row is
  // about.
  std::string Fields::*field;
  std::string value;
};

// Each setter writes its own field and no other.
TEST(FieldSetters, EachSetsItsFieldFromVarOrAQuotedText) {
  // The row REGION "" with VAR "x" expects an empty region: quoted text wins over VAR even when it
  // is empty, and it replaces the starting "Unspecified".
  const SetterCase cases[] = {
      {R"(TITLE "Harbour \"bridge\"")", "v", &Fields::title, "Harbour \"bridge\""},
      {"TITLE VAR", "from var", &Fields::title, "from var"},
      {"title var", "lower case words", &Fields::title, "lower case words"},
      {"AUTHOR VAR", "Ann Writer", &Fields::author, "Ann Writer"},
      {R"(PRIMARY_CATEGORY "Science")", "", &Fields::primary, "Science"},
      {"SECONDARY_CATEGORY VAR", "Local", &Fields::secondary, "Local"},
      {"SECONDARY_CATEGORY VAR", "", &Fields::secondary, ""},  // an empty VAR is taken as it is
      {R"(REGION "")", "x", &Fields::region, ""},
      {R"(DATE "5 March")", "", &Fields::dateText, "5 March"},
  };
  for (const SetterCase& c : cases) {
    // A new engine for each row, or a field set by an earlier row would show up in the
    // whole-record comparison.
    CScriptEngine engine(nullptr);
    // RunLine takes a pointer to a string that a command may write to, so the const row is copied
    // first.
    std::string var = c.var;
    ASSERT_EQ(EngineTestPeer::RunLine(engine, c.line, &var), 0) << c.line << ": " << engine.ErrorText();
    Fields expected = StartFields();
    expected.*c.field = c.value;
    EXPECT_EQ(GetFields(engine), expected) << c.line;
  }
}

TEST(FieldSetters, BodyAndPageTakeVarOnly) {
  CScriptEngine engine(nullptr);
  std::string var = "new text";
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "BODY VAR", &var), 0);
  // Written in mixed case on purpose: neither the command nor the word VAR depends on case.
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "page Var", &var), 0);
  EXPECT_EQ(engine.Body(), "new text");
  EXPECT_EQ(engine.Page(), "new text");
  // The refused line must leave the body alone, so the last check still finds "new text" and not
  // "quoted".
  EXPECT_EQ(EngineTestPeer::RunLine(engine, R"(BODY "quoted")", &var), kErrSyntax);
  EXPECT_EQ(engine.ErrorText(), "Syntax Error: First parameter can only be \"VAR\".");
  EXPECT_EQ(engine.Body(), "new text");
}

TEST(LinkField, ReplacesTheEntryTheFrameStandsAtNotTheCurrentLink) {
  CScriptEngine engine(nullptr);
  for (const char* url : {"http://s/a", "http://s/b", "http://s/c"}) AddToList(engine, 2, url);
  EngineTestPeer::SetFramePosition(engine, 2, 1);
  // The current link has the same text as the entry, so reading it back unchanged shows that only
  // the list was written.
  engine.Links().current = "http://s/b";
  std::string var = "http://s/B2";
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "LINK VAR", &var), 0);
  EXPECT_EQ(engine.LinkList(2), (Lines{"http://s/a", "http://s/B2", "http://s/c"}));
  // VAR LINK works the other way round: it copies the current link into the string passed as VAR.
  std::string link;
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "VAR LINK", &link), 0);
  EXPECT_EQ(link, "http://s/b");

  // A frame standing past the end of its list changes nothing.
  EngineTestPeer::SetFramePosition(engine, 2, 3);
  // Three entries have positions 0 to 2, so 3 is one past the end. The line still succeeds, and
  // nothing is appended.
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "LINK VAR", &var), 0);
  EXPECT_EQ(engine.LinkList(2).size(), 3u);
}

TEST(LinkField, PlainFrameWritesEntryZeroOfTheStartList) {
  CScriptEngine engine(nullptr);
  std::string var = "http://s/start2";
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "LINK VAR", &var), 0);  // no start list: nothing to replace
  EXPECT_TRUE(engine.LinkList(0).empty());
  // No frame position is set in this test; with a start list present the same line now overwrites
  // its first entry.
  AddToList(engine, 0, "http://s/start");
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "LINK VAR", &var), 0);
  EXPECT_EQ(engine.LinkList(0), (Lines{"http://s/start2"}));
}

// The date parts are expected even for failing rows, because parts assigned before the faulty
// token stay set. The error text is compared only when result is not 0.
struct DateCase {
  const char* name;
  std::string var;
  std::string line;
  int result;
  std::string year, month, day, hour, minute;
  std::string error;
};

class DateFromVar : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateFromVar, FillsTheDatePartsSeparatorBySeparator) {
  const DateCase& c = GetParam();
  CScriptEngine engine(nullptr);
  std::string var = c.var;
  EXPECT_EQ(EngineTestPeer::RunLine(engine, c.line, &var), c.result);
  Fields expected = StartFields();
  expected.year = c.year;
  expected.month = c.month;
  expected.day = c.day;
  expected.hour = c.hour;
  expected.minute = c.minute;
  EXPECT_EQ(GetFields(engine), expected);
  if (c.result != 0) {
    EXPECT_EQ(engine.ErrorText(), c.error);
  }
}

// The pattern's separators cut the text. In "MONTH DAY, YEAR" they are the blanks, so "March" is
// stored before the token "DAY," is refused. "05/03" has no "-" for "DAY-MONTH", so nothing is
// set, yet the line succeeds. With "05 March" the month takes the rest of the text and the year
// stays empty.
INSTANTIATE_TEST_SUITE_P(
    Fields, DateFromVar,
    ::testing::Values(
        DateCase{"AllFiveParts", "05/03/2004 14:30", R"(DATE_FROM_VAR "DAY/MONTH/YEAR HOURS:MINUTES")", 0, "2004", "03",
                 "05", "14", "30", ""},
        // Values are kept as written; WRITE_ARTICLE judges them later.
        DateCase{"MonthNameKeptAsText", "March 5 2004", R"(DATE_FROM_VAR "MONTH DAY YEAR")", 0, "2004", "March", "5",
                 "", "", ""},
        DateCase{"UnknownTokenAfterAnAssignedPart", "March 5, 2004", R"(DATE_FROM_VAR "MONTH DAY, YEAR")", kErrSyntax,
                 "", "March", "", "", "", "Syntax Error: Unknwon token \"DAY,\" in first parameter."},
        DateCase{"TokensCountCase", "2004", R"(DATE_FROM_VAR "Year")", kErrSyntax, "", "", "", "", "",
                 "Syntax Error: Unknwon token \"Year\" in first parameter."},
        DateCase{"EmptyTokenIsUnknown", "05//2004", R"(DATE_FROM_VAR "DAY//YEAR")", kErrSyntax, "", "", "05", "", "",
                 "Syntax Error: Unknwon token \"\" in first parameter."},
        DateCase{"SeparatorMissingInText", "05/03", R"(DATE_FROM_VAR "DAY-MONTH")", 0, "", "", "", "", "", ""},
        DateCase{"TextRunsOutBeforeTheYear", "05 March", R"(DATE_FROM_VAR "DAY MONTH YEAR")", 0, "", "March", "05", "",
                 "", ""},
        DateCase{"PatternShorterThanText", "2004-11-17 09:05 UTC", R"(DATE_FROM_VAR "YEAR-MONTH-DAY HOURS:MINUTES")", 0,
                 "2004", "11", "17", "09", "05", ""},
        DateCase{"EmptyVarChecksNothing", "", "DATE_FROM_VAR DAY", 0, "", "", "", "", "", ""},
        DateCase{"UnquotedPattern", "05", "DATE_FROM_VAR DAY", kErrSyntax, "", "", "", "", "",
                 "Syntax Error: First parameter has to be a quoted string."}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

class CategoryAutoMap : public ::testing::Test {
 protected:
  // Calling it again replaces the file, which the read-once test relies on.
  void WriteMapping(const std::string& text, const std::string& name = "CategoryMasterMapping.txt") {
    std::filesystem::create_directories(dir_ / "scripts");
    cv::test::WriteAll(dir_ / "scripts" / name, text);
  }
  int Map(const std::string& var) {
    std::string v = var;
    return EngineTestPeer::RunLine(engine_, "CATEGORY_AUTO_MAP_FROM_VAR", &v);
  }
  Fields Categories(const std::string& primary, const std::string& secondary, const std::string& region) {
    Fields f = StartFields();
    f.primary = primary;
    f.secondary = secondary;
    f.region = region;
    return f;
  }
  cv::test::TempDir dir_;
  // Shared by all Map calls of one test, so loaded mappings and earlier categories carry over
  // between them.
  CScriptEngine engine_{nullptr};
  void SetUp() override { engine_.SetArticlesFolder(dir_.Path().string()); }
};

TEST_F(CategoryAutoMap, TakesAllThreeValuesOfTheEntryEmptyOnesBecomeUnspecified) {
  // The first entry has no REGION and the second no SECONDARY_CATEGORY. Names match without regard
  // to case, and a pair may be written with "=" or a blank.
  WriteMapping(
      "// name  pairs\n"
      "\"Sport\" PRIMARY_CATEGORY \"Sport\" SECONDARY_CATEGORY=\"Local\"\n"
      "\"business\" PRIMARY_CATEGORY \"Business\" REGION \"Harbour City\"\n");
  ASSERT_EQ(Map("sport"), 0);
  EXPECT_EQ(GetFields(engine_), Categories("Sport", "Local", "Unspecified"));
  // The second lookup must also clear "Local" left by the first, not merely fill in the values its
  // entry has.
  ASSERT_EQ(Map("BUSINESS"), 0);
  EXPECT_EQ(GetFields(engine_), Categories("Business", "Unspecified", "Harbour City"));
}

TEST_F(CategoryAutoMap, NoEntryKeepsTheCategoriesButNoneStaysEmpty) {
  WriteMapping("\"sport\" PRIMARY_CATEGORY \"Sport\"\n");
  std::string var;
  // Empties the primary category first: with no entry for "gardening" it turns into "Unspecified",
  // while "North" is kept.
  ASSERT_EQ(EngineTestPeer::RunLine(engine_, R"(PRIMARY_CATEGORY "")", &var), 0);
  ASSERT_EQ(EngineTestPeer::RunLine(engine_, R"(REGION "North")", &var), 0);
  ASSERT_EQ(Map("gardening"), 0);
  EXPECT_EQ(GetFields(engine_), Categories("Unspecified", "Unspecified", "North"));
}

TEST_F(CategoryAutoMap, EmptyVarNeedsNoFile) {
  // No mapping file was written, so an attempt to load one would return kErrMappingFile, as in the
  // next test.
  EXPECT_EQ(Map(""), 0);
  EXPECT_EQ(GetFields(engine_), StartFields());
}

TEST_F(CategoryAutoMap, MissingOrBadFileFailsWithTheLoadText) {
  EXPECT_EQ(Map("sport"), kErrMappingFile);
  EXPECT_EQ(engine_.ErrorText(), "File Error: Category Master Mapping file load failed.");
  // A file with a wrong line fails the same way, and the categories stay untouched.
  WriteMapping("\"sport\" PRIMARY_CATEGORY \"Sport\"\nPRIMARY_CATEGORY \"x\"\n");
  // The entry for "sport" comes before the wrong line and is still not applied: one bad line
  // rejects the whole file.
  EXPECT_EQ(Map("sport"), kErrMappingFile);
  EXPECT_EQ(engine_.ErrorText(), "File Error: Category Master Mapping file load failed.");
  EXPECT_EQ(GetFields(engine_), StartFields());
}

TEST_F(CategoryAutoMap, FileIsReadOncePerRun) {
  WriteMapping("\"sport\" PRIMARY_CATEGORY \"Sport\"\n");
  ASSERT_EQ(Map("sport"), 0);
  // The file now says "Travel", but the lookup still gives "Sport" from the mapping loaded
  // earlier.
  WriteMapping("\"sport\" PRIMARY_CATEGORY \"Travel\"\n");
  ASSERT_EQ(Map("sport"), 0);
  EXPECT_EQ(GetFields(engine_).primary, "Sport");
  engine_.Reset();  // what every run starts with
  // Set again so that the reload does not depend on whether Reset keeps the folder.
  engine_.SetArticlesFolder(dir_.Path().string());
  ASSERT_EQ(Map("sport"), 0);
  EXPECT_EQ(GetFields(engine_).primary, "Travel");
}

}  // namespace
}  // namespace cv::engine
