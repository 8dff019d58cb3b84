// Tests of CPdbBookWriter: the container read back from its byte layout, names, limits and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bookc/PdbBookWriter.h"
#include "bookc/Win32File.h"
#include "tests/bookc/RecordingListener.h"
#include "tests/support/TestEnv.h"

namespace cv::bookc {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A reader of the Palm database header written from the byte layout alone.
struct PdbHeader {
  std::string name;
  uint16_t attributes, version;
  uint32_t created, modified, backedUp, modNumber, appInfo, sortInfo;
  std::string type, creator;
  uint32_t seed, nextList;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> recordAttrs;
};

// Reads four bytes, most significant first, with no bounds check, so at + 3 must lie inside the
// buffer. Each of the first three bytes is widened to uint32_t before its shift; left as a
// promoted int, a byte of 0x80 or more would be shifted into the sign bit.
uint32_t Be32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
uint16_t Be16(const Bytes& b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

// Expects a buffer of at least 78 bytes plus 8 for each record the count announces; the fields are
// picked up at fixed offsets and nothing here checks them.
PdbHeader ReadHeader(const Bytes& b) {
  PdbHeader h;
  h.name.assign(reinterpret_cast<const char*>(b.data()), 32);
  // Cuts the name at its first NUL. A name that filled all 32 bytes would make find return npos
  // and resize throw, so reading it back also proves that the terminator is there.
  h.name.resize(h.name.find('\0'));
  h.attributes = Be16(b, 32);
  h.version = Be16(b, 34);
  h.created = Be32(b, 36);
  h.modified = Be32(b, 40);
  h.backedUp = Be32(b, 44);
  h.modNumber = Be32(b, 48);
  h.appInfo = Be32(b, 52);
  h.sortInfo = Be32(b, 56);
  h.type.assign(reinterpret_cast<const char*>(b.data()) + 60, 4);
  h.creator.assign(reinterpret_cast<const char*>(b.data()) + 64, 4);
  h.seed = Be32(b, 68);
  h.nextList = Be32(b, 72);
  uint16_t count = Be16(b, 76);
  // An entry takes 8 bytes, the offset first and the attribute word after it: entry 0 is read at
  // 78 and 82, entry 1 at 86 and 90.
  for (size_t k = 0; k < count; ++k) {
    h.offsets.push_back(Be32(b, 78 + 8 * k));
    h.recordAttrs.push_back(Be32(b, 82 + 8 * k));
  }
  return h;
}

// The bytes run 1, 14, 27 and so on, modulo 256. As 13 is odd, the values repeat after exactly 256
// bytes, so data displaced by fewer bytes than that differs at every position and cannot pass for
// the original.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 1);
  return b;
}

// Gives each test a fresh folder, writer and listener, with the clock pinned so that the time
// stamps in a book can be compared with a constant.
class PdbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counters are static and outlive the writer, so an error counted by an earlier test would
    // otherwise show up in this one's count.
    CMessageSink::ResetCounters();
    // Messages and progress come from two base classes that each have an AttachListener; the
    // qualified calls name the base, and both are needed to record both kinds of event.
    writer.CMessageSink::AttachListener(&listener);
    writer.CProgressSink::AttachListener(&listener);
    writer.SetClock([] { return std::time_t{1700000000}; });
  }
  // Passes the stream through a temporary file, which is handed over without being rewound after
  // the write. The checks are EXPECT because ASSERT returns without a value and does not compile
  // in a function that returns bool.
  bool WriteBook(const Bytes& stream, const fs::path& out, uint32_t recordSize = kPdbRecordSize) {
    CWin32File file;
    EXPECT_TRUE(file.OpenTemporary());
    EXPECT_EQ(file.Write(stream.data(), static_cast<uint32_t>(stream.size())), stream.size());
    return writer.Write(file, out.u16string(), recordSize);
  }
  cv::test::TempDir dir;
  CPdbBookWriter writer;
  test::RecordingListener listener;
};

// The sizes add up by hand: 78 header bytes and two 8-byte entries put the data at 94, its 100
// bytes end at 194, and the closing record of 64 zero bytes brings the file to 258.
TEST_F(PdbTest, HundredByteStream) {
  Bytes stream = Pattern(100);
  ASSERT_TRUE(WriteBook(stream, dir / "News.Daily.bv3"));
  Bytes file = Bytes(0);
  std::string raw = cv::test::ReadAll(dir / "News.Daily.bv3");
  file.assign(raw.begin(), raw.end());
  ASSERT_EQ(file.size(), 258u);
  EXPECT_EQ(writer.GetWrittenSize().ToU64(), 258u);

  PdbHeader h = ReadHeader(file);
  EXPECT_EQ(h.name, "News.Daily");
  EXPECT_EQ(h.attributes, 0);
  EXPECT_EQ(h.version, 1);
  // The stored stamp is the clock's time plus a fixed shift. The sum, 3782844800, fits 32 bits
  // unsigned but not signed, hence the u suffixes.
  const uint32_t t = 1700000000u + 2082844800u;
  EXPECT_EQ(h.created, t);
  EXPECT_EQ(h.modified, t);
  EXPECT_EQ(h.backedUp, t);
  EXPECT_EQ(h.modNumber + h.appInfo + h.sortInfo + h.seed + h.nextList, 0u);
  EXPECT_EQ(h.type, "BV3D");
  EXPECT_EQ(h.creator, "BV3C");
  EXPECT_EQ(h.offsets, (std::vector<uint32_t>{94, 194}));
  EXPECT_EQ(h.recordAttrs, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(Bytes(file.begin() + 94, file.begin() + 194), stream);
  EXPECT_EQ(Bytes(file.begin() + 194, file.end()), Bytes(64, 0));
  // The name field is NUL-padded to 32 bytes.
  EXPECT_EQ(Bytes(file.begin() + 10, file.begin() + 32), Bytes(22, 0));

  ASSERT_FALSE(listener.progress.empty());
  // The end event must be the last one of the write; the 100 percent event may stand anywhere
  // before it.
  EXPECT_EQ(listener.progress.back(), (std::pair<int, unsigned>{kProgressEnd, 0}));
  EXPECT_NE(std::find(listener.progress.begin(), listener.progress.end(), std::pair<int, unsigned>{kProgressPercent, 100}),
            listener.progress.end());
}

// Each extra record lengthens the entry list by 8 bytes and so moves the data: 86 for the zero
// record alone, 94 with one data record, 102 with two. A stream of exactly R bytes gets no empty
// second data record, while R + 1 puts a single byte into one.
TEST_F(PdbTest, RecordsAtTheRecordSize) {
  struct Case {
    size_t size;
    std::vector<uint32_t> offsets;
  };
  const uint32_t R = kPdbRecordSize;
  const std::vector<Case> cases = {
      {0, {86}},
      {R, {94, 94 + R}},
      {R + 1, {102, 102 + R, 102 + R + 1}},
      {2 * R, {102, 102 + R, 102 + 2 * R}},
  };
  for (const Case& c : cases) {
    Bytes stream = Pattern(c.size);
    ASSERT_TRUE(WriteBook(stream, dir / "b.bv3"));
    std::string raw = cv::test::ReadAll(dir / "b.bv3");
    Bytes file(raw.begin(), raw.end());
    PdbHeader h = ReadHeader(file);
    EXPECT_EQ(h.offsets, c.offsets) << c.size;
    ASSERT_EQ(file.size(), h.offsets.back() + 64u) << c.size;
    // The data records lie back to back, so the range from the first offset to the last is the
    // whole stream. For the empty stream both offsets are 86 and the range is empty.
    EXPECT_EQ(Bytes(file.begin() + h.offsets.front(), file.begin() + h.offsets.back()), stream) << c.size;
  }
}

// Both kinds of slash end the folder part and the last extension is dropped. A dot that occurs
// just in a folder name yields the fallback name, yet a path with no dot at all keeps its name.
// Names are cut to 31 characters to leave room for the NUL, and é becomes the single byte E9, not
// UTF-8.
TEST(PdbDatabaseName, Table) {
  struct Case {
    std::u16string path;
    std::string name;
  };
  for (const Case& c : {Case{u"C:\\books\\News.Daily.bv3", "News.Daily"}, Case{u"/home/u/books/News.Daily.bv3", "News.Daily"},
                        Case{u"C:\\books\\.bv3", "UnNamedBv3"}, Case{u"/books/.bv3", "UnNamedBv3"},
                        Case{u"plain", "plain"}, Case{u"/my.books/plain", "UnNamedBv3"},
                        Case{u"/b/" + std::u16string(40, u'x') + u".bv3", std::string(31, 'x')},
                        Case{u"/b/Caf\u00E9.bv3", "Caf\xE9"}, Case{u"", "UnNamedBv3"}}) {
    EXPECT_EQ(PdbDatabaseName(c.path), c.name);
  }
}

// Two limits apply separately. With 1 MB records, 4294934441 bytes need 4096 data records; 4097
// entries put the data at 78 + 32776 = 32854, and the zero record then starts at 4294967295. One
// byte more no longer fits 32 bits. With the normal record size the count gives out first.
TEST(PdbLimits, RecordCountAndOffsetsMustFit) {
  struct Case {
    uint64_t size;
    uint32_t recordSize;
    bool fits;
  };
  const uint64_t R = kPdbRecordSize;
  const std::vector<Case> cases = {
      {0, kPdbRecordSize, true},
      {100, kPdbRecordSize, true},
      {65534 * R, kPdbRecordSize, true},       // 65535 records with the zero record
      {65534 * R + 1, kPdbRecordSize, false},  // a 16-bit count cannot say 65536
      {4294934441ull, 1u << 20, true},          // the zero record's offset is exactly 2^32 - 1
      {4294934442ull, 1u << 20, false},
      {1ull << 32, 1u << 20, false},
      {100, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitsPdbContainer(c.size, c.recordSize), c.fits) << c.size << " / " << c.recordSize;
  }
  PdbLayout l = ComputePdbLayout(100, kPdbRecordSize);
  // The layout counts data records without the zero record, while the count in the file header
  // includes it: 1 here, 2 there.
  EXPECT_EQ(l.dataRecords, 1u);
  EXPECT_EQ(l.dataOffset, 94u);
  EXPECT_EQ(l.fileSize, 258u);
}

TEST_F(PdbTest, ABookPastTheLimitsIsRefusedAndNothingIsWritten) {
  cv::test::WriteAll(dir / "old.bv3", "previous book");
  CWin32File stream;
  ASSERT_TRUE(stream.OpenTemporary());
  // A sparse stream of 5 GB: its size is real, its blocks are not.
  ASSERT_TRUE(stream.SeekTo(CInt64Value(0x40000000, 1), 0));
  // The position is 2^32 + 0x40000000 = 5368709120, given as low and high halves, so this one byte
  // makes the size 5368709121, the number in the message.
  ASSERT_EQ(stream.Write("x", 1), 1u);
  EXPECT_FALSE(writer.Write(stream, (dir / "old.bv3").u16string(), kPdbRecordSize));
  ASSERT_EQ(listener.messages.size(), 1u);
  EXPECT_EQ(listener.messages[0].kind, kMessageSevere);
  // The limit quoted is 65534, not 65535, because the zero record takes one place in the 16-bit
  // count.
  EXPECT_EQ(listener.messages[0].text,
            "The book is too large for a book file: 5368709121 bytes of book data do not fit records of 62464 bytes "
            "(at most 65534 records and 4 GB).");
  EXPECT_EQ(CMessageSink::GetErrorCount(), 1);
  EXPECT_EQ(cv::test::ReadAll(dir / "old.bv3"), "previous book");
  // One entry means that the refused write left no temporary beside the old book.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(PdbTest, FailuresKeepTheEarlierBook) {
  // The output folder does not exist: 61331 with the system's error code.
  EXPECT_FALSE(WriteBook(Pattern(10), dir / "missing" / "x.bv3"));
  ASSERT_EQ(listener.messages.size(), 1u);
  EXPECT_EQ(listener.messages[0].text, "The book file cannot be created (system error 2).");

  // A stream that cannot be read makes no book, and the earlier one stays.
  cv::test::WriteAll(dir / "good.bv3", "previous book");
  // Opened for writing without read access, so the writer's reads from it fail although it holds
  // ten bytes.
  CWin32File unreadable;
  ASSERT_TRUE(unreadable.Open((dir / "stream.tmp").u16string(), kFileWrite | kFileCreate));
  ASSERT_EQ(unreadable.Write("0123456789", 10), 10u);
  EXPECT_FALSE(writer.Write(unreadable, (dir / "good.bv3").u16string(), kPdbRecordSize));
  EXPECT_EQ(cv::test::ReadAll(dir / "good.bv3"), "previous book");
  // The two entries are the earlier book and stream.tmp, which this test made itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);  // no temporary left
  EXPECT_EQ(writer.GetWrittenSize().ToU64(), 0u);

  // A good write replaces it.
  ASSERT_TRUE(WriteBook(Pattern(10), dir / "good.bv3"));
  EXPECT_EQ(fs::file_size(dir / "good.bv3"), 78u + 16u + 10u + 64u);
}

TEST_F(PdbTest, TemporariesOfAKilledWriteAreRemovedByTheNextWriteBesideThem) {
  // Left by killed writes of this book: removed. One that a running write holds (its lock),
  // another book's, and names that are not the compiler's own shape: kept.
  const char* left[] = {".book.bv3.Ab12Cd", ".book.bv3.999999"};
  // Each name misses the pattern in one way: another book, five characters at the end, a hyphen
  // among them, no leading dot, seven characters.
  const char* kept[] = {".other.bv3.Ab12Cd", ".book.bv3.Ab12C", ".book.bv3.Ab-2Cd", "book.bv3.Ab12Cd", ".book.bv3.Ab12Cde"};
  for (const char* name : left) cv::test::WriteAll(dir / name, "half a book");
  for (const char* name : kept) cv::test::WriteAll(dir / name, "not ours");
  cv::test::WriteAll(dir / ".book.bv3.Writer", "being written");
  // flock works on a read-only descriptor, and its lock belongs to this open of the file, so it
  // also holds against another open within the same process.
  const int running = ::open((dir / ".book.bv3.Writer").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(running, 0);
  ASSERT_EQ(::flock(running, LOCK_EX), 0);

  ASSERT_TRUE(WriteBook(Pattern(10), dir / "book.bv3"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".book.bv3.Ab-2Cd", ".book.bv3.Ab12C", ".book.bv3.Ab12Cde",
                                             ".book.bv3.Writer", ".other.bv3.Ab12Cd", "book.bv3", "book.bv3.Ab12Cd"}));
  ::close(running);
  // Once its writer is gone, the next write takes that one too.
  ASSERT_TRUE(WriteBook(Pattern(10), dir / "book.bv3"));
  // Closing the descriptor released the lock. "Writer" has six letters, so the name fits the
  // pattern and nothing protects the file any longer.
  EXPECT_FALSE(fs::exists(dir / ".book.bv3.Writer"));
}

}  // namespace
}  // namespace cv::bookc
