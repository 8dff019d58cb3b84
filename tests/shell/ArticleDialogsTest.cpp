// Tests of the purge and search dialogs on the recording page host.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/pagehost/FakePageHost.h"
#include "shell/panels/ArticleDialogs.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::SearchQuery;
using cv::store::kCategoryNewsSource;

using cv::pagehost::FakePageHost;
using cv::pagehost::PageCallResult;
using storetest::MakeRecord;

namespace cv::shell {
namespace {

void Answer(FakePageHost& page, const std::string& function, std::map<std::string, std::string> answers) {
  page.DefineFunction(function, [answers](const std::vector<std::string>& args) {
    const auto it = answers.find(args.empty() ? std::string() : args[0]);
    return it == answers.end() ? PageCallResult{} : PageCallResult{true, it->second};
  });
}

TEST(PurgeDialog, ProposesTheOldestDayToThreeDaysAgoAndPurgesWhatThePageSays) {
  cv::test::TempRoots roots;
  FakePageHost page;
  CArticleStore store;
  store.SetArticlesFolder(roots.Home() / "articles");
  CPurgeDialog dialog(&page, &store);
  dialog.SetClock([] { return std::time_t(1800000000); });  // 2027-01-15 08:00 UTC
  dialog.Show();
  // The range runs forwards: with no article, or only articles newer than three days, it is the
  // one day three days ago.
  EXPECT_EQ(page.Trace()[1], "call CV_Purge_AddOptionData(\"31\", \"0\", \"11\", \"31\", \"0\", \"11\")")
      << "no article";
  CArticleRecord* recent = store.AddArticle(MakeRecord("202701141200_Alpha_z.aml", "recent", 3));
  page.ClearTrace();
  dialog.Show();
  EXPECT_EQ(page.Trace()[1], "call CV_Purge_AddOptionData(\"31\", \"0\", \"11\", \"31\", \"0\", \"11\")")
      << "an article of yesterday only";
  store.RemoveArticle(recent);

  store.AddArticle(MakeRecord("202401051200_Beta_x.aml", "old", 1));
  store.AddArticle(MakeRecord("202612011200_Alpha_y.aml", "new", 2));
  store.AddCategoryValue(kCategoryNewsSource, "Alpha");
  store.AddCategoryValue(kCategoryNewsSource, "Beta");
  page.ClearTrace();
  dialog.Show();
  EXPECT_EQ(page.Trace(), (std::vector<std::string>{
                              "call CV_Purge_ResetFields()",
                              "call CV_Purge_AddOptionData(\"28\", \"0\", \"4\", \"31\", \"0\", \"11\")",
                              "call CV_Purge_AddSourceData(\"All\")",
                              "call CV_Purge_AddSourceData(\"Alpha\")",
                              "call CV_Purge_AddSourceData(\"Beta\")",
                          }));

  Answer(page, "CV_GetDropDownSelection",
         {{"PurgeFromYear", "28"}, {"PurgeFromMonth", "0"}, {"PurgeFromDate", "0"}, {"PurgeToYear", "28"},
          {"PurgeToMonth", "11"}, {"PurgeToDate", "30"}, {"PurgeSourceDiv", "2"}});
  Answer(page, "CV_GetCheckSelection", {{"IDPurgeRead", "false"}});
  page.ClearTrace();
  dialog.Apply();
  EXPECT_FALSE(dialog.IsBusy());
  EXPECT_EQ(store.FindArticleByFileName("202401051200_Beta_x.aml"), nullptr) << "2024, source Beta";
  EXPECT_NE(store.FindArticleByFileName("202612011200_Alpha_y.aml"), nullptr);
  bool hidden = false;
  for (const std::string& line : page.Trace()) hidden |= line == "call CVGUIMaster_ShowDlg(\"IDPurgeDIV\", \"hide\")";
  EXPECT_TRUE(hidden);
}

// Articles arrive in the order their sites are read, not in date order: an old story read last
// is not the oldest article. The proposed From is the least date of all articles, whatever their
// place in the index, and names without a date are passed over.
TEST(PurgeDialog, ProposesTheOldestArticlesDateWhateverTheOrderOfArrival) {
  cv::test::TempRoots roots;
  FakePageHost page;
  CArticleStore store;
  store.SetArticlesFolder(roots.Home() / "articles");
  CPurgeDialog dialog(&page, &store);
  dialog.SetClock([] { return std::time_t(1800000000); });  // 2027-01-15 08:00 UTC
  // Each arrives at the front: the index ends with the first to arrive.
  store.AddArticle(MakeRecord("202405311200_Alpha_a.aml", "arrived first", 1));
  store.AddArticle(MakeRecord("202307020900_Beta_b.aml", "the oldest", 2));
  store.AddArticle(MakeRecord("notadate_Gamma_c.aml", "no date", 3));
  store.AddArticle(MakeRecord("202401151200_Alpha_d.aml", "arrived last", 4));
  dialog.Show();
  ASSERT_GE(page.Trace().size(), 2u);
  EXPECT_EQ(page.Trace()[1], "call CV_Purge_AddOptionData(\"27\", \"6\", \"1\", \"31\", \"0\", \"11\")")
      << "From 2023-07-02";
}

TEST(SearchDialog, ReadsTheOptionsOfThePanel) {
  FakePageHost page;
  Answer(page, "CV_GetTextFieldValue", {{"SearchStr1", "storm"}, {"SearchStr2", "harbour"}, {"SearchStr3", ""}});
  Answer(page, "CV_GetDropDownSelection", {{"SearchOp12", "0"}, {"SearchOp23", "1"}});
  Answer(page, "CV_GetCheckSelection", {{"IDSearchWholeWord", "true"}, {"IDSearchSubjectsOnly", "false"},
                                        {"IDSearchCase", "true"}, {"IDSearchFilter", "false"}});
  CSearchDialog dialog(&page);
  const SearchQuery& q = dialog.ReadOptions();
  EXPECT_EQ(q.strings[0], "storm");
  EXPECT_EQ(q.strings[1], "harbour");
  EXPECT_EQ(q.strings[2], "");
  EXPECT_TRUE(q.and12);
  EXPECT_FALSE(q.and23);
  EXPECT_TRUE(q.wholeWord);
  EXPECT_FALSE(q.titlesOnly);
  EXPECT_TRUE(q.caseSensitive);
  EXPECT_FALSE(q.filter);
  page.ClearTrace();
  dialog.Show();
  dialog.Hide();
  EXPECT_EQ(page.Trace(), (std::vector<std::string>{"call CVGUIMaster_ShowDlg(\"SearchDIV\", \"show\")",
                                                    "call CVGUIMaster_ShowDlg(\"SearchDIV\", \"hide\")"}));
}

}  // namespace
}  // namespace cv::shell
