// Categories, value sets and meta options through the parser, inspected in the working database.
#include <gtest/gtest.h>

#include <functional>

#include "tests/bookc/ParseFixture.h"

namespace cv::bookc::test {
namespace {

// Feeds short mark-up sources to the parser and checks three results: whether the parse succeeded,
// which messages it gave and in what order, and what it stored. Stored values are read with SQL
// from the working database, or from the run's book properties for meta options. The tests are
// mostly tables of cases, walked by a loop that parses one source and checks it before the next
// Parse. In the queries, tbl_ValSet1 and tbl_ParaProp1 belong to the first category defined, and
// those ending in 2 to the second.
class CategoryTest : public ParseFixture {};

struct CategoryCase {
  const char* name;
  const char* source;
  bool ok;
  // The exact list of message numbers, in order and with repeats; an empty list means that the
  // parse must stay silent.
  IdList ids;
  const char* query;  // run after the parse (and finish, when it succeeded)
  // One string for each row, with the columns joined by "|". Order counts in the comparison, so
  // queries that give several rows sort them.
  RowList rows;
};

TEST_F(CategoryTest, DefinitionsValuesAndTheirChecks) {
  // Some results to know before changing a case: 2.5 is stored as 2, and 3.5 as 4 in the next
  // test, so halves go to the even number. A dropdowna category has flag 1024 and a dropdownb one
  // 2048; where both are given, the first stays and the second only warns. Value numbers follow
  // first appearance while SortOrder follows sorting, so x and X get 1 and 2 but sort as 1 and 0.
  const CategoryCase cases[] = {
      {"numeric without precision rounds and warns",
       "<catdef>name=N type=numeric</catdef><new>A\n<catset>N=2.5</catset>", true, {61329},
       "SELECT CatVal FROM tbl_ValSet1", {"2"}},
      {"precision 2 pads without a warning (the column keeps 3.00 as the number 3)",
       "<catdef>name=N type=numeric precision=2</catdef><new>A\n<catset>N=3</catset>", true, {},
       "SELECT CatVal,typeof(CatVal) FROM tbl_ValSet1", {"3|integer"}},
      {"values rounding to minus zero and zero are one value 0 (the column holds each number once)",
       "<catdef>name=N type=numeric</catdef><new>A\n<catset>N=-0.4</catset><new>B\n<catset>N=0.4</catset>"
       "<new>C\n<catset>N=-0</catset>",
       true, {61329, 61329}, "SELECT CatVal,ParaID FROM tbl_ValSet1,tbl_ParaProp1 WHERE ValueID=CatValID ORDER BY 2",
       {"0|1", "0|2", "0|3"}},
      {"minus zero with decimals", "<catdef>name=N type=numeric precision=2</catdef><new>A\n<catset>N=-0.001</catset>",
       true, {61329}, "SELECT CatVal FROM tbl_ValSet1", {"0"}},
      {"max equal to min", "<catdef>name=N type=numeric min=5 max=5</catdef>", true, {},
       "SELECT Flags,MinVal,MaxVal FROM tbl_CatDef", {"769|5.0|5.0"}},
      {"max below min", "<catdef>name=N type=numeric min=5 max=4</catdef>", false, {61249}, nullptr, {}},
      {"values before type", "<catdef>name=N values=a,b type=numeric</catdef>", false, {61229}, nullptr, {}},
      {"limit after values", "<catdef>name=N values=1 max=3</catdef>", false, {61251}, nullptr, {}},
      {"a property twice", "<catdef>name=N multiple=yes multiple=no</catdef>", false, {61223}, nullptr, {}},
      {"a category twice", "<catdef>name=N</catdef><catdef>name=N</catdef>", false, {61222}, nullptr, {}},
      {"second dropdowna",
       "<catdef>name=A dropdowna=yes</catdef><catdef>name=B dropdowna=yes</catdef>", true, {61345},
       "SELECT Name,Flags FROM tbl_CatDef ORDER BY CatDefID", {"A|1024", "B|0"}},
      {"dropdowna on a dropdownb category", "<catdef>name=A dropdownb=yes dropdowna=no</catdef>", true, {61346},
       "SELECT Flags FROM tbl_CatDef", {"2048"}},
      {"dropdownb on a dropdowna category", "<catdef>name=A dropdowna=yes dropdownb=yes</catdef>", true, {61355},
       "SELECT Flags FROM tbl_CatDef", {"1024"}},
      {"value outside a fixed set",
       "<catdef>name=R values=Europe,Asia</catdef><new>A\n<catset>R=Africa</catset>", true, {61225},
       "SELECT COUNT(*) FROM tbl_ParaProp1", {"0"}},
      {"second value without multiple",
       "<catdef>name=R</catdef><new>A\n<catset>R=x,y</catset>", true, {61226},
       "SELECT ParaID,CatVal FROM tbl_ParaProp1,tbl_ValSet1 WHERE ValueID=CatValID", {"1|x"}},
      {"the same value twice with multiple",
       "<catdef>name=R multiple=yes</catdef><new>A\n<catset>R=x,x</catset>", true, {61216},
       "SELECT ParaID,ValueID FROM tbl_ParaProp1", {"1|1"}},
      {"unknown category then two values", "<catdef>name=R</catdef><new>A\n<catset>Q=x,y</catset>", true,
       {61224, 61356, 61356}, "SELECT COUNT(*) FROM tbl_ParaProp1", {"0"}},
      {"a catset with two categories",
       "<catdef>name=Region multiple=yes</catdef><catdef>name=Source</catdef>"
       "<new>A\n<catset>Region=Europe,Asia Source=x</catset>", true, {},
       "SELECT 'R',CatVal FROM tbl_ParaProp1,tbl_ValSet1 WHERE ValueID=CatValID UNION ALL "
       "SELECT 'S',CatVal FROM tbl_ParaProp2,tbl_ValSet2 WHERE ValueID=CatValID ORDER BY 1,2",
       {"R|Asia", "R|Europe", "S|x"}},
      {"values differing in case are two",
       "<catdef>name=R multiple=yes</catdef><new>A\n<catset>R=x,X</catset>", true, {},
       "SELECT CatValID,CatVal,SortOrder FROM tbl_ValSet1 ORDER BY CatValID", {"1|x|1", "2|X|0"}},
      {"a required category missing at the next heading",
       "<catdef>name=R required=yes</catdef><new>A\nt\n<new>B\n<catset>R=x</catset>", false, {61239}, nullptr, {}},
      {"a required category missing at the end",
       "<catdef>name=R required=yes</catdef><new>A\n<catset>R=x</catset>\n<new>B\nt", false, {61239}, nullptr, {}},
      {"a required category given everywhere",
       "<catdef>name=R required=yes</catdef><new>A\n<catset>R=x</catset>\n<new>B\n<catset>R=y</catset>", true, {},
       "SELECT COUNT(*) FROM tbl_ParaProp1", {"2"}},
      {"a broken catset stays text",
       "<catdef>name=R</catdef><new>A\nx <catset>R=</catset>", true, {61367},
       "SELECT COUNT(*) FROM tbl_ParaProp1", {"0"}},
      {"numeric values sort as numbers, texts ignoring case",
       "<catdef>name=N type=numeric multiple=yes</catdef><catdef>name=T multiple=yes</catdef>"
       "<new>A\n<catset>N=10,9,100 T=b,A,c</catset>",
       true, {},
       "SELECT 1 AS c,CatVal,SortOrder AS s FROM tbl_ValSet1 UNION ALL SELECT 2,CatVal,SortOrder FROM tbl_ValSet2 "
       "ORDER BY c,s",
       {"1|9|0", "1|10|1", "1|100|2", "2|A|0", "2|b|1", "2|c|2"}},
      {"everything of a catdef row",
       "<catdef>name=\"Year\" type=numeric min=1990 max=2030 precision=1 premod=\" Y \" postmod=AD "
       "displayintext=\"yes\" internal=yes required=no values=2001,\"2002\"</catdef>",
       true, {},
       "SELECT CatDefID,Name,MinVal,MaxVal,Flags,StartLine,PreModifier,PostModifier,Precision,FilePos,SortOrder "
       "FROM tbl_CatDef",
       {"1|Year|1990.0|2030.0|781|0|Y|AD|1|0|0"}},
      {"categories are numbered by name ignoring case",
       "<catdef>name=b</catdef><catdef>name=C</catdef><catdef>name=a</catdef>", true, {},
       "SELECT Name,SortOrder FROM tbl_CatDef ORDER BY CatDefID", {"b|1", "C|2", "a|0"}},
      {"a huge precision is capped", "<catdef>name=N type=numeric precision=70000</catdef><new>A\n<catset>N=1</catset>",
       true, {61375}, "SELECT Precision FROM tbl_CatDef", {"30"}},
  };
  for (const CategoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Parse starts afresh for each source: many cases define the same category N, which within one
    // source would be refused with 61222.
    EXPECT_EQ(Parse(c.source), c.ok);
    EXPECT_EQ(Ids(), c.ids);
    // Cases that fail have no query, since only their messages are of interest.
    if (c.query != nullptr) {
      EXPECT_EQ(Rows(c.query), c.rows);
    }
  }
}

TEST_F(CategoryTest, RoundingMessageNamesBothTexts) {
  // Has to stop the test on failure, because back() below needs at least one message.
  ASSERT_TRUE(Parse("<catdef>name=N type=numeric</catdef><new>A\n<catset>N=3.5</catset>"));
  // The message gives the value as written and as stored, so a reader can see what the rounding
  // did. It ends with the precision, 0 when the definition sets none.
  EXPECT_EQ(listener.messages.back().text, "Line 2 : Col 14 : The value \"3.5\" is stored as \"4\" (precision 0).");
}

struct MetaCase {
  const char* name;
  const char* options;
  bool ok;
  IdList ids;
  // Turns one property into a number, so that a single table can cover switches, limits, dates and
  // colours. A case may pack several properties into one number.
  std::function<uint32_t(const CBookProperties&)> member;
  // Checked after a failed parse too, where it is what the property holds when the option was
  // refused.
  uint32_t value;
};

TEST_F(CategoryTest, MetaOptions) {
  // Dates are packed as year, month and day: 2004-2-29 is 07D4, 02 and 1D. Colours take 24 bits,
  // so 0xFFFFFFFF can stand for none given and differs from white. The sorting case adds 1 for
  // sortfile and 4 for hugefile to make 5, and the last case is 1999 * 100 + 7. A picture limit of
  // 30 is raised to 50, but 0 stays, as it means no limit.
  const MetaCase cases[] = {
      {"skipnewlines", "skipnewlines=yes", true, {}, [](auto& p) { return p.skipnewlines ? 1u : 0u; }, 1},
      {"a small picture limit is raised", "maximagewidth=30", true, {61351}, [](auto& p) { return p.maximagewidth; }, 50},
      {"no picture limit", "maximageheight=0", true, {}, [](auto& p) { return p.maximageheight; }, 0},
      {"version", "majorversion=3 minorversion=0", true, {}, [](auto& p) { return p.version; }, 0x00010000},
      {"date", "createddate=2004-2-29", true, {}, [](auto& p) { return p.createddate; }, 0x07D4021D},
      {"quoted date", "createddate=\"2004-2-29\"", true, {}, [](auto& p) { return p.createddate; }, 0x07D4021D},
      {"month 13", "createddate=2004-13-1", false, {61264}, [](auto& p) { return p.createddate; }, 0},
      {"day 32", "createddate=2004-1-32", false, {61265}, [](auto& p) { return p.createddate; }, 0},
      {"year 0 ends the parse silently", "createddate=0-1-1", false, {}, [](auto& p) { return p.createddate; }, 0},
      {"optimise for PPC", "optimizeimagesfor=PPC", true, {}, [](auto& p) { return p.optimizeimagesfor; }, 1},
      {"optimise for pc", "optimizeimagesfor=pc", false, {61368}, [](auto& p) { return p.optimizeimagesfor; }, 2},
      {"white background", "bkcolor=white", true, {}, [](auto& p) { return p.bkcolor; }, 0xFFFFFF},
      {"hexadecimal text colour", "text=\"#102030\"", true, {}, [](auto& p) { return p.text; }, 0x102030},
      {"bad colour", "bkcolor=nocolour", false, {61257}, [](auto& p) { return p.bkcolor; }, 0xFFFFFFFF},
      {"links keep their default", "vlink=red", true, {}, [](auto& p) { return p.link; }, 0xFFFFFFFF},
      {"sorting", "sortfile=\"yes\" sortcats=no hugefile=yes", true, {},
       [](auto& p) { return (p.sortfile ? 1u : 0u) | (p.sortcats ? 2u : 0u) | (p.hugefile ? 4u : 0u); }, 5},
      {"numbers", "publicationyear=\"1999\" vaultlibcat=7", true, {},
       [](auto& p) { return p.publicationyear * 100 + p.vaultlibcat; }, 199907},
  };
  for (const MetaCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(std::string("<meta>") + c.options + "</meta>"), c.ok);
    EXPECT_EQ(Ids(), c.ids);
    // The properties are read through run even when the parse failed, so the run has to outlive a
    // failed Parse.
    EXPECT_EQ(c.member(run->Properties()), c.value);
  }
}

TEST_F(CategoryTest, MetaTextsAndTheBackgroundTile) {
  // Two meta tags in one source: the second adds to the first and does not reset it. It tries a
  // second tile and an empty charset, and neither may replace what is already set.
  ASSERT_TRUE(Parse("<meta>title=\"A Book\" author=\"Me\" charset=latin1 url=\"http://x/\"</meta>"
                    "<meta>bktile=\"tile.png\" bktile=\"other.png\" charset=\"\"</meta>"));
  const CBookProperties& p = run->Properties();
  EXPECT_EQ(p.title, u"A Book");
  EXPECT_EQ(p.author, u"Me");
  EXPECT_EQ(p.url, u"http://x/");
  EXPECT_EQ(p.charset, u"latin1");  // an empty charset changes nothing
  // A text that was never given has no value at all, which is different from an empty one.
  EXPECT_FALSE(p.createdby.has_value());
  // The property holds the number of the picture's row, not its name. The one row found below is
  // tile.png, so the second bktile neither changed the number nor added a picture.
  EXPECT_EQ(p.bktile, 1u);
  EXPECT_EQ(Rows("SELECT Src,Flags,Line,Column FROM tbl_Images"), RowList{"tile.png|0|0|0"});
}

}  // namespace
}  // namespace cv::bookc::test
