// Category master mapping: file syntax, errors, lookup, and the primary-category check.
#include <gtest/gtest.h>

#include "engine/CategoryMapping.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {
namespace {

using cv::test::TempDir;
using cv::test::WriteAll;

// Runs mapping files through CCategoryMapping and checks its entries, its messages and the values
// it hands out. LoadFrom writes the text to a temporary scripts folder, loads it and leaves the
// result code, the messages and the mapping in a Loaded, which has no result until then. The tests
// then look entries up with Find, or let Apply overwrite a set of category values.
// CheckPrimaryCategory is tested on its own, as it needs no mapping file.
struct Loaded {
  int result;
  std::vector<std::string> log;
  CCategoryMapping mapping;
};

// The folder is local to this call, so later checks work from what was loaded and not from the
// file. The mapping is filled in place through the pointer, and messages are appended in the order
// they are reported.
void LoadFrom(const std::string& content, Loaded* out) {
  TempDir dir;
  std::filesystem::create_directory(dir / "scripts");
  WriteAll(dir / "scripts" / "CategoryMasterMapping.txt", content);
  out->result = out->mapping.LoadCategoryMapping(dir.Path(), [out](const std::string& t) { out->log.push_back(t); });
}

// Keywords are accepted in either letter case, and "=", ":" and "," may stand between the words.
// Comment lines and blank lines add no entry, which leaves four from this text.
TEST(CategoryMapping, LoadsEntriesWrittenInTheScriptTokenRules) {
  Loaded l;
  LoadFrom(
      "// section words of Loop News\r\n"
      "\"business\" PRIMARY_CATEGORY \"Business\" SECONDARY_CATEGORY \"Local\" REGION \"Harbour City\"\r\n"
      "\r\n"
      "\"politics\", primary_category = \"Politics\", Region: \"National\"  // trailing comment\n"
      "\"arts\" region \"North\" REGION \"South\"\n"  // the last value wins
      "\"say \\\"hi\\\"\" SECONDARY_CATEGORY \"Quotes\"\n"
      "   \t  \n",
      &l);
  EXPECT_EQ(l.result, 0);
  EXPECT_TRUE(l.log.empty());
  ASSERT_EQ(l.mapping.Entries().size(), 4u);
  const CategoryMapEntry* e = l.mapping.Find("BUSINESS");
  // Find returns null for an unknown name, so this has to stop the test before the pointer is
  // used.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->primary, "Business");
  EXPECT_EQ(e->secondary, "Local");
  EXPECT_EQ(e->region, "Harbour City");
  EXPECT_EQ(l.mapping.Find("arts")->region, "South");
  // The name is stored with its escapes resolved, so it is looked up with plain quotes.
  EXPECT_NE(l.mapping.Find("say \"hi\""), nullptr);

  std::string p = "Old", s = "Old", r = "Old";
  l.mapping.Apply("Politics", p, s, r);  // every value taken, the empty one becomes Unspecified
  EXPECT_EQ(p + "|" + s + "|" + r, "Politics|Unspecified|National");
  p = "Sport", s = "", r = "Here";
  l.mapping.Apply("gardening", p, s, r);  // no entry: values kept, empty ones filled
  EXPECT_EQ(p + "|" + s + "|" + r, "Sport|Unspecified|Here");
  // An entry with just a region still replaces all three values: the "Sport" kept by the previous
  // call is lost and becomes Unspecified.
  l.mapping.Apply("arts", p, s, r);
  EXPECT_EQ(p + "|" + s + "|" + r, "Unspecified|Unspecified|South");
}

// One wrong line can give several messages, in the order the problems are met: in "a" BOGUS "x"
// the unknown word and the value after it are reported separately, then the lack of values. The
// messages carry the line number and the line as written.
TEST(CategoryMapping, WrongLinesAreReportedAndStopFurtherEntries) {
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> log;
    // Names expected to remain after the load. Entries read before the first wrong line stay, even
    // though the load as a whole returns an error.
    std::vector<std::string> entries;
  } cases[] = {
      {"name without values",
       "\"x\"\n",
       {"Line 1 - \"x\" :: Syntax Error: No category values defined."},
       {}},
      {"keyword first",
       "PRIMARY_CATEGORY \"Sport\"\n",
       {"Line 1 - PRIMARY_CATEGORY \"Sport\" :: Syntax Error: Error before PRIMARY_CATEGORY.",
        "Line 1 - PRIMARY_CATEGORY \"Sport\" :: Syntax Error: No category values defined."},
       {}},
      {"keyword twice",
       "\"a\" region REGION \"N\"\n",
       {"Line 1 - \"a\" region REGION \"N\" :: Syntax Error: Error before REGION."},
       {}},
      {"unknown word and a value without keyword",
       "\"a\" BOGUS \"x\"\n",
       {"Line 1 - \"a\" BOGUS \"x\" :: Syntax Error: Bad syntax.",
        "Line 1 - \"a\" BOGUS \"x\" :: Syntax Error: Bad syntax.",
        "Line 1 - \"a\" BOGUS \"x\" :: Syntax Error: No category values defined."},
       {}},
      {"value without name",
       "REGION\n",
       {"Line 1 - REGION :: Syntax Error: Error before REGION."},
       {}},
      {"defined twice: the first stays",
       "\"a\" REGION \"One\"\n\"A\" REGION \"Two\"\n",
       {"Line 2 - \"A\" REGION \"Two\" :: Syntax Error: Variable \"A\" already defined."},
       {"a"}},
      {"after the first wrong line nothing is added, later errors still reported",
       "\"a\" REGION \"1\"\n\"b\"\n\"c\" REGION \"3\"\n\"d\" ZONE \"4\"\n",
       {"Line 2 - \"b\" :: Syntax Error: No category values defined.",
        "Line 4 - \"d\" ZONE \"4\" :: Syntax Error: Bad syntax.",
        "Line 4 - \"d\" ZONE \"4\" :: Syntax Error: Bad syntax.",
        "Line 4 - \"d\" ZONE \"4\" :: Syntax Error: No category values defined."},
       {"a"}},
  };
  for (const auto& c : cases) {
    // A fresh mapping for each case keeps entries and messages of one from showing up in the next.
    Loaded l;
    LoadFrom(c.content, &l);
    EXPECT_EQ(l.result, kErrMappingSyntax) << c.name;
    EXPECT_EQ(l.log, c.log) << c.name;
    std::vector<std::string> names;
    for (const auto& e : l.mapping.Entries()) names.push_back(e.name);
    EXPECT_EQ(names, c.entries) << c.name;
  }
}

TEST(CategoryMapping, FileChoice) {
  TempDir dir;
  CCategoryMapping none;
  std::vector<std::string> log;
  // There is no scripts folder yet, so the load reports a file error, which has its own code apart
  // from the syntax error.
  EXPECT_EQ(none.LoadCategoryMapping(dir.Path(), [&log](const std::string& t) { log.push_back(t); }),
            kErrMappingFile);
  EXPECT_EQ(log, std::vector<std::string>{"File Error: Cannot open the category master mapping file."});
  EXPECT_TRUE(none.Empty());

  std::filesystem::create_directory(dir / "scripts");
  WriteAll(dir / "scripts" / "CategoryMasterMapping2.txt", "\"second\" REGION \"2\"\n");
  // Written second and next to two similar names, this file must still be the one chosen. The
  // single entry below also shows that the files are not merged.
  WriteAll(dir / "scripts" / "CategoryMasterMapping.txt", "\"first\" REGION \"1\"\n");
  WriteAll(dir / "scripts" / "OtherMapping.txt", "\"other\" REGION \"0\"\n");
  CCategoryMapping mapping;
  // A load without errors works with no message callback given.
  EXPECT_EQ(mapping.LoadCategoryMapping(dir.Path(), nullptr), 0);
  ASSERT_EQ(mapping.Entries().size(), 1u);
  EXPECT_EQ(mapping.Entries()[0].name, "first");
}

// A known category is kept exactly as written, whatever its letter case, so "TRAVEL" is not
// changed to another form. The whole text has to match: "Sports" and "Law " with its trailing
// blank are replaced by Unspecified.
TEST(CategoryMapping, PrimaryCategoryCheck) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"sport", "sport"},         {"Sports", "Unspecified"}, {"TRAVEL", "TRAVEL"},
               {"", "Unspecified"},        {"Law ", "Unspecified"},   {"Unspecified", "Unspecified"},
               {"Technology", "Technology"}};
  for (const auto& c : cases) {
    std::string value = c.in;
    // The result is 0 even when the value was replaced, so a caller has to look at the value
    // itself to notice.
    EXPECT_EQ(CheckPrimaryCategory(value), 0);
    EXPECT_EQ(value, c.out) << '"' << c.in << '"';
  }
}

}  // namespace
}  // namespace cv::engine
