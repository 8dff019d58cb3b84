// Tests of the handheld article database writer: records, lookups, sort keys, deletions, read flags and files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "handheld/sync/ArticleDbFormat.h"
#include "handheld/sync/DeviceStoreWriter.h"
#include "tests/handheld/StoreProbe.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
namespace db = cv::handheld::db;
using cv::handheld::CDeviceStoreWriter;
using cv::handheld::DeviceArticle;
using cv::handheld::DeviceReadEntry;
using cv::test::StoreProbe;

namespace {

// Gives the fields that lead to lookup rows and date keys a value, so a test changes just what it
// is about. The two dates differ on purpose: a record or sort key built from the wrong one shows
// up in the comparison.
DeviceArticle Article(uint32_t id, std::u16string title) {
  DeviceArticle a;
  a.articleId = id;
  a.title = std::move(title);
  a.author = u"Ann Smith";
  a.source = u"Daily";
  a.primaryCategory = u"World";
  a.secondaryCategory = u"Europe";
  a.region = u"North";
  a.iconName = u"daily";
  a.logoName = u"daily-logo";
  a.receivedDate = 0x5F000000;
  a.articleDate = 0x5E000000;
  return a;
}

// Each test starts on an open, empty store in its own temporary folder. Checks go through a
// separate probe on the volume file rather than through the writer, so they see what was really
// stored.
class DeviceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, store_.Open(u"CvData")); }
  fs::path Data() const { return dir_.Path() / "CvData"; }
  // Builds a new probe per call. A probe taken before a write should not be relied on afterwards,
  // which is why the tests call this again after changing the store.
  StoreProbe Probe() const { return StoreProbe(Data() / "CvData.ndb"); }
  size_t Count(const char* database) { return Probe().Records(database).size(); }

  // Must stay declared before store_: the writer is constructed from this path, and members are
  // destroyed in reverse order, so the writer goes before its folder does.
  cv::test::TempDir dir_;
  CDeviceStoreWriter store_{cv::handheld::DeviceRoot(dir_.Path())};
};

TEST_F(DeviceStoreTest, OpeningMakesTheFoldersAndTheElevenDatabases) {
  for (const char* folder : {"Aml", "Images", "Icons", "Logos"}) EXPECT_TRUE(fs::is_directory(Data() / folder)) << folder;
  StoreProbe probe = Probe();
  ASSERT_TRUE(probe.Ok());
  auto dbs = probe.Volume().Databases();
  std::vector<std::string> names;
  for (auto& d : dbs) names.push_back(d.name);
  EXPECT_EQ((std::vector<std::string>{"CVDb", "DeletedDB", "DateDB", "AuthorDB", "SrcDB", "PCatDB", "SCatDB", "Region",
                                      "ExSort1", "ExSort2", "Config"}),
            names);
  // The indexes follow the name list above: 8 is ExSort1, 2 is DateDB and 1 is DeletedDB.
  // Reordering the databases breaks these checks as well as the list.
  ASSERT_EQ(4u, dbs[8].sortOrders.size());
  EXPECT_EQ(0x0004001Fu, dbs[8].sortOrders[3].propid);
  EXPECT_EQ(2u, dbs[8].sortOrders[3].flags);
  EXPECT_EQ(0x00000013u, dbs[2].sortOrders.at(0).propid);
  EXPECT_TRUE(dbs[1].sortOrders.empty());

  // Opening again finds what is there; a card that is not present fails with the file system's error.
  EXPECT_EQ(0, store_.Open(u"cvdata"));
  EXPECT_EQ(11u, Probe().Volume().Databases().size());
  // A failed open also gives up the store that was open before, so a caller has to open
  // successfully again before going on. The missing card's folder must not be created, or the
  // articles would land beside the card instead of on it.
  EXPECT_EQ(3, store_.Open(u"Storage Card\\CvData"));
  EXPECT_FALSE(store_.IsOpen());
  EXPECT_FALSE(fs::exists(dir_.Path() / "Storage Card"));
  // A path that climbs out of the device root is refused rather than resolved.
  EXPECT_NE(0, store_.Open(u"..\\outside"));
}

// Follows one article through the databases: the main record refers to its lookup rows and its two
// sort rows by oid, and the sort keys are texts built from its fields.
TEST_F(DeviceStoreTest, InsertWritesTheRecordItsLookupsAndSortKeys) {
  DeviceArticle a = Article(0x1234, u"Title");
  a.readTime = 0x10;
  a.readFlag = 1;
  ASSERT_EQ(0, store_.InsertArticle(a));
  StoreProbe probe = Probe();
  auto cv = probe.Records(db::kCVDb);
  ASSERT_EQ(1u, cv.size());
  const auto& r = cv[0];
  EXPECT_EQ(u"Title", r.Str(db::kTitle));
  EXPECT_EQ(0x1234u, r.Num(db::kArticleId));
  EXPECT_EQ(1u, r.Num(db::kReadFlag));
  EXPECT_EQ(0x10u, r.Num(db::kReadTime));
  EXPECT_EQ(u"daily", r.Str(db::kIconName));
  EXPECT_EQ(u"daily-logo", r.Str(db::kLogoName));
  EXPECT_EQ(0x5F000000u, r.Num(db::kReceivedDate));
  EXPECT_EQ(0x5E000000u, r.Num(db::kArticleDate));

  // Pairs a lookup database with the property of the main record that holds the oid of its row
  // there.
  struct Lookup {
    const char* database;
    uint32_t ref;
  };
  for (Lookup l : {Lookup{db::kDateDB, db::kDateRef}, {db::kAuthorDB, db::kAuthorRef}, {db::kSrcDB, db::kSourceRef},
                   {db::kPCatDB, db::kPrimaryCategoryRef}, {db::kSCatDB, db::kSecondaryCategoryRef},
                   {db::kRegion, db::kRegionRef}}) {
    auto rows = probe.Records(l.database);
    ASSERT_EQ(1u, rows.size()) << l.database;
    EXPECT_EQ(rows[0].oid, r.Num(l.ref)) << l.database;
    EXPECT_EQ(1u, rows[0].Num(db::kLookupCount)) << l.database;
  }
  // The date lookup is keyed by the article's own date, not by the date it was received
  // (0x5F000000).
  EXPECT_EQ(0x5E000000u, probe.Records(db::kDateDB)[0].Num(db::kLookupKeyNumber));
  EXPECT_EQ(u"daily-logo", probe.Records(db::kSrcDB)[0].Str(db::kSourceLogoName));

  auto s1 = probe.Records(db::kExSort1);
  ASSERT_EQ(1u, s1.size());
  // The link runs both ways: the article names its sort row and the sort row names the article.
  // Code that replaces either record has to keep both references right.
  EXPECT_EQ(s1[0].oid, r.Num(db::kExSort1Ref));
  EXPECT_EQ(r.oid, s1[0].Num(db::kSortRecordRef));
  EXPECT_EQ(u"DailyTitle", s1[0].Str(db::kSortBySource));
  EXPECT_EQ(u"WorldTitle", s1[0].Str(db::kSortByCategory));
  // Dates enter the key as the complement in eight hex digits, so a later date gives a smaller
  // text and ascending order puts the newest first: ~0x5F000000 is A0FFFFFF, and ~0x5E000000 is
  // A1FFFFFF in the next key. The title follows and decides between equal dates.
  EXPECT_EQ(u"A0FFFFFFTitle", s1[0].Str(db::kSortByReceived));
  EXPECT_EQ(u"A1FFFFFFTitle", s1[0].Str(db::kSortByArticleDate));
  auto s2 = probe.Records(db::kExSort2);
  ASSERT_EQ(1u, s2.size());
  EXPECT_EQ(s2[0].oid, r.Num(db::kExSort2Ref));
  // Three parts: the read time as it is (0x10 gives 00000010), the complemented received date,
  // then the title. With the read time leading, articles that have none (0) come first in
  // ascending order.
  EXPECT_EQ(u"00000010A0FFFFFFTitle", s2[0].Str(db::kCascadeKey));
}

// Two articles with the same source and author share one row in each lookup, and its count says
// how many articles use it. Deletion relies on that count to know when a row can go.
TEST_F(DeviceStoreTest, LookupsAreSharedAndCounted) {
  DeviceArticle first = Article(1, u"One");
  DeviceArticle second = Article(2, u"Two");
  second.logoName = u"other-logo";
  second.author = u"ANN SMITH";  // differs only in case
  ASSERT_EQ(0, store_.InsertArticle(first));
  ASSERT_EQ(0, store_.InsertArticle(second));
  StoreProbe probe = Probe();
  auto sources = probe.Records(db::kSrcDB);
  ASSERT_EQ(1u, sources.size());
  EXPECT_EQ(2u, sources[0].Num(db::kLookupCount));
  EXPECT_EQ(u"daily-logo", sources[0].Str(db::kSourceLogoName));  // the first article's logo stays
  auto authors = probe.Records(db::kAuthorDB);
  ASSERT_EQ(1u, authors.size());
  EXPECT_EQ(2u, authors[0].Num(db::kLookupCount));
}

// A zero date or an empty text is stored as an absent property, and no lookup row is made for it.
// Readers of the record must ask whether a property is there before using it.
TEST_F(DeviceStoreTest, ArticleWithoutDatesOrTextsLeavesThoseOut) {
  DeviceArticle a;
  a.articleId = 7;
  a.title = u"Bare";
  ASSERT_EQ(0, store_.InsertArticle(a));
  StoreProbe probe = Probe();
  auto r = probe.Records(db::kCVDb).at(0);
  for (uint32_t id : {db::kArticleDate, db::kDateRef, db::kReceivedDate, db::kIconName, db::kLogoName, db::kAuthorRef,
                      db::kSourceRef, db::kPrimaryCategoryRef, db::kSecondaryCategoryRef, db::kRegionRef})
    EXPECT_FALSE(r.Has(id)) << std::hex << id;
  EXPECT_TRUE(r.Has(db::kExSort1Ref) && r.Has(db::kExSort2Ref));
  auto s1 = probe.Records(db::kExSort1).at(0);
  EXPECT_FALSE(s1.Has(db::kSortBySource));
  EXPECT_FALSE(s1.Has(db::kSortByCategory));
  // A missing date counts as 0, whose complement is FFFFFFFF, the largest key, so undated articles
  // sort behind dated ones.
  EXPECT_EQ(u"FFFFFFFFBare", s1.Str(db::kSortByArticleDate));
  EXPECT_EQ(u"FFFFFFFFBare", s1.Str(db::kSortByReceived));
  EXPECT_TRUE(probe.Records(db::kDateDB).empty());
}

TEST_F(DeviceStoreTest, RefusedOrFailedInsertLeavesNothingBehind) {
  // A title is required: without one the insert is refused, although the other fields are filled
  // in.
  DeviceArticle untitled = Article(1, u"");
  EXPECT_EQ(1359, store_.InsertArticle(untitled));

  // The body file cannot be written (a folder holds its name): the records go too, so the next
  // synchronisation can send the article again.
  fs::create_directories(Data() / "Aml" / "9.html" / "x");
  EXPECT_EQ(1359, store_.StoreArticle(Article(9, u"Blocked"), "<p>body</p>"));
  // The lookups and sort rows are checked as well as the main record, since a leftover row would
  // keep a count for an article that does not exist.
  for (const char* d : {db::kCVDb, db::kAuthorDB, db::kSrcDB, db::kDateDB, db::kExSort1, db::kExSort2})
    EXPECT_EQ(0u, Count(d)) << d;

  // Shows two changes to the body on its way to the file: a bare line feed becomes CR LF, and the
  // text ends at the first NUL. The file is named by the id in upper-case hex, so 10 becomes
  // A.html.
  EXPECT_EQ(0, store_.StoreArticle(Article(10, u"Fine"), "line1\nline2\0ignored"));
  EXPECT_EQ(1u, Count(db::kCVDb));
  EXPECT_EQ("line1\r\nline2", cv::test::ReadAll(Data() / "Aml" / "A.html"));
  // A second record for the same article would list it twice and count its lookups twice.
  EXPECT_EQ(1359, store_.InsertArticle(Article(10, u"Fine again")));
  EXPECT_EQ(1u, Count(db::kCVDb));
  EXPECT_EQ(1u, Probe().Records(db::kAuthorDB)[0].Num(db::kLookupCount));
}

// Inside a batch a successful StoreArticle or CloseImageFile does not yet mean that the data is
// visible to others; that comes with EndBatch. AbortBatch drops the records and the files
// together.
TEST_F(DeviceStoreTest, ABatchPutsItsFilesAndRecordsInPlaceAtItsEndOrNotAtAll) {
  ASSERT_TRUE(store_.BeginBatch());
  ASSERT_EQ(0, store_.StoreArticle(Article(0x21, u"In a batch"), "body"));
  // Pictures are streamed in the order open, write, close, and named by the hex id and the
  // picture's index, here 21_0.
  ASSERT_TRUE(store_.OpenImageFile(0x21, 0));
  ASSERT_TRUE(store_.WriteImageData("px", 2));
  ASSERT_TRUE(store_.CloseImageFile());
  // The batch sees what it wrote; nobody else does yet, under the files' names or in the database.
  EXPECT_TRUE(store_.ArticleIsStored(0x21));
  EXPECT_FALSE(fs::exists(Data() / "Aml" / "21.html"));
  EXPECT_FALSE(fs::exists(Data() / "Images" / "21_0"));
  ASSERT_TRUE(store_.EndBatch());
  EXPECT_EQ("body", cv::test::ReadAll(Data() / "Aml" / "21.html"));
  EXPECT_EQ("px", cv::test::ReadAll(Data() / "Images" / "21_0"));
  EXPECT_EQ(1u, Count(db::kCVDb));

  // A batch taken back leaves neither records nor files, not even temporary ones.
  ASSERT_TRUE(store_.BeginBatch());
  ASSERT_EQ(0, store_.StoreArticle(Article(0x22, u"Taken back"), "gone"));
  ASSERT_TRUE(store_.OpenImageFile(0x22, 0));
  ASSERT_TRUE(store_.WriteImageData("px", 2));
  ASSERT_TRUE(store_.CloseImageFile());
  store_.AbortBatch();
  EXPECT_EQ(1u, Count(db::kCVDb));
  EXPECT_FALSE(store_.ArticleIsStored(0x22));
  size_t files = 0;
  for (const char* folder : {"Aml", "Images"})
    for (const auto& entry : fs::directory_iterator(Data() / folder)) files += entry.is_regular_file();
  EXPECT_EQ(2u, files);  // 21.html and 21_0
}

// Three articles cover the cases: 255 is the last user of its author, 256 shares its lookups with
// 257, and 257 stays. The id 999 was never stored.
TEST_F(DeviceStoreTest, DeletingArticlesDropsRecordsCountsAndFiles) {
  DeviceArticle onlyAuthor = Article(255, u"Alpha");
  onlyAuthor.author = u"Solo";
  ASSERT_EQ(0, store_.StoreArticle(onlyAuthor, "a"));
  ASSERT_EQ(0, store_.StoreArticle(Article(256, u"Beta"), "b"));
  ASSERT_EQ(0, store_.StoreArticle(Article(257, u"Gamma"), "c"));
  // Two pictures, so that a deletion which stops after index 0 is noticed.
  for (uint32_t index : {0u, 1u}) {
    ASSERT_TRUE(store_.OpenImageFile(255, index));
    ASSERT_TRUE(store_.WriteImageData("px", 2));
    ASSERT_TRUE(store_.CloseImageFile());
  }
  EXPECT_TRUE(fs::exists(Data() / "Aml" / "FF.html"));
  EXPECT_TRUE(fs::exists(Data() / "Images" / "FF_0"));
  EXPECT_TRUE(fs::exists(Data() / "Images" / "FF_1"));

  // The array is both input and output: ids that were deleted are taken out of it. An unknown id
  // between two known ones neither stops the run nor makes the call fail.
  std::vector<uint32_t> ids{255, 999, 256};
  ASSERT_EQ(0, store_.DeleteArticles(ids));
  EXPECT_EQ(std::vector<uint32_t>{999}, ids);  // what was not found stays in the array
  StoreProbe probe = Probe();
  auto left = probe.Records(db::kCVDb);
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(257u, left[0].Num(db::kArticleId));
  auto authors = probe.Records(db::kAuthorDB);
  ASSERT_EQ(1u, authors.size());  // "Solo" had one article and is gone
  EXPECT_EQ(u"Ann Smith", authors[0].Str(db::kLookupKeyText));
  // Articles 256 and 257 shared this row, so its count went from 2 to 1 and the row stays.
  EXPECT_EQ(1u, authors[0].Num(db::kLookupCount));
  EXPECT_EQ(1u, probe.Records(db::kExSort1).size());
  EXPECT_EQ(1u, probe.Records(db::kExSort2).size());
  EXPECT_FALSE(fs::exists(Data() / "Aml" / "FF.html"));
  EXPECT_FALSE(fs::exists(Data() / "Images" / "FF_0"));
  EXPECT_FALSE(fs::exists(Data() / "Images" / "FF_1"));
  EXPECT_TRUE(fs::exists(Data() / "Aml" / "101.html"));
  EXPECT_TRUE(probe.Records(db::kDeletedDB).empty());  // the desktop's deletions are not recorded
}

// The long record stands between two short ones. A walk that took it for the end would miss
// article 3, both when listing ids and when looking for one to delete.
TEST_F(DeviceStoreTest, LongRecordsDoNotStopAWalk) {
  ASSERT_EQ(0, store_.InsertArticle(Article(1, u"A short one")));
  ASSERT_EQ(0, store_.InsertArticle(Article(2, u"B" + std::u16string(3000, u'y'))));
  ASSERT_EQ(0, store_.InsertArticle(Article(3, u"C after the long one")));
  ASSERT_TRUE(store_.BeginIdScan());
  std::vector<uint32_t> ids;
  uint32_t id = 0, time = 0, flag = 0;
  while (store_.ReadNextIdEntry(id, time, flag)) ids.push_back(id);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), ids);
  std::vector<uint32_t> doomed{3};
  ASSERT_EQ(0, store_.DeleteArticles(doomed));
  EXPECT_TRUE(doomed.empty());
}

TEST_F(DeviceStoreTest, ReadFlagsChangeOnlyWhatDiffers) {
  DeviceArticle a = Article(5, u"Read me");
  ASSERT_EQ(0, store_.InsertArticle(a));
  DeviceArticle noDate = Article(6, u"No date");
  // Without a received date, the middle part of the cascade key has its own case to check below.
  noDate.receivedDate = 0;
  ASSERT_EQ(0, store_.InsertArticle(noDate));
  uint64_t before = Probe().Volume().ChangeCount(1);

  // The desktop sends the masked bit of its bitmap as the read value.
  ASSERT_TRUE(store_.ApplyReadFlags({{5, 0x300, 0x4}, {6, 0x200, 0x1}, {42, 1, 1}}));
  StoreProbe probe = Probe();
  auto records = probe.Records(db::kCVDb);
  ASSERT_EQ(2u, records.size());
  for (const auto& r : records) {
    EXPECT_EQ(1u, r.Num(db::kReadFlag));
    const auto* sort2 = probe.Find(db::kExSort2, r.Num(db::kExSort2Ref));
    ASSERT_NE(nullptr, sort2);
    if (r.Num(db::kArticleId) == 5) {
      EXPECT_EQ(0x300u, r.Num(db::kReadTime));
      EXPECT_EQ(u"00000300A0FFFFFFRead me", sort2->Str(db::kCascadeKey));
    } else {
      // Here the missing received date is written as 00000000, not as the complement FFFFFFFF that
      // the ExSort1 keys use: 0x200 gives 00000200, then eight zeros, then the title.
      EXPECT_EQ(u"0000020000000000No date", sort2->Str(db::kCascadeKey));
    }
  }
  // The same flags again, or an older read time, change nothing.
  uint64_t after = probe.Volume().ChangeCount(1);
  EXPECT_GT(after, before);
  // Article 5 gets what it already has, and article 6 an older time (0x100 against the stored
  // 0x200). The equal change count shows that the records are not even rewritten.
  ASSERT_TRUE(store_.ApplyReadFlags({{5, 0x300, 0x4}, {6, 0x100, 1}}));
  EXPECT_EQ(after, Probe().Volume().ChangeCount(1));
}

TEST_F(DeviceStoreTest, UserDeletionsAreReportedAndCleared) {
  std::vector<uint32_t> ids;
  // An empty list is reported as an error code, not as 0 with no ids, so a caller must not take a
  // nonzero result here for a broken store.
  EXPECT_NE(0, store_.GetUserDeletedIds(ids));  // empty: the seek's error
  StoreProbe probe = Probe();
  // The deletions are put in through the probe, as another program sharing the database would do,
  // while the writer has the store open. The writer must find records it did not write itself.
  for (uint32_t id : {11u, 12u, 13u}) probe.Add(db::kDeletedDB, {cv::cedb::PropVal::Number(db::kDeletedArticleId, id)});
  ASSERT_EQ(0, store_.GetUserDeletedIds(ids));
  EXPECT_EQ((std::vector<uint32_t>{11, 12, 13}), ids);
  ASSERT_EQ(0, store_.ClearUserDeleted());
  EXPECT_EQ(0u, Count(db::kDeletedDB));
}

// The second call replaces the value in the existing record. A second record would leave it open
// which sort mode counts.
TEST_F(DeviceStoreTest, SortModeKeepsOneConfigRecord) {
  ASSERT_TRUE(store_.SetSortMode(db::ReceivedDate));
  ASSERT_TRUE(store_.SetSortMode(7));  // stored as given
  auto config = Probe().Records(db::kConfig);
  ASSERT_EQ(1u, config.size());
  EXPECT_EQ(7u, config[0].Num(db::kSortMode));
}

// Data goes under a file's final name on close, so an interrupted transfer cannot leave a partial
// picture or logo that looks complete.
TEST_F(DeviceStoreTest, StreamedFilesAppearOnlyWhenClosed) {
  ASSERT_TRUE(store_.OpenImageFile(0xAB, 0));
  ASSERT_TRUE(store_.WriteImageData("part", 4));
  ASSERT_TRUE(store_.OpenImageFile(0xAB, 1));  // a new open abandons the first picture
  ASSERT_TRUE(store_.WriteImageData("x", 1));
  ASSERT_TRUE(store_.OpenLogoFile(u"news"));
  ASSERT_TRUE(store_.WriteLogoData("logo", 4));
  store_.Close();  // the end of the call abandons what is still open
  for (const char* name : {"AB_0", "AB_1"}) EXPECT_FALSE(fs::exists(Data() / "Images" / name)) << name;
  EXPECT_FALSE(fs::exists(Data() / "Logos" / "news.logo"));
  // An empty folder proves more than the missing names above: no temporary file is left behind
  // either.
  EXPECT_TRUE(fs::is_empty(Data() / "Images"));
  EXPECT_TRUE(fs::is_empty(Data() / "Logos"));
  EXPECT_FALSE(store_.WriteImageData("x", 1));  // nothing open

  ASSERT_EQ(0, store_.Open(u"CvData"));
  ASSERT_TRUE(store_.OpenLogoFile(u"news"));
  // Closing without having written anything still completes the file, with a size of 0.
  ASSERT_TRUE(store_.CloseLogoFile());
  EXPECT_TRUE(store_.LogoExists(u"NEWS"));  // names match without regard to case
  EXPECT_EQ(0u, fs::file_size(Data() / "Logos" / "news.logo"));
}

TEST_F(DeviceStoreTest, NamesFromOutsideNeverLeaveTheirFolder) {
  // Covers climbing out with either kind of slash, a plain subfolder, and a NUL inside the name.
  // The last one needs its length of 4 given, since the literal alone would end at the NUL.
  const std::u16string hostile[] = {u"../../escape", u"..\\..\\escape", u"a/b", u"sub\\x", std::u16string(u"n\0ul", 4)};
  for (const auto& name : hostile) {
    EXPECT_FALSE(store_.IconExists(name));
    EXPECT_FALSE(store_.WriteIcon(name, "BM", 2));
    EXPECT_FALSE(store_.OpenLogoFile(name));
  }
  // Where the first name would have led: from CvData/Icons or CvData/Logos, two steps up is the
  // temporary folder itself.
  EXPECT_FALSE(fs::exists(dir_.Path() / "escape.bmp"));
  EXPECT_FALSE(fs::exists(dir_.Path() / "escape.logo"));
  EXPECT_TRUE(fs::is_empty(Data() / "Icons"));
  EXPECT_TRUE(fs::is_empty(Data() / "Logos"));
  // The empty icon name names ".bmp", which is a file name like any other.
  EXPECT_FALSE(store_.IconExists(u""));
  EXPECT_TRUE(store_.WriteIcon(u"", "BM", 2));
  EXPECT_TRUE(fs::exists(Data() / "Icons" / ".bmp"));
  // An icon without data is refused, unlike a logo, which may be closed empty.
  EXPECT_FALSE(store_.WriteIcon(u"empty", "", 0));
}

}  // namespace
