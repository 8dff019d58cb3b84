// Tests of CInt64Value, CWin32File, CBinaryRecordWriter and CSizeText.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bookc/BinaryRecordWriter.h"
#include "bookc/Int64Value.h"
#include "bookc/SizeText.h"
#include "bookc/Win32File.h"
#include "tests/support/TestEnv.h"

namespace cv::bookc {
namespace {

namespace fs = std::filesystem;

// The bytes of a temporary file from its start.
std::vector<uint8_t> Contents(CWin32File& file) {
  CInt64Value size;
  EXPECT_TRUE(file.GetSize(size));
  // The position is saved here and restored after the read, so a test can look at a file midway
  // and go on writing.
  CInt64Value here = file.Tell();
  std::vector<uint8_t> bytes(size.GetLow());
  file.SeekTo(CInt64Value(), 0);
  EXPECT_EQ(file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  file.SeekTo(here, 0);
  return bytes;
}

TEST(CInt64Value, Arithmetic) {
  CInt64Value v(0xFFFFFFFF, 0);
  // 0xFFFFFFFF + 1 must carry into the high word, giving low 0 and high 1.
  v.AddU32(1);
  EXPECT_EQ(v.GetLow(), 0u);
  EXPECT_EQ(v.GetHigh(), 1u);
  CInt64Value w = 5u + v + 7u;
  EXPECT_EQ(w.ToU64(), 0x10000000Cull);
  EXPECT_EQ((w - v).ToU64(), 12u);
  // 0x10000000C / 4 = 0x40000003: the high word's 1 has to pass down into the low word.
  w.DivideU32(4);
  EXPECT_EQ(w.ToU64(), 0x40000003ull);
  // Dividing by zero leaves the value as it was.
  w.DivideU32(0);
  EXPECT_EQ(w.ToU64(), 0x40000003ull);
  CInt64Value big(0, 0x80000000);  // unsigned when compared, signed as a double
  EXPECT_TRUE(CInt64Value(1, 0) < big);
  EXPECT_LT(big.ToDouble(), 0.0);
  // v is still 0x100000000, so adding 0xFFFFFFFEFFFFFFFF sets all 64 bits without wrapping.
  v.Add(CInt64Value(0xFFFFFFFF, 0xFFFFFFFE));
  EXPECT_EQ(v.ToU64(), 0xFFFFFFFFFFFFFFFFull);
}

TEST(CWin32File, ModesAndSeeking) {
  cv::test::TempDir dir;
  CWin32File f;
  std::u16string path = u"" + fs::path(dir / "f.bin").u16string();
  EXPECT_FALSE(f.Open(path, 0));  // no mode bit
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(fs::exists(dir / "f.bin"));
  EXPECT_FALSE(f.Open(path, kFileRead));  // missing file, no create
  ASSERT_TRUE(f.Open(path, kFileRead | kFileWrite | kFileCreate));
  EXPECT_EQ(f.Write("0123456789", 10), 10u);
  // Origin 0 counts from the start and 2 from the end; 3 is refused.
  EXPECT_FALSE(f.Seek(0, 0, 3));
  // The low and high words together hold -3 in two's complement, so the position is 10 - 3 = 7.
  ASSERT_TRUE(f.Seek(0xFFFFFFFD, 0xFFFFFFFF, 2));  // -3 from the end
  EXPECT_EQ(f.Tell().ToU64(), 7u);
  char c[4] = {};
  // Only 3 of the 4 bytes asked for are left, which gives a short count and not a failure.
  EXPECT_EQ(f.Read(c, 4), 3u);
  EXPECT_EQ(std::string(c, 3), "789");
  CInt64Value size;
  ASSERT_TRUE(f.Seek(2, 0, 0));
  ASSERT_TRUE(f.GetSize(size));
  EXPECT_EQ(size.ToU64(), 10u);
  EXPECT_EQ(f.Tell().ToU64(), 2u);  // GetSize comes back
  // Positions past 4 GiB need no space: the file stays sparse.
  ASSERT_TRUE(f.SeekTo(CInt64Value(5, 1), 0));
  EXPECT_EQ(f.Write("x", 1), 1u);
  ASSERT_TRUE(f.GetSize(size));
  // Low word 5 and high word 1 make position 0x100000005; one byte written there ends the file at
  // 0x100000006.
  EXPECT_EQ(size.ToU64(), 0x100000006ull);
  EXPECT_FALSE(f.Open(path, 0));  // an open handle is closed first, even by a refused mode
  EXPECT_FALSE(f.IsOpen());
  f.Close();  // harmless
  EXPECT_EQ(f.Read(c, 1), 0u);

  // Create replaces: the old contents are gone.
  ASSERT_TRUE(f.Open(path, kFileWrite | kFileCreate));
  ASSERT_TRUE(f.GetSize(size));
  EXPECT_EQ(size.ToU64(), 0u);
}

TEST(CWin32File, TemporaryFilesLeaveNoName) {
  cv::test::TempDir dir;
  const char* old = std::getenv("TMPDIR");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards old only
  // tells whether the variable was set.
  std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", dir.Path().c_str(), 1);
  {
    CWin32File t;
    ASSERT_TRUE(t.OpenTemporary());
    EXPECT_EQ(t.Write("abc", 3), 3u);
    EXPECT_TRUE(fs::is_empty(dir.Path()));  // no name while open
    EXPECT_EQ(Contents(t), (std::vector<uint8_t>{'a', 'b', 'c'}));

    CWin32File named;
    // kFileTemporary is enough by itself: the write below succeeds without kFileWrite.
    ASSERT_TRUE(named.Open(u"" + (dir / "t.tmp").u16string(), kFileTemporary));
    EXPECT_FALSE(fs::exists(dir / "t.tmp"));
    EXPECT_EQ(named.Write("z", 1), 1u);
  }
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  // A variable that was not set is removed again, since an empty TMPDIR is not the same as none.
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST(CWin32File, ReadAtAndViewsOfParts) {
  // Parts anywhere in the file (on a page boundary or not, up to its end), read without moving
  // the file's own position; a part beyond the end is refused rather than read short.
  CWin32File f;
  ASSERT_TRUE(f.OpenTemporary());
  // Three whole pages of 4096 bytes and part of a fourth, so the file ends inside a page.
  std::vector<uint8_t> bytes(3 * 4096 + 123);
  // i * 7 alone repeats every 256 bytes and would make the pages alike. Adding i / 251 makes them
  // differ, so a view of the wrong page is noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  ASSERT_EQ(f.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  ASSERT_TRUE(f.Seek(100, 0, 0));
  struct Part {
    uint64_t offset, length;
  };
  // In turn: a few bytes at the start, one whole page, two bytes across a page boundary, an
  // unaligned start up to the end, nothing at the very end, and all but the first byte.
  for (const Part& p : {Part{0, 10}, Part{4096, 4096}, Part{4095, 2}, Part{5000, bytes.size() - 5000},
                        Part{bytes.size(), 0}, Part{1, bytes.size() - 1}}) {
    std::vector<uint8_t> want(bytes.begin() + static_cast<long>(p.offset),
                              bytes.begin() + static_cast<long>(p.offset + p.length));
    CFileView view;
    ASSERT_TRUE(view.Open(f, p.offset, p.length)) << p.offset;
    ASSERT_EQ(view.Size(), p.length);
    EXPECT_TRUE(p.length == 0 || std::equal(want.begin(), want.end(), view.Data())) << p.offset;
    std::vector<uint8_t> read(p.length);
    EXPECT_EQ(f.ReadAt(p.offset, read.data(), p.length), p.length);
    EXPECT_EQ(read, want) << p.offset;
  }
  CFileView beyond;
  EXPECT_FALSE(beyond.Open(f, 4096, bytes.size()));
  // An empty part is accepted at the end itself, as in the table above, but not one byte past it.
  EXPECT_FALSE(beyond.Open(f, bytes.size() + 1, 0));
  std::vector<uint8_t> tail(50);
  // Unlike a view, ReadAt gives what there is: 20 of the 50 bytes.
  EXPECT_EQ(f.ReadAt(bytes.size() - 20, tail.data(), tail.size()), 20u);
  EXPECT_EQ(f.Tell().ToU64(), 100u);
  CWin32File closed;
  EXPECT_FALSE(beyond.Open(closed, 0, 1));
}

TEST(CBinaryRecordWriter, FieldsStringsAndPatches) {
  CBinaryRecordWriter noFile(SwapU16, SwapU32);
  // Without a file, writing no bytes succeeds but writing one fails.
  EXPECT_TRUE(noFile.WriteBytes(nullptr, 0));
  EXPECT_FALSE(noFile.WriteU8(1));

  struct Case {
    bool wide;
    const char16_t* text;
    std::vector<uint8_t> bytes;
  };
  // The length prefix is four bytes, high byte first, and counts characters, not bytes: "ab" has
  // length 2 in both widths, though the wide text takes 4 bytes. A null text is written as an
  // empty one.
  const std::vector<Case> cases = {
      {false, nullptr, {0, 0, 0, 0}},
      {false, u"", {0, 0, 0, 0}},
      {false, u"ab", {0, 0, 0, 2, 0x61, 0x62}},
      {true, u"ab", {0, 0, 0, 2, 0, 0x61, 0, 0x62}},
      {false, u"\u00E9\u0141", {0, 0, 0, 2, 0xE9, 0x41}},  // low bytes only
  };
  for (const Case& c : cases) {
    CWin32File f;
    ASSERT_TRUE(f.OpenTemporary());
    CBinaryRecordWriter w(SwapU16, SwapU32);
    w.SetFile(&f);
    w.SetWideCharacters(c.wide);
    ASSERT_TRUE(w.WriteString(c.text));
    EXPECT_EQ(Contents(f), c.bytes);
  }

  CWin32File f;
  ASSERT_TRUE(f.OpenTemporary());
  CBinaryRecordWriter w(SwapU16, SwapU32);
  w.SetFile(&f);
  ASSERT_TRUE(w.WriteU8(0xAB) && w.WriteU16(0x1234) && w.WriteU32(0x01020304));
  // 1 + 2 + 4 bytes precede it, so mark is 7 and the zero written next is a placeholder in bytes 7
  // to 10.
  CInt64Value mark = w.Tell();
  ASSERT_TRUE(w.WriteU32(0) && w.WriteU8(0xEE));
  // A patch overwrites an earlier field and then returns to the old position. If it stayed behind,
  // the next write would land on data already there.
  ASSERT_TRUE(w.PatchU32(mark, 0xCAFEBABE));
  ASSERT_TRUE(w.PatchU8(CInt64Value(), 0x11));
  EXPECT_EQ(w.Tell().ToU64(), 12u);  // back where it was
  EXPECT_EQ(Contents(f), (std::vector<uint8_t>{0x11, 0x12, 0x34, 1, 2, 3, 4, 0xCA, 0xFE, 0xBA, 0xBE, 0xEE}));

  // Without converters values and wide characters are written as they lie in memory.
  CWin32File g;
  ASSERT_TRUE(g.OpenTemporary());
  CBinaryRecordWriter raw;
  raw.SetFile(&g);
  raw.SetWideCharacters(true);
  ASSERT_TRUE(raw.WriteU32(0x01020304) && raw.WriteString(u"a"));
  // The expected bytes are those of a little-endian machine: the value, the length 1 and the
  // character each start with their low byte.
  EXPECT_EQ(Contents(g), (std::vector<uint8_t>{4, 3, 2, 1, 1, 0, 0, 0, 0x61, 0}));
}

TEST(CBinaryRecordWriter, EncodeIntoMemory) {
  CBinaryRecordWriter w(SwapU16, SwapU32);
  uint8_t buf[16] = {};
  size_t used = 0;
  EXPECT_FALSE(w.EncodeU32(1, nullptr, 16, used));
  // Room for exactly 4 bytes is refused here, and used still reads 4.
  EXPECT_FALSE(w.EncodeU32(1, buf, 4, used));
  EXPECT_EQ(used, 4u);
  EXPECT_TRUE(w.EncodeU32(0x0A0B0C0D, buf, 16, used));
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));

  // Over-long texts are cut to the limit and the length says so.
  ASSERT_TRUE(w.EncodeString(u"abcdef", buf, sizeof buf, used, 3));
  // Four length bytes and the three characters kept make 7.
  EXPECT_EQ(used, 7u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 7), (std::vector<uint8_t>{0, 0, 0, 3, 'a', 'b', 'c'}));
  // A limit of 0 means no limit: further down, "ab" is encoded whole with it.
  EXPECT_TRUE(w.EncodeString(nullptr, buf, sizeof buf, used, 0));
  EXPECT_EQ(used, 4u);
  // 4 + 21 bytes do not fit into 16, and without a limit the text is refused, not cut.
  EXPECT_FALSE(w.EncodeString(u"this text is too long", buf, sizeof buf, used, 0));
  w.SetWideCharacters(true);
  ASSERT_TRUE(w.EncodeString(u"ab", buf, sizeof buf, used, 0));
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + used), (std::vector<uint8_t>{0, 0, 0, 2, 0, 'a', 0, 'b'}));
}

TEST(CSizeText, Table) {
  struct Case {
    uint32_t bytes;
    const char* text;
  };
  CSizeText size;
  // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in KB
  // and 1023.999 is shown as 1024.00. The largest value rounds up to 4096.00 MB in the same way.
  for (const Case& c : {Case{0, "0 Bytes"}, Case{1023, "1023 Bytes"}, Case{1024, "1.00 KB"}, Case{1536, "1.50 KB"},
                        Case{1048575, "1024.00 KB"}, Case{1048576, "1.00 MB"}, Case{0xFFFFFFFF, "4096.00 MB"}}) {
    EXPECT_EQ(size.Format(c.bytes), c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace cv::bookc
