// Palm text: the span rewrites, the article conversion's edge cases byte for byte, and picture escapes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "devxfer/palm/PalmDataStore.h"
#include "platform/imaging/Imaging.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/support/GreyPng.h"

namespace dx = cv::devxfer;
namespace fs = std::filesystem;

namespace {

std::string Code(char c) { return std::string{char(0xFF), char(0xFE), c}; }

TEST(PalmTextTest, SpanRewrites) {
  struct Case {
    std::string text, start, end, replacement, out;
  } cases[] = {
      {"a   b  c d", "  ", " ", "", "a b c d"},
      {"x<b>y<b", "<b", ">", "", "xy"},              // an unclosed one loses only its start
      {"x<i>y<i class=z>", "<i>", "WholeTag", "", "xy<i class=z>"},
      {"1&quot;2&quot3", "&quot", ";", "\"", "1\"23"},  // an unclosed one loses only its start
      {"p\tq\nr", "\n", "", "", "pqr"},
      {"p\tq", "\n", "", "", "p\tq"},
      {"<a<a<a>", "<a", ">", "", ""},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    dx::CPalmDataStore::RemoveSpans(t, c.start, c.end, c.replacement);
    EXPECT_EQ(c.out, t) << c.text;
  }
  std::string t = "a<br/>b<BR>";
  dx::CPalmDataStore::ReplaceWithCode(t, "<br", ">", 0x0C);
  const std::string code = Code(0x0C);
  EXPECT_EQ("a" + code + "b<BR>", t);
  // Many starts without an end cost one search for it, not one each.
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "<a x";
  dx::CPalmDataStore::RemoveSpans(big, "<a", ">");
  EXPECT_EQ(std::string(200000, ' ').size() * 2, big.size());
  EXPECT_EQ(" x x", big.substr(0, 4));
}

class PalmConvertTest : public ::testing::Test {
 protected:
  PalmConvertTest() : store_(Articles(), Palm()) {
    fs::create_directories(Articles() / "aml");
    fs::create_directories(Articles() / "images");
  }
  fs::path Articles() const { return dir_.Path() / "articles"; }
  fs::path Palm() const { return dir_.Path() / "palm"; }
  std::string Convert(const std::string& body, std::string name = "200605081742_Src_a.aml") {
    cv::test::WriteAll(Articles() / "aml" / name,
                       "<new>The Title\r\n<catset>Source=Src</catset><catset>\"Region\"=\"X\"</catset>\r\n\r\n" + body +
                           "\r\n");
    store_.ConvertArticle("Src", name);
    EXPECT_FALSE(name.empty());
    return cv::test::ReadAll(Articles() / "PalmData" / name);
  }
  cv::test::TempDir dir_;
  dx::CPalmDataStore store_;
};

TEST_F(PalmConvertTest, MarkUpBecomesCodesAndTheRestGoes) {
  std::string out = Convert(
      "<base href=\"http://x/\">\r\n<body bgcolor=\"w\"><pre>a   b</pre><em>e</em><H6>h</H6><i>i</i><i class=\"k\">j</i>"
      "&#39;q&#39; &amp; &lt; &nbsp;<h1>T</h1><ul><li>one</li></ul></body>\r\n"
      "<BR><HR>Original URL: <a href=\"http://x/1\">http://x/1</a><HR>");
  std::string expected = Code(0x0C) + "(2006/05/08 17:42)" + Code(0x0C) + Code(0x04) + Code(0x0C) + "a b" + Code(0x0C) +
                         "<em>e</em><H6>h</H6>i<i class=\"k\">j'q' &amp; &lt;  " + Code(0x24) + "T" + Code(0x25) +
                         Code(0x0F) + Code(0x13) + "one" + Code(0x23) + Code(0x10) + Code(0x05) + Code(0x0C) +
                         Code(0x0E) + "Original URL: http://x/1" + Code(0x0E);
  EXPECT_EQ(expected, out);
  // Converted once: a second conversion leaves the file.
  std::string name = "200605081742_Src_a.aml";
  cv::test::WriteAll(Articles() / "aml" / name, "<new>Other\nchanged\n");
  store_.ConvertArticle("Src", name);
  EXPECT_EQ(expected, cv::test::ReadAll(Articles() / "PalmData" / name));
}

// A whole article through every rewrite step, against its Palm text byte for byte: the script's
// text stays, "</form>" stays, a blank run made by a late removal (&copy;) stays two blanks, a
// web picture leaves nothing.
TEST_F(PalmConvertTest, AnArticleBecomesItsGoldenPalmText) {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path fixtures = fs::path(source) / "tests" / "devxfer" / "fixtures";
  std::string name = "200605081742_DailyNews_ferry.aml";
  fs::copy_file(fixtures / name, Articles() / "aml" / name);
  store_.ConvertArticle("DailyNews", name);
  ASSERT_EQ("200605081742_DailyNews_ferry.aml", name);
  EXPECT_EQ(cv::test::ReadAll(fixtures / "200605081742_DailyNews_ferry.palm"),
            cv::test::ReadAll(Articles() / "PalmData" / name));
  // The article itself is left as it was.
  EXPECT_EQ(cv::test::ReadAll(fixtures / name), cv::test::ReadAll(Articles() / "aml" / name));
}

TEST_F(PalmConvertTest, PicturesBecomeEscapesWithTheirPalmSize) {
  std::string images = (Articles() / "images").string();
  cv::test::WritePicture(Articles() / "images" / "sq", 250, 250, 0xFF0000FFu);
  cv::test::WritePicture(Articles() / "images" / "wide", 640, 480, 0x00FF00FFu);
  cv::test::WritePicture(Articles() / "images" / "small", 200, 100, 0x0000FFFFu);
  std::string out = Convert("<img src=\"" + images + "/sq\">1<img alt=\"a\" src=\"c:\\articles\\images\\wide\">2" +
                            "<IMG SRC=\"" + images + "/small\">3<img src=\"" + images + "/small\" >4" +
                            "<img src=\"http://example.com/w.png\">5<img src=\"" + images + "/..\">6");
  auto escape = [](const std::string& name, int w, int h) {
    return std::string{char(0xFF), char(name.size() + 2), char(0x26), char(w), char(h)} + name;
  };
  std::string expected = Code(0x0C) + "(2006/05/08 17:42)" + Code(0x0C) + escape("sq", 239, 240) + "1" +
                         escape("wide", 240, 180) + "2" + "3" + escape("small", 200, 100) + "4" + "5" + "6";
  // A tag without a source of its own takes nobody else's, and pictures close together all come.
  EXPECT_EQ(Code(0x0C) + "(2006/05/08 17:42)" + Code(0x0C) + "a" + escape("sq", 239, 240) + escape("sq", 239, 240) + "b",
            Convert("<img alt=\"x\">a<img src=\"" + images + "/sq\"><img src=\"" + images + "/sq\">b",
                    "200605081742_Src_b.aml"));
  EXPECT_EQ(expected, out);
  cv::imaging::FileInformation info;
  ASSERT_EQ(0, cv::imaging::GetFileInformation((Articles() / "PalmImages" / "sq").string(), info));
  EXPECT_EQ("jpeg", info.format);
  EXPECT_EQ(239, info.width);
  EXPECT_FALSE(fs::exists(Articles() / "PalmImages" / "small"));
}

// Pictures from the web are bounded: one that announces 12,000 x 12,000 pixels is left out of
// the Palm conversion and of the logo copy with a notice, never decoded.
TEST_F(PalmConvertTest, PicturesBeyondThePixelBoundAreLeftOutWithANotice) {
  const std::string huge = cv::test::GreyPng(12000, 12000);
  cv::test::WriteAll(Articles() / "images" / "huge", huge);
  int w = -1, h = -1;
  store_.ConvertImage("huge", "images", "PalmImages", &w, &h);
  EXPECT_EQ(0, w);
  EXPECT_EQ(0, h);
  EXPECT_FALSE(fs::exists(Articles() / "PalmImages" / "huge"));
  fs::create_directories(Articles() / "logos");
  cv::test::WriteAll(Articles() / "logos" / "Src", huge);
  EXPECT_FALSE(store_.CopyForPalm("Src", "logos", "PalmLogos"));
  const std::vector<std::string> notices = store_.TakeNotices();
  ASSERT_EQ(2u, notices.size());
  EXPECT_EQ("picture huge left out: 12000 x 12000 pixels is more than the 40000000 a picture may have", notices[0]);
  EXPECT_NE(std::string::npos, notices[1].find("picture Src left out")) << notices[1];
  EXPECT_TRUE(store_.TakeNotices().empty());
}

TEST_F(PalmConvertTest, AnUnreadableCopyClearsTheName) {
  std::string name = "200605081742_Src_missing.aml";
  store_.ConvertArticle("Src", name);
  EXPECT_EQ("200605081742_Src_missing.aml", name);  // no article file: nothing copied, name kept
  std::string unsafe = "../escape.aml";
  store_.ConvertArticle("Src", unsafe);
  EXPECT_FALSE(fs::exists(Articles() / "escape.aml"));
}

}  // namespace
