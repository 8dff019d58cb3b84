// The store's archive writers: the date-range mark-up file and the view's BV2 book, their names,
// failures that lose nothing, and the export-running flag cleared on every return.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bookc/BookExportText.h"
#include "bookc/Bv2BookReader.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

namespace cv::store {
namespace {

namespace fs = std::filesystem;

fs::path SourceDir() {
  const char* dir = std::getenv("CORVANE_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::current_path().parent_path().parent_path();
}

class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "aml");
    store_.SetArticlesFolder(dir_.Path());
    // Received in the order of their names, so the view (newest first) is c3, b2, a1.
    for (const char* name : {"200412011530_Daily News_a1.aml", "200412050000_Wire_b2.aml",
                             "200412091000_Daily News_c3.aml"}) {
      fs::copy_file(SourceDir() / "tests/bookc/fixtures/aml" / name, dir_ / "aml" / name);
      auto r = storetest::MakeRecord(name, std::string(name).substr(0, 12), received_ += 100);
      store_.AddCategoryValue(kCategoryNewsSource, r->source);
      store_.AddArticle(std::move(r));
    }
  }

  std::string Archived(const std::string& name) { return cv::test::ReadAll(dir_ / "archive" / name); }

  cv::test::TempDir dir_;
  CArticleStore store_;
  uint32_t received_ = 0;
};

TEST_F(Archive, BookSourceIsNamedAfterTheFirstAndLastWrittenArticles) {
  std::string name, error;
  ASSERT_TRUE(store_.WriteArchiveBookSource(name, "20041201", "20041205", 0, &error)) << error;
  // The view is newest first.
  EXPECT_EQ(name, "200412050000_TO_200412011530.txt");
  EXPECT_FALSE(store_.IsExportRunning());
  const std::string text = Archived(name);
  EXPECT_EQ(text.substr(0, 31), "<meta>skipnewlines=yes</meta>\r\n");
  // "Category" renamed and quoted holds four quotation marks: the archive drops it.
  EXPECT_NE(text.find("<new>Markets steady\r\n<catset>Source=\"Wire\"</catset><catset>Region=\"Chad\"</catset>"
                      "<catset>Year=2004</catset>\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("Rail line"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "archive/temp.txt"));

  // One source: the News Source value "Wire".
  int wire = -1;
  for (int i = 0; i < store_.GetValueCount(kCategoryNewsSource); ++i) {
    if (store_.GetValue(kCategoryNewsSource, i) == "Wire") wire = i;
  }
  ASSERT_GE(wire, 0);
  ASSERT_TRUE(store_.WriteArchiveBookSource(name, "20040101", "20041231", wire + 1));
  EXPECT_EQ(name, "200412050000_TO_200412050000.txt");
}

// The run deletes the range after the archive: the archive holds the range of the store whatever
// the view shows, and an article file that is there but cannot be read archives (and so deletes)
// nothing, where a record whose file is gone is passed over.
TEST_F(Archive, BookSourceHoldsTheRangeOfTheStoreWhateverTheView) {
  store_.QuickFilter("200412050000");
  ASSERT_EQ(store_.GetViewCount(), 1);
  std::string name, error;
  ASSERT_TRUE(store_.WriteArchiveBookSource(name, "20041201", "20041231", 0, &error)) << error;
  EXPECT_EQ(name, "200412091000_TO_200412011530.txt");
  const std::string text = Archived(name);
  for (const char* title : {"<new>Rail line opens", "<new>Markets steady", "<new>Harbour bridge reopens"})
    EXPECT_NE(text.find(title), std::string::npos) << title;
  EXPECT_EQ(store_.GetViewCount(), 1) << "the view is left as it was";

  fs::remove(dir_ / "aml/200412011530_Daily News_a1.aml");
  ASSERT_TRUE(store_.WriteArchiveBookSource(name, "20041201", "20041231", 0, &error)) << error;
  EXPECT_EQ(name, "200412091000_TO_200412050000.txt");

  fs::remove(dir_ / "aml/200412050000_Wire_b2.aml");
  fs::create_directory(dir_ / "aml/200412050000_Wire_b2.aml");  // there, and no file to read
  std::string third = "unchanged";
  EXPECT_FALSE(store_.WriteArchiveBookSource(third, "20041201", "20041231", 0, &error));
  EXPECT_EQ(third, "unchanged");
  EXPECT_NE(error.find("200412050000_Wire_b2.aml"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir_ / "archive/temp.txt"));
  EXPECT_FALSE(store_.IsExportRunning());
}

TEST_F(Archive, RangeWithoutArticlesGivesTheHeaderOnly) {
  std::string name;
  ASSERT_TRUE(store_.WriteArchiveBookSource(name, "19990101", "19991231", 0));
  EXPECT_EQ(name, "_TO_.txt");
  EXPECT_EQ(Archived(name).size(), 729u);
}

TEST_F(Archive, ExistingArchiveOfThatNameIsKeptAndTheWriteFails) {
  std::string name, error;
  ASSERT_TRUE(store_.WriteArchiveBookSource(name, "20041201", "20041201", 0));
  cv::test::WriteAll(dir_ / "archive" / name, "an older archive");
  std::string second = "unchanged";
  EXPECT_FALSE(store_.WriteArchiveBookSource(second, "20041201", "20041201", 0, &error));
  EXPECT_EQ(second, "unchanged");
  EXPECT_NE(error.find(name), std::string::npos) << error;
  EXPECT_EQ(Archived(name), "an older archive");
  EXPECT_FALSE(fs::exists(dir_ / "archive/temp.txt"));
  EXPECT_FALSE(store_.IsExportRunning());
}

TEST_F(Archive, Bv2BookHoldsTheViewAndReadsBack) {
  std::string path, error;
  ASSERT_TRUE(store_.WriteArchiveBv2Book(path, &error)) << error;
  EXPECT_EQ(fs::path(path), dir_ / "archive/200412011530_TO_200412091000.bv");
  EXPECT_FALSE(store_.IsExportRunning());
  cv::bookc::CBv2BookReader reader;
  ASSERT_EQ(reader.Open(path, cv::bookc::CBv2BookReader::kModeReadOnly), cv::bookc::kBv2Opened);
  ASSERT_EQ(reader.GetEntryCount(), 3u);
  EXPECT_EQ(reader.GetHeading(0), "Rail line opens (Daily News)");
  EXPECT_EQ(reader.GetHeading(2), "Harbour bridge reopens (Daily News)");
  std::string html;
  ASSERT_TRUE(reader.GetEntryHtml(1, html));
  EXPECT_EQ(html, "<br><h3><b>2004/12/05 </b></h3><p>Prices held.Tabs stay in the text export.</p><p>A picture "
                  "without its end:");
}

TEST_F(Archive, Bv2BookOfUnreadableArticlesIsAFailureWithNoFile) {
  fs::remove_all(dir_ / "aml");
  std::string path = "unchanged", error;
  EXPECT_FALSE(store_.WriteArchiveBv2Book(path, &error));
  EXPECT_EQ(path, "unchanged");
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(!fs::exists(dir_ / "archive") || fs::is_empty(dir_ / "archive"));
  EXPECT_FALSE(store_.IsExportRunning());
}

TEST(ArchiveEmptyStore, WritesNothing) {
  cv::test::TempDir dir;
  CArticleStore store;
  store.SetArticlesFolder(dir.Path());
  std::string name, path;
  EXPECT_FALSE(store.WriteArchiveBookSource(name, "20000101", "20301231", 0));
  EXPECT_FALSE(store.WriteArchiveBv2Book(path));
  EXPECT_FALSE(fs::exists(dir / "archive"));
}

}  // namespace
}  // namespace cv::store
