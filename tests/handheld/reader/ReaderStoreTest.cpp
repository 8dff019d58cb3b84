// Tests of the reader's article store over handheld folders filled by the sync library's article stream.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "handheld/reader/ReaderArticleStore.h"
#include "handheld/sync/ArticleDbFormat.h"
#include "platform/rapi/TextCodec.h"
#include "tests/handheld/StoreProbe.h"
#include "tests/handheld/reader/HandheldFolder.h"

namespace fs = std::filesystem;
namespace db = cv::handheld::db;
using cv::reader::CReaderArticleStore;
using cv::reader::IProgress;
using cv::reader::IReaderPrompt;
using cv::test::SyncItem;

namespace {

// Builds one article for the sync stream. An empty source also leaves the icon and logo names
// empty, which is how the tests get a row without an icon.
SyncItem Item(uint32_t id, std::string title, std::string source, std::string category, uint32_t received,
              uint32_t date) {
  SyncItem item;
  item.article.id = id;
  item.article.title = std::move(title);
  item.article.source = source;
  item.article.primaryCategory = std::move(category);
  item.article.received = received;
  item.article.articleDate = date;
  // The names come from the source's length, so "Alpha News" and "Beta Times", ten characters
  // each, both use "icon10" and "logo10".
  item.article.icon = source.empty() ? "" : "icon" + std::to_string(source.size());
  item.article.logo = source.empty() ? "" : "logo" + std::to_string(source.size());
  // Reads the title back from the article, since the parameter has already been moved from.
  item.article.body = "<p>" + item.article.title + "</p>";
  item.icon = cv::test::SolidBmp(0x336699);
  item.logo = "LOGO";
  return item;
}

// Four articles whose six orders all differ.
std::vector<SyncItem> FourArticles() {
  std::vector<SyncItem> items{Item(1, "Bravo", "Alpha News", "World", 1000, 500),
                              Item(2, "alpha", "Beta Times", "Sport", 3000, 700),
                              Item(3, "Charlie", "Alpha News", "", 2000, 900),
                              Item(4, "delta", "", "Arts", 4000, 0)};
  // Only "Bravo" has pictures. They are stored as Images/1_0 and Images/1_1, article id first and
  // picture index second.
  items[0].pictures = {"P0", "P1"};
  return items;
}

// Keeps each total in its own entry, so a test can check both how often an operation started and
// how much work it announced.
class RecordingProgress final : public IProgress {
 public:
  void Start(uint32_t total) override { starts.push_back(total); }
  void Step() override { ++steps; }
  void Hide() override { ++hides; }
  std::vector<uint32_t> starts;
  int steps = 0, hides = 0;
};

// Gives the same answer to every question and keeps the texts, so a test can also prove that
// nothing was asked.
class ScriptedPrompt final : public IReaderPrompt {
 public:
  explicit ScriptedPrompt(bool answer) : answer_(answer) {}
  bool AskYesNo(const std::string& text) override {
    asked.push_back(text);
    return answer_;
  }
  void PumpWaitingMessages() override {}
  std::vector<std::string> asked;

 private:
  bool answer_;
};

// Each test starts from a fresh folder that the sync library has filled with the four articles.
// The reader's store is then opened on that folder, and results are checked through the store
// itself, through a probe on the database file, or through the sync library's own calls.
class ReaderStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ((std::vector<uint32_t>{1, 1, 1, 1}), folder_.Sync(FourArticles())); }

  // The fixed clock makes read times predictable. Each call builds a new store that reads its
  // settings from the folder again, which is how the tests imitate a restart.
  std::unique_ptr<CReaderArticleStore> OpenStore(bool onCard = false) {
    auto store = std::make_unique<CReaderArticleStore>(cv::handheld::DeviceRoot(folder_.Root()));
    store->SetClock([] { return 0x12345678u; });
    EXPECT_EQ(0, store->Open(onCard));
    return store;
  }
  static std::vector<std::string> Titles(CReaderArticleStore& store) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < store.GetListCount(); ++i) {
      const cv::reader::CDibSection* icon = nullptr;
      bool read = false;
      const char* title = store.GetRowTitle(i, icon, read);
      // An unreadable row keeps its place as a marker, so the positions after it do not shift and
      // a comparison shows where the row was.
      out.push_back(title ? title : "(unreadable)");
    }
    return out;
  }
  // The position holds only for the current sort mode and filter, so tests ask again after
  // changing either. An unknown title gives the list's length, one past the last row.
  uint32_t PositionOf(CReaderArticleStore& store, const std::string& title) {
    const auto titles = Titles(store);
    return uint32_t(std::find(titles.begin(), titles.end(), title) - titles.begin());
  }

  cv::test::HandheldFolder folder_;
};

TEST_F(ReaderStoreTest, SixOrdersListTheArticlesFromTheirSortDatabases) {
  // The expected orders follow from the values in FourArticles: article dates 900, 700, 500 and
  // then 0 for "delta"; received dates 4000, 3000, 2000, 1000.
  const struct {
    uint32_t mode;
    std::vector<std::string> titles;
  } cases[] = {
      {db::Alphabetically, {"alpha", "Bravo", "Charlie", "delta"}},
      {db::ArticleDate, {"Charlie", "alpha", "Bravo", "delta"}},    // newest first, no date last
      {db::ReceivedDate, {"delta", "alpha", "Charlie", "Bravo"}},
      {db::Source, {"Bravo", "Charlie", "alpha", "delta"}},         // no source last
      {db::Category, {"delta", "alpha", "Bravo", "Charlie"}},       // no category last
      {db::CascadeBrowsing, {"delta", "alpha", "Charlie", "Bravo"}},  // unread, newest received first
      {9, {"alpha", "Bravo", "Charlie", "delta"}},                  // out of range lists like mode 0
  };
  auto store = OpenStore();
  for (const auto& c : cases) {
    store->SetSortMode(c.mode, nullptr);
    EXPECT_EQ(c.titles, Titles(*store)) << "mode " << c.mode;
    // Starts at a value no row has, so the check fails unless the call writes it. Going from
    // position to record and back must give the same position in every mode.
    uint32_t position = 99;
    ASSERT_TRUE(store->FindListPosition(store->SeekListPosition(2), position)) << "mode " << c.mode;
    EXPECT_EQ(2u, position) << "mode " << c.mode;
  }
  // The mode lives in Config, unchanged even out of range, and the next start reads it.
  store.reset();
  // The old store is released beforehand; assigning straight over it would open the second store
  // while the first was still open.
  store = OpenStore();
  EXPECT_EQ(9u, store->SortMode());
  store->SetSortMode(db::ReceivedDate, nullptr);
  store.reset();
  EXPECT_EQ(db::ReceivedDate, OpenStore()->SortMode());
}

TEST_F(ReaderStoreTest, ReadsAnArticleAndItsSourceAndRowIcons) {
  auto store = OpenStore();
  CReaderArticleStore::Article article;
  ASSERT_TRUE(store->ReadArticleAt(PositionOf(*store, "Bravo"), article));
  EXPECT_EQ(1u, article.articleId);
  EXPECT_EQ(folder_.Data() / "Aml" / "1.html", article.file);
  // Ten characters in "Alpha News" give "logo10".
  EXPECT_EQ(u"logo10", article.logoName);
  EXPECT_EQ(500u, article.date);
  std::u16string name, logo;
  // The article carries only the record id of its source; this second lookup turns it into the
  // name and logo.
  ASSERT_TRUE(store->ReadSourceByRecord(article.source, name, logo));
  EXPECT_EQ(u"Alpha News", name);
  EXPECT_EQ(u"logo10", logo);
  EXPECT_EQ(folder_.Data() / "Images" / "1_1", store->ArticlePictureFile(1, 1));
  EXPECT_TRUE(store->LogoFile("../x").empty()) << "a logo name that climbs out is refused";

  // Without an article date the received date is the date.
  ASSERT_TRUE(store->ReadArticleAt(PositionOf(*store, "delta"), article));
  // "delta" was sent with article date 0 and received date 4000.
  EXPECT_EQ(4000u, article.date);
  EXPECT_TRUE(article.logoName.empty());

  const cv::reader::CDibSection* icon = nullptr;
  // Starts as true so that the unread result below has to come from the call.
  bool read = true;
  ASSERT_NE(nullptr, store->GetRowTitle(PositionOf(*store, "Bravo"), icon, read));
  ASSERT_NE(nullptr, icon);
  EXPECT_EQ(16, icon->Width());
  EXPECT_FALSE(read);
  ASSERT_NE(nullptr, store->GetRowTitle(PositionOf(*store, "delta"), icon, read));
  // The pointer still held Bravo's icon from the call before, so null also shows that the call
  // clears it.
  EXPECT_EQ(nullptr, icon) << "no icon name: the list draws the default icon";
  // With four rows the last position is 3, so 4 is the first one outside the list and gives null.
  EXPECT_EQ(nullptr, store->GetRowTitle(4, icon, read));
}

TEST_F(ReaderStoreTest, SourceFiltersIncludeOrExcludeAndSurviveASortChange) {
  auto store = OpenStore();
  CReaderArticleStore::Article bravo;
  ASSERT_TRUE(store->ReadArticleAt(PositionOf(*store, "Bravo"), bravo));
  // A filter takes the source's record id, not its name, so the id is borrowed from an article of
  // that source.
  const cv::reader::CEOID alphaNews = bravo.source;

  RecordingProgress progress;
  store->FilterBySource(alphaNews, &progress, false);
  EXPECT_EQ((std::vector<std::string>{"Bravo", "Charlie"}), Titles(*store));
  // The announced total is all four articles, not the two that match, because each has to be
  // looked at.
  EXPECT_EQ(std::vector<uint32_t>{4}, progress.starts);
  EXPECT_EQ(0u, store->SeekListPosition(2)) << "positions beyond the filter map to no article";
  // GetArticleCount ignores the filter, while GetListCount and the list positions follow it.
  EXPECT_EQ(4u, store->GetArticleCount());

  // Every other source's articles, and the article without a source.
  store->FilterBySource(alphaNews, nullptr, true);
  EXPECT_EQ((std::vector<std::string>{"alpha", "delta"}), Titles(*store));
  // A sort change rebuilds the filter in the new order and keeps it an exclude filter.
  store->SetSortMode(db::ReceivedDate, nullptr);
  EXPECT_EQ((std::vector<std::string>{"delta", "alpha"}), Titles(*store));
  EXPECT_TRUE(store->FilterExcludes());

  store->ClearFilter();
  EXPECT_EQ(4u, store->GetListCount());
}

TEST_F(ReaderStoreTest, MarkingReadStampsTheReadTimeAndTheReadersCascadeKey) {
  auto store = OpenStore();
  ASSERT_TRUE(store->MarkReadAt(PositionOf(*store, "Bravo"), true));
  cv::test::StoreProbe probe(folder_.Data() / "CvData.ndb");
  auto articles = probe.Records(db::kCVDb);
  const auto bravo = std::find_if(articles.begin(), articles.end(), [](auto& r) { return r.Str(db::kTitle) == u"Bravo"; });
  ASSERT_NE(articles.end(), bravo);
  EXPECT_EQ(1u, bravo->Num(db::kReadFlag));
  EXPECT_EQ(0x12345678u, bravo->Num(db::kReadTime));
  // The cascade key lives in a separate ExSort2 record, which the article points to by record id.
  const auto* cascade = probe.Find(db::kExSort2, bravo->Num(db::kExSort2Ref));
  // The key is the read time and the received date, each as eight hex digits, followed by the
  // title. Text order is therefore order by time read, then by time received.
  ASSERT_NE(nullptr, cascade);
  // The received date enters the reader's key as it is (1000 = 0x3E8), unlike the sync library's.
  EXPECT_EQ(u"12345678000003E8Bravo", cascade->Str(db::kCascadeKey));

  // Read articles follow the unread ones in Cascade Browsing.
  store->SetSortMode(db::CascadeBrowsing, nullptr);
  // "Bravo" was last already as the oldest received, so this order alone proves little; marking
  // "delta" below moves it from the first row to the last.
  EXPECT_EQ((std::vector<std::string>{"delta", "alpha", "Charlie", "Bravo"}), Titles(*store));
  ASSERT_TRUE(store->MarkReadAt(PositionOf(*store, "delta"), true));
  EXPECT_EQ("delta", Titles(*store).back());

  // Clearing the flag still stamps the time; an article without an ExSort2 reference is
  // marked without one.
  store->SetSortMode(db::Alphabetically, nullptr);
  // A second clock value tells the stamps made from here on apart from the earlier ones.
  store->SetClock([] { return 0x22222222u; });
  const uint32_t alpha = PositionOf(*store, "alpha");
  // The record id stays valid whatever the list order, so the article can be found again after its
  // reference is removed.
  const cv::reader::CEOID alphaRecord = store->SeekListPosition(alpha);
  probe.Volume();
  {
    // The reference is removed through a separate handle behind the store's back. The block closes
    // that handle before the store writes to the same record.
    std::unique_ptr<cv::cedb::Database> cvdb;
    ASSERT_EQ(0, cv::cedb::Database::Open(probe.Volume(), db::kCVDb, 0, 0, cvdb));
    ASSERT_EQ(0, cvdb->Write(alphaRecord, {cv::cedb::PropVal::Remove(db::kExSort2Ref)}));
  }
  ASSERT_TRUE(store->MarkReadAt(alpha, true));
  const auto* marked = probe.Find(db::kCVDb, alphaRecord);
  ASSERT_NE(nullptr, marked);
  EXPECT_EQ(1u, marked->Num(db::kReadFlag));
  // Without the reference the flag is set but no time is stamped, so this reads 0 and not the
  // clock's 0x22222222.
  EXPECT_EQ(0u, marked->Num(db::kReadTime));
  ASSERT_TRUE(store->MarkReadAt(PositionOf(*store, "Bravo"), false));
  // "Bravo" still has its reference, so clearing its flag replaces 0x12345678 with the new clock
  // value.
  EXPECT_EQ(0x22222222u, probe.Find(db::kCVDb, store->SeekListPosition(PositionOf(*store, "Bravo")))->Num(db::kReadTime));
}

TEST_F(ReaderStoreTest, DeletingRemovesRecordsFilesAndLookupsAndTellsTheDesktop) {
  auto store = OpenStore();
  ASSERT_TRUE(fs::exists(folder_.Data() / "Images" / "1_1"));
  RecordingProgress progress;
  // Both positions are worked out before anything is deleted and refer to the same list. Had the
  // deletions run one by one on live positions, the first would shift the rows behind it.
  EXPECT_TRUE(store->DeleteSelected({PositionOf(*store, "Bravo"), PositionOf(*store, "alpha")}, &progress));
  EXPECT_EQ(std::vector<uint32_t>{4}, progress.starts);  // two positions mapped, two deleted
  EXPECT_EQ(4, progress.steps);
  EXPECT_EQ(1, progress.hides);
  EXPECT_EQ((std::vector<std::string>{"Charlie", "delta"}), Titles(*store));
  EXPECT_FALSE(fs::exists(folder_.Data() / "Aml" / "1.html"));
  EXPECT_FALSE(fs::exists(folder_.Data() / "Images" / "1_0"));
  EXPECT_FALSE(fs::exists(folder_.Data() / "Images" / "1_1"));
  EXPECT_TRUE(fs::exists(folder_.Data() / "Aml" / "3.html"));

  cv::test::StoreProbe probe(folder_.Data() / "CvData.ndb");
  // "Beta Times" lost its only article; "Alpha News" keeps one.
  auto sources = probe.Records(db::kSrcDB);
  // Each source record counts its articles. "Beta Times" falls from 1 to 0 and its record goes;
  // "Alpha News" falls from 2 to 1 and stays because of "Charlie".
  ASSERT_EQ(1u, sources.size());
  EXPECT_EQ(u"Alpha News", sources[0].Str(db::kLookupKeyText));
  EXPECT_EQ(1u, sources[0].Num(db::kLookupCount));
  // Both sort databases hold one record per article, so four less two leaves two in each.
  EXPECT_EQ(2u, probe.Records(db::kExSort1).size());
  EXPECT_EQ(2u, probe.Records(db::kExSort2).size());
  // The reader lets go of the store before the sync library reads the list of deletions from the
  // same folder.
  store.reset();
  // The desktop's next synchronisation learns of both deletions through the sync library.
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), folder_.UserDeleted());
}

TEST_F(ReaderStoreTest, DeleteAllReadDeletesOnlyReadArticles) {
  auto store = OpenStore();
  EXPECT_EQ(0, store->DeleteAllRead(nullptr));
  EXPECT_EQ(4u, store->GetListCount()) << "nothing read, nothing deleted";
  store->MarkReadAt(PositionOf(*store, "Charlie"), true);
  store->MarkReadAt(PositionOf(*store, "delta"), true);
  RecordingProgress progress;
  store->DeleteAllRead(&progress);
  // The total counts the read articles once. DeleteSelected announces twice its number of articles
  // because it also counts the mapping of positions.
  EXPECT_EQ(std::vector<uint32_t>{2}, progress.starts);
  EXPECT_EQ((std::vector<std::string>{"alpha", "Bravo"}), Titles(*store));
}

TEST_F(ReaderStoreTest, ChangesBySyncLibraryArriveAsNotifications) {
  auto store = OpenStore();
  EXPECT_TRUE(store->PollNotifications().empty());
  {
    // The writer stands in for the sync library as a second user of the folder; the block closes
    // it before the reader polls.
    cv::handheld::CDeviceStoreWriter writer{cv::handheld::DeviceRoot(folder_.Root())};
    ASSERT_EQ(0, writer.Open(u"CvData"));
    ASSERT_TRUE(writer.SetSortMode(db::ReceivedDate));
  }
  EXPECT_EQ(std::vector<int>{cv::reader::kNotifyConfig}, store->PollNotifications());
  // The notification only says that the configuration changed; the new mode is then fetched with
  // this call.
  store->LoadSortMode();
  EXPECT_EQ(db::ReceivedDate, store->SortMode());
  // The whole synchronisation arrives as one article notification. The configuration change is not
  // reported again, since the previous poll used it up.
  folder_.Sync({Item(5, "echo", "Beta Times", "", 5000, 5000)});
  EXPECT_EQ(std::vector<int>{cv::reader::kNotifyArticles}, store->PollNotifications());
  // Received at 5000, "echo" is newer than "delta" at 4000 and leads the list in the mode just
  // loaded.
  EXPECT_EQ("echo", Titles(*store).front());
}

TEST_F(ReaderStoreTest, EmptyStoreListsNothingAndKeepsTheMode) {
  // Nothing has been synchronised into this folder, so Open has to manage without any existing
  // articles.
  cv::test::HandheldFolder empty;
  CReaderArticleStore store{cv::handheld::DeviceRoot(empty.Root())};
  ASSERT_EQ(0, store.Open(false));
  EXPECT_EQ(0u, store.GetListCount());
  EXPECT_EQ(0u, store.SortMode());
  // Record id 0 stands for "no article", the same answer a position beyond a filter gets.
  EXPECT_EQ(0u, store.SeekListPosition(0));
  EXPECT_TRUE(fs::is_directory(empty.Data() / "Logos"));
  // Configured for a card that is not there.
  EXPECT_EQ(cv::reader::kOpenNoCard, store.Open(true));
  // Open(true) without a card leaves the store closed even though it was open in main memory
  // before; MoveData in the same situation keeps the old place open.
  EXPECT_FALSE(store.IsOpen());
}

TEST_F(ReaderStoreTest, MovingWithoutACardChangesNothing) {
  auto store = OpenStore();
  ScriptedPrompt prompt(true);
  EXPECT_EQ(cv::reader::kOpenNoCard, store->MoveData(true, prompt, nullptr));
  // The missing card is noticed before any question, so the user is not asked about a move that
  // cannot happen.
  EXPECT_TRUE(prompt.asked.empty());
  EXPECT_TRUE(store->IsOpen());
  EXPECT_FALSE(store->OnCard());
  EXPECT_EQ(4u, store->GetListCount());
}

TEST_F(ReaderStoreTest, MovingToACardThatHoldsDataReplacesItAndKeepsTheSource) {
  // The card has to be registered first, under the same name that begins the path given to Sync
  // below.
  cv::handheld::SetStorageCards(cv::handheld::DeviceRoot(folder_.Root()), {"Storage Card"});
  // The card holds an older copy with one article of its own.
  folder_.Sync({Item(9, "stale", "Gamma", "", 10, 10)}, u"Storage Card\\CvData");
  auto store = OpenStore();
  ScriptedPrompt prompt(true);
  RecordingProgress progress;
  ASSERT_EQ(0, store->MoveData(true, prompt, &progress));
  ASSERT_EQ(1u, prompt.asked.size());
  EXPECT_EQ("Destination you have selected already contains Corvane data. Do you want to copy the existing data to "
            "destination?",
            prompt.asked[0]);
  EXPECT_TRUE(store->OnCard());
  // "stale" is absent: the card's articles are replaced as a whole, not merged with the moved
  // ones.
  EXPECT_EQ((std::vector<std::string>{"alpha", "Bravo", "Charlie", "delta"}), Titles(*store));
  EXPECT_FALSE(fs::exists(folder_.Data("Storage Card/CvData") / "Aml" / "9.html"));
  EXPECT_TRUE(fs::exists(folder_.Data("Storage Card/CvData") / "Images" / "1_1"));
  EXPECT_TRUE(fs::exists(folder_.Data() / "Aml" / "1.html")) << "the source keeps its files";
  // No folder with the suffix ".moving" may remain beside the data once the move is done.
  EXPECT_FALSE(fs::exists(folder_.Data("Storage Card/CvData.moving")));

  // Back to main memory: the answer No leaves both places as they are and opens there.
  ScriptedPrompt no(false);
  // Declining the copy is not a failure: the result is 0 and the store switches to main memory,
  // using the data already there.
  ASSERT_EQ(0, store->MoveData(false, no, nullptr));
  EXPECT_FALSE(store->OnCard());
  EXPECT_EQ(4u, store->GetListCount());
}

TEST_F(ReaderStoreTest, AFailedCopyKeepsTheOldPlaceAndTheCardsData) {
  cv::handheld::SetStorageCards(cv::handheld::DeviceRoot(folder_.Root()), {"Storage Card"});
  folder_.Sync({Item(9, "stale", "Gamma", "", 10, 10)}, u"Storage Card\\CvData");
  auto store = OpenStore();
  // A picture that cannot be read (a link to nothing) makes the copy fail half way.
  fs::create_symlink(folder_.Root() / "nowhere", folder_.Data() / "Images" / "7_0");
  ScriptedPrompt prompt(true);
  EXPECT_NE(0, store->MoveData(true, prompt, nullptr));
  EXPECT_TRUE(store->IsOpen());
  EXPECT_FALSE(store->OnCard());
  // Four rows confirm that main memory is open again, since the card's copy holds just one
  // article.
  EXPECT_EQ(4u, store->GetListCount());
  // The card's own article survives, so its data must not be given up before the copy has
  // succeeded.
  EXPECT_TRUE(fs::exists(folder_.Data("Storage Card/CvData") / "Aml" / "9.html"));
}

TEST_F(ReaderStoreTest, StorageCardNameComesFromTheSyncLibrary) {
  // The store is not opened here: asking for the card's name works without it, and the second call
  // sees a card registered after the store was built.
  CReaderArticleStore store{cv::handheld::DeviceRoot(folder_.Root())};
  std::string name;
  EXPECT_FALSE(store.GetStorageCardName(name));
  cv::handheld::SetStorageCards(cv::handheld::DeviceRoot(folder_.Root()), {"SD Card"});
  ASSERT_TRUE(store.GetStorageCardName(name));
  EXPECT_EQ("SD Card", name);
}

}  // namespace
