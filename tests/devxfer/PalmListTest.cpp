// The Palm list: adding with its limit and force rules, deletions from the Palm applied once, the exchange file merge.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "devxfer/palm/PalmDataStore.h"
#include "store/ArticleStore.h"
#include "tests/devxfer/DeviceFixture.h"

using cv::store::CArticleIndex;
using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kArticleUnread;
using cv::store::kIndexFileName;
using cv::store::kSettingsKeyPath;

namespace dx = cv::devxfer;
namespace fs = std::filesystem;

namespace {

constexpr std::time_t kBase = 1765900800;

class PalmListTest : public ::testing::Test {
 protected:
  PalmListTest() {
    cv::test::WriteArticles(Articles(), 14, 1, kBase);
    store_.SetArticlesFolder(Articles());
    store_.LoadIndex(Articles() / kIndexFileName);
  }
  fs::path Articles() const { return dir_.Path() / "articles"; }
  fs::path Palm() const { return dir_.Path() / "palm"; }
  const CArticleRecord* Article(uint32_t id) {
    return store_.GetAllArticles().GetAt(store_.FindArticleById(id));
  }
  // One text per row: "fileName forceSend" in table order.
  std::vector<std::string> Rows(const std::string& columns = "fileName, forceSend") {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open((Palm() / "test.db").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("select " + columns + " from tbl_palmData order by rowid").c_str(), -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i)
        row += std::string(i ? " " : "") + reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      out.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }
  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open((Palm() / "test.db").c_str(), &db);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::vector<dx::PalmArticleRecord> Exchange() {
    std::string bytes = cv::test::ReadAll(Palm() / "urlData.dat");
    std::vector<dx::PalmArticleRecord> out;
    for (size_t at = 8; at + 1128 <= bytes.size(); at += 1128) out.push_back(dx::PalmArticleRecord::FromBytes(bytes.data() + at));
    return out;
  }

  cv::test::TempDir dir_;
  CArticleStore store_;
};

TEST_F(PalmListTest, AddingKeepsTheLimitAndForcedRows) {
  dx::CPalmDataStore palm(Articles(), Palm());
  EXPECT_FALSE(palm.AddArticle(Article(1), 0, FALSE));
  EXPECT_TRUE(Rows().empty());
  for (uint32_t id = 1; id <= 10; ++id) ASSERT_TRUE(palm.AddArticle(Article(id), 10, FALSE));
  ASSERT_EQ(10u, Rows().size());
  // The converted files lie below the articles folder; the Palm folder keeps only the list.
  EXPECT_TRUE(fs::exists(Articles() / "PalmData" / Article(3)->fileName.view()));
  EXPECT_TRUE(fs::exists(Articles() / "PalmLogos" / "Src0"));
  EXPECT_TRUE(fs::exists(Articles() / "PalmLozenge" / "Src0loz.ico"));
  EXPECT_TRUE(fs::is_directory(Articles() / "PalmImages"));
  std::vector<std::string> palmFiles;
  for (const auto& entry : fs::directory_iterator(Palm())) palmFiles.push_back(entry.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"test.db"}, palmFiles);
  // Full: a forced add drops the oldest download (id 10, received last hour of the ten).
  ASSERT_TRUE(palm.AddArticle(Article(12), 10, TRUE));
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(10u, rows.size());
  EXPECT_EQ(Article(12)->fileName + " 1", rows.back());
  for (const auto& r : rows) EXPECT_NE(Article(10)->fileName + " 0", r);
  // An unforced add of a listed article fails its insert and converts nothing.
  fs::remove(Articles() / "PalmData" / Article(2)->fileName.view());
  EXPECT_TRUE(palm.AddArticle(Article(2), 20, FALSE));
  EXPECT_FALSE(fs::exists(Articles() / "PalmData" / Article(2)->fileName.view()));
}

TEST_F(PalmListTest, DeletionsOnThePalmComeOnceWithTheirFileName) {
  dx::CPalmDataStore palm(Articles(), Palm());
  DWORD id = 0;
  EXPECT_FALSE(palm.GetDeletedOnPalm(&id));
  for (uint32_t a : {1u, 2u, 3u}) palm.AddArticle(Article(a), 10, FALSE);
  Sql("update tbl_palmData set dwRecordID = 7001, deletedPalm = 1 where fileName = '" + Article(2)->fileName + "'");
  Sql("update tbl_palmData set dwRecordID = 7002 where fileName = '" + Article(3)->fileName + "'");
  dx::CPalmDataStore first(Articles(), Palm());
  std::string name;
  ASSERT_TRUE(first.GetDeletedOnPalm(&id, &name));
  EXPECT_EQ(7001u, id);
  EXPECT_EQ(Article(2)->fileName, name);
  EXPECT_TRUE(first.MarkDeletionApplied(name));
  EXPECT_FALSE(first.GetDeletedOnPalm(&id, &name));
  dx::CPalmDataStore again(Articles(), Palm());
  EXPECT_FALSE(again.GetDeletedOnPalm(&id, &name));
}

TEST_F(PalmListTest, TheExchangeFileIsMergedAndRewrittenWhole) {
  auto lock = store_.Lock();
  const CArticleIndex& all = store_.GetAllArticles();
  {
    dx::CPalmDataStore palm(Articles(), Palm());
    palm.RebuildPendingList(&all, 0, 0, TRUE);
    EXPECT_TRUE(fs::exists(Palm() / "urlData.dat"));
    EXPECT_EQ(0u, fs::file_size(Palm() / "urlData.dat"));
  }
  {
    dx::CPalmDataStore palm(Articles(), Palm());
    palm.RebuildPendingList(&all, 0, 3, TRUE);
  }
  std::vector<dx::PalmArticleRecord> records = Exchange();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(all.GetAt(0)->fileName, records[0].fileName);
  EXPECT_EQ(0u, records[0].recordId);
  EXPECT_EQ(3u, Rows().size());

  // The conduit: the first two are on the Palm, the third not yet; a record from outside names
  // a path and carries an unterminated title.
  std::string bytes = cv::test::ReadAll(Palm() / "urlData.dat");
  bytes[8] = 1;
  bytes[8 + 1128] = 2;
  dx::PalmArticleRecord evil;
  evil.recordId = 9;
  evil.fileName = "../../escape";
  std::string evilBytes = evil.Bytes();
  std::fill(evilBytes.begin() + 612, evilBytes.begin() + 1112, 'T');
  // An unterminated field reads as the text that leaves room for the terminator.
  EXPECT_EQ(499u, dx::PalmArticleRecord::FromBytes(evilBytes.data()).fileHeading.size());
  EXPECT_EQ(evilBytes.substr(612, 499), dx::PalmArticleRecord::FromBytes(evilBytes.data()).Bytes().substr(612, 499));
  bytes += evilBytes;
  bytes[0] = 4;
  bytes[5] = 'r';
  cv::test::WriteAll(Palm() / "urlData.dat", bytes);
  cv::test::WriteAll(dir_.Path() / "escape", "keep me");
  // The first article is read on the PC now and the second one deleted.
  all.GetAt(0)->flags &= ~kArticleUnread;
  std::string goneName = all.GetAt(1)->fileName.str();
  store_.RemoveArticle(all.GetAt(1));
  {
    dx::CPalmDataStore palm(Articles(), Palm());
    palm.ExchangeWithConduit(&all, 3);
  }
  EXPECT_EQ("keep me", cv::test::ReadAll(dir_.Path() / "escape"));
  records = Exchange();
  std::string header = cv::test::ReadAll(Palm() / "urlData.dat").substr(0, 8);
  EXPECT_EQ('r', header[5]);
  // Two kept, the outside one (unknown here, so gone too), and limit + 2 gone = five articles
  // walked, four of them new.
  ASSERT_EQ(7u, records.size());
  EXPECT_EQ(4, records[0].statusFlag);  // read changed
  EXPECT_EQ(1u, records[0].read);
  EXPECT_EQ(goneName, records[1].fileName);
  EXPECT_EQ(1, records[1].statusFlag);  // gone from the PC
  EXPECT_EQ(499u, records[2].fileHeading.size());
  EXPECT_EQ(1, records[2].statusFlag);
  EXPECT_EQ(all.GetAt(1)->fileName, records[3].fileName);
  EXPECT_EQ(0u, records[3].recordId);
}

}  // namespace

#include "devxfer/palm/PalmUpdateSteps.h"
#include "platform/RegistryKey.h"

namespace {

// The update's Palm step takes a deletion made on the Palm whether Palm synchronising is on or off
// now, and each deletion once.
TEST_F(PalmListTest, UpdateStepTakesEachDeletionOnceWhetherPalmIsOnOrOff) {
  cv::test::TempRoots roots;
  {
    dx::CPalmDataStore palm(Articles(), Palm());
    for (uint32_t a : {1u, 2u, 3u}) palm.AddArticle(Article(a), 10, FALSE);
  }
  dx::CPalmUpdateDeletions step([this] { return &store_; }, Palm());
  const struct {
    DWORD enabled;
    uint32_t article;
  } cases[] = {{0, 2}, {1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enabled ? "Palm on" : "Palm off");
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("palmIsEnabled", c.enabled);
    Sql("update tbl_palmData set dwRecordID = " + std::to_string(7000 + c.article) +
        ", deletedPalm = 1 where fileName = '" + Article(c.article)->fileName + "'");
    EXPECT_EQ(step.OpenAndTakeDeleted(Articles()), (std::vector<uint32_t>{c.article}));
    step.Close();
    EXPECT_TRUE(step.OpenAndTakeDeleted(Articles()).empty()) << "applied once";
    step.Close();
  }
}

}  // namespace
