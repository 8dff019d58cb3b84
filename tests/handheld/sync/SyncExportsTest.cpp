// Tests of the exports of libCorvaneSync.so, loaded from a handheld folder as the host loads it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <ctime>

#include "handheld/host/Device.h"
#include "handheld/sync/ArticleDbFormat.h"
#include "handheld/sync/DeviceStoreWriter.h"
#include "platform/rapi/RapiExtension.h"
#include "platform/rapi/TextCodec.h"
#include "platform/registry.h"
#include "tests/handheld/StoreProbe.h"
#include "tests/handheld/SyncPeer.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
namespace db = cv::handheld::db;
using Bytes = std::vector<uint8_t>;

namespace {

// Calls the exports of the sync library by name and checks the bytes they return and what they
// leave behind. Block packs an input as little-endian DWORDs, usually followed by the UTF-16 name
// of the store; Call hands it to the export and returns the answer. Tests that work on articles
// seed the store first, then read it back through GetIDList. Where an effect lies outside that
// list, they look at the database, the files or the clock directly.
class Block {
 public:
  Block& Dword(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Block& Root(std::u16string_view root) {
    std::string b = cv::rapi::Utf16Bytes(root);
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  Block& Raw(const void* p, size_t n) {
    bytes_.insert(bytes_.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  Bytes bytes_;
};

class SyncExportsTest : public ::testing::Test {
 protected:
  // The inputs name a store but not the device folder, so the library is loaded from the Windows
  // folder of the temporary device and not from the build folder.
  void SetUp() override {
    fs::create_directories(dir_.Path() / "Windows");
    const char* bin = std::getenv("CORVANE_BIN_DIR");
    ASSERT_NE(nullptr, bin);
    fs::copy_file(fs::path(bin) / "libCorvaneSync.so", dir_.Path() / "Windows" / "libCorvaneSync.so");
    library_ = dlopen((dir_.Path() / "Windows" / "libCorvaneSync.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library_) << dlerror();
    device_.UseRegistry();
  }
  void TearDown() override {
    // TearDown runs even when a fatal check stopped SetUp, and library_ may then still be null.
    if (library_) dlclose(library_);
  }

  // Calls an export with a copy of input, as the host does; the export frees the copy.
  Bytes Call(const char* name, const Bytes& input) {
    auto fn = reinterpret_cast<RapiExtensionFn>(dlsym(library_, name));
    EXPECT_NE(nullptr, fn) << name;
    // The EXPECT above only records the failure; without this return a missing export would be
    // called through a null pointer.
    if (!fn) return {};
    uint8_t* in = input.empty() ? nullptr : CvLocalAlloc(input.size());
    if (in) std::memcpy(in, input.data(), input.size());
    // Both outputs start as junk, so the export has to set them: an out left at 1 would count as
    // an answer and be read. An empty answer is a null out, whatever size says.
    uint32_t size = 0xDEAD;
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(0, fn(uint32_t(input.size()), in, &size, &out, nullptr));
    Bytes result(out, out + (out ? size : 0));
    CvLocalFree(out);
    return result;
  }

  // Stores articles with consecutive ids; the one at readIndex is read, at time 77. An index not
  // below count, such as 99 for 32 articles, leaves them all unread. A failed ASSERT ends this
  // helper only, and the test goes on.
  void Seed(uint32_t count, uint32_t readIndex, uint32_t firstId = 100) {
    cv::handheld::CDeviceStoreWriter store(device_);
    ASSERT_EQ(0, store.Open(u"CvData"));
    for (uint32_t i = 0; i < count; ++i) {
      cv::handheld::DeviceArticle a;
      a.articleId = firstId + i;
      char title[16];
      // Two digits keep title order equal to id order (T09 before T10), which the tests rely on
      // when they index the id list.
      std::snprintf(title, sizeof title, "T%02u", i);
      a.title = cv::rapi::Utf8ToUtf16(title);
      a.readFlag = i == readIndex;
      a.readTime = i == readIndex ? 77 : 0;
      ASSERT_EQ(0, store.StoreArticle(a, "body"));
    }
  }

  std::vector<uint32_t> IdList() { return cv::test::Dwords(std::string(Raw(Call("GetIDList", Block().Root(u"CvData").bytes_)))); }
  static std::string Raw(const Bytes& b) { return std::string(b.begin(), b.end()); }

  cv::test::TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  cv::handheld::DeviceRoot device_{dir_.Path()};
  void* library_ = nullptr;
};

TEST_F(SyncExportsTest, VersionAndMessageBox) {
  EXPECT_EQ((Bytes{0x0D, 0x01, 0x17, 0x00}), Call("GetVersionInfo", {}));
  EXPECT_TRUE(Call("CvMessageBox", Block().Root(u"Stop").bytes_).empty());
}

TEST_F(SyncExportsTest, IdListBitmapGrowsPast32Articles) {
  Seed(32, 31);
  auto list = IdList();
  // The list is the count, three columns of n DWORDs (ids first, read times second) and a bitmap
  // with one bit per article: 1 + 96 + 1 DWORDs here. The article at index 31 has its read time at
  // 1 + 32 + 31 and its flag in bit 31, 0x80000000.
  ASSERT_EQ(1u + 3 * 32 + 1, list.size());
  EXPECT_EQ(32u, list[0]);
  EXPECT_EQ(100u, list[1]);
  EXPECT_EQ(77u, list[1 + 32 + 31]);
  EXPECT_EQ(0x80000000u, list.back());

  Seed(1, 0, 200);  // a 33rd article, read, walked second (its title "T00" sorts beside the first)
  list = IdList();
  // The new article at index 1 sets bit 1 (0x2) and moves the earlier read one from index 31 to
  // 32, which needs a second bitmap DWORD.
  ASSERT_EQ(1u + 3 * 33 + 2, list.size());
  EXPECT_EQ(33u, list[0]);
  EXPECT_EQ(0x2u, list[1 + 99]);
  EXPECT_EQ(0x1u, list[1 + 99 + 1]);  // the 33rd entry is bit 0 of the second DWORD
}

TEST_F(SyncExportsTest, SetReadFlagsTakesItsBitmapOfNOver32PlusOneDwords) {
  Seed(32, 99);
  Block in;
  // The fixed part is the count, 32 ids, read times 500 to 531, 32 zeros and the bitmap. That
  // bitmap takes 32 / 32 + 1 = 2 DWORDs, one more than GetIDList returns for the same 32 articles.
  in.Dword(32);
  for (uint32_t i = 0; i < 32; ++i) in.Dword(100 + i);
  for (uint32_t i = 0; i < 32; ++i) in.Dword(500 + i);
  for (uint32_t i = 0; i < 32; ++i) in.Dword(0);
  Block withoutRoot = in;
  withoutRoot.Dword(0x00000005).Dword(0);
  // Exactly the fixed part and no root: nothing happens.
  EXPECT_TRUE(Call("SetReadFlags", withoutRoot.bytes_).empty());
  EXPECT_EQ(0u, IdList().back());
  // Bits 0, 2 and 31 are set, so articles 100, 102 and 131 become read. The second DWORD carries
  // no flag but must be there, or the root would start 4 bytes too early.
  in.Dword(0x80000005).Dword(0).Root(u"CvData");
  EXPECT_TRUE(Call("SetReadFlags", in.bytes_).empty());
  auto list = IdList();
  EXPECT_EQ(0x80000005u, list.back());
  EXPECT_EQ(500u, list[1 + 32]);
  EXPECT_EQ(502u, list[1 + 32 + 2]);
  EXPECT_EQ(501u, list[1 + 32 + 1]);  // a later read time is taken over also for an unread entry

  // n = 0 needs its one bitmap DWORD before the root.
  EXPECT_TRUE(Call("SetReadFlags", Block().Dword(0).Dword(0).Root(u"CvData").bytes_).empty());
  EXPECT_EQ(list, IdList());
}

TEST_F(SyncExportsTest, MalformedInputsAreIgnored) {
  Seed(3, 99);
  struct Case {
    const char* name;
    Bytes input;
  };
  Bytes odd = Block().Root(u"CvData").bytes_;
  odd.pop_back();
  // The huge counts aim at 32-bit size arithmetic: 4 + 4 * 0xFFFFFFFF wraps to 0, and three
  // columns of 0x40000000 DWORDs take 3 * 2^32 bytes, which also wraps to 0. The other inputs are
  // empty, cut by one byte or lack their root or stream.
  const Case cases[] = {
      {"GetIDList", odd},
      {"GetIDList", {}},
      {"GetUserDeletedArticles", odd},
      {"DeleteArticles", Block().Dword(3).Dword(100).Dword(101).Dword(102).bytes_},  // 16 bytes: no root
      {"DeleteArticles", Block().Dword(0xFFFFFFFF).Dword(100).Root(u"CvData").bytes_},
      {"SetReadFlags", Block().Dword(0xFFFFFFFF).Dword(100).Root(u"CvData").bytes_},
      {"SetReadFlags", Block().Dword(0x40000000).Root(u"CvData").bytes_},
      {"SetSortOrder", Block().Dword(2).bytes_},
      {"SetSysTime", Bytes(187, 1)},
      {"SyncArticle", Block().Root(u"CvData").bytes_},  // no stream
  };
  for (const Case& c : cases) EXPECT_TRUE(Call(c.name, c.input).empty()) << c.name;
  EXPECT_EQ(3u, IdList()[0]);
  // The SetSortOrder without a root must not have written a config record.
  EXPECT_TRUE(cv::test::StoreProbe(dir_.Path() / "CvData" / "CvData.ndb").Records(db::kConfig).empty());
}

TEST_F(SyncExportsTest, DeletionsSortModeAndUserDeletions) {
  Seed(3, 99);
  EXPECT_TRUE(Call("DeleteArticles", Block().Dword(2).Dword(100).Dword(102).Root(u"CvData").bytes_).empty());
  auto list = IdList();
  ASSERT_EQ(5u, list.size());
  EXPECT_EQ(101u, list[1]);
  // Body files are named by the id in hexadecimal: 100 is 64.html, 101 is 65.html.
  EXPECT_FALSE(fs::exists(dir_.Path() / "CvData" / "Aml" / "64.html"));
  EXPECT_TRUE(fs::exists(dir_.Path() / "CvData" / "Aml" / "65.html"));

  EXPECT_TRUE(Call("SetSortOrder", Block().Dword(5).Root(u"CvData").bytes_).empty());
  cv::test::StoreProbe probe(dir_.Path() / "CvData" / "CvData.ndb");
  EXPECT_EQ(5u, probe.Records(db::kConfig).at(0).Num(db::kSortMode));

  EXPECT_TRUE(Call("GetUserDeletedArticles", Block().Root(u"CvData").bytes_).empty());
  // With these two records put straight into the store, the call that just answered nothing
  // returns 7 and 9, with no count in front.
  for (uint32_t id : {7u, 9u}) probe.Add(db::kDeletedDB, {cv::cedb::PropVal::Number(db::kDeletedArticleId, id)});
  EXPECT_EQ((std::vector<uint32_t>{7, 9}),
            cv::test::Dwords(Raw(Call("GetUserDeletedArticles", Block().Root(u"CvData").bytes_))));
  EXPECT_TRUE(Call("ClearUserDeletedArticles", Block().Root(u"CvData").bytes_).empty());
  EXPECT_TRUE(Call("GetUserDeletedArticles", Block().Root(u"CvData").bytes_).empty());
}

TEST_F(SyncExportsTest, FlashCardsLeaveOutBuiltInStorage) {
  EXPECT_TRUE(Call("GetFlashCardList", {}).empty());
  cv::handheld::SetStorageCards(device_, {"Storage Card", "Internal", "CF Card"});
  auto builtin = cv::reg::Key::Open(cv::reg::Root::LocalMachine, "Drivers\\Builtin\\Flash", true);
  // The registry names the folder of the built-in storage. It sits beside the two cards and is
  // left out, so two entries of 540 bytes remain.
  ASSERT_TRUE(builtin && builtin->SetString("FolderName", "Internal"));
  Bytes list = Call("GetFlashCardList", {});
  ASSERT_EQ(2u * 540, list.size());
  auto nameAt = [&](size_t entry) {
    // The name field follows 20 bytes of numbers and holds 260 UTF-16 units; the text ends at its
    // first NUL.
    std::u16string name = cv::rapi::Utf16FromBytes(list.data() + entry * 540 + 20, 520);
    return cv::rapi::Utf16ToUtf8(name.substr(0, name.find(u'\0')));
  };
  // The enumeration goes by name; the list comes out reversed.
  EXPECT_EQ("Storage Card", nameAt(0));
  EXPECT_EQ("CF Card", nameAt(1));
  EXPECT_EQ(0x110u, cv::test::Dwords(Raw(Bytes(list.begin(), list.begin() + 4)))[0]);
  auto words = cv::test::Dwords(Raw(Bytes(list.begin(), list.begin() + 20)));
  // The high DWORD comes first, so it is shifted up before the low one is joined.
  EXPECT_GT((uint64_t(words[1]) << 32) | words[2], 0u);  // total bytes of the folder's file system

  // A card whose only folder is the built-in storage: nothing.
  cv::handheld::SetStorageCards(device_, {"Internal"});
  EXPECT_TRUE(Call("GetFlashCardList", {}).empty());
}

TEST_F(SyncExportsTest, SetSysTimeSetsTheHandheldClockOnly) {
  // The input is 172 bytes of time zone data, then a 16-byte SYSTEMTIME.
  uint8_t info[188] = {};
  info[0] = 0xC4;  // bias -60 minutes
  info[1] = info[2] = info[3] = 0xFF;
  // The third value of a SYSTEMTIME is the day of the week, so this is 6 May 2024, 07:08:09.
  const uint16_t when[8] = {2024, 5, 1, 6, 7, 8, 9, 0};
  std::memcpy(info + 172, when, 16);
  EXPECT_EQ((Bytes{1, 0, 0, 0}), Call("SetSysTime", Block().Raw(info, 188).bytes_));
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 4;
  tm.tm_mday = 6;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  // The time is taken as UTC: applying the bias would put it 3600 seconds off, far beyond the
  // minute allowed for the clock running on.
  EXPECT_NEAR(double(timegm(&tm)), double(cv::handheld::clock::NowUtc()), 60.0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 172), cv::handheld::clock::TimeZone().value_or(""));

  // Month 13 makes no date, and the refusal is a DWORD of 0, not an empty answer.
  const uint16_t bad[8] = {2024, 13, 1, 6, 7, 8, 9, 0};
  std::memcpy(info + 172, bad, 16);
  EXPECT_EQ((Bytes{0, 0, 0, 0}), Call("SetSysTime", Block().Raw(info, 188).bytes_));
}

}  // namespace
