// Tests of the article view's page texts: the pages byte for byte, link targets, picture names, age texts, the marquee.
#include <gtest/gtest.h>

#include "handheld/reader/ArticlePage.h"
#include "platform/rapi/TextCodec.h"
#include "tests/support/TestEnv.h"

using namespace cv::reader;

namespace {

// Runs the reader's page and text builders on files in a temporary folder or on literal input and
// compares the results exactly. RecordingSink stands in for the view: it keeps each narrow piece
// apart, so a test can check where a body is split, and joins wide text as UTF-8. Clear and
// EndOfSource go into a separate log, so their order is checked against each other, not against
// the pieces. The remaining tests use no sink and cover link targets, picture names, ages and the
// scrolling title.
class RecordingSink final : public IPageSink {
 public:
  void Clear() override { calls.push_back("clear"); }
  void AddText(std::string_view bytes) override { pieces.emplace_back(bytes); }
  void AddTextW(std::u16string_view text) override { wide += cv::rapi::Utf16ToUtf8(text); }
  void EndOfSource() override { calls.push_back("end"); }
  std::vector<std::string> calls, pieces;
  std::string wide;
};

TEST(ArticlePage, HeaderAndBodyAreStreamedByteForByte) {
  cv::test::TempDir dir;
  const std::string body = "<p>Body \u20ac \u00e9 \u0436 \u65e5\u672c</p>";
  cv::test::WriteAll(dir / "2A.html", body);
  RecordingSink sink;
  // 2023-11-14 22:13:20 UTC
  EXPECT_TRUE(BuildArticlePage(sink, dir / "2A.html", "Title \u20ac", "courier", 7, 1700000000));
  // One piece each for the header, the body and the closing tags: a body shorter than
  // kArticlePiece is not split.
  ASSERT_EQ(3u, sink.pieces.size());
  EXPECT_EQ(
      "<html><head><meta charset=\"utf-8\"></head><body><a href=\"<1:7:0>\"><img src=\"{courier}\" border=0></a><br>"
      "<b>2023/11/14 22:13 (GMT)</b><h3>Title \u20ac</h3>",
      sink.pieces[0]);
  EXPECT_EQ(body, sink.pieces[1]);
  EXPECT_EQ("</html></body>", sink.pieces[2]);
  EXPECT_EQ((std::vector<std::string>{"clear", "end"}), sink.calls);

  // Without a logo the header starts with the date.
  EXPECT_EQ("<html><head><meta charset=\"utf-8\"></head><body><b>1970/01/01 00:00 (GMT)</b><h3>T</h3>",
            ArticlePageHeader("", 0, 0, "T"));
}

// The page is UTF-8. A body stored in the 8-bit code page (by an older synchronisation) is
// converted whole, also where its first piece alone would pass for UTF-8; a UTF-8 body whose
// character is cut by the piece boundary is left as it is.
TEST(ArticlePage, BodiesThatAreNotUtf8AreConvertedWhole) {
  cv::test::TempDir dir;
  // The first case puts only the first of the three bytes of U+65E5 in the first piece, so judging
  // that piece alone would call it broken. In the third, C3 A9 is a valid pair but the lone 80 is
  // not, so all bytes are read as code page characters and 80 becomes the euro sign. In the last,
  // E6 97 lacks its third byte and turns into two characters.
  struct Case {
    const char* what;
    std::string file;
    std::string page;  // the pieces of the file joined
  } cases[] = {
      {"UTF-8, a character across the piece boundary", std::string(kArticlePiece - 1, 'a') + "\u65e5\u672c",
       std::string(kArticlePiece - 1, 'a') + "\u65e5\u672c"},
      {"code page, its only high byte in the second piece", std::string(kArticlePiece, 'b') + "caf\xe9 \x93q\x94",
       std::string(kArticlePiece, 'b') + "caf\u00e9 \u201cq\u201d"},
      {"code page bytes that alone would pass for UTF-8, then one that does not", "\xc3\xa9 \x80",
       "\u00c3\u00a9 \u20ac"},
      {"UTF-8 cut short at the end", "ok \xe6\x97", "ok \u00e6\u2014"},
  };
  for (const Case& c : cases) {
    cv::test::WriteAll(dir / "1.html", c.file);
    RecordingSink sink;
    ASSERT_TRUE(BuildArticlePage(sink, dir / "1.html", "t", "", 1, 0)) << c.what;
    std::string page;
    // Leaves out the header and the closing tags. Writing i + 1 < size rather than i < size - 1
    // keeps the unsigned bound from wrapping when there are no pieces.
    for (size_t i = 1; i + 1 < sink.pieces.size(); ++i) page += sink.pieces[i];
    EXPECT_EQ(c.page, page) << c.what;
  }
}

// A piece shorter than kArticlePiece ends the body. Both files therefore give four pieces: header,
// full piece, last piece (0 or 5 bytes), closing tags.
TEST(ArticlePage, AnArticleOfExactlyOnePieceIsFollowedByAnEmptyPiece) {
  cv::test::TempDir dir;
  cv::test::WriteAll(dir / "1.html", std::string(kArticlePiece, 'x'));
  cv::test::WriteAll(dir / "2.html", std::string(kArticlePiece + 5, 'y'));
  RecordingSink one, two;
  BuildArticlePage(one, dir / "1.html", "t", "", 1, 0);
  BuildArticlePage(two, dir / "2.html", "t", "", 1, 0);
  ASSERT_EQ(4u, one.pieces.size());
  EXPECT_EQ(kArticlePiece, one.pieces[1].size());
  EXPECT_EQ("", one.pieces[2]);
  ASSERT_EQ(4u, two.pieces.size());
  EXPECT_EQ(5u, two.pieces[2].size());
}

TEST(ArticlePage, AMissingFileGivesTheNotAvailablePage) {
  RecordingSink sink;
  EXPECT_FALSE(BuildArticlePage(sink, "/nonexistent/1.html", "t", "", 1, 0));
  // The error page arrives through AddTextW alone, so no half-built header precedes it.
  EXPECT_TRUE(sink.pieces.empty());
  EXPECT_EQ(
      "<html><body><table width=\"100%\" height = \"100%\"><tr><td align = center><font color=red><b>Article file "
      "not available.</b></font></td></tr></table><body></html>",
      sink.wide);
}

TEST(ArticlePage, NewsStandPageHasOneRowPerSource) {
  EXPECT_EQ(
      "<html><body bgcolor=\"#747474\"><table border=\"1\" width=\"100%\" bgcolor=\"#A4A4A4\" bordercolor=\"#FFFFFF\" "
      "cellpadding=\"5\"><tr><td width=\"100%\"><p align=\"center\"><a href=\"<1:3:0>\"><img src=\"{a}\" "
      "border=0></a></td></tr><tr><td width=\"100%\"><p align=\"center\"><a href=\"<1:12:0>\"><img src=\"{b}\" "
      "border=0></a></td></tr></table></body></html>",
      NewsStandPage({{3, "a"}, {12, "b"}}));
}

// A target must end in a bracketed triple whose first two fields are numbers; the third is not
// reported, as the row ending in 9 shows. 99999999999 is refused because it exceeds the 32-bit
// maximum of 4294967295.
TEST(ArticlePage, LinkTargets) {
  const struct {
    const char* target;
    bool ok;
    uint32_t type, id;
  } cases[] = {
      {"<1:5:0>", true, 1, 5},
      {"page.html#<1:42:0>", true, 1, 42},  // the last "<" counts
      {"<2:7:9>", true, 2, 7},
      {"<1:5>", false, 0, 0},     // one colon: first and last are the same
      {"<a:5:0>", false, 0, 0},   // not a number
      {"<1:5:0>x", false, 0, 0},  // ">" must end the target
      {"<1::0>", false, 0, 0},    // empty field
      {"1:5:0>", false, 0, 0},    // no "<"
      {"<1:5:0:0>", false, 0, 0}, // the middle field "5:0" is no number
      {"<1:99999999999:0>", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto link = ParseLinkTarget(c.target);
    ASSERT_EQ(c.ok, link.has_value()) << c.target;
    // The zeros in the failing rows are fillers and are never compared.
    if (link) {
      EXPECT_EQ(c.type, link->type) << c.target;
      EXPECT_EQ(c.id, link->id) << c.target;
    }
  }
}

TEST(ArticlePage, PictureNames) {
  auto number = ParsePictureName("3");
  ASSERT_TRUE(number);
  EXPECT_FALSE(number->isLogo);
  EXPECT_EQ(3u, number->index);
  auto logo = ParsePictureName("{courier}");
  ASSERT_TRUE(logo);
  EXPECT_TRUE(logo->isLogo);
  EXPECT_EQ("courier", logo->logo);
  // Both braces are present but in the wrong order, so this is neither a logo nor a number.
  EXPECT_FALSE(ParsePictureName("}x{"));
  EXPECT_FALSE(ParsePictureName("picture.png"));
  EXPECT_FALSE(ParsePictureName("-1"));
}

// Ages are rounded down to the largest unit that fits: 13 days give 1 week, 25 hours give 1 day,
// and anything from 1 to 59 seconds counts as just received.
TEST(ArticlePage, AgeTexts) {
  const uint32_t now = 2000000000;
  const struct {
    uint32_t ago;
    const char* text;
  } cases[] = {
      {7 * 86400, "1 week ago"},   {14 * 86400, "2 weeks ago"}, {13 * 86400, "1 week ago"},
      {25 * 3600, "1 day ago"},    {6 * 86400, "6 days ago"},   {3600, "1 Hr ago"},
      {2 * 3600 + 5, "2 Hrs ago"}, {60, "1 min ago"},           {59 * 60, "59 mins ago"},
      {59, "Just received"},       {1, "Just received"},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_TRUE(FormatAge(now - c.ago, now, text));
    EXPECT_EQ(c.text, text) << c.ago;
  }
  // Starts non-empty to show that a refused date also clears the text.
  std::string text = "x";
  EXPECT_FALSE(FormatAge(now, now, text));
  EXPECT_EQ("", text);
  EXPECT_FALSE(FormatAge(now + 5, now, text)) << "a date in the future";
  EXPECT_EQ("Daily( 1 day ago )", ViewTitle("Daily", "1 day ago"));
}

TEST(ArticlePage, MarqueeScrollsLongTitlesAndStopsForShortOnes) {
  TitleMarquee marquee;
  std::u16string shown;
  marquee.SetTitle(u"0123456789A");  // 11 characters: one offset, then back
  EXPECT_TRUE(marquee.Tick(shown));
  EXPECT_EQ(u"0123456789A", shown);
  EXPECT_TRUE(marquee.Tick(shown));
  EXPECT_EQ(u"0123456789A", shown) << "length - 10 = 1: the offset wraps to 0 at once";
  // A new title restarts at offset 0. The offset wraps at length - 10, here 3, so the fourth tick
  // shows the whole title again.
  marquee.SetTitle(u"0123456789ABC");  // 13: offsets 0, 1, 2, 0
  std::vector<std::u16string> seen;
  for (int i = 0; i < 4; ++i) {
    marquee.Tick(shown);
    seen.push_back(shown);
  }
  EXPECT_EQ((std::vector<std::u16string>{u"0123456789ABC", u"123456789ABC", u"23456789ABC", u"0123456789ABC"}), seen);
  marquee.SetTitle(u"0123456789");
  // Ten characters need no scrolling: Tick returns false but still hands out the title.
  EXPECT_FALSE(marquee.Tick(shown));
  EXPECT_EQ(u"0123456789", shown);
}

}  // namespace
