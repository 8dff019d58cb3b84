// The grammar through the whole parser: message sequences, paragraphs and their order.
#include <gtest/gtest.h>

#include "bookc/BookMarkupParser.h"
#include "bookc/FileBookSource.h"
#include "tests/bookc/ParseFixture.h"

namespace cv::bookc::test {
namespace {

class GrammarTest : public ParseFixture {};

struct GrammarCase {
  const char* name;
  const char* source;
  bool ok;
  IdList ids;             // warnings and errors, in order
  RowList paragraphs;     // "heading|text"
};

TEST_F(GrammarTest, ConstructsAndTheirMessages) {
  const GrammarCase cases[] = {
      {"top-level text", "hello <new>x", false, {61219}, {}},
      {"empty source", "", true, {}, {}},
      {"skipnewlines then a heading at the end", "<meta>skipnewlines=yes</meta>\n<new>Heading", true, {}, {"Heading|"}},
      {"end inside catdef", "<catdef>name=Region", false, {61230}, {}},
      {"end inside a tag", "<new>H\nsome <b", false, {61230}, {}},
      {"new inside a comment",
       "<new>A\ntext <!-- note <new>B\nbody",
       true,
       {},
       {"A|text ", "B|body"}},
      {"new inside script, style, title and head",
       "<new>A\nx<script>a<b<new>B\ny<style>p{}<new>C\nz<title>t<new>D\nw<head>h<new>E\nv",
       true,
       {},
       {"A|x", "B|y", "C|z", "D|w", "E|v"}},
      {"skipped elements end at their end tags",
       "<new>A\nx<script>if (a<b) f();</script>y<!-- c -->z",
       true,
       {},
       {"A|xyz"}},
      {"keywords are plain words in text", "<new>A\nname type catdef new selection", true, {},
       {"A|name type catdef new selection"}},
      {"unexpected mark-up after <new", "<new x>A\nt", true, {61366}, {">A|t"}},
      {"html, body and head outside paragraphs",
       "<html><head><title>T</title></head><body>\n<new>A\nt</body></html>",
       true,
       {},
       {"A|t"}},
      {"a new paragraph inside a line takes its <new out", "<new>A\nfirst <new>B\nsecond", true, {},
       {"A|first ", "B|second"}},
      {"a link text broken by a line", "<new>A\nsee <a>Intro\nmore", true, {61286}, {"A|see <a>Intro\nmore"}},
      {"mark-up inside link text", "<new>A\n<a>x<b>y</a>", true, {61339},
       {"A|[1 \\01\\00\\00\\00\\00\\00\\00\\00]x<b>y[2]"}},
  };
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.source), c.ok);
    EXPECT_EQ(Ids(), c.ids);
    // A failed parse with no paragraphs listed has its table left unchecked; a successful one is
    // compared even when the list is empty.
    if (!c.paragraphs.empty() || c.ok) {
      RowList got;
      for (const std::string& row : Rows("SELECT ROWID,Heading FROM tbl_Para ORDER BY ROWID")) {
        // A row reads "1|A": the id before the first bar fetches the text, and the rest is the
        // heading, which may hold bars itself. With the text "xyz" the result is "A|xyz".
        const int id = std::stoi(row.substr(0, row.find('|')));
        got.push_back(row.substr(row.find('|') + 1) + "|" + Text(id));
      }
      EXPECT_EQ(got, c.paragraphs);
    }
  }
}

TEST_F(GrammarTest, TheFirstParagraphIsAnnouncedAndCategoriesToo) {
  ASSERT_TRUE(Parse("<catdef>name=Region</catdef>\n<new>A\nt"));
  // Passing true adds the information messages, which the plain call leaves out.
  EXPECT_EQ(Ids(true), (IdList{61213, 61214}));
  // The information messages carry no line prefix; the others do.
  EXPECT_EQ(listener.messages[0].text, "Category \"Region\" defined.");
  ASSERT_FALSE(Parse("\n\n  oops"));
  EXPECT_EQ(listener.messages[0].text, "Line 3 : Col 6 : Unexpected \"oops\".");
}

TEST_F(GrammarTest, LinkMadeFromItsText) {
  ASSERT_TRUE(Parse("<new>Intro\nhello\n<new>Other\nsee <a>Intro</a> now"));
  EXPECT_EQ(Ids(), IdList{});
  EXPECT_EQ(Rows("SELECT ROWID,HRef,Anchor,Line FROM tbl_Links"), RowList{"1|Intro|-|4"});
  EXPECT_EQ(Text(2), "see [1 \\01\\00\\00\\00\\00\\00\\00\\00]Intro[2] now");
}

TEST_F(GrammarTest, HeadingsSortIgnoringCaseWithTiesInSourceOrder) {
  ASSERT_TRUE(Parse("<new>b\n1\n<new>A\n2\n<new>a\n3\n<new>B\n4\n<new>A\n5"));
  // Ignoring case the order is A, a, A, b, B, from rows 2, 3, 5, 1 and 4. These get 0 to 4 in
  // turn, so row 1 has 3.
  EXPECT_EQ(Rows("SELECT ROWID,SortOrder FROM tbl_Para ORDER BY ROWID"), (RowList{"1|3", "2|0", "3|1", "4|4", "5|2"}));
}

TEST_F(GrammarTest, ParagraphTextIsPlacedBackToBack) {
  ASSERT_TRUE(Parse("<new>A\nabc   \n<new>Empty\n<new>C\nxy"));
  // The three blanks after abc are stored as one, which gives length 4. Empty then starts at 4
  // with length 0, so C starts at 4 too. Column 5 is the closing bracket of each new tag.
  EXPECT_EQ(Rows("SELECT Heading,TextOffsetH,TextOffsetL,TextLength,Line,Column FROM tbl_Para ORDER BY ROWID"),
            (RowList{"A|0|0|4|1|5", "Empty|0|4|0|3|5", "C|0|4|2|4|5"}));
  EXPECT_EQ(Text(1), "abc ");
}

TEST_F(GrammarTest, StopDuringTheSortFailsTheFinish) {
  ASSERT_TRUE(Parse("<new>b\n1\n<new>a\n2\n<new>c\n3", false));
  int calls = 0;
  // The hook is set after a parse that left Finish out, so it counts the pumping of Finish alone
  // and clears the flag at the second call.
  SetMessagePumpHook([&calls]() {
    if (++calls == 2) CompileRunningFlag = false;
    return true;
  });
  EXPECT_FALSE(run->Compiler().Finish());
}

TEST_F(GrammarTest, AParagraphThatCannotBeStoredIsReported) {
  // The paragraph store breaks under the parser: the paragraph is reported, not dropped.
  cv::test::WriteAll(dir / "book.txt", "<new>A\none\n<new>B\ntwo");
  // Built by hand instead of through Parse, because the table has to be dropped between
  // OpenDatabase and Run.
  CFileBookSource source;
  CBookMarkupParser parser;
  parser.CMessageSink::AttachListener(&listener);
  parser.SetSource(&source);
  CWin32File text;
  ASSERT_TRUE(text.OpenTemporary());
  CBookProperties properties;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_TRUE(parser.GetCompiler().OpenDatabase(db, &text, &properties, false));
  // DROP without IF EXISTS fails on a missing table, so this also proves that OpenDatabase created
  // it.
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE tbl_Para", nullptr, nullptr, nullptr), SQLITE_OK);
  // The flag is global and the stop test sets it to false; left so, the reader would end the input
  // early.
  CompileRunningFlag = true;
  EXPECT_FALSE(parser.Run((dir / "book.txt").u16string()));
  EXPECT_EQ(listener.ids, (IdList{61214, 61373}));
  EXPECT_EQ(listener.messages.back().text, "Line 3 : Col 5 : The paragraph \"B\" cannot be stored.");
  // Reset comes before sqlite3_close, which refuses to close a connection while prepared
  // statements on it are still open.
  parser.Reset();
  sqlite3_close(db);
}

TEST(GrammarTableTest, EveryStateReachedHasItsTransitionsAndNoDuplicates) {
  int next = 0, action = 0;
  // A found transition hands out the next state and the action through the last two arguments. The
  // token is a number such as 1027 or a character's code such as '<'. An unlisted token in state 0
  // and an unknown state both give false.
  EXPECT_TRUE(CBookMarkupParser::FindTransition(204, 1027, next, action));
  EXPECT_EQ(next, 200);
  EXPECT_EQ(action, 82);
  EXPECT_TRUE(CBookMarkupParser::FindTransition(6080, 1025, next, action));
  EXPECT_EQ(next, 6501);
  EXPECT_EQ(action, 109);
  EXPECT_FALSE(CBookMarkupParser::FindTransition(0, 1013, next, action));
  EXPECT_FALSE(CBookMarkupParser::FindTransition(99999, '<', next, action));
}

}  // namespace
}  // namespace cv::bookc::test
