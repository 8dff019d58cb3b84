// The article index file: every version read from hand-made bytes, damage, legacy data.dat, save round trips.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using storetest::Bytes;
using storetest::MakeRecord;

namespace cv::store {
namespace {

class IndexFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = roots_.Home() / "articles";
    std::filesystem::create_directories(folder_);
  }
  std::filesystem::path Index() const { return folder_ / "urlData.dat"; }
  std::filesystem::path Legacy() const { return folder_ / "data.dat"; }

  void SetCounter(uint32_t value) {
    CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
    key.WriteDWord("lastArticleID", value);
  }
  uint32_t Counter() {
    CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
    return key.ReadDWord("lastArticleID", 12345);
  }
  // A store set up as the frame sets it up, with a fixed clock.
  std::unique_ptr<CArticleStore> NewStore() {
    auto store = std::make_unique<CArticleStore>();
    store->SetArticlesFolder(folder_);
    store->SetClock([] { return std::time_t{1700000000}; });
    return store;
  }

  cv::test::TempRoots roots_;
  std::filesystem::path folder_;
};

// One version-6 record as the saver lays it out.
Bytes& V6Record(Bytes& b, const std::string& name, const std::string& title, uint32_t received, uint32_t viewed,
                uint32_t id, uint32_t flags) {
  return b.Long(name).Long(title).Short("auth").Short("sec").Short("prim").Short("reg").Number(received).Number(
      viewed).Number(id).Number(flags);
}

}  // namespace

TEST_F(IndexFile, VersionSixRecordMatchesTheDocumentedBytesAndLoads) {
  // The worked example of the format, byte for byte.
  const unsigned char example[] = {
      0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x32, 0x30, 0x30, 0x34, 0x30, 0x31,
      0x30, 0x32, 0x31, 0x35, 0x33, 0x30, 0x5f, 0x41, 0x5f, 0x78, 0x2e, 0x61, 0x6d, 0x6c, 0x01, 0x00,
      0x00, 0x00, 0x54, 0x00, 0x01, 0x53, 0x01, 0x50, 0x00, 0x04, 0x00, 0x00, 0x00, 0x40, 0x04, 0x00,
      0x00, 0x00, 0x00, 0x04, 0x07, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x80};
  const std::string bytes(reinterpret_cast<const char*>(example), sizeof example);
  cv::test::WriteAll(Index(), bytes);

  auto store = NewStore();
  std::string error;
  EXPECT_EQ(store->LoadIndex(Index(), &error), 1);
  EXPECT_EQ(error, "");
  ASSERT_EQ(store->GetArticleCount(), 1);
  const CArticleRecord* r = store->GetAllArticles().GetAt(0);
  EXPECT_EQ(r->fileName, "200401021530_A_x.aml");
  EXPECT_EQ(r->title, "T");
  EXPECT_EQ(r->author, "");
  EXPECT_EQ(r->secondaryCategory, "S");
  EXPECT_EQ(r->primaryCategory, "P");
  EXPECT_EQ(r->region, "");
  EXPECT_EQ(r->source, "A");
  EXPECT_EQ(r->year, "2004");
  EXPECT_EQ(r->dateText, "2004-01-02");
  EXPECT_EQ(r->receivedTime, 0x40000000u);
  EXPECT_EQ(r->lastViewed, 0x40000000u);  // a stored 0 means "received"
  EXPECT_EQ(r->articleId, 7u);
  EXPECT_EQ(r->flags, 0x80000000u);
  EXPECT_EQ(r->articleDate, 0);
  EXPECT_EQ(store->GetViewCount(), 1);

  // Saving writes the same bytes, but with the last-viewed time the load filled in.
  ASSERT_TRUE(store->SaveIndex(Index()));
  std::string expected = bytes;
  expected[50] = 0x40;
  EXPECT_EQ(cv::test::ReadAll(Index()), expected);
}

TEST_F(IndexFile, OlderVersionsFillMissingFieldsAndSaveAsVersionSix) {
  SetCounter(40);
  Bytes v3;
  v3.Header(3, 2)
      .Long("200401021530_Src_a.aml").Long("bravo").Short("Ann").Short("World").Number(1000).Number(0x80000001u)
      .Long("200401031530_Src_b.aml").Long("alpha").Short("").Short("Sport").Number(2000).Number(0);
  cv::test::WriteAll(Index(), v3.Str());

  auto store = NewStore();
  std::string error;
  EXPECT_EQ(store->LoadIndex(Index(), &error), 2);
  EXPECT_EQ(error, "");
  ASSERT_EQ(store->GetArticleCount(), 2);
  // All articles newest first; the view in the stored mode (title).
  const CArticleRecord* newest = store->GetAllArticles().GetAt(0);
  const CArticleRecord* oldest = store->GetAllArticles().GetAt(1);
  EXPECT_EQ(newest->title, "alpha");
  EXPECT_EQ(store->GetViewTitle(0), "alpha");
  EXPECT_EQ(store->GetViewTitle(1), "bravo");
  EXPECT_EQ(oldest->primaryCategory, "");
  EXPECT_EQ(oldest->region, "");
  EXPECT_EQ(oldest->lastViewed, 1000u);
  EXPECT_EQ(newest->lastViewed, 2000u);
  // Consecutive numbers from the counter, in file order.
  EXPECT_EQ(oldest->articleId, 40u);
  EXPECT_EQ(newest->articleId, 41u);
  EXPECT_EQ(store->GetLastArticleId(), 42u);
  EXPECT_EQ(oldest->flags, 0x80000001u);

  ASSERT_TRUE(store->SaveIndex(Index()));
  EXPECT_EQ(Counter(), 42u);
  const std::string saved = cv::test::ReadAll(Index());
  EXPECT_EQ(static_cast<unsigned char>(saved[0]), 6);
  EXPECT_EQ(static_cast<unsigned char>(saved[1]), 2);

  // The saved file reads back to the same records.
  auto again = NewStore();
  EXPECT_EQ(again->LoadIndex(Index(), &error), 2);
  ASSERT_EQ(again->GetArticleCount(), 2);
  EXPECT_EQ(again->GetAllArticles().GetAt(1)->articleId, 40u);
  EXPECT_EQ(again->GetAllArticles().GetAt(1)->author, "Ann");
}

// The settings store can be newer than the index (a new profile over an old articles folder):
// the next article number still follows the highest number of the loaded records.
TEST_F(IndexFile, NewArticleNumbersFollowTheHighestLoadedOne) {
  struct Case {
    const char* what;
    int counter;  // -1: the settings store has no counter yet
    bool damaged;
    uint32_t next;
  };
  const Case cases[] = {
      {"fresh settings store", -1, false, 10},
      {"counter below the index", 3, false, 10},
      {"counter above the index", 20, false, 21},
      {"damaged index: the records before the damage count", 0, true, 10},
  };
  for (const Case& c : cases) {
    if (c.counter >= 0) SetCounter(static_cast<uint32_t>(c.counter));
    Bytes b;
    b.Header(6, 1);
    V6Record(b, "200401021530_Src_a.aml", "a", 1000, 0, 5, 0);
    V6Record(b, "200401021531_Src_b.aml", "b", 2000, 0, 9, 0);
    V6Record(b, "200401021532_Src_c.aml", "c", 3000, 0, 7, 0);
    if (c.damaged) b.Long("200401021533_Src_d.aml").U32(10000);
    cv::test::WriteAll(Index(), b.Str());
    auto store = NewStore();
    store->LoadIndex(Index());
    EXPECT_EQ(store->GetArticleCount(), 3) << c.what;
    EXPECT_EQ(store->NextArticleId(), c.next) << c.what;
    EXPECT_EQ(Counter(), c.next) << c.what;
  }
}

// Records saved in one second keep the saved order when the file needs sorting on load (a clock
// set back between two updates leaves it out of order): an update saves them newest first, the
// higher article number first, and records of old files without numbers as they were saved.
TEST_F(IndexFile, LoadKeepsTheSavedOrderOfRecordsOfOneSecond) {
  Bytes b;
  b.Header(6, 1);
  V6Record(b, "200401021530_Src_old.aml", "old", 1000, 0, 1, 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string number = std::to_string(i);
    const std::string name = "200401021530_Src_" + number + ".aml";
    V6Record(b, name, "t" + number, 2000, 0, i < 30 ? static_cast<uint32_t>(100 - i) : 0, 0);
    expected.push_back(name);
  }
  expected.push_back("200401021530_Src_old.aml");
  cv::test::WriteAll(Index(), b.Str());
  auto store = NewStore();
  store->LoadIndex(Index());
  auto lock = store->Lock();
  std::vector<std::string> all, view;
  for (const CArticleRecord* r : store->GetAllArticles()) all.push_back(r->fileName.str());
  for (const CArticleRecord* r : store->GetView()) view.push_back(r->fileName.str());
  EXPECT_EQ(all, expected);
  EXPECT_EQ(view, expected);
}

TEST_F(IndexFile, VersionTableOfOptionalFields) {
  struct Case {
    uint8_t version;
    uint32_t storedViewed;
    uint32_t wantViewed;
    std::string wantRegion;
    uint32_t wantId;
  };
  const Case cases[] = {
      {4, 0, 500, "Europe", 0},  // v4: region, no last viewed, id from counter (0)
      {5, 0, 500, "Europe", 0},  // v5: a stored 0 becomes the received time
      {5, 700, 700, "Europe", 0},
      {6, 700, 700, "Europe", 9},
  };
  for (const Case& c : cases) {
    Bytes b;
    b.Header(c.version, 1).Long("200401021530_S_x.aml").Long("t").Short("").Short("").Short("P").Short("Europe");
    b.Number(500);
    if (c.version >= 5) b.Number(c.storedViewed);
    if (c.version >= 6) b.Number(9);
    b.Number(0);
    cv::test::WriteAll(Index(), b.Str());
    SetCounter(0);
    auto store = NewStore();
    std::string error;
    store->LoadIndex(Index(), &error);
    EXPECT_EQ(error, "") << int(c.version);
    ASSERT_EQ(store->GetArticleCount(), 1) << int(c.version);
    const CArticleRecord* r = store->GetAllArticles().GetAt(0);
    EXPECT_EQ(r->lastViewed, c.wantViewed) << int(c.version);
    EXPECT_EQ(r->region, c.wantRegion) << int(c.version);
    EXPECT_EQ(r->primaryCategory, "P") << int(c.version);
    EXPECT_EQ(r->articleId, c.wantId) << int(c.version);
  }
}

TEST_F(IndexFile, HeaderOnlyFileGivesAnEmptyStoreWithItsSortMode) {
  cv::test::WriteAll(Index(), Bytes().Header(6, 5).Str());
  auto store = NewStore();
  std::string error;
  EXPECT_EQ(store->LoadIndex(Index(), &error), 5);
  EXPECT_EQ(error, "");
  EXPECT_EQ(store->GetArticleCount(), 0);
  EXPECT_EQ(store->GetSortMode(), 5);
  EXPECT_EQ(store->GetView().GetSortMode(), 5);
}

TEST_F(IndexFile, LoadSeedsTheValueListsAndDropsZeroRecords) {
  Bytes b;
  b.Header(6, 1);
  V6Record(b, "200401021530_Zed_a.aml", "one", 10, 0, 1, 0);
  V6Record(b, "200401021530_Zed_000.aml", "dropped", 20, 0, 2, 0);
  V6Record(b, "200502031530_Abc_b.aml", "two", 30, 0, 3, 0);
  cv::test::WriteAll(Index(), b.Str());

  auto store = NewStore();
  store->LoadIndex(Index());
  EXPECT_EQ(store->GetArticleCount(), 2);
  EXPECT_EQ(store->FindArticleByFileName("200401021530_Zed_000.aml"), nullptr);
  const std::vector<std::string> primaries = {"Business", "Education", "Entertainment", "Health", "Law",
                                              "Politics", "Science", "Sport", "Technology", "Travel",
                                              "Unspecified", "prim"};
  ASSERT_EQ(store->GetValueCount(kCategoryPrimary), static_cast<int>(primaries.size()));
  for (size_t i = 0; i < primaries.size(); ++i) EXPECT_EQ(store->GetValue(kCategoryPrimary, int(i)), primaries[i]);
  EXPECT_EQ(store->GetValueCount(kCategoryNewsSource), 2);
  EXPECT_EQ(store->GetValue(kCategoryNewsSource, 0), "Abc");
  EXPECT_EQ(store->GetValue(kCategoryYear, 1), "2005");
  EXPECT_EQ(store->GetValue(kCategoryDate, 0), "2004-01-02");
  EXPECT_EQ(store->GetValue(kCategoryAuthor, 0), "auth");

  ASSERT_TRUE(store->SaveIndex(Index()));
  EXPECT_EQ(cv::test::ReadAll(Index()).find("_000.aml"), std::string::npos);
  // The load clears the settings' compact flag.
  CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  EXPECT_EQ(settings.ReadDWord("compactMode", 7), 0u);
}

TEST_F(IndexFile, EveryTruncationKeepsTheWholeRecordsAndSaysWhere) {
  Bytes b;
  b.Header(6, 1);
  V6Record(b, "200401021530_S_a.aml", "first", 10, 0, 1, 0);
  const size_t firstEnd = b.Size();
  V6Record(b, "200401021530_S_b.aml", "second", 20, 0, 2, 0);
  const std::string whole = b.Str();
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    cv::test::WriteAll(Index(), whole.substr(0, cut));
    auto store = NewStore();
    std::string error;
    store->LoadIndex(Index(), &error);
    const int expected = cut < firstEnd ? 0 : 1;
    EXPECT_EQ(store->GetArticleCount(), expected) << "cut at " << cut;
    const bool clean = cut == 6 || cut == firstEnd;
    EXPECT_EQ(error.empty(), clean) << "cut at " << cut << ": " << error;
    if (!clean) {
      EXPECT_EQ(error.rfind("urlData.dat: ", 0), 0u) << error;
    }
  }
}

// The load reads the file in pieces (a few hundred kilobytes): records that straddle a piece's end
// (long titles make them land everywhere) come out as from the whole bytes at once, and damage
// after the first piece is placed at its byte in the file.
TEST_F(IndexFile, ALargeFileReadInPiecesGivesTheRecordsOfItsWholeBytes) {
  Bytes b;
  b.Header(5, 1);
  std::vector<size_t> starts;
  constexpr int kRecords = 900;
  for (int i = 0; i < kRecords; ++i) {
    starts.push_back(b.Size());
    const std::string name = "2004010215" + std::to_string(10 + i % 50) + "_S" + std::to_string(i % 7) + "_" +
                             std::to_string(i) + ".aml";
    b.Long(name).Long(std::string(static_cast<size_t>(i * 37 % 9000), static_cast<char>('a' + i % 26)))
        .Short("auth").Short("sec").Short("prim").Short("reg").Number(1000 + static_cast<uint32_t>(i)).Number(0)
        .Number(static_cast<uint32_t>(i % 3 == 0 ? 0 : kArticleUnread));
  }
  ASSERT_GT(b.Size(), size_t(3) << 20);
  cv::test::WriteAll(Index(), b.Str());
  SetCounter(100);
  auto streamed = NewStore();
  std::string error;
  streamed->LoadIndex(Index(), &error);
  EXPECT_EQ(error, "");
  auto whole = NewStore();  // the reader alone numbers from 0, not from the registry's counter
  EXPECT_TRUE(whole->ReadIndexV6(b.Str(), &error));
  ASSERT_EQ(streamed->GetArticleCount(), kRecords);
  ASSERT_EQ(whole->GetArticleCount(), kRecords);
  std::map<std::string, const CArticleRecord*> byName;
  for (const CArticleRecord* r : whole->GetAllArticles()) byName[r->fileName.str()] = r;
  for (const CArticleRecord* r : streamed->GetAllArticles()) {
    const CArticleRecord* w = byName[r->fileName.str()];
    ASSERT_NE(w, nullptr) << r->fileName;
    EXPECT_EQ(r->title, w->title);
    EXPECT_EQ(r->source, w->source);
    EXPECT_EQ(r->receivedTime, w->receivedTime);
    EXPECT_EQ(r->lastViewed, w->lastViewed);
    EXPECT_EQ(r->articleId, w->articleId + 100) << "ids numbered in file order, once each";
    EXPECT_EQ(r->flags, w->flags);
  }
  EXPECT_EQ(streamed->GetLastArticleId(), 100u + kRecords);

  // Records of the load leave the store like any other, once.
  auto lock = streamed->Lock();
  CArticleRecord* first = streamed->GetAllArticles().GetAt(0);
  EXPECT_TRUE(streamed->RemoveArticle(first));
  EXPECT_FALSE(streamed->RemoveArticle(first));
  EXPECT_EQ(streamed->GetArticleCount(), kRecords - 1);
  CArticleRecord outsider;
  EXPECT_FALSE(streamed->RemoveArticle(&outsider));

  // A record cut off past the first piece.
  const size_t cutRecord = 700;
  ASSERT_GT(starts[cutRecord], size_t(1) << 20);
  cv::test::WriteAll(Index(), b.Str().substr(0, starts[cutRecord] + 30));
  auto cut = NewStore();
  cut->LoadIndex(Index(), &error);
  EXPECT_EQ(cut->GetArticleCount(), static_cast<int>(cutRecord));
  EXPECT_NE(error.find("in record " + std::to_string(cutRecord + 1) + ":"), std::string::npos) << error;
  EXPECT_NE(error.find("the " + std::to_string(cutRecord) + " records before it were kept"), std::string::npos)
      << error;
  const std::string at = "damaged at byte ";
  const size_t pos = error.find(at);
  ASSERT_NE(pos, std::string::npos) << error;
  const size_t byte = std::stoul(error.substr(pos + at.size()));
  EXPECT_GE(byte, starts[cutRecord]);
  EXPECT_LE(byte, starts[cutRecord] + 30);
}

// A save killed before its rename leaves its temporary file; the next save removes those of
// programs that are gone and leaves a running program's save alone.
TEST_F(IndexFile, ASaveRemovesTheTemporaryFilesOfKilledSaves) {
  const std::string live = "urlData.dat." + std::to_string(::getppid()) + ".00000001.tmp";
  const char* kept[] = {"urlData.dat.notapid.tmp", "other.dat.999999999.00000001.tmp", "urlData.dat.999999999"};
  cv::test::WriteAll(folder_ / "urlData.dat.999999999.0badc0de.tmp", "half a save");
  cv::test::WriteAll(folder_ / live, "a save going on");
  for (const char* name : kept) cv::test::WriteAll(folder_ / name, "x");
  auto store = NewStore();
  store->AddArticle(MakeRecord("200401021530_S_a.aml", "a", 1));
  ASSERT_TRUE(store->SaveIndex(Index()));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "urlData.dat.999999999.0badc0de.tmp"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / live));
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(folder_ / name)) << name;
}

// An article file name with n bytes from the given one inverted, as a bad block leaves it.
std::string Flipped(std::string name, size_t from, size_t n) {
  for (size_t i = from; i < from + n; ++i) name[i] = static_cast<char>(~name[i]);
  return name;
}

TEST_F(IndexFile, DamagedRecordsEndTheLoadAndTheDamagedFileSurvivesTheSave) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
  };
  const std::string real = "200401021530_Wire_0123456789abcdef0123456789abcdef0.aml";
  const Case cases[] = {
      // Whole records whose name could only send the store to a file that is not there.
      {"16 flipped bytes in the name's digest", [&](Bytes& b) { V6Record(b, Flipped(real, 20, 16), "c", 25, 0, 3, 0); },
       "file name is not an article file name"},
      {"16 flipped bytes across the time and source",
       [&](Bytes& b) { V6Record(b, Flipped(real, 4, 16), "c", 25, 0, 3, 0); }, "file name is not an article file name"},
      {"a name that is a path", [](Bytes& b) { V6Record(b, "200401021530_S/../../x_1.aml", "c", 25, 0, 3, 0); },
       "file name is not an article file name"},
      {"a name without its extension", [](Bytes& b) { V6Record(b, "200401021530_S_c.am", "c", 25, 0, 3, 0); },
       "file name is not an article file name"},
      {"title length 10000", [](Bytes& b) { b.Long("200401021530_S_c.aml").U32(10000).Raw("x"); },
       "title length 10000 is 10000 or more"},
      {"file name length 70000", [](Bytes& b) { b.U32(70000).Raw("junk"); }, "file name length 70000"},
      {"number of length 3",
       [](Bytes& b) {
         b.Long("200401021530_S_c.aml").Long("t").Short("").Short("").Short("").Short("").U8(3).Raw("abc");
       },
       "received time has length 3 instead of 4"},
  };
  for (const Case& c : cases) {
    Bytes b;
    b.Header(6, 1);
    V6Record(b, "200401021530_S_a.aml", "first", 10, 0, 1, 0);
    V6Record(b, "200401021530_S_b.aml", "second", 20, 0, 2, 0);
    c.damage(b);
    V6Record(b, "200401021530_S_d.aml", "after the damage", 30, 0, 4, 0);
    cv::test::WriteAll(Index(), b.Str());
    std::filesystem::remove(folder_ / "urlData.dat.damaged");

    auto store = NewStore();
    std::string error;
    store->LoadIndex(Index(), &error);
    EXPECT_EQ(store->GetArticleCount(), 2) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find("in record 3"), std::string::npos) << error;

    // The next save writes the readable records and keeps the damaged bytes beside them.
    std::string saveError;
    ASSERT_TRUE(store->SaveIndex(Index(), &saveError)) << saveError;
    EXPECT_EQ(cv::test::ReadAll(folder_ / "urlData.dat.damaged"), b.Str()) << c.what;
    auto again = NewStore();
    std::string againError;
    again->LoadIndex(Index(), &againError);
    EXPECT_EQ(againError, "");
    EXPECT_EQ(again->GetArticleCount(), 2);
    // A later save has nothing damaged to keep and leaves the kept copy alone.
    ASSERT_TRUE(again->SaveIndex(Index()));
    EXPECT_EQ(cv::test::ReadAll(folder_ / "urlData.dat.damaged"), b.Str());
  }
}

// A format this program does not know is not read by a guess at its layout: nothing is loaded,
// the sort byte is not taken, and the file is kept beside the next save.
TEST_F(IndexFile, UnknownFormatVersionIsRefusedAndKeptAside) {
  for (const uint8_t version : {uint8_t{0}, uint8_t{7}, uint8_t{0x63}}) {
    SCOPED_TRACE(int(version));
    Bytes b;
    b.Header(version, 4);
    V6Record(b, "200401021530_S_a.aml", "first", 10, 0, 1, 0);
    cv::test::WriteAll(Index(), b.Str());
    std::filesystem::remove(folder_ / "urlData.dat.damaged");
    auto store = NewStore();
    std::string error;
    EXPECT_EQ(store->LoadIndex(Index(), &error), kSortNewestFirst);
    EXPECT_NE(error.find("format version " + std::to_string(version) + " is not one this program reads"),
              std::string::npos)
        << error;
    EXPECT_EQ(store->GetArticleCount(), 0);
    ASSERT_TRUE(store->SaveIndex(Index()));
    EXPECT_EQ(cv::test::ReadAll(folder_ / "urlData.dat.damaged"), b.Str());
  }
}

TEST_F(IndexFile, LegacyDataDatIsReadWhenTheIndexIsEmptyAndRemovedBySave) {
  SetCounter(100);
  Bytes legacy;
  legacy.Long("200301021530_Old_a.aml").Long("first").Short("Auth").Short("Sec").Number(0x80000000u)
      .Long("200301031530_Old_b.aml").Long("").Short("").Short("").Number(5)  // an empty title ends the file
      .Long("200301041530_Old_c.aml").Long("never read").Short("").Short("").Number(0);
  cv::test::WriteAll(Legacy(), legacy.Str());
  cv::test::WriteAll(Index(), "");

  auto store = NewStore();
  std::string error;
  EXPECT_EQ(store->LoadIndex(Index(), &error), 1);
  EXPECT_EQ(error, "");
  ASSERT_EQ(store->GetArticleCount(), 2);
  const CArticleRecord* a = store->FindArticleByFileName("200301021530_Old_a.aml");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->receivedTime, 1700000000u);
  EXPECT_EQ(a->lastViewed, 1700000000u);
  EXPECT_EQ(a->articleId, 100u);
  EXPECT_EQ(a->author, "Auth");
  EXPECT_EQ(a->source, "Old");
  EXPECT_EQ(store->FindArticleByFileName("200301031530_Old_b.aml")->articleId, 101u);
  EXPECT_EQ(store->FindArticleByFileName("200301041530_Old_c.aml"), nullptr);

  ASSERT_TRUE(store->SaveIndex(Index()));
  EXPECT_FALSE(std::filesystem::exists(Legacy()));
  auto again = NewStore();
  again->LoadIndex(Index());
  EXPECT_EQ(again->GetArticleCount(), 2);
  EXPECT_EQ(Counter(), 102u);
}

TEST_F(IndexFile, DamagedLegacyFileIsKeptAsideInsteadOfDeleted) {
  Bytes legacy;
  legacy.Long("200301021530_Old_a.aml").Long("first").Short("").Short("").Number(0).U32(20000);
  cv::test::WriteAll(Legacy(), legacy.Str());
  auto store = NewStore();
  std::string error;
  store->LoadIndex(Index(), &error);
  EXPECT_EQ(store->GetArticleCount(), 1);
  EXPECT_NE(error.find("data.dat: damaged"), std::string::npos) << error;
  ASSERT_TRUE(store->SaveIndex(Index()));
  EXPECT_FALSE(std::filesystem::exists(Legacy()));
  EXPECT_EQ(cv::test::ReadAll(folder_ / "data.dat.damaged"), legacy.Str());
}

TEST_F(IndexFile, MissingFilesGiveAnEmptyStore) {
  auto store = NewStore();
  std::string error;
  EXPECT_EQ(store->LoadIndex(Index(), &error), 1);
  EXPECT_EQ(error, "");
  EXPECT_EQ(store->GetArticleCount(), 0);
  EXPECT_EQ(store->GetValueCount(kCategoryPrimary), 11);
}

TEST_F(IndexFile, RoundTripKeepsEveryStoredFieldAndCutsOverlongTexts) {
  auto store = NewStore();
  auto a = MakeRecord("200401021530_Src_a.aml", "A title", 111, 0x40000003u, 222);
  a->author = std::string(300, 'w');       // one-byte length: cut to 255
  a->secondaryCategory = "Sec";
  a->primaryCategory = "Prim";
  a->region = std::string(256, 'r');
  a->articleId = 77;
  auto b = MakeRecord("200401031530_Src_b.aml", std::string(12000, 't'), 333);  // u32 length: cut below 10000
  b->articleId = 78;
  store->AddArticle(std::move(a));
  store->AddArticle(std::move(b));
  store->SetSortMode(kSortReadOrder);
  ASSERT_TRUE(store->SaveIndex(Index()));

  auto again = NewStore();
  std::string error;
  EXPECT_EQ(again->LoadIndex(Index(), &error), kSortReadOrder);
  EXPECT_EQ(error, "");
  ASSERT_EQ(again->GetArticleCount(), 2);
  const CArticleRecord* ra = again->FindArticleByFileName("200401021530_Src_a.aml");
  const CArticleRecord* rb = again->FindArticleByFileName("200401031530_Src_b.aml");
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->title, "A title");
  EXPECT_EQ(ra->author, std::string(255, 'w'));
  EXPECT_EQ(ra->region, std::string(255, 'r'));
  EXPECT_EQ(ra->secondaryCategory, "Sec");
  EXPECT_EQ(ra->primaryCategory, "Prim");
  EXPECT_EQ(ra->receivedTime, 111u);
  EXPECT_EQ(ra->lastViewed, 222u);
  EXPECT_EQ(ra->articleId, 77u);
  EXPECT_EQ(ra->flags, 0x40000003u);
  EXPECT_EQ(rb->title, std::string(9999, 't'));
  EXPECT_EQ(rb->articleId, 78u);
}

// Descriptors of this process that name a removed index file.
int OpenRemovedIndexFiles() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.find("urlData.dat") != std::string::npos && target.find("(deleted)") != std::string::npos)
      ++count;
  }
  return count;
}

TEST_F(IndexFile, SavesOverAnIndexLeaveNoDescriptorOfTheReplacedFile) {
  // The replaced file is let go after the save returns: each save must still close it, or every
  // save of a running program would keep the disk space of an old index.
  auto store = NewStore();
  for (int i = 0; i < 5; ++i) {
    const std::string minute = std::to_string(10 + i), number = std::to_string(i);
    store->AddArticle(MakeRecord("2004010215" + minute + "_S_a.aml", "t" + number, 1 + i));
    ASSERT_TRUE(store->SaveIndex(Index()));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (OpenRemovedIndexFiles() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(OpenRemovedIndexFiles(), 0);
  auto again = NewStore();
  std::string error;
  again->LoadIndex(Index(), &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(again->GetArticleCount(), 5);
}

TEST_F(IndexFile, SaveThatCannotWriteLeavesTheOldFileAndSaysWhy) {
  auto store = NewStore();
  store->AddArticle(MakeRecord("200401021530_S_a.aml", "t", 1));
  std::string error;
  EXPECT_FALSE(store->SaveIndex(folder_ / "no-such-folder" / "urlData.dat", &error));
  EXPECT_NE(error, "");
  // A save replaces the file whole: no temporary file stays behind.
  ASSERT_TRUE(store->SaveIndex(Index()));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(IndexFile, DistinctValuesOfEveryRecordLoadInLinearTime) {
  // Every record brings a new author, source, date, categories and region: one ordered insert per
  // value made this load quadratic (over a minute for this file).
  constexpr int kRecords = 100000;
  Bytes b;
  b.Header(6, 1);
  char name[64];
  for (int i = 0; i < kRecords; ++i) {
    const std::string n = std::to_string(kRecords - 1 - i);  // the file is saved newest first
    std::snprintf(name, sizeof name, "%04d%02d%02d1530_S%d_x.aml", 1000 + i % 9000, 1 + i % 12, 1 + i % 28, i);
    b.Long(name).Long("title " + n).Short("author " + n).Short("sec " + n).Short("prim " + n).Short("reg " + n)
        .Number(static_cast<uint32_t>(kRecords - i)).Number(0).Number(static_cast<uint32_t>(i + 1)).Number(0);
  }
  cv::test::WriteAll(Index(), b.Str());

  auto store = NewStore();
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  store->LoadIndex(Index(), &error);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error, "");
  ASSERT_EQ(store->GetArticleCount(), kRecords);
  // Well under a second on an idle machine (it took over two minutes when each new value was
  // inserted in order); the bound leaves room for sanitizers and a busy host.
  EXPECT_LT(took, std::chrono::seconds(30));

  EXPECT_EQ(store->GetValueCount(kCategoryAuthor), kRecords);
  EXPECT_EQ(store->GetValueCount(kCategorySecondary), kRecords);
  EXPECT_EQ(store->GetValueCount(kCategoryRegion), kRecords);
  EXPECT_EQ(store->GetValueCount(kCategoryNewsSource), kRecords);
  EXPECT_EQ(store->GetValueCount(kCategoryPrimary), kRecords + 11);
  for (int kind : {kCategoryAuthor, kCategoryNewsSource, kCategoryPrimary, kCategoryDate, kCategoryYear}) {
    for (int i = 1; i < store->GetValueCount(kind); ++i)
      ASSERT_LT(store->GetValue(kind, i - 1), store->GetValue(kind, i)) << "kind " << kind << " at " << i;
  }
  EXPECT_EQ(store->GetValue(kCategoryAuthor, 0), "author 0");
  EXPECT_EQ(store->GetValue(kCategoryAuthor, kRecords - 1), "author 99999");
  // The view comes in the stored order, newest first.
  EXPECT_EQ(store->GetView().GetAt(0)->receivedTime, static_cast<uint32_t>(kRecords));
  EXPECT_EQ(store->GetView().GetAt(kRecords - 1)->receivedTime, 1u);
  // A value added later still lands in order among the loaded ones.
  EXPECT_TRUE(store->AddCategoryValue(kCategoryAuthor, "author 0a"));
  EXPECT_EQ(store->GetValue(kCategoryAuthor, 1), "author 0a");
  EXPECT_FALSE(store->AddCategoryValue(kCategoryAuthor, "author 77"));
}

TEST_F(IndexFile, AnythingButARegularFileOfBoundedSizeIsRefusedAndKeptBySave) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* message;
  };
  const Case cases[] = {
      // A FIFO would block the load until someone writes to it.
      {"FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO"},
      // /dev/zero never ends: the load would read until memory runs out.
      {"link to /dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "a character device"},
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "a folder"},
      // A sparse file of one byte over the limit: nothing of it is read.
      {"oversized file",
       [](const std::filesystem::path& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kIndexFileSizeLimit + 1)), 0);
         ::close(fd);
       },
       "more than the limit of 268435456"},
  };
  for (const Case& c : cases) {
    for (const bool legacy : {false, true}) {
      const std::filesystem::path target = legacy ? Legacy() : Index();
      for (const auto& p : {Index(), Legacy(), folder_ / "urlData.dat.damaged", folder_ / "data.dat.damaged"})
        std::filesystem::remove_all(p);
      c.make(target);
      auto store = NewStore();
      std::string error;
      const auto start = std::chrono::steady_clock::now();
      store->LoadIndex(Index(), &error);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
      EXPECT_EQ(store->GetArticleCount(), 0) << c.what;
      EXPECT_NE(error.find(target.filename().string()), std::string::npos) << c.what << ": " << error;
      EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;

      // The refused thing is not replaced by the next save's empty index, except a folder at the
      // index's own place, which no save can replace.
      store->AddArticle(MakeRecord("200401021530_S_a.aml", "new", 1));
      std::string saveError;
      const bool saved = store->SaveIndex(Index(), &saveError);
      if (std::string(c.what) == "folder" && !legacy) {
        EXPECT_FALSE(saved);
        EXPECT_NE(saveError, "");
        continue;
      }
      ASSERT_TRUE(saved) << c.what << ": " << saveError;
      std::filesystem::path kept = target;
      kept += ".damaged";
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept))) << c.what;
      auto again = NewStore();
      again->LoadIndex(Index(), &error);
      EXPECT_EQ(again->GetArticleCount(), 1) << c.what;
    }
  }
}

}  // namespace cv::store
