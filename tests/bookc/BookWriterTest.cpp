// The BV3 book as written by a whole compile, read back with the independent reader: header,
// sections, records, links, pictures, the find index and the information block.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bookc/Aes.h"
#include "bookc/BookFileWriter.h"
#include "bookc/BookImage.h"
#include "bookc/BookMarkupParser.h"
#include "bookc/BookSource.h"
#include "bookc/FileBookSource.h"
#include "bookc/MessagePump.h"
#include "bookc/NgramIndex.h"
#include "bookc/PdbBookWriter.h"
#include "tests/bookc/Bv3Reader.h"
#include "tests/bookc/ParseFixture.h"
#include "tests/support/AnnouncedJpeg.h"

namespace cv::bookc::test {
namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

class FixedSegments : public CCompileOptionsProvider {
 public:
  explicit FixedSegments(uint32_t n) : n_(n) {}
  bool GetFixedSegmentation(uint32_t& size) override {
    size = n_;
    return true;
  }
  bool ConfirmSort(uint32_t) override { return false; }
  bool SkipPictures() override { return false; }

 private:
  uint32_t n_;
};

class BookWriterTest : public ::testing::Test {
 protected:
  void TearDown() override { SetMessagePumpHook(nullptr); }

  // Compiles source into a book beside it and reads the book back.
  bool Compile(const std::string& source, CCompileOptionsProvider* provider = nullptr, bool wide = false) {
    cv::test::WriteAll(dir / "book.txt", source);
    listener.ids.clear();
    listener.messages.clear();
    listener.kinds.clear();
    CFileBookSource file;
    CBookMarkupParser parser;
    parser.CMessageSink::AttachListener(&listener);
    parser.AttachProvider(provider);
    parser.SetArticlesFolder((dir / "articles").string());
    const bool ok = parser.Compile(&file, (dir / "book.txt").u16string(), (dir / "out.bv3").u16string(), wide);
    book = Bv3Book();
    if (ok) {
      std::string error;
      EXPECT_TRUE(ReadBv3((dir / "out.bv3").string(), book, error)) << error;
    }
    return ok;
  }

  bool Has(unsigned id) const {
    for (unsigned i : listener.ids) {
      if (i == id) return true;
    }
    return false;
  }

  cv::test::TempDir dir;
  IdListener listener;
  Bv3Book book;
};

TEST_F(BookWriterTest, EmptySourceGivesTheKnownHeaderAndEmptySections) {
  ASSERT_TRUE(Compile(""));
  EXPECT_EQ(book.pdbName, "out");
  // 'H' up to the stream length, then the colours, the background and the zero charset length.
  EXPECT_EQ(Hex(book.stream.substr(0, 37)), "48000000790100010100000800000040000000000000000000000000000000000000000000");
  EXPECT_EQ(Hex(book.stream.substr(41, 20)), "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  EXPECT_EQ(book.stream.substr(61, 56), std::string(56, '\0'));
  EXPECT_EQ(Hex(book.stream.substr(117, 4)), "00000000");
  EXPECT_EQ(Hex(book.stream.substr(121, 13)), "4C000000860000008200000082");
  EXPECT_EQ(book.sectionTags, "LSZUPFI");
  EXPECT_EQ(book.infoType, 2);
  EXPECT_FALSE(Has(61308));  // no paragraph line in the statistics
}

TEST_F(BookWriterTest, HeadingsAnchorsCategoriesAndTexts) {
  ASSERT_TRUE(Compile(
      "<meta>bkcolor=white text=#102030 charset=latin1</meta>"
      "<catdef>name=Num type=numeric precision=1</catdef>"
      "<catdef>name=Tag multiple=yes values=a,bc</catdef>"
      "<catdef>name=One</catdef>\n"
      "<new>Intro\n<a name=top>a&#233;<catset>Num=12.5 Tag=bc,a</catset>\n"
      "<new>J\n<catset>Tag=a</catset><a href=Intro anch=top>back</a>\n"
      "<new>K\n<catset>One=x</catset><a href=Nowhere>lost</a>\xe9"));
  EXPECT_EQ(book.sectionTags, "CCCLSZUPFI");
  EXPECT_EQ(book.bkcolor, 0xFFFFFFu);
  EXPECT_EQ(book.text, 0x102030u);
  EXPECT_EQ(book.charset, "latin1");
  EXPECT_EQ(book.sorted, 1);
  // A heading with an anchor carries the mark on its last character; one ending at or
  // above the mark without anchors gets a zero character.
  ASSERT_EQ(book.headings.size(), 3u);
  EXPECT_EQ(Hex(book.headings[0]), "496E7472EF");
  EXPECT_EQ(book.headings[1], "J");
  EXPECT_EQ(Hex(book.headings[2]), "4B");
  EXPECT_EQ(book.anchorList.size(), 1u);
  EXPECT_EQ(book.anchorList[0].name, "top");
  EXPECT_EQ(book.anchorList[0].offset, 0u);
  EXPECT_EQ(book.anchorStarts, (std::vector<uint32_t>{0, 1, 1, 1}));
  // Categories in definition order.
  ASSERT_EQ(book.cats.size(), 3u);
  EXPECT_EQ(book.cats[0].name, "Num");
  ASSERT_EQ(book.cats[0].numbers.size(), 1u);
  EXPECT_EQ(book.cats[0].numbers[0], 12.5);
  EXPECT_EQ(book.cats[0].precision, 1u);
  EXPECT_EQ(book.cats[1].texts, (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(book.cats[1].valueStarts, (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_EQ(book.cats[1].valueParagraphs, (std::vector<uint32_t>{0, 1, 0}));
  EXPECT_EQ(book.cats[1].paragraphStarts, (std::vector<uint32_t>{0, 2, 3, 3}));
  EXPECT_EQ(book.cats[1].paragraphValues, (std::vector<uint32_t>{0, 1, 0}));
  // A single-valued category: only the third paragraph has a value.
  EXPECT_EQ(book.cats[2].paragraphValues, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0}));
  // The text record of a numeric entity, made big-endian; a resolved link with its anchor
  // offset; an unresolved one becomes code 3 at both ends.
  ASSERT_EQ(book.texts.size(), 3u);
  // (The line break before the next <new> stays as the one trailing blank.)
  EXPECT_EQ(Hex(book.texts[0]), "61FF000000041F000000E90A");
  EXPECT_EQ(ShowBookText(book.texts[1], false), "[1 0000000000000000]back[2]\n");
  EXPECT_EQ(ShowBookText(book.texts[2], false), "[3 0000000000000000]lost[3]\xe9");
  EXPECT_TRUE(Has(61246));
  EXPECT_EQ(book.textOffsets.size(), 4u);
}

TEST_F(BookWriterTest, TheContainerOfAHundredByteStream) {
  CWin32File stream;
  ASSERT_TRUE(stream.OpenTemporary());
  std::string bytes(100, '\0');
  for (int i = 0; i < 100; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i);
  ASSERT_EQ(stream.Write(bytes.data(), 100), 100u);
  CPdbBookWriter container;
  ASSERT_TRUE(container.Write(stream, (dir / "News.Daily.bv3").u16string(), kPdbRecordSize));
  std::string error;
  ASSERT_TRUE(ReadBv3Container((dir / "News.Daily.bv3").string(), book, error)) << error;
  EXPECT_EQ(book.pdbName, "News.Daily");
  EXPECT_EQ(book.recordCount, 2u);
  EXPECT_EQ(book.stream, bytes);
  EXPECT_EQ(std::filesystem::file_size(dir / "News.Daily.bv3"), 258u);
}

TEST_F(BookWriterTest, WideBooks) {
  ASSERT_TRUE(Compile("<new>A\xe9\n<a name=x>t&lt;\n<new>B\nu", nullptr, true));
  EXPECT_EQ(book.wide, 1);
  EXPECT_EQ(book.sectionTags, "LSZUPI");  // no find index in a wide book
  EXPECT_EQ(Hex(book.headings[0]), "004180E9");  // the mark is 0x8000 on the last character
  EXPECT_EQ(Hex(book.texts[0]), "007400FF000000000" "01B000A");
  EXPECT_EQ(Hex(book.texts[1]), "0075");
  // A wide book's texts take two bytes each: four long texts no longer fit the information block.
  const std::string longText(100, 'x');
  EXPECT_FALSE(Compile("<meta>title=\"" + longText + "\" author=\"" + longText + "\" createdby=\"" + longText +
                           "\" url=\"" + longText + longText + "\"</meta>",
                       nullptr, true));
  EXPECT_TRUE(Has(61378));
}

TEST_F(BookWriterTest, TextsAroundRecordsInBothWidths) {
  // Characters are copied in runs between the records: the runs before, between and after
  // them (and a text that is one run) must come out whole, big-endian in a wide book.
  const std::string source = "<new>A\nab<b>cd</b>&#233;ef<a href=A>gh</a>ij\n<new>B\nplain text only";
  for (bool wide : {false, true}) {
    ASSERT_TRUE(Compile(source, nullptr, wide)) << wide;
    ASSERT_EQ(book.texts.size(), 2u);
    const std::string first = ShowBookText(book.texts[0], wide);
    EXPECT_EQ(first.substr(0, 2), "ab") << wide;
    for (const char* piece : {"cd", "ef", "[1 0000000000000000]gh[2]", "ij"}) {
      EXPECT_NE(first.find(piece), std::string::npos) << wide << " " << piece << " in " << first;
    }
    EXPECT_EQ(ShowBookText(book.texts[1], wide), "plain text only") << wide;
    if (wide) {
      EXPECT_EQ(Hex(book.texts[1].substr(0, 6)), "0070006C0061");
    } else {
      EXPECT_EQ(book.texts[1], "plain text only");
    }
  }
}

// The file source with its runs of plain characters turned off: the lexer reads one
// character at a time, the way every character was read before runs.
class OneCharAtATime : public CBookSource {
 public:
  uint64_t GetPosition() override { return file_.GetPosition(); }
  uint64_t GetSize() override { return file_.GetSize(); }
  bool IsEof() override { return file_.IsEof(); }
  bool GetChar(char16_t& c, bool& pushedBack) override { return file_.GetChar(c, pushedBack); }
  int GetLine() override { return file_.GetLine(); }
  int GetColumn() override { return file_.GetColumn(); }
  void UngetChar() override { file_.UngetChar(); }
  bool Seek() override { return file_.Seek(); }
  void Close() override { file_.Close(); }
  bool Open(const std::u16string& path) override { return file_.Open(path); }

 private:
  CFileBookSource file_;
};

TEST_F(BookWriterTest, PlainTextInRunsIsTextOneCharacterAtATime) {
  // Paragraph text is taken in runs of plain characters: the texts and every message (with
  // its line and column) must be those of reading one character at a time, in both widths,
  // around tags, entities, links, tabs, line breaks, the record marker, runs longer than the
  // source's buffer, an unknown tag kept as text, and a Ctrl-Z byte.
  std::string longRun;
  while (longRun.size() < 40000) longRun += "plain words of a long story, ";
  const std::string source = "<new>A\n   leading blanks\tand a tab\r\nCR LF and\rlone CR " + longRun +
                             "<b>bold</b> &amp; &#233; \xFF marker <zz unknown> kept <a href=B>link & text\nbroken</a>" +
                             longRun.substr(0, 777) + "<a href=Nowhere>lost</a>" +
                             longRun + "&nosuchentity; <i>x</i>\n<new>B\n" + longRun.substr(0, 5000) +
                             "\n<meta>skipnewlines=yes</meta>\n<new>C\nfolded\n\nlines" + longRun.substr(0, 3000) +
                             "\x1A and text after it";
  cv::test::WriteAll(dir / "book.txt", source);
  for (bool wide : {false, true}) {
    std::vector<std::string> texts[2], messages[2];
    for (int runs = 0; runs < 2; ++runs) {
      listener.messages.clear();
      CFileBookSource file;
      OneCharAtATime single;
      CBookMarkupParser parser;
      parser.CMessageSink::AttachListener(&listener);
      ASSERT_TRUE(parser.Compile(runs == 1 ? static_cast<CBookSource*>(&file) : &single, (dir / "book.txt").u16string(),
                                 (dir / "out.bv3").u16string(), wide));
      Bv3Book read;
      std::string error;
      ASSERT_TRUE(ReadBv3((dir / "out.bv3").string(), read, error)) << error;
      texts[runs] = read.texts;
      for (const auto& m : listener.messages) {
        if (m.text.find("Compile time") == std::string::npos) messages[runs].push_back(m.text);
      }
    }
    ASSERT_EQ(texts[0].size(), 3u) << wide;
    EXPECT_EQ(texts[1], texts[0]) << wide;
    EXPECT_EQ(messages[1], messages[0]) << wide;
    EXPECT_NE(ShowBookText(texts[0][0], wide).find(longRun), std::string::npos) << wide;
  }
}

TEST_F(BookWriterTest, AnEmptyHeadingIsStoredEmpty) {
  // Blanks after the last "<new>" make a paragraph whose heading has no character to mark.
  ASSERT_TRUE(Compile("<new>A\n<a name=x>t\n<new>   "));
  EXPECT_EQ(book.headings, (std::vector<std::string>{"\xC1", ""}));
}

TEST_F(BookWriterTest, TextCategoryValueOffsets) {
  ASSERT_TRUE(Compile("<catdef>name=T values=a,bc</catdef><new>A\nx"));
  const std::string& s = book.stream;
  // The value stream inflates to offsets 0, 1, 3 and the text area "abc".
  EXPECT_EQ(book.cats[0].texts, (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(book.cats[0].valueStarts, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_FALSE(s.empty());
}

TEST_F(BookWriterTest, UnsortedBooksHaveAPrefixIndexAndSortFileSortsThem) {
  const std::string paragraphs = "<new>Banana\nb\n<new>applet\nc\n<new>Apple\na\n";
  ASSERT_TRUE(Compile(paragraphs));
  EXPECT_TRUE(Has(61334));
  EXPECT_FALSE(Has(61335));
  EXPECT_EQ(book.sorted, 0);
  EXPECT_EQ(book.sectionTags, "LSQZUPFI");
  EXPECT_EQ(book.prefixStarts, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(book.prefixOrder, (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(book.prefixes, (std::vector<std::string>{"App", "Ban"}));
  EXPECT_EQ(book.headings[0], "Banana");

  ASSERT_TRUE(Compile("<meta>sortfile=yes</meta>" + paragraphs));
  EXPECT_TRUE(Has(61335));
  EXPECT_EQ(book.sorted, 1);
  EXPECT_EQ(book.sectionTags, "LSZUPFI");
  EXPECT_EQ(book.headings, (std::vector<std::string>{"Apple", "applet", "Banana"}));
  EXPECT_EQ(book.texts, (std::vector<std::string>{"a\n", "c\n", "b\n"}));
}

TEST_F(BookWriterTest, SelectionsAndEmptyOnesRemoved) {
  ASSERT_TRUE(Compile("<catdef>name=R multiple=yes</catdef>"
                      "<selection>name=E query=R=e name=X query=R=x name=NoQuery</selection>\n"
                      "<new>A\n<catset>R=e,x</catset>\n<new>B\n<catset>R=e</catset>\n"));
  EXPECT_EQ(book.selections, 2u);
  ASSERT_EQ(book.selectionList.size(), 2u);
  EXPECT_EQ(book.selectionList[0].first, "E");
  EXPECT_EQ(book.selectionList[0].second, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(book.selectionList[1].second, (std::vector<uint32_t>{0}));
  // The name without a query is a selection without members: warned about and left out.
  EXPECT_TRUE(Has(61285));
}

TEST_F(BookWriterTest, LinksToAHeadingGivenTwiceGoToTheFirst) {
  ASSERT_TRUE(Compile("<new>T\none\n<new>T\ntwo\n<new>C\n<a href=T>go</a>"));
  EXPECT_TRUE(Has(61292));
  EXPECT_TRUE(Has(61293));
  EXPECT_EQ(ShowBookText(book.texts[2], false), "[1 0000000000000000]go[2]");
}

TEST_F(BookWriterTest, HugeFileUsesEightBytePositions) {
  ASSERT_TRUE(Compile("<meta>hugefile=yes</meta><catdef>name=T</catdef><new>A\n<catset>T=x</catset>x"));
  EXPECT_EQ(book.width, 2);
  EXPECT_EQ(book.texts, (std::vector<std::string>{"x"}));
  EXPECT_EQ(book.cats[0].texts, (std::vector<std::string>{"x"}));
  EXPECT_EQ(static_cast<uint8_t>(book.stream[21]), 0);  // the long-headings byte
}

TEST_F(BookWriterTest, InformationBlockIsEncipheredWithItsKey) {
  const std::string longTitle(120, 't');
  ASSERT_TRUE(Compile("<meta>title=\"" + longTitle + "\" author=\"Ann\" createddate=2004-2-29 majorversion=1 "
                      "publicationyear=2005</meta>"));
  uint8_t plain[1024] = {};
  size_t at = 0;
  auto put32 = [&](uint32_t v) {
    plain[at++] = static_cast<uint8_t>(v >> 24);
    plain[at++] = static_cast<uint8_t>(v >> 16);
    plain[at++] = static_cast<uint8_t>(v >> 8);
    plain[at++] = static_cast<uint8_t>(v);
  };
  // An over-long title is cut to 100 characters, its length saying so.
  put32(100);
  std::memset(plain + at, 't', 100);
  at += 100;
  put32(3);
  std::memcpy(plain + at, "Ann", 3);
  at += 3;
  put32(0);
  put32(0);
  put32(0x00010000);
  put32(0x07D4021D);
  put32(2005);
  AesContext ctx;
  ASSERT_TRUE(AesSetEncryptKey(CBookFileWriter::kDefaultInfoKey, 16, ctx));
  for (size_t i = 0; i < 1024; i += 16) ASSERT_TRUE(AesEncryptBlock(plain + i, plain + i, ctx));
  EXPECT_EQ(book.info, std::string(reinterpret_cast<const char*>(plain), 1024));
}

void SavePicture(const std::filesystem::path& path, int w, int h, const char* type) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(p, 0x3366CCFF);
  ASSERT_TRUE(gdk_pixbuf_save(p, path.c_str(), type, nullptr, nullptr));
  g_object_unref(p);
}

TEST_F(BookWriterTest, PicturesAreStoredOnceWithTheirSecondCopies) {
  std::filesystem::create_directories(dir / "articles/images");
  SavePicture(dir / "wide.png", 1000, 500, "png");
  SavePicture(dir / "articles/images/small.jpg", 100, 80, "jpeg");
  ASSERT_TRUE(Compile("<meta>optimizeimagesfor=ppc</meta><new>A\n"
                      "<img src=\"wide.png\" width=100><img src=wide.png resizewidth=200><img src=wide.png>"
                      "<img src=\"C:\\articles\\images\\small.jpg\"><img src=\"/etc/passwd\"><img src=\"../x.png\">"
                      "<img src=missing.png>"));
  ASSERT_EQ(book.pictures, 2u);
  ASSERT_EQ(book.pictureList.size(), 2u);
  // tbl_Images is walked by Src: "C:\articles\..." sorts before "wide.png".
  const Bv3Picture& jpeg = book.pictureList[0];
  EXPECT_EQ(jpeg.main, cv::test::ReadAll(dir / "articles/images/small.jpg"));
  EXPECT_EQ(jpeg.secondSize, 0u);
  EXPECT_EQ(jpeg.width, 100u);
  EXPECT_EQ(jpeg.height, 80u);
  // The wide picture is used three times; one use asks for no limit, so it stays 1000 x 500,
  // encoded as BMP, with a 300 x 150 second copy for the handheld.
  const Bv3Picture& wide = book.pictureList[1];
  EXPECT_EQ(wide.main.substr(0, 2), "BM");
  EXPECT_EQ(wide.second.substr(0, 2), "BM");
  EXPECT_EQ(wide.width, 300u);
  EXPECT_EQ(wide.height, 150u);
  // Paths outside the two folders are refused; a missing file is reported.
  int refused = 0;
  for (unsigned id : listener.ids) refused += id == 61377 ? 1 : 0;
  EXPECT_EQ(refused, 2);
  EXPECT_TRUE(Has(61243));
  // Records name the picture indexes; refused pictures have none.
  const std::string shown = ShowBookText(book.texts[0], false);
  EXPECT_EQ(shown.substr(0, 9), "[22 00000");
  EXPECT_NE(shown.find("[22 ffffffff"), std::string::npos);
}

TEST_F(BookWriterTest, PictureNamesThatDifferOnlyInCaseAreTwoPictures) {
  SavePicture(dir / "Pic.png", 20, 10, "png");
  SavePicture(dir / "pic.png", 30, 10, "png");
  SavePicture(dir / "other.png", 40, 10, "png");
  // Sorted by name, "other.png" falls between the two; each picture keeps its own size.
  const struct {
    const char* images;
    std::vector<uint32_t> widths;
  } cases[] = {
      {"<img src=Pic.png><img src=pic.png><img src=Pic.png>", {20, 30}},
      {"<img src=pic.png><img src=other.png><img src=Pic.png>", {20, 40, 30}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Compile(std::string("<new>A\n") + c.images)) << c.images;
    EXPECT_EQ(book.pictures, c.widths.size()) << c.images;
    std::vector<uint32_t> widths;
    for (const Bv3Picture& p : book.pictureList) widths.push_back(p.width);
    EXPECT_EQ(widths, c.widths) << c.images;
  }
}

TEST_F(BookWriterTest, LinksOutOfThePictureFoldersAreRefusedWhereverTheyLie) {
  // A picture is taken when its resolved path lies in the book's or the articles folder; the
  // folders of pictures are resolved once each, names that are links on their own. A link to a
  // file outside, a linked folder leading outside (twice, once resolved), a missing file in
  // it, and, inside, a plain picture, one in a plain subfolder and a link to a picture inside.
  cv::test::TempDir elsewhere;
  const std::filesystem::path outside = elsewhere.Path();
  std::filesystem::create_directories(dir / "sub");
  SavePicture(outside / "secret.png", 20, 10, "png");
  SavePicture(outside / "other.png", 20, 10, "png");
  SavePicture(dir / "inside.png", 20, 10, "png");
  SavePicture(dir / "sub/deep.png", 20, 10, "png");
  std::filesystem::create_symlink(outside / "secret.png", dir / "link.png");
  std::filesystem::create_symlink(outside, dir / "away");
  std::filesystem::create_symlink(dir / "inside.png", dir / "sub/back.png");
  ASSERT_TRUE(Compile("<new>A\n<img src=link.png><img src=away/secret.png><img src=away/other.png>"
                      "<img src=away/none.png><img src=inside.png><img src=sub/deep.png><img src=sub/back.png>"));
  int refused = 0;
  for (unsigned id : listener.ids) refused += id == 61377 ? 1 : 0;
  EXPECT_EQ(refused, 4);
  EXPECT_EQ(book.pictures, 3u);
}

TEST(CBookImageTest, PicturesBeyondThePixelBound) {
  cv::test::TempDir dir;
  SavePicture(dir / "p.png", 100, 80, "png");
  SavePicture(dir / "p.jpg", 100, 80, "jpeg");
  struct Case {
    const char* file;
    uint64_t bound;
    bool opens;
  };
  // 8,000 pixels: a PNG beyond the bound is refused; a JPEG is decoded smaller unless even an
  // eighth of it in each direction is too much.
  const Case cases[] = {{"p.png", 8000, true}, {"p.png", 7999, false}, {"p.jpg", 1000, true}, {"p.jpg", 124, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.bound));
    CBookImage image;
    EXPECT_EQ(image.Open((dir / c.file).u16string(), c.bound), c.opens);
    EXPECT_EQ(image.TooLarge(), !c.opens);
    EXPECT_EQ(image.GetFileWidth(), 100u);
    EXPECT_EQ(image.GetFileHeight(), 80u);
  }
  // A progressive JPEG keeps all its coefficients however small it is decoded: 12,000 x 12,000
  // would take 1.3 GB, and no scale brings it within the bound.
  cv::test::WriteAll(dir / "progressive.jpg", cv::test::AnnouncedJpeg(12000, 12000, 3, true));
  PictureHeader header;
  ASSERT_TRUE(CBookImage::ReadHeader((dir / "progressive.jpg").u16string(), header));
  EXPECT_EQ(CBookImage::DecodedPixels(header), 0u);
  CBookImage progressive;
  EXPECT_FALSE(progressive.Open(header));
  EXPECT_TRUE(progressive.TooLarge());
  EXPECT_EQ(progressive.GetFileWidth(), 12000u);
  // The JPEG decoded smaller is still copied whole when it needs no resizing, and resized
  // from the smaller copy when it does.
  CBookImage image;
  ASSERT_TRUE(image.Open((dir / "p.jpg").u16string(), 1000));
  std::vector<uint8_t> out;
  uint32_t size = 0, w = 20, h = 20;
  ASSERT_TRUE(image.WriteUnscaled(out, false, size, false));
  EXPECT_EQ(std::string(out.begin(), out.end()), cv::test::ReadAll(dir / "p.jpg"));
  ASSERT_TRUE(image.WriteInto(out, true, size, w, h, false));
  EXPECT_EQ(w, 20u);
  EXPECT_EQ(h, 16u);
  EXPECT_EQ(out.size(), std::filesystem::file_size(dir / "p.jpg") + size);
}

TEST_F(BookWriterTest, ReencodedPicturesHaveZeroRowPadding) {
  // 101 pixels of 24 bits fill 303 bytes of a 304-byte row; 301 pixels 903 of 904, and their
  // second copy, 130 wide, 390 of 392.
  SavePicture(dir / "odd.png", 101, 7, "png");
  SavePicture(dir / "wide.png", 301, 151, "png");
  ASSERT_TRUE(Compile("<meta>optimizeimagesfor=palm</meta><new>A\n<img src=odd.png><img src=wide.png>"));
  ASSERT_EQ(book.pictureList.size(), 2u);
  auto padding = [](const std::string& bmp) {
    auto u32 = [&](size_t at) {
      return uint32_t(uint8_t(bmp.at(at))) | uint32_t(uint8_t(bmp.at(at + 1))) << 8 |
             uint32_t(uint8_t(bmp.at(at + 2))) << 16 | uint32_t(uint8_t(bmp.at(at + 3))) << 24;
    };
    const size_t start = u32(10), width = u32(18), height = u32(22), used = width * 3, stride = (used + 3) / 4 * 4;
    std::string pads;
    for (size_t row = 0; row < height; ++row) pads += bmp.substr(start + row * stride + used, stride - used);
    return pads;
  };
  EXPECT_EQ(padding(book.pictureList[0].main), std::string(7, '\0'));
  const Bv3Picture& wide = book.pictureList[1];
  EXPECT_EQ(padding(wide.main), std::string(151, '\0'));
  ASSERT_NE(wide.secondSize, 0u);
  EXPECT_EQ(wide.width, 130u);
  EXPECT_EQ(padding(wide.second), std::string(2 * wide.height, '\0'));
}

TEST_F(BookWriterTest, FindIndexOfOneParagraphAndOfFixedSegments) {
  ASSERT_TRUE(Compile("<new>A\nHi Book, book"));
  EXPECT_EQ(book.findN, 3u);
  // Everything fell into the first segment: no bits are used, every start is the count.
  EXPECT_EQ(book.findBits, 0u);
  EXPECT_EQ(book.segmentStarts, (std::vector<uint32_t>{1}));
  EXPECT_EQ(book.ngrams, (std::vector<std::string>{"boo", std::string("hi\0", 3), "ook"}));

  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "<new>P" + std::to_string(i) + "\nword" + std::to_string(i) + " text\n";
  FixedSegments twenty(20);
  ASSERT_TRUE(Compile(twelve, &twenty));
  EXPECT_EQ(book.findBits, 16u);
  EXPECT_EQ(book.ngramBits[0].size(), 2u);
  // "tex" is in every paragraph, so in every segment that received one.
  for (size_t i = 0; i < book.ngrams.size(); ++i) {
    if (book.ngrams[i] == "tex") {
      EXPECT_EQ(Hex(book.ngramBits[i]), "FF0F");
    }
  }
}

TEST(NgramIndexTest, WordsAndRecords) {
  CNgramIndex index;
  index.Init(3, 8);
  const std::string text = std::string("Hi Book,x\xFF\x02\x00\x00\x00\x04zzy", 18);
  index.AddText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  CBlockStream probe(16384, false, nullptr);
  EXPECT_EQ(index.GetCount(), 5u);  // hi\0, boo, ook, x\0\0, y\0\0
  // A record claiming more than is left ends the text.
  index.Init(3, 8);
  const std::string broken = std::string("ab\xFF\x40\x00\x00\x00\x04zz", 9);
  index.AddText(reinterpret_cast<const uint8_t*>(broken.data()), broken.size());
  EXPECT_EQ(index.GetCount(), 1u);
}

TEST(NgramIndexTest, DistinctNgramsAreTheSortedOnesInAnyOrder) {
  // The set-based search for the find index must give exactly the n-grams the sorting one
  // gives: short words, records, capitals, 8-bit letters, repeats, and a text long enough
  // to be sorted instead.
  std::string longText;
  for (int i = 0; longText.size() < (size_t{1} << 18) + 5000; ++i) {
    longText += "Word" + std::to_string(i * 7919 % 100003) + (i % 5 == 0 ? ", \xE9t\xE9 " : " ");
  }
  const std::vector<std::string> texts = {
      "",
      "a",
      "Hi Book, book BOOK",
      std::string("x\xFF\x02\x00\x00\x00\x04zzy ab", 13),
      std::string("ab\xFF\x40\x00\x00\x00\x04zz", 9),
      "caf\xE9 \xC0la carte -- no-one's 2024 ... ",
      std::string(5000, 'q') + " " + std::string(3, 'Q'),
      longText,
  };
  for (uint32_t n : {1u, 3u, 4u}) {
    for (const std::string& text : texts) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
      std::vector<uint32_t> found = {12345};  // replaced, not added to
      CNgramIndex::DistinctNgrams(bytes, text.size(), n, found);
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, CNgramIndex::NgramsOf(bytes, text.size(), n)) << n << " " << text.substr(0, 20);
    }
  }
}

TEST_F(BookWriterTest, PicturesMadeSideBySideKeepTheirOrderAndAStopAmongThemEndsCleanly) {
  // Many pictures of different sizes (so their tasks end out of order), some missing: the book
  // and every message come in source order, the same in every compile.
  std::string source = "<meta>optimizeimagesfor=palm</meta>";
  for (int i = 0; i < 40; ++i) {
    const std::string number = std::to_string(100 + i);
    const std::string name = "p" + number + ".png";
    if (i % 7 != 3) SavePicture(dir / name, 40 + (i * 37) % 400, 30 + (i * 53) % 300, "png");
    source += "<new>H" + std::to_string(i) + "\n<img src=" + name + ">\n";
  }
  ASSERT_TRUE(Compile(source));
  const Bv3Book first = book;
  const std::vector<std::string> firstMessages = [&] {
    std::vector<std::string> m;
    for (const auto& x : listener.messages) m.push_back(x.text);
    return m;
  }();
  ASSERT_EQ(first.pictureList.size(), 34u);
  auto u32 = [](const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                 static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
  };
  for (size_t k = 0, i = 0; i < 40; ++i) {
    if (i % 7 == 3) continue;
    const uint32_t w = 40 + (i * 37) % 400, h = 30 + (i * 53) % 300;
    const Bv3Picture& p = first.pictureList[k++];
    // The table holds the second copy's size when the picture is larger than 130 pixels.
    EXPECT_EQ(p.secondSize != 0, w > 130 || h > 130) << i;
    if (p.secondSize == 0) {
      EXPECT_EQ(p.width, w) << i;
      EXPECT_EQ(p.height, h) << i;
    }
    // More pictures than are made at once: later ones reuse the memory of earlier ones, and
    // each must still be exactly its own BMP.
    ASSERT_GE(p.main.size(), 54u) << i;
    EXPECT_EQ(p.main.substr(0, 2), "BM") << i;
    EXPECT_EQ(u32(p.main, 2), p.main.size()) << i;
    EXPECT_EQ(u32(p.main, 18), w) << i;
    EXPECT_EQ(u32(p.main, 22), h) << i;
    EXPECT_EQ(p.main.size(), 54 + (w * 3 + 3) / 4 * 4 * h) << i;
  }
  ASSERT_TRUE(Compile(source));
  ASSERT_EQ(listener.messages.size(), firstMessages.size());
  for (size_t i = 0; i < firstMessages.size(); ++i) {
    // The compile time in whole seconds may differ.
    if (listener.ids[i] != 61318) {
      EXPECT_EQ(listener.messages[i].text, firstMessages[i]) << i;
    }
  }
  ASSERT_EQ(book.pictureList.size(), first.pictureList.size());
  for (size_t k = 0; k < book.pictureList.size(); ++k) {
    EXPECT_EQ(book.pictureList[k].main, first.pictureList[k].main) << k;
    EXPECT_EQ(book.pictureList[k].second, first.pictureList[k].second) << k;
  }

  // A stop while the pictures are being made: the compile ends at once, no task is left.
  cv::test::WriteAll(dir / "out.bv3", "an earlier book");
  SetMessagePumpHook([this]() {
    if (std::count(listener.ids.begin(), listener.ids.end(), 61332u) >= 5) CompileRunningFlag = false;
    return true;
  });
  EXPECT_FALSE(Compile(source));
  EXPECT_TRUE(Has(61287));
  EXPECT_EQ(cv::test::ReadAll(dir / "out.bv3"), "an earlier book");
}

TEST_F(BookWriterTest, AStopDuringTheWriteFailsTheCompileAndLeavesNoBook) {
  cv::test::WriteAll(dir / "out.bv3", "an earlier book");
  int calls = 0;
  SetMessagePumpHook([&calls]() {
    if (++calls == 3) CompileRunningFlag = false;
    return true;
  });
  EXPECT_FALSE(Compile("<new>A\none\n<new>B\ntwo\n<new>C\nthree"));
  EXPECT_TRUE(Has(61287));
  EXPECT_EQ(cv::test::ReadAll(dir / "out.bv3"), "an earlier book");
}

}  // namespace
}  // namespace cv::bookc::test
