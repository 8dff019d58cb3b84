// The Palm road end to end: cvxfer palm fills the pending list and the exchange file, the Palm side takes the articles
// and deletes one, and the next run applies the deletion once.
#include <gtest/gtest.h>

#include "devxfer/palm/PalmDataStore.h"
#include "platform/RegistryKey.h"
#include "tests/devxfer/DeviceFixture.h"

namespace fs = std::filesystem;

namespace {

TEST(PalmE2eTest, PendingListExchangeAndADeletionFromThePalm) {
  cv::test::TempRoots roots;
  fs::path articles = roots.Dir() / "articles";
  cv::test::WriteArticles(articles, 6, 300, 1765900800);
  {
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("palmArticleCount", 4);
    settings.WriteDWord("palmIsEnabled", 1);
  }
  std::string out;
  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("exchange 4 records")) << out;
  fs::path palm = roots.Home() / "palm";
  EXPECT_EQ(8u + 4 * 1128, fs::file_size(palm / "urlData.dat"));
  EXPECT_EQ(4, std::distance(fs::directory_iterator(palm / "PalmData"), fs::directory_iterator()));

  CArticleStore store;
  store.SetArticlesFolder(articles);
  store.LoadIndex(articles / kIndexFileName);
  std::string victim = store.GetAllArticles().GetAt(store.FindArticleById(301))->fileName;
  cv::test::Process side({(fs::path(std::getenv("CORVANE_BIN_DIR")).parent_path() / "tests" / "palmside").string(),
                          palm.string(), "--delete", victim},
                         roots.Dir() / "side.out");
  ASSERT_EQ(0, side.Wait()) << cv::test::ReadAll(roots.Dir() / "side.out.err");

  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("deleted on the Palm: " + victim)) << out;
  EXPECT_NE(std::string::npos, out.find("deletions 1")) << out;
  EXPECT_FALSE(fs::exists(articles / "aml" / victim));
  // Once: the next update deletes nothing, even for an article that takes the same name again.
  cv::test::WriteAll(articles / "aml" / victim, "<new>again\n");
  {
    CArticleStore again;
    again.SetArticlesFolder(articles);
    again.LoadIndex(articles / kIndexFileName);
    auto r = std::make_unique<CArticleRecord>();
    r->SetFileNameAndDerived(victim);
    r->title = "again";
    r->articleId = 999;
    again.AddArticle(std::move(r));
    ASSERT_TRUE(again.SaveIndex(articles / kIndexFileName));
  }
  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("deletions 0")) << out;
  EXPECT_TRUE(fs::exists(articles / "aml" / victim));
  CArticleStore after;
  after.SetArticlesFolder(articles);
  after.LoadIndex(articles / kIndexFileName);
  EXPECT_GE(after.FindArticleById(999), 0);
}

}  // namespace
