// What the frame answers for each list's rows, its tab event and a right click's selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/view/ListAnswers.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;

namespace cv::shell {
namespace {

using storetest::MakeRecord;

// Checks how the contents of the article store become list rows, and how a tab event or a
// selection is accepted or refused. The fixture fills a store in temporary roots, and the row
// tests ask for one row number at a time, going past the end to see an empty answer. The event
// tests need no store, as their functions work on their arguments alone.
class ListAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.SetSettingsReadOnly(true);
    // Articles go in oldest first and are expected newest first, so the rows cannot pass by merely
    // keeping the order of insertion. The same holds for the sources: Weekly is added before Daily
    // but listed after it.
    store_.AddArticle(MakeRecord("200501310900_Daily_a0.aml", "Oldest", 100, 0));
    store_.AddArticle(MakeRecord("200501311000_Weekly_b0.aml", "Middle", 200));
    store_.AddArticle(MakeRecord("200501311100_Daily_c0.aml", "Newest", 300));
    store_.AddCategoryValue(kCategoryNewsSource, "Weekly");
    store_.AddCategoryValue(kCategoryNewsSource, "Daily");
  }
  // Declared before the store, so the temporary roots exist before it is built and outlast it.
  test::TempRoots roots_;
  CArticleStore store_;
};

TEST_F(ListAnswers, SubjectRowsFromTheViewAndEmptyPastIt) {
  CSourceLookCache looks;
  struct Row {
    int row;
    std::string text;
    std::string source;
    BOOL read;
  };
  // Newest first: the view's order.
  const std::vector<Row> rows = {{0, "Newest", "Daily", FALSE},
                                 {1, "Middle", "Weekly", FALSE},
                                 {2, "Oldest", "Daily", TRUE},
                                 {3, "", "", FALSE},
                                 {-1, "", "", FALSE}};
  for (const Row& r : rows) {
    // Fresh data for each row, so an empty answer cannot be confused with what an earlier row left
    // behind.
    ListRowData data;
    data.row = r.row;
    AnswerSubjectRow(store_, nullptr, looks, data);
    EXPECT_EQ(data.text, r.text) << r.row;
    EXPECT_EQ(data.secondText, r.source) << r.row;
    EXPECT_EQ(data.flag, r.read) << r.row;
    EXPECT_EQ(data.color, 0u) << r.row;  // no catalogue: every source is unknown
    EXPECT_EQ(data.iconName, "") << r.row;
  }
}

TEST_F(ListAnswers, CategoryRowsAreTheValuesOfTheCurrentKind) {
  std::vector<std::string> sources;
  // Runs one row past the count, which gives the empty third entry in the expected list.
  for (int row = 0; row < store_.GetValueCount(kCategoryNewsSource) + 1; ++row) {
    ListRowData data;
    data.row = row;
    AnswerCategoryRow(store_, kCategoryNewsSource, data);
    sources.push_back(data.text);
    EXPECT_EQ(data.iconName, "");
    EXPECT_EQ(data.flag, FALSE);
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"Daily", "Weekly", ""}));
}

TEST(ListAnswersEvents, OnlyAPlainNumberChoosesACategoryTab) {
  // The id must be 0 and the text digits alone. A sign, a leading space, trailing letters or a
  // missing value refuses the event, and so does id 1 with the good text "3".
  struct Row {
    long id;
    listctl::EventParam first;
    bool chosen;
    int kind;
  };
  const std::vector<Row> rows = {
      {0, std::string("3"), true, 3},      {0, std::string("0"), true, 0},   {0, std::string("6"), true, 6},
      {0, std::string("3a"), false, 0},    {0, std::string(""), false, 0},   {0, std::string("-1"), false, 0},
      {0, std::string(" 3"), false, 0},    {0, std::monostate{}, false, 0},  {1, std::string("3"), false, 0},
  };
  for (const Row& r : rows) {
    int kind = 0;
    EXPECT_EQ(CategoryKindOfTab(ListCustomEvent{r.id, r.first, {}}, &kind), r.chosen);
    // The kind is compared after a success only; callers should not rely on it after a refusal.
    if (r.chosen) {
      EXPECT_EQ(kind, r.kind);
    }
  }
}

TEST(ListAnswersEvents, AStaleSelectionOpensNoMenu) {
  // Valid rows run from 0 to the count less one, so of three rows 2 passes and 3 does not. One bad
  // row refuses the whole selection.
  EXPECT_TRUE(SelectionInView({0, 2}, 3));
  EXPECT_FALSE(SelectionInView({0, 3}, 3));  // the view shrank meanwhile
  EXPECT_FALSE(SelectionInView({2}, 0));
  EXPECT_FALSE(SelectionInView({-1}, 3));
}

}  // namespace
}  // namespace cv::shell
