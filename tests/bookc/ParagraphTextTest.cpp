// Paragraph text through the parser (records, link, anchor and picture rows) and the text
// buffer, tag tables and value parsers on their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookc/BookChars.h"
#include "bookc/BookTags.h"
#include "bookc/TextBuffer.h"
#include "tests/bookc/ParseFixture.h"

namespace cv::bookc::test {
namespace {

// Checks how marked-up text turns into stored bytes, in which plain characters alternate with
// records made of a mark, a length, a code and a payload. The fixture tests parse a whole source,
// then compare the warnings, the database rows and the paragraph text made readable by ShowText.
// The remaining tests drive the text buffer, the record reader, the tag and colour tables and the
// number parser directly. Parse replaces the previous run, so Text, Rows and Ids describe only the
// latest call.
class ParagraphTextTest : public ParseFixture {};

struct TextCase {
  const char* name;
  const char* text;  // the text of a paragraph headed H
  // Written in the form ShowText gives: a record appears as its decimal code and payload in square
  // brackets.
  std::string stored;
  // Warnings and errors in the order reported; Ids leaves information messages out.
  IdList ids;
};

// Numbers of a payload show as their little-endian bytes.
const std::string kZero4 = "\\00\\00\\00\\00";

TEST_F(ParagraphTextTest, RecordsOfTagsAndEntities) {
  // A tag that cannot be accepted stays in the text as typed. In a font record the first four
  // bytes are the size code (+2 is 02 00 00 00, -1 is 01 00 00 0f, no size is 00 00 00 f0), the
  // next four the colour (red is 00 00 ff 00, none is 00 00 00 ff), then the face ended by a zero.
  // For the ordered list, start=#10 is read as hexadecimal and stored as 10 00 00 00, which is 16.
  const TextCase cases[] = {
      {"bold", "x<b>y</b>z", "x[4]y[5]z", {}},
      {"tag names ignore case", "x<B>y</B>z", "x[4]y[5]z", {}},
      {"unfinished tag stays text", "x <b\nmore, text", "x <b\nmore, text", {61286}},
      {"unknown declaration stays text", "x <!DOCTYPE html> y", "x <!DOCTYPE html> y", {61286}},
      {"entities", "a &lt; b&#65;&foo;&AMP;&nbsp&gt", "a [27] b[31 A\\00\\00\\00][32 foo][30][29][28]", {}},
      {"a lone ampersand", "fish & chips", "fish & chips", {}},
      {"square list", "<ul type=square>", "[15 s]", {}},
      {"list without a type", "<ul>", "[15 d]", {}},
      {"star list is refused", "<ul type=star>", "<ul type=star>", {61252, 61286}},
      {"ordered list", "<ol start=#10 type=I>", "[17 I\\10\\00\\00\\00]", {}},
      {"ordered list, bad start", "<ol start=x>", "<ol start=x>", {61253, 61286}},
      {"list item with value", "<li value=3>", "[19 \\01\\03\\00\\00\\00]", {}},
      {"list item with type", "<li type=a>", "[19 \\02a]", {}},
      {"font", "<font size=+2 color=red face=Arial>x</font>", "[20 \\02\\00\\00\\00\\00\\00\\ff\\00Arial\\00]x[21]", {}},
      {"font without attributes", "<font>", "[20 \\00\\00\\00\\f0\\00\\00\\00\\ff\\00]", {}},
      {"font sizes down and absolute", "<font size=-1><font size=3>",
       "[20 \\01\\00\\00\\0f\\00\\00\\00\\ff\\00][20 \\03\\00\\00\\f0\\00\\00\\00\\ff\\00]", {}},
      {"font colour that is no colour", "<font color=nocolour>", "<font color=nocolour>", {61253, 61286}},
      {"paragraph with align", "<p align=center>", "[12 align\\00center\\00]", {}},
      {"end tag of p", "a</p>", "a[24 p]", {}},
      {"unlisted tag and end tag", "<span class='k'>s</span>", "[23 span\\00class\\00k\\00]s[24 span]", {}},
      {"base disappears", "a<base href=x>b", "ab", {}},
      {"body and html disappear", "a<body>b</body></html>", "ab", {}},
      {"pre and centre", "<pre>x</pre><center>", "[25]x[26][10]", {}},
      {"external link", "<a href=\"http://example.org/\">x</a>", "[34 http://example.org/\\00]x[2]", {}},
      {"single character", "a", "a", {}},
      {"three trailing blanks", "abc   ", "abc ", {}},
      {"attribute given twice keeps its first value", "<p class=a class=b>", "[12 class\\00a\\00]", {61256}},
      {"an eighth attribute leaves the tag as text", "<p a b c d e f g h>", "<p a b c d e f g h>", {61255}},
      {"attribute without value", "<hr noshade>", "[14 noshade\\00\\00]", {}},
      {"a < inside a tag", "x <b <i>y", "x <b [6]y", {61286}},
      {"a comment is dropped", "a<!-- b -->c", "ac", {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Parse(std::string("<new>H\n") + c.text));
    EXPECT_EQ(Ids(), c.ids);
    EXPECT_EQ(Text(1), c.stored);
  }
}

TEST_F(ParagraphTextTest, PicturesAndTheirRows) {
  ASSERT_TRUE(Parse("<new>H\n<img src=\"a b.png\" width=10 height=20 align=right alt=\"A pic\" "
                    "resizewidth=5 sketch=yes>"
                    "<img src=c.png width=10 height=abc>"
                    "<img src=d.png resizewidth=x>"
                    "<img src=e.png align=middle>"
                    "<img alt=none>"));
  EXPECT_EQ(Ids(), (IdList{61253, 61286, 61253, 61286, 61252, 61286}));
  // Column 122 is the closing bracket of the second tag: the first tag takes 87 characters and the
  // second 35.
  EXPECT_EQ(listener.messages[1].text,
            "Line 2 : Col 122 : { <img... height = abc ...> }  Numerical value expected for \"height\".");
  EXPECT_NE(listener.messages[3].text.find("\"resizewidth\""), std::string::npos);
  // Only the good picture made a row; sketch is no consumed attribute and stays as an extra.
  EXPECT_EQ(Rows("SELECT ROWID,Src,Flags,ResizeWidth,ResizeHeight,Line,Column FROM tbl_Images"),
            RowList{"1|a b.png|3|5|0|2|5"});
  // The first record starts with row number 1, then 0a and 14 for width 10 and height 20. The last
  // picture has no source: it gets no row, and its row number is stored as ff ff ff ff.
  EXPECT_EQ(Text(1),
            "[22 \\01\\00\\00\\00\\0a\\00\\00\\00\\14\\00\\00\\00" + kZero4 + "\\02\\00\\00\\00A pic\\00"
            "sketch\\00yes\\00]"
            "<img src=c.png width=10 height=abc><img src=d.png resizewidth=x><img src=e.png align=middle>"
            "[22 \\ff\\ff\\ff\\ff" + kZero4 + kZero4 + kZero4 + kZero4 + "none\\00]");
}

TEST_F(ParagraphTextTest, LinksAndAnchors) {
  ASSERT_TRUE(Parse("<new>Intro\nab<a href=Other anch=x name=top>go</a> <a name=mark>c<a href=Other>d</a>"
                    "<a>self</a>\n<new>Other\nz"));
  // No heading is called "self", yet parsing raises no warning about that link.
  EXPECT_EQ(Ids(), IdList{});
  // The column is that of the character right after the tag name: in "ab<a href" this is the blank
  // at 5. A link without attributes takes its own text as the target, hence "self".
  EXPECT_EQ(Rows("SELECT ROWID,HRef,Anchor,Line,Column FROM tbl_Links"),
            (RowList{"1|Other|x|2|5", "2|Other|-|2|56", "3|self|-|2|75"}));
  // The offset is the byte position of the tag in the paragraph text.
  EXPECT_EQ(Rows("SELECT Name,ParaID,ParaHeading,Offset,Line,Column FROM tbl_Anchors"),
            (RowList{"top|1|Intro|2|2|5", "mark|1|Intro|25|2|42"}));
  EXPECT_EQ(Text(1), "ab[1 \\01\\00\\00\\00" + kZero4 + "]go[2] c[1 \\02\\00\\00\\00" + kZero4 + "]d[2][1 \\03\\00\\00\\00" +
                         kZero4 + "]self[2]\n");
}

TEST_F(ParagraphTextTest, SkipNewLinesFoldsLineBreaksIntoOneBlank) {
  // The break inside the b tag only separates parts of the tag and leaves no blank in the text.
  ASSERT_TRUE(Parse("<meta>skipnewlines=yes</meta><new>H\none\n\ntwo<b\n>three\n"));
  EXPECT_EQ(Text(1), "one two[4]three ");
  // A new Parse starts a new run, so the option set above no longer applies and both line breaks
  // are kept.
  ASSERT_TRUE(Parse("<new>H\none\n\ntwo"));
  EXPECT_EQ(Text(1), "one\n\ntwo");
}

TEST(TextBufferTest, RecordsAndTrim) {
  CTextBuffer b;
  b.Init(false, 0);
  // White space at the start of an empty buffer is dropped, so only "a" is stored.
  for (char16_t c : std::u16string(u"  a")) b.AppendChar(c);
  b.BeginRecord(kRecNumericEntity);
  b.AppendNumber(233);
  b.EndRecord();
  const std::string bytes(reinterpret_cast<const char*>(b.Data()), b.Length());
  // After "a" come the mark FF, the payload length 4 as four little-endian bytes, the code 1F (31)
  // and 233 as E9 00 00 00. The explicit size of 11 is needed because the literal contains zero
  // bytes.
  EXPECT_EQ(bytes, std::string("a\xFF\x04\x00\x00\x00\x1F\xE9\x00\x00\x00", 11));
  b.TrimEnd();
  EXPECT_EQ(b.Length(), 11u);  // a record at the end is no white space
  for (char16_t c : std::u16string(u" \t\n")) b.AppendChar(c);
  b.TrimEnd();
  // Three white characters bring the length to 14; the trim goes back to the record's end at 11
  // and keeps one of them.
  EXPECT_EQ(b.Length(), 12u);
  EXPECT_EQ(b.Substring(0, 1), u"a");
  // Position 1 holds a record, which yields no text. A range reaching past the end, as in the next
  // check, gives an empty string rather than a shortened one.
  EXPECT_EQ(b.Substring(1, 1), u"");
  EXPECT_EQ(b.Substring(0, 99), u"");

  CTextBuffer wide;
  // In a wide buffer the characters, the mark and the code take two bytes each, while the length
  // field stays at four: 2 + 2 + 4 + 2 makes 10.
  wide.Init(true, 0);
  wide.AppendChar(u'\u0100');
  wide.AppendRecord(kRecLt);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wide.Data()), wide.Length()),
            std::string("\x00\x01\xFF\x00\x00\x00\x00\x00\x1B\x00", 10));
}

TEST(TextBufferTest, TrimKeepsOneCharacterAfterTheLastNonWhiteInBothWidths) {
  // The trim skips runs of characters at once; it must cut where a walk of one item at a time
  // cuts: after the last record or non-white character, keeping one character more.
  struct Piece {
    std::u16string text;
    bool record;
  };
  const std::vector<std::vector<Piece>> cases = {
      {{u"word  \n ", false}},
      {{u"   ", false}},
      {{u"a", false}, {u"", true}, {u" \t\r\n", false}},
      {{u"a b", false}, {u"", true}, {u"c\u3000\u00A0", false}, {u"", true}},
      {{u"x\u2003y\u2003\u2003", false}},
      {{u"\u0100\u00FE", false}, {u" ", false}},
  };
  for (bool wide : {false, true}) {
    for (size_t k = 0; k < cases.size(); ++k) {
      CTextBuffer b;
      b.Init(wide, 0);
      for (const Piece& p : cases[k]) {
        if (p.record) b.AppendRecord(kRecLt);
        for (char16_t c : p.text) {
          if (!wide && c > 0xFF) continue;  // an 8-bit buffer holds bytes
          b.AppendChar(c);
        }
      }
      // The expected cut is worked out by a plain walk over the items, before TrimEnd changes the
      // buffer.
      CTextRecordReader walk(b.Data(), b.Length(), wide);
      TextItem item;
      uint32_t keep = 0;
      while (walk.Next(item)) {
        if (item.isRecord || !BookIsSpace(item.ch)) keep = walk.Position();
      }
      ASSERT_FALSE(walk.IsDamaged());
      // For "word" and its trailing white space, keep is 4 in 8 bits and 8 in 16 bits, so the
      // lengths expected are 5 and 10. A text that ends with a record or a non-white character
      // keeps its length.
      const uint32_t expected = keep == b.Length() ? keep : (keep == 0 ? 0 : keep + b.CharSize());
      b.TrimEnd();
      EXPECT_EQ(b.Length(), expected) << wide << " case " << k;
      // A freed buffer starts the next text afresh, whatever storage it keeps.
      const uint64_t mark = b.Mark();
      // The mark has to change only if there was text to free; an empty buffer is left out of that
      // check.
      const bool held = b.Length() != 0;
      b.Free();
      EXPECT_EQ(b.Length(), 0u);
      if (held) {
        EXPECT_NE(b.Mark(), mark);
      }
      // Dropped only if Free also restored the rule for leading white space; otherwise the result
      // would be " z".
      b.AppendChar(u' ');
      b.AppendChar(u'z');
      EXPECT_EQ(b.Substring(0, b.Length()), u"z") << wide << " case " << k;
    }
  }
}

TEST(TextBufferTest, GrowsGeometrically) {
  // Sixteen megabytes one character at a time: with a fixed step of growth every step copied
  // all that came before (quadratic); doubling keeps the copies to a few dozen.
  for (uint32_t step : {0u, 16384u}) {
    // The bound must hold for both steps. Growing by a fixed 16384 bytes would take 1024 growths
    // to reach 16 MB, against 24 doublings from a single byte.
    CTextBuffer b;
    b.Init(false, step);
    // The loop ends early once the growth count is past the bound, so a regression fails fast.
    for (uint32_t i = 0; i < (16u << 20) && b.GrowthCount() <= 24; ++i) b.AppendUnit(u'x');
    EXPECT_LE(b.GrowthCount(), 24u) << step;
    // Also fails when the loop stopped early, since the text is then short.
    EXPECT_EQ(b.Length(), 16u << 20);
  }
}

TEST_F(ParagraphTextTest, AHugeWordAndAHugeTagAreKeptWhole) {
  // Both went through the paragraph buffer one character at a time; the warnings stay.
  const std::string word(4u << 20, 'w');
  // The face value comes to 2 MB, which is too much for a tag, so the whole tag is expected back
  // as text.
  std::string tag = "<font face=\"";
  for (int i = 0; i < (1 << 20); ++i) tag += "y ";
  tag += "\">";
  ASSERT_TRUE(Parse("<new>H\n" + word + " " + tag + "z"));
  // The first id belongs to the long word and the second to the tag left as text.
  EXPECT_EQ(Ids(), (IdList{61220, 61286}));
  const std::string text = Text(1);
  EXPECT_EQ(text.size(), word.size() + 1 + tag.size() + 1);
  EXPECT_EQ(text.substr(0, word.size()), word);
  EXPECT_EQ(text.substr(word.size() + 1), tag + "z");
}

TEST(TextBufferTest, ARecordLengthPastTheEndIsNeverFollowed) {
  // Claimed lengths larger than what is left: the walk stops as damaged, and the end trim
  // leaves such a text alone instead of reading past it.
  const std::string cases[] = {
      std::string("ab\xFF\x10\x00\x00\x00\x04  ", 10),
      std::string("ab\xFF\xFF\xFF\xFF\xFF\x04 ", 9),
      std::string("ab\xFF\x00\x00", 5),
  };
  for (const std::string& bytes : cases) {
    CTextRecordReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), false);
    TextItem item;
    int items = 0;
    while (reader.Next(item)) ++items;
    // Only "a" and "b" are delivered; the damaged record does not count as an item.
    EXPECT_EQ(items, 2);
    EXPECT_TRUE(reader.IsDamaged());
    CTextBuffer b;
    b.Init(false, 0);
    // Append takes the bytes as they are, which is how a broken record gets into the buffer.
    b.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    b.TrimEnd();
    EXPECT_EQ(b.Length(), bytes.size());
  }
}

TEST(TagTablesTest, ColoursNumbersAndCodes) {
  EXPECT_EQ(ColourNameCount(), 596u);
  // Two digits are repeated for all three channels, so "#80" becomes 808080. The hash sign is
  // optional before digits but rules out a name. The spellings grey and gray are separate entries
  // with different values, so neither can stand in for the other.
  struct {
    const char16_t* text;
    std::optional<uint32_t> colour;
  } colours[] = {
      {u"#80", 0x808080}, {u"  #FF0000", 0xFF0000}, {u"00ff00", 0x00FF00}, {u"", 0},
      {u"white", 0xFFFFFF}, {u"WHITE", 0xFFFFFF}, {u"green", 0x008000}, {u"maroon", 0x800000},
      {u"purple", 0x800080}, {u"grey", 0xBEBEBE}, {u"gray", 0x808080}, {u"feldspar", 0xD19275},
      {u"navyblue", 0x000080}, {u"lightgoldenrod", 0xEEDD82}, {u"violetred", 0xD02090}, {u"grey11", 0x1C1C1C},
      {u"gray91", 0xE8E8E8}, {u"darkgrey", 0xA9A9A9}, {u"ltgoldenrodyello", 0xFAFAD2}, {u"nocolour", std::nullopt},
      {u"#white", std::nullopt},
  };
  for (const auto& c : colours) EXPECT_EQ(ParseColour(c.text), c.colour) << U16ToUtf8(c.text);

  // A hash sign means hexadecimal only when hex is set: "#1F" gives 31, while "#65" without it
  // stays 65. A sign marks the number as relative, empty text counts as 0, and trailing letters or
  // a value too large for 32 bits give no number.
  struct {
    const char16_t* text;
    bool hex;
    std::optional<int32_t> value;
    bool relative;
  } numbers[] = {
      {u"12", true, 12, false}, {u" +2", false, 2, true}, {u"-3", false, -3, true}, {u"#1F", true, 31, false},
      {u"#65", false, 65, false}, {u"", false, 0, false}, {u"12px", false, std::nullopt, false},
      {u"-", false, std::nullopt, true}, {u"99999999999", false, std::nullopt, false},
  };
  for (const auto& n : numbers) {
    bool relative = false;
    EXPECT_EQ(ParseNumber(n.text, n.hex, &relative), n.value) << U16ToUtf8(n.text);
    // The relative flag is compared only when a number was read.
    if (n.value) {
      EXPECT_EQ(relative, n.relative) << U16ToUtf8(n.text);
    }
  }
  EXPECT_EQ(FontSizeCode(2, true), 2u);
  // The top byte tells the kind: 00 for larger, 0F for smaller, F0 for absolute. The amount is
  // stored without its sign, so -1 becomes 0F000001.
  EXPECT_EQ(FontSizeCode(-1, true), 0x0F000001u);
  EXPECT_EQ(FontSizeCode(3, false), 0xF0000003u);
  EXPECT_EQ(LookupTagCodes(u"IMG").start, 22);
  EXPECT_EQ(LookupTagCodes(u"img").end, 3);
  // A tag missing from the table gets the general code 23, the one under which the span tag is
  // stored with its name.
  EXPECT_EQ(LookupTagCodes(u"blink").start, 23);
  EXPECT_EQ(PictureAlignmentIndex(u"Bottom"), 8u);
  // An alignment not in the list gives no index, and the parser then leaves the picture tag as
  // text.
  EXPECT_FALSE(PictureAlignmentIndex(u"middle"));
}

}  // namespace
}  // namespace cv::bookc::test
