// VAR commands: every edit of the working text, the operands VAR reads, and the stored variables.
#include <gtest/gtest.h>

#include <random>

#include "tests/engine/TextCommandsTestSupport.h"

namespace cv::engine {
namespace {


// One row of the tables below: the VAR before the command, the script line to run, and the VAR
// expected afterwards. Every row must succeed, so commands that are meant to fail need a test of
// their own.
struct VarCase {
  std::string var;
  std::string line;
  std::string expected;
};

// GoogleTest finds this function through the argument's namespace and uses it to describe the
// parameter of a failing row. It has to stay in the namespace of VarCase, or the row would be
// printed in a generic form.
void PrintTo(const VarCase& c, std::ostream* os) { *os << "[" << c.var << "] " << c.line; }

class VarEdit : public ::testing::TestWithParam<VarCase> {};

// Each line runs on its initial VAR and must succeed with the expected VAR.
TEST_P(VarEdit, ChangesVarAsTheCommandSays) {
  const VarCase& c = GetParam();
  CScriptEngine engine(nullptr);
  // Variable 2 gets a value before each row because one of the insert rows reads its new text
  // through RETRIEVE_VAR_2.
  engine.Stack().Store(2, "<S2>");
  // The parameter is constant and shared, while RunLine edits the text behind the pointer, so the
  // command works on a copy.
  std::string var = c.var;
  ASSERT_EQ(EngineTestPeer::RunLine(engine, c.line, &var), 0) << engine.ErrorText();
  EXPECT_EQ(var, c.expected);
}

// The single form takes out the first hit alone: "A" on "a-b-a-b" leaves "-b-a-b". An empty search
// text or one that does not occur is no error; the command returns 0 and VAR stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Remove, VarEdit,
    ::testing::Values(
        // The single forms ignore case, the _ALL forms count it.
        VarCase{"Price: 10 EUR", R"(VAR_REMOVE "price")", ": 10 EUR"},
        VarCase{"Price: 10 EUR", R"(VAR_REMOVE_ALL "price")", "Price: 10 EUR"},
        VarCase{"a-b-a-b", R"(VAR_REMOVE "A")", "-b-a-b"},
        VarCase{"a-b-a-b", R"(VAR_REMOVE_ALL "a")", "-b--b"},
        VarCase{"abc", R"(VAR_REMOVE "")", "abc"},
        VarCase{"abc", R"(VAR_REMOVE_ALL "")", "abc"},
        VarCase{"abc", R"(VAR_REMOVE "x")", "abc"}));

// As with removal, the single form ignores case and the _ALL form does not, so "Aa" becomes "Ax".
// The keyword WITH may be written in any case. In a script text \" stands for a quote, which turns
// a"b" into a'b'.
INSTANTIATE_TEST_SUITE_P(
    Replace, VarEdit,
    ::testing::Values(
        VarCase{"Price: 10 EUR", R"(VAR_REPLACE "PRICE" with "Cost")", "Cost: 10 EUR"},
        VarCase{"aXa", R"(VAR_REPLACE "a" WITH "b")", "bXa"},
        VarCase{"Aa", R"(VAR_REPLACE_ALL "a" WITH "x")", "Ax"},
        VarCase{"aba", R"(VAR_REPLACE_ALL "a" WITH "aa")", "aabaa"},  // inserted text is not searched again
        VarCase{"a\"b\"", R"(VAR_REPLACE_ALL "\"" WITH "'")", "a'b'"},
        VarCase{"abc", R"(VAR_REPLACE "" WITH "x")", "abc"}));

// A cut takes both markers along. In "a<b>c<d>e" the forward form finds "<" at 1 and ">" at 3. The
// reverse form looks backwards for its first marker, the end of the cut, finds ">" at 7, then
// takes the nearest "<" before it, at 5, and leaves "a<b>ce". If either marker is missing or
// empty, nothing is cut and the command still succeeds.
INSTANTIATE_TEST_SUITE_P(
    RemoveFrom, VarEdit,
    ::testing::Values(
        VarCase{"a<b>c<d>e", R"(VAR_REMOVE_FROM "<" TO ">")", "ac<d>e"},
        VarCase{"a<b>c<d>e", R"(VAR_REMOVE_ALL_FROM "<" TO ">")", "ace"},
        VarCase{"a<b>c<d>e", R"(VAR_REMOVE_ALL_FROM VAR_START TO VAR_END)", ""},
        VarCase{"a<b>c<d>e", R"(VAR_REMOVE_ALL_FROM var_start to ">")", "e"},  // through the last end marker
        VarCase{"a<b>c<d>e", R"(VAR_REMOVE_FROM "c" TO VAR_END)", "a<b>"},
        VarCase{"x>a<B>c", R"(VAR_REMOVE_FROM "<b" TO ">")", "x>ac"},  // end is searched after the start
        VarCase{"a<b", R"(VAR_REMOVE_FROM "<" TO ">")", "a<b"},
        VarCase{"a<b>", R"(VAR_REMOVE_FROM "" TO ">")", "a<b>"},
        VarCase{"a<b>", R"(VAR_REMOVE_ALL_FROM "<" TO "")", "a<b>"},
        // A missing start marker ends the command before its end parameter is looked at.
        VarCase{"abc", R"(VAR_REMOVE_FROM "x" TO nonsense)", "abc"},
        VarCase{"a<b>c<d>e", R"(VAR_REMOVE_FROM_REVERSE ">" TO "<")", "a<b>ce"},
        VarCase{"a<b>c<d>e", R"(VAR_REMOVE_FROM_REVERSE VAR_END TO "<")", "a<b>c"},
        VarCase{"a<b>c<d>e", R"(VAR_REMOVE_FROM_REVERSE ">" TO VAR_START)", "e"},
        VarCase{"ab>cab", R"(VAR_REMOVE_FROM_REVERSE ">" TO "AB")", "cab"},  // start lies wholly before the end
        VarCase{"a<b>c", R"(VAR_REMOVE_FROM_REVERSE "x" TO "<")", "a<b>c"},
        VarCase{"a>b", R"(VAR_REMOVE_FROM_REVERSE ">" TO "<")", "a>b"}));

// With VAR_START the start stays at 0, and the end is searched behind the inserted text.
// "a<b>c<d>e" with "<>" first becomes "<>c<d>e"; the next ">" is then the one at 5, which gives
// "<>e", and no further end is left.
INSTANTIATE_TEST_SUITE_P(
    ReplaceFrom, VarEdit,
    ::testing::Values(
        VarCase{"a<b>c<d>e", R"(VAR_REPLACE_FROM "<" TO ">" WITH "[x]")", "a[x]c<d>e"},
        VarCase{"a<b>c<d>e", R"(VAR_REPLACE_ALL_FROM "<" TO ">" WITH "[x]")", "a[x]c[x]e"},
        // A new text that holds both markers is not replaced again: the loop ends.
        VarCase{"a<b>c<d>e", R"(VAR_REPLACE_ALL_FROM "<" TO ">" WITH "<x>")", "a<x>c<x>e"},
        VarCase{"a<b>c<d>e", R"(VAR_REPLACE_ALL_FROM "<" TO ">" WITH "")", "ace"},
        VarCase{"a<b>c<d>e", R"(VAR_REPLACE_ALL_FROM VAR_START TO ">" WITH "<>")", "<>e"},
        VarCase{"a<b>c<d>e", R"(VAR_REPLACE_ALL_FROM VAR_START TO VAR_END WITH "<>")", "<>"},
        VarCase{"a<b>c<d>e", R"(VAR_REPLACE_ALL_FROM "c" TO VAR_END WITH "cc")", "a<b>cc"},
        // A missing start marker ends the command before any later parameter is looked at.
        VarCase{"abc", R"(VAR_REPLACE_FROM "x" nonsense nonsense nonsense nonsense)", "abc"},
        VarCase{"abc", R"(VAR_REPLACE_FROM "a" TO "x" nonsense nonsense)", "abc"}));

// A negative position counts from the end, and one outside the text is moved to the nearest edge.
// In "abc" -1 is position 2, giving "abxc", while 10 appends and -10 puts the text in front.
// VAR_DELETE_AT keeps what lies before the position, so 2 leaves "ab" of "abcd" and 9 leaves it
// whole. Inserting also works on an empty VAR.
INSTANTIATE_TEST_SUITE_P(
    InsertDelete, VarEdit,
    ::testing::Values(
        VarCase{"abc", R"(VAR_INSERT_AT -1 "x")", "abxc"},
        VarCase{"abc", R"(VAR_INSERT_AT 10 "x")", "abcx"},
        VarCase{"abc", R"(VAR_INSERT_AT -10 "x")", "xabc"},
        VarCase{"abc", R"(VAR_INSERT_AT 1 "x")", "axbc"},
        VarCase{"abc", R"(VAR_INSERT_AT var_start "x")", "xabc"},
        VarCase{"abc", R"(VAR_INSERT_AT VAR_END RETRIEVE_VAR_2)", "abc<S2>"},
        VarCase{"", R"(VAR_INSERT_AT VAR_END "x")", "x"},
        VarCase{"abcd", "VAR_DELETE_AT 2", "ab"},
        VarCase{"abcd", "VAR_DELETE_AT -1", "abc"},
        VarCase{"abcd", "VAR_DELETE_AT -9", ""},
        VarCase{"abcd", "VAR_DELETE_AT -4", ""},
        VarCase{"abcd", "VAR_DELETE_AT 9", "abcd"}));

// The names are tried in a fixed order, month by month, as plain text with exact case and without
// regard to word limits. The first name present is replaced wherever it occurs, and then the
// command stops: "Jun 5 - Jun 6" changes twice, but in "December/Dec" the short form stays.
INSTANTIATE_TEST_SUITE_P(
    MonthNum, VarEdit,
    ::testing::Values(
        VarCase{"5 March 2004", "VAR_MONTH_NUM", "5 03 2004"},
        VarCase{"Marketing, June", "VAR_MONTH_NUM", "03keting, June"},  // "Mar" is tried before "June"
        VarCase{"Jun 5 - Jun 6", "VAR_MONTH_NUM", "06 5 - 06 6"},
        VarCase{"5 march 2004", "VAR_MONTH_NUM", "5 march 2004"},
        VarCase{"December/Dec", "VAR_MONTH_NUM", "12/Dec"},  // only the first name present is replaced
        VarCase{"1 May", "var_month_num", "1 05"}));

// An empty VAR ends the editing commands before their parameters are examined.
INSTANTIATE_TEST_SUITE_P(
    EmptyVar, VarEdit,
    ::testing::Values(VarCase{"", "VAR_REMOVE x", ""}, VarCase{"", "VAR_REMOVE_ALL x", ""},
                      VarCase{"", "VAR_REPLACE x y z", ""}, VarCase{"", "VAR_REPLACE_ALL x y z", ""},
                      VarCase{"", "VAR_REMOVE_FROM x y z", ""}, VarCase{"", "VAR_REMOVE_ALL_FROM x y z", ""},
                      VarCase{"", "VAR_REMOVE_FROM_REVERSE x y z", ""},
                      VarCase{"", "VAR_REPLACE_FROM a b c d e", ""}, VarCase{"", "VAR_REPLACE_ALL_FROM a b c d e", ""},
                      VarCase{"", "VAR_MONTH_NUM", ""}, VarCase{"", "VAR_DELETE_AT 3", ""}));

// The _ALL range commands, written as the literal repetition they are defined by: each pass
// searches the VAR it left behind. The engine does the same in one walk over the text.
std::string RepeatRemoveFrom(std::string var, const std::string& start, const std::string& end) {
  // Each pass erases at least one character, since a marker is never empty and VAR_START TO
  // VAR_END erases the whole text. That is what makes the loop end.
  while (!var.empty()) {
    int s = 0;
    int endFrom = 0;
    if (start != "VAR_START") {
      // The search starts again at 0 because a cut can join its two sides into a new marker. With
      // "ab" TO ">" the text "aab>b>" first becomes "ab>", which is a complete range again, and
      // then the empty text.
      s = FindText(var, start, 0, false);
      if (s < 0) break;
      // The end is looked for behind the whole start marker, so the two may not share a character:
      // with "<a" TO "a>" the text "<a>" stays as it is.
      endFrom = s + static_cast<int>(start.size());
    }
    int e = static_cast<int>(var.size());
    if (end != "VAR_END") {
      const int j = FindText(var, end, endFrom, false);
      if (j < 0) break;
      e = j + static_cast<int>(end.size());
    }
    var.erase(static_cast<size_t>(s), static_cast<size_t>(e - s));
  }
  return var;
}

// Unlike the removal above, this goes forward and does not look again at what lies before the last
// change. "aab>b>" with "ab" TO ">" and an empty new text therefore stops at "ab>", where the
// removal would empty it.
std::string RepeatReplaceFrom(std::string var, const std::string& start, const std::string& end,
                              const std::string& with) {
  int startFrom = 0;
  int endFromAtVarStart = 0;
  while (!var.empty()) {
    int s = 0;
    // For VAR_START the range begins at 0 in every pass, so the inserted text is kept out by
    // moving the point where the end search begins. It is 0 in the first pass and the length of
    // the new text after that.
    int endFrom = endFromAtVarStart;
    if (start != "VAR_START") {
      s = FindText(var, start, startFrom, false);
      if (s < 0) break;
      endFrom = s + static_cast<int>(start.size());
    }
    int e = static_cast<int>(var.size());
    if (end != "VAR_END") {
      const int j = FindText(var, end, endFrom, false);
      if (j < 0) break;
      e = j + static_cast<int>(end.size());
    }
    var.replace(static_cast<size_t>(s), static_cast<size_t>(e - s), with);
    // This range covers the whole text whatever it holds, so without the break a new text that is
    // not empty would be replaced by itself for ever.
    if (start == "VAR_START" && end == "VAR_END") break;
    // The next start is searched directly behind the inserted text, so a new text that contains
    // the markers is not replaced a second time.
    startFrom = s + static_cast<int>(with.size());
    endFromAtVarStart = static_cast<int>(with.size());
  }
  return var;
}

// Markers that overlap themselves and each other, on texts made of their letters, so that cuts
// join text into new markers on both sides.
TEST(VarRangeAll, MatchesTheRepeatedSingleCommand) {
  const std::vector<std::string> markers = {"VAR_START", "VAR_END", "<", ">", "<a", "a>", "ab", "<<", "A<a", "aba"};
  const std::vector<std::string> news = {"", "x", "<", "<a>", "a", "ab"};
  const std::string letters = "<>aAb";
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // comes back in the next run.
  std::mt19937 random(20041117);
  for (int round = 0; round < 4000; ++round) {
    // Lengths run from 0 to 14, which includes the empty VAR. The few letters make markers,
    // overlaps and joined markers frequent in such short texts.
    std::string var(random() % 15, ' ');
    for (char& c : var) c = letters[random() % letters.size()];
    const std::string start = markers[random() % markers.size()];
    const std::string end = markers[random() % markers.size()];
    // VAR_END as a start and VAR_START as an end are left out: the two reference functions would
    // search for those words as ordinary text.
    if (start == "VAR_END" || end == "VAR_START") continue;
    const std::string with = news[random() % news.size()];
    // The position keywords go into the script line bare, and everything else goes in quotes.
    // Quoted, VAR_START would be a text to look for.
    auto token = [](const std::string& m) { return m.rfind("VAR_", 0) == 0 ? m : "\"" + m + "\""; };
    CScriptEngine engine(nullptr);

    std::string removed = var;
    const std::string remove = "VAR_REMOVE_ALL_FROM " + token(start) + " TO " + token(end);
    ASSERT_EQ(EngineTestPeer::RunLine(engine, remove, &removed), 0) << remove;
    ASSERT_EQ(removed, RepeatRemoveFrom(var, start, end)) << "[" << var << "] " << remove;

    std::string replaced = var;
    const std::string replace =
        "VAR_REPLACE_ALL_FROM " + token(start) + " TO " + token(end) + " WITH \"" + with + "\"";
    ASSERT_EQ(EngineTestPeer::RunLine(engine, replace, &replaced), 0) << replace;
    ASSERT_EQ(replaced, RepeatReplaceFrom(var, start, end, with)) << "[" << var << "] " << replace;
  }
}

// Each source holds a different text, so a mix-up between them shows. The keywords are written in
// several cases on purpose. RETRIEVE_VAR_10 must give "ten" and not be read as number 1, which is
// still empty and is asked for next to it.
TEST(VarOperand, LoadsEachEngineTextAndStoredVariable) {
  CScriptEngine engine(nullptr);
  engine.Article().line = "the line";
  engine.Article().pageUrl = "http://s/page";
  engine.Links().current = "http://s/link";
  engine.Article().body = "the body";
  engine.Article().page = "the page";
  engine.Stack().Store(10, "ten");
  const struct {
    const char* line;
    const char* value;
  } cases[] = {
      {R"(VAR "q \"x\"")", "q \"x\""}, {"VAR LINE", "the line"}, {"VAR url", "http://s/page"},
      {"VAR Link", "http://s/link"},   {"VAR BODY", "the body"}, {"VAR page", "the page"},
      {"VAR RETRIEVE_VAR_10", "ten"},  {"VAR RETRIEVE_VAR_1", ""}, {R"(VAR "")", ""},
  };
  for (const auto& c : cases) {
    // VAR starts with a text that none of the cases expects, so a command that leaves it alone
    // fails even where the expected value is empty.
    std::string var = "before";
    EXPECT_EQ(EngineTestPeer::RunLine(engine, c.line, &var), 0) << c.line;
    EXPECT_EQ(var, c.value) << c.line;
  }
  std::string var = "before";
  // The variables are numbered 1 to 10. A number beyond that is a syntax error, and VAR keeps its
  // old text.
  EXPECT_EQ(EngineTestPeer::RunLine(engine, "VAR RETRIEVE_VAR_11", &var), kErrSyntax);
  EXPECT_EQ(engine.ErrorText(), "Syntax Error: Unknown first parameter");
  EXPECT_EQ(var, "before");
}

TEST(StoreVar, EachNumberKeepsItsOwnValueAndEmptyIsStored) {
  CScriptEngine engine(nullptr);
  std::string var = "one";
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "STORE_VAR_1", &var), 0);
  var = "ten";
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "store_var_10", &var), 0);
  EXPECT_EQ(engine.Stack().Stored(1), "one");
  EXPECT_EQ(engine.Stack().Stored(10), "ten");
  // Numbers 2 to 9 must still be empty, which shows that storing 1 and 10 touched no neighbour.
  for (int n = 2; n <= 9; ++n) EXPECT_EQ(engine.Stack().Stored(n), "") << n;

  // Storing an empty VAR overwrites the old "one" with nothing. The command is not skipped the way
  // the editing commands are.
  var.clear();
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "STORE_VAR_1", &var), 0);
  EXPECT_EQ(engine.Stack().Stored(1), "");

  // RETRIEVE_VAR reads a stored value back; a new run starts with all ten empty.
  var = "kept";
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "STORE_VAR_5", &var), 0);
  // The value is read into a second text that starts empty, so "kept" can have come from nowhere
  // but the store.
  std::string other;
  ASSERT_EQ(EngineTestPeer::RunLine(engine, "VAR RETRIEVE_VAR_5", &other), 0);
  EXPECT_EQ(other, "kept");
  engine.Reset();
  EXPECT_EQ(engine.Stack().Stored(5), "");
}

}  // namespace
}  // namespace cv::engine
