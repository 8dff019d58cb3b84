// Control commands: the VAR conditions with their branch chain, and repeats over growing lists.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"

namespace cv::engine {
namespace {

using Lines = std::vector<std::string>;

// One chain to run: the VAR of the starting frame, the command lines that form the body of Main,
// and the outcome expected from them.
struct IfCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the suite and use
  // only letters, digits and underscores.
  const char* name;
  std::string var;
  // The last line needs its own newline, because END is appended directly behind this text.
  std::string lines;
  int result;
  // A, B and C each add their own letter to LIST_2, so this gives both which branches ran and in
  // what order.
  Lines ran;
};

class IfVar : public ::testing::TestWithParam<IfCase> {};

TEST_P(IfVar, TakesTheFirstMatchingBranchOfAChain) {
  const IfCase& c = GetParam();
  cv::test::TempDir dir;
  CScriptEngine engine(nullptr);
  // Loading must succeed even for the cases that expect kErrSyntax: their errors arise only when
  // the lines are stepped through.
  ASSERT_EQ(EngineTestPeer::Prepare(engine, WriteScript(dir,
                                                        "BEGIN_PROCESS Main\n" + c.lines +
                                                            "END\n"
                                                            "BEGIN_PROCESS A\n LIST_ADD LIST_2 \"A\"\nEND\n"
                                                            "BEGIN_PROCESS B\n LIST_ADD LIST_2 \"B\"\nEND\n"
                                                            "BEGIN_PROCESS C\n LIST_ADD LIST_2 \"C\"\nEND\n")
                                                .string()),
            0);
  // The frame is pushed by hand with its VAR already set, so the script needs neither a DEF block
  // nor a downloaded page.
  EngineTestPeer::Push(engine, "Main", false, 0, c.var);
  EXPECT_EQ(EngineTestPeer::StepAll(engine), c.result);
  // Checked after a failed run too. With VAR "abc", "zzz" does not match and its missing process
  // goes unnoticed, "b" runs B, then "c" matches and the missing process ends the run, leaving
  // {"B"}.
  EXPECT_EQ(engine.LinkList(2), c.ran);
}

INSTANTIATE_TEST_SUITE_P(
    Control, IfVar,
    ::testing::Values(
        IfCase{"MatchIgnoresCaseAndSkipsTheElse", "Breaking News",
               " IF_VAR_CONTAINS \"news\" A\n ELSE_IF_VAR_CONTAINS \"break\" B\n", 0, {"A"}},
        IfCase{"ElseBranchesAreTriedInOrder", "Breaking News",
               " IF_VAR_CONTAINS \"sport\" A\n else_if_var_contains \"sport\" B\n ELSE_IF_VAR_CONTAINS \"BREAK\" C\n", 0,
               {"C"}},
        IfCase{"EmptyVarEvaluatesNothing", "", " IF_VAR_CONTAINS \"x\" A\n ELSE_IF_VAR_NOT_CONTAINS \"x\" B\n", 0, {}},
        IfCase{"EmptyValueIsNeverContained", "abc", " IF_VAR_NOT_CONTAINS \"\" A\n", 0, {"A"}},
        IfCase{"VarIsNotAValue", "abc", " IF_VAR_CONTAINS VAR A\n", kErrSyntax, {}},
        IfCase{"MissingProcessMattersOnlyWhenMatched", "abc",
               " IF_VAR_CONTAINS \"zzz\" Nowhere\n IF_VAR_CONTAINS \"b\" B\n IF_VAR_CONTAINS \"c\" Nowhere\n", kErrSyntax,
               {"B"}},
        IfCase{"StoredVarsAreValues", "abc",
               " IF_VAR_CONTAINS RETRIEVE_VAR_1 A\n ELSE_IF_VAR_NOT_CONTAINS retrieve_var_2 B\n", 0, {"B"}},
        IfCase{"ChainSurvivesTheBranchCallAndANewIfStartsAnother", "abc",
               " IF_VAR_CONTAINS \"a\" A\n ELSE_IF_VAR_CONTAINS \"b\" B\n IF_VAR_CONTAINS \"c\" \"C\"\n", 0,
               {"A", "C"}}),
    [](const ::testing::TestParamInfo<IfCase>& info) { return std::string(info.param.name); });

// LIST_1 starts with /1 alone. Crawling it adds /2 during the repeat, which must still reach that
// entry. Page 2 links to itself and back to /1, both already listed, so the crawl ends after two
// fetches.
TEST(Control, RepeatVisitsEntriesAddedWhileItRuns) {
  ScriptRun run;
  run.site.pages["http://s/1"] = "<a href=\"/2\">next</a>";
  run.site.pages["http://s/2"] = "<a href=\"/2\">self</a> <a href=\"/1\">back</a>";
  const int result = run.Run("BEGIN_DEF\n source \"S\"\n Base_URL \"http://s\"\n CALL Main\nEND\n"
                                  "BEGIN_PROCESS Main\n"
                                  " LIST_ADD LIST_1 \"http://s/1\"\n"
                                  " REPEAT_FOR_ALL_LINKS Crawl\n"  // line 8: one parameter means LIST_1
                                  "END\n"
                                  "BEGIN_PROCESS Crawl\n"
                                  " INCLUDE_ALL_LINKS\n"
                                  " DOWNLOAD_PAGE\n"
                                  " GET_LINKS LIST_1\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(run.site.fetched, (Lines{"http://s/1", "http://s/2"}));
  ASSERT_FALSE(run.sink.Body().empty());
  EXPECT_EQ(run.sink.Body()[0],
            "WARNING: Line 8 -  REPEAT_FOR_ALL_LINKS Crawl :: List number not mentioned. The default list (LIST_1) is "
            "used. Correct syntax \"REPEAT_FOR_ALL_LINKS LIST_X\" where X is any number from 1 to 10.");
}

}  // namespace
}  // namespace cv::engine
