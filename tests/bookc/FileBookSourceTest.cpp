// Tests of CFileBookSource: characters, line ends, columns, push-back and positions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bookc/FileBookSource.h"
#include "tests/support/TestEnv.h"

namespace cv::bookc {
namespace {

struct Read {
  char16_t c;
  int line;
  int column;
};

class FileBookSourceTest : public ::testing::Test {
 protected:
  std::u16string Write(const std::string& name, const std::string& bytes) {
    cv::test::WriteAll(dir / name, bytes);
    return (dir / name).u16string();
  }
  std::vector<Read> ReadAll(CFileBookSource& src) {
    std::vector<Read> out;
    char16_t c = 0;
    bool pushed = false;
    while (src.GetChar(c, pushed)) out.push_back({c, src.GetLine(), src.GetColumn()});
    return out;
  }
  cv::test::TempDir dir;
};

TEST_F(FileBookSourceTest, CharactersLinesAndColumns) {
  struct Case {
    std::string bytes;
    std::u16string chars;
    std::vector<std::pair<int, int>> positions;  // line, column after each character
  };
  const std::vector<Case> cases = {
      {"a\tb", u"a\tb", {{1, 1}, {1, 5}, {1, 6}}},
      {"a\r\nb", u"a\nb", {{1, 1}, {2, 0}, {2, 1}}},     // CR LF is one line feed
      {"a\rb", u"a\rb", {{1, 1}, {2, 0}, {2, 1}}},        // a lone CR still breaks the line
      {"a\n\nb", u"a\n\nb", {{1, 1}, {2, 0}, {3, 0}, {3, 1}}},
      {"x\xFFy", u"x y", {{1, 1}, {1, 2}, {1, 3}}},       // 0xFF is reserved: read as a space
      {"\xE9", u"\u00E9", {{1, 1}}},                      // bytes are codes, no code page
      {"ab\x1A" "cd", u"ab\x1A" "cd", {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}},  // Ctrl-Z is a character
      {"a\r", u"a\r", {{1, 1}, {2, 0}}},
  };
  for (const Case& c : cases) {
    CFileBookSource src;
    ASSERT_TRUE(src.Open(Write("case.txt", c.bytes)));
    std::vector<Read> got = ReadAll(src);
    std::u16string chars;
    std::vector<std::pair<int, int>> positions;
    for (const Read& r : got) {
      chars += r.c;
      positions.emplace_back(r.line, r.column);
    }
    EXPECT_EQ(chars, c.chars) << c.bytes;
    EXPECT_EQ(positions, c.positions) << c.bytes;
    EXPECT_TRUE(src.IsEof());
  }
}

TEST_F(FileBookSourceTest, Utf8FilesAreDecodedOthersReadByteByByte) {
  struct Case {
    const char* name;
    std::string bytes;
    bool wide;               // the book's width asked for
    std::u16string chars;
    bool needsWide;
  };
  const std::vector<Case> cases = {
      {"UTF-8 that fits the code page, 8-bit book", "Stra\xC3\x9F" "e \xE2\x82\xAC", false, u"Stra\u00DFe \u0080", false},
      {"the same, wide book", "Stra\xC3\x9F" "e \xE2\x82\xAC", true, u"Stra\u00DFe \u20AC", false},
      {"Cyrillic and Japanese", "\xD0\xB6 \xE6\x97\xA5", true, u"\u0436 \u65E5", true},
      {"beyond 16 bits: a surrogate pair", "a\xF0\x9F\x8C\x9E" "b", true, u"a\U0001F31Eb", true},
      {"a byte-order mark is no character", "\xEF\xBB\xBF" "\xC3\xA9", false, u"\u00E9", false},
      {"U+00FF is reserved like the byte", "\xC3\xBF", true, u" ", false},
      {"not UTF-8: bytes are codes", "Stra\xDF" "e \x80 \xC3\xA9", true, u"Stra\u00DFe \u0080 \u00C3\u00A9", false},
      {"a sequence cut at the end is not UTF-8", "\xC3\xA9\xC3", false, u"\u00C3\u00A9\u00C3", false},
      {"an encoded surrogate is not UTF-8", "\xED\xA0\x80", true, u"\u00ED\u00A0\u0080", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFileBookSource src;
    src.SetWideCharacters(c.wide);
    ASSERT_TRUE(src.Open(Write("case.txt", c.bytes)));
    EXPECT_EQ(src.NeedsWideCharacters(), c.needsWide);
    std::u16string chars;
    for (const Read& r : ReadAll(src)) chars += r.c;
    EXPECT_EQ(chars, c.chars);
    EXPECT_TRUE(src.IsEof());
  }
  // A character is one column, whatever its bytes or units; giving back the first half of a
  // pair gives it again, then the second half.
  CFileBookSource src;
  src.SetWideCharacters(true);
  ASSERT_TRUE(src.Open(Write("pair.txt", "\xD0\xB6\xF0\x9F\x8C\x9E" "b")));
  char16_t c = 0;
  bool pushed = false;
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_EQ(src.GetColumn(), 1);
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_EQ(c, 0xD83C);
  EXPECT_EQ(src.GetColumn(), 2);
  src.UngetChar();
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_TRUE(pushed);
  EXPECT_EQ(c, 0xD83C);
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_FALSE(pushed);
  EXPECT_EQ(c, 0xDF1E);
  EXPECT_EQ(src.GetColumn(), 2);
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_EQ(c, u'b');
  EXPECT_EQ(src.GetColumn(), 3);
}

TEST_F(FileBookSourceTest, EmptyFileAndClosedSource) {
  CFileBookSource src;
  char16_t c = 0;
  bool pushed = false;
  EXPECT_TRUE(src.IsEof());
  EXPECT_FALSE(src.GetChar(c, pushed));
  EXPECT_FALSE(src.Seek());
  src.Close();
  EXPECT_FALSE(src.Open(u"" + (dir / "missing.txt").u16string()));
  // A folder opens as a stream on Linux but has no characters to give: not a book source.
  std::filesystem::create_directory(dir / "folder.txt");
  EXPECT_FALSE(src.Open((dir / "folder.txt").u16string()));
  EXPECT_TRUE(src.IsEof());

  ASSERT_TRUE(src.Open(Write("empty.txt", "")));
  EXPECT_FALSE(src.IsEof());  // not known before the first read
  EXPECT_FALSE(src.GetChar(c, pushed));
  EXPECT_TRUE(src.IsEof());
  EXPECT_EQ(src.GetSize(), 0u);
}

TEST_F(FileBookSourceTest, ExactlyOneBufferAndPositions) {
  std::string bytes(CFileBookSource::kBufferSize, 'x');
  bytes[0] = 'a';
  bytes.back() = 'z';
  CFileBookSource src;
  ASSERT_TRUE(src.Open(Write("full.txt", bytes)));
  EXPECT_EQ(src.GetSize(), bytes.size());
  char16_t c = 0;
  bool pushed = false;
  size_t count = 0;
  uint64_t last = 0;
  while (src.GetChar(c, pushed)) {
    ++count;
    uint64_t pos = src.GetPosition();
    EXPECT_GE(pos, last);
    EXPECT_LE(pos, src.GetSize());
    last = pos;
  }
  EXPECT_EQ(count, bytes.size());
  EXPECT_EQ(c, u'z');
  EXPECT_EQ(src.GetPosition(), src.GetSize());

  // Seek rewinds to the first character and line 1.
  ASSERT_TRUE(src.Seek());
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_EQ(c, u'a');
  EXPECT_EQ(src.GetLine(), 1);
  EXPECT_EQ(src.GetColumn(), 1);
}

TEST_F(FileBookSourceTest, UngetGivesTheSameCharacterBackOnce) {
  CFileBookSource src;
  ASSERT_TRUE(src.Open(Write("u.txt", "ab\nc")));
  char16_t c = 0;
  bool pushed = true;
  ASSERT_TRUE(src.GetChar(c, pushed));
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_FALSE(pushed);
  src.UngetChar();
  src.UngetChar();  // one level only: still "b", not "a"
  EXPECT_FALSE(src.IsEof());
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_EQ(c, u'b');
  EXPECT_TRUE(pushed);
  EXPECT_EQ(src.GetColumn(), 2);  // unchanged by the push-back
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_EQ(c, u'\n');
  EXPECT_FALSE(pushed);
  ASSERT_TRUE(src.GetChar(c, pushed));
  src.UngetChar();
  EXPECT_FALSE(src.IsEof());
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_EQ(c, u'c');
  EXPECT_FALSE(src.GetChar(c, pushed));

  // Open on an open source starts afresh.
  ASSERT_TRUE(src.Open(Write("v.txt", "q")));
  ASSERT_TRUE(src.GetChar(c, pushed));
  EXPECT_EQ(c, u'q');
  EXPECT_FALSE(pushed);
}

TEST_F(FileBookSourceTest, CrLfAcrossTheBufferBoundary) {
  std::string bytes(CFileBookSource::kBufferSize - 1, 'x');
  bytes += "\r\ny";
  CFileBookSource src;
  ASSERT_TRUE(src.Open(Write("edge.txt", bytes)));
  std::vector<Read> got = ReadAll(src);
  ASSERT_EQ(got.size(), CFileBookSource::kBufferSize + 1);
  EXPECT_EQ(got[got.size() - 2].c, u'\n');
  EXPECT_EQ(got.back().c, u'y');
  EXPECT_EQ(got.back().line, 2);
}

TEST(OpenFileWide, NullArgumentsAndNonAsciiPath) {
  EXPECT_EQ(OpenFileWide(nullptr, u"rb"), nullptr);
  EXPECT_EQ(OpenFileWide(u"x", nullptr), nullptr);
  cv::test::TempDir dir;
  cv::test::WriteAll(dir / "B\xC3\xBC" "cher.txt", "ok");  // the file system holds UTF-8 names
  std::u16string path = (dir.Path() / "").u16string() + u"B\u00FCcher.txt";
  FilePtr f = OpenFileWide(path.c_str(), u"rt");
  ASSERT_NE(f, nullptr);
  char buf[3] = {};
  EXPECT_EQ(std::fread(buf, 1, 2, f.get()), 2u);
  EXPECT_STREQ(buf, "ok");
  f.reset();

  // A name beyond the basic plane is written under its own name.
  const std::u16string folder = (dir.Path() / "").u16string();
  FilePtr out = OpenFileWide((folder + u"\u00dcn\u00efcode \u2603 \U0001D11E.txt").c_str(), u"w");
  ASSERT_NE(out, nullptr);
  std::fputs("x", out.get());
  out.reset();
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "\xC3\x9Cn\xC3\xAF" "code \xE2\x98\x83 \xF0\x9D\x84\x9E.txt"));
  // Never another file by a narrowed name: U+0141 has the low byte of "A".
  cv::test::WriteAll(dir / "A.txt", "other file");
  EXPECT_EQ(OpenFileWide((folder + u"\u0141.txt").c_str(), u"r"), nullptr);
  EXPECT_NE(OpenFileWide((folder + u"A.txt").c_str(), u"r"), nullptr);
}

}  // namespace
}  // namespace cv::bookc
