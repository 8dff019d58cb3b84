// Selections: the query through the parser, its postfix evaluation and the set tables.
#include <gtest/gtest.h>

#include "bookc/BookSelection.h"
#include "tests/bookc/ParseFixture.h"

namespace cv::bookc::test {
namespace {

// Five paragraphs: 1 Europe 1999, 2 Asia 2001, 3 Europe 2005, 4 Africa 2003, 5 no region 2010.
// Selections come before the paragraphs: inside paragraph text they would be tags.
const std::string kCategories = "<catdef>name=Region</catdef><catdef>name=Year type=numeric</catdef>\n";
const std::string kParagraphs =
    "<new>P1\n<catset>Region=Europe Year=1999</catset>\n"
    "<new>P2\n<catset>Region=Asia Year=2001</catset>\n"
    "<new>P3\n<catset>Region=Europe Year=2005</catset>\n"
    "<new>P4\n<catset>Region=Africa Year=2003</catset>\n"
    "<new>P5\n<catset>Year=2010</catset>\n";

class SelectionTest : public ParseFixture {
 protected:
  // Joins the paragraph ids of one selection's table with commas, in ascending order; a selection
  // that matches nothing gives an empty string.
  std::string Set(int selection) {
    std::string out;
    for (const std::string& row : Rows("SELECT ParaID FROM tbl_SelectSet" + std::to_string(selection) + " ORDER BY 1")) {
      out += (out.empty() ? "" : ",") + row;
    }
    return out;
  }
};

struct QueryCase {
  const char* query;
  const char* paragraphs;
};

// The and operator binds tighter than or. "Region=Asia or Region=Africa and Year>2002" is {2} or
// ({4}), giving 2,4, where plain left to right would give 4. Negation takes the complement over
// all paragraphs, so P5 without a region belongs to !(Region=Europe). Text values are compared
// with their case, and numbers may be quoted.
TEST_F(SelectionTest, QueriesEvaluateToTheirParagraphs) {
  const QueryCase cases[] = {
      {"(Region=Europe or Region=Asia) and Year>=2000", "2,3"},
      {"!(Region=Europe)", "2,4,5"},
      {"Region=Europe", "1,3"},
      {"Region==Europe", "1,3"},
      {"Year<2003", "1,2"},
      {"Year<=2003 and Year!=2001", "1,4"},
      {"Year>2001 and Region=\"Europe\" or Region=Asia", "2,3"},
      {"Region=Asia or Region=Africa and Year>2002", "2,4"},
      {"!(Region=Europe) and !(Year>2002)", "2"},
      {"(Region=Asia or Region=Africa) or (Year=1999 or Year=2010)", "1,2,4,5"},
      {"(Region=Asia) and (Year>2000 and Year<2002)", "2"},
      {"Region=europe", ""},
      {"Year>=\"2005\"", "3,5"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_TRUE(Parse(kCategories + "<selection>name=S query=" + c.query + "</selection>\n" + kParagraphs));
    EXPECT_EQ(Ids(), IdList{});
    // Each text holds a single selection, so its set is number 1.
    EXPECT_EQ(Set(1), c.paragraphs);
    // Every temporary set is gone once the selection is written.
    EXPECT_EQ(Rows("SELECT name FROM sqlite_master WHERE name LIKE 'tbl_Tmp%'"), RowList{});
  }
}

TEST_F(SelectionTest, NamesNumberTheSetsInNameOrder) {
  ASSERT_TRUE(Parse(kCategories + "<selection>name=B query=Region=Asia name=A query=Year>2004 name=\"Empty\"</selection>\n" +
                    kParagraphs));
  // The numbers follow the sorted names, not the source: A stands after B in the construct but
  // gets set 1.
  EXPECT_EQ(Rows("SELECT ROWID,Name,Line FROM tbl_Selections ORDER BY ROWID"), (RowList{"1|A|2", "2|B|2", "3|Empty|2"}));
  EXPECT_EQ(Set(1), "3,5");
  EXPECT_EQ(Set(2), "2");
  // A name without a query has its row and no set table.
  EXPECT_FALSE(HasTable("tbl_SelectSet3"));
}

struct BadQueryCase {
  const char* construct;
  IdList ids;
};

// The cases cover a category used before its definition, parentheses left open or closed too
// often, a repeated or empty name, an empty value and an empty category. In "(Region=Asia name=T"
// the next parameter ends the query while its parenthesis is still open.
TEST_F(SelectionTest, BadQueriesEndTheParse) {
  const BadQueryCase cases[] = {
      {"<selection>name=S query=Later=x</selection><catdef>name=Later</catdef>", {61224}},
      {"<selection>name=S query=(Region=Asia</selection>", {61274}},
      {"<selection>name=S query=(Region=Asia name=T</selection>", {61274}},
      {"<selection>name=S query=Region=Asia)</selection>", {61274}},
      {"<selection>name=S name=S</selection>", {61275}},
      {"<selection>name=\"\"</selection>", {61276}},
      {"<selection>name=S query=Region=\"\"</selection>", {61217}},
      {"<selection>name=S query=\"\"=x</selection>", {61227}},
      // A query must follow its own name in the same construct.
      {"<selection>query=Region=Asia</selection>", {61376}},
      {"<selection>name=S</selection><selection>query=Region=Asia</selection>", {61376}},
  };
  for (const BadQueryCase& c : cases) {
    SCOPED_TRACE(c.construct);
    EXPECT_FALSE(Parse(kCategories + c.construct + "\n" + kParagraphs));
    // The lists have one id each, so the first error must also be the last one reported.
    EXPECT_EQ(Ids(), c.ids);
  }
}

TEST(SelectionWriteTest, AMalformedExpressionFailsWithAMessage) {
  // Two operands without an operator, and an operator without operands: both are reported.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // No parse runs here, so the tables are created by hand before Write is called.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE tbl_Para(Heading TEXT);CREATE TABLE tbl_Selections(Name TEXT, Line INTEGER,"
                         "Column INTEGER);CREATE TABLE tbl_ParaProp1(ParaID INTEGER,ValueID INTEGER);"
                         "CREATE TABLE tbl_ValSet1(CatValID INTEGER PRIMARY KEY, CatVal TEXT, SortOrder INTEGER)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  IdListener listener;
  // A global flag, set by hand here and cleared at the end so that later tests do not inherit it.
  CompileRunningFlag = true;
  CBookSelection twoTerms(3, 4);
  twoTerms.AttachListener(&listener);
  // Terms and operators are added in postfix order. Two terms with no operator leave two operands
  // where one result is needed; the single And below finds none to combine.
  twoTerms.AddTerm(1, kSelEqual, u"a");
  twoTerms.AddTerm(1, kSelEqual, u"b");
  EXPECT_FALSE(twoTerms.Write(db, u"S"));
  CBookSelection lonelyAnd(5, 6);
  lonelyAnd.AttachListener(&listener);
  lonelyAnd.AddOperator(kSelAnd);
  EXPECT_FALSE(lonelyAnd.Write(db, u"T"));
  EXPECT_EQ(listener.ids, (IdList{61374, 61374}));
  // The position given to the constructor opens the message; this prefix is exactly 17 characters
  // long.
  EXPECT_EQ(listener.messages[1].text.substr(0, 17), "Line 5 : Col 6 : ");
  CompileRunningFlag = false;
  sqlite3_close(db);
}

}  // namespace
}  // namespace cv::bookc::test
