// The article page as composed from article files, byte for byte, and the parsers around the article file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/view/ArticlePage.h"

namespace cv::shell {
namespace {

// The composer receives this as its head and puts it after the style block. It already opens the
// body, so an expected page ends with the two closing tags but has no opening body tag of its own.
constexpr char kHead[] = "<head>HEAD</head><body>";
// The style expected when the font has no face. The size is then left out as well, although the
// test passes 12 in each case.
constexpr char kStyleNoFace[] =
    "<style>body{scrollbar-face-color: #F5F3F3;scrollbar-highlight-color: #FFFFFF;scrollbar-track-color: #EFEFEF;"
    "scrollbar-shadow-color: #FFFFFF;scrollbar-3dlight-color: #C0BEBE;scrollbar-darkshadow-color: #C0BEBE;"
    "scrollbar-arrow-color: #EABD4E;}</style>";
// With a face, both font declarations follow the scrollbar colours. The comparison is byte for
// byte, so the space before the colon, the quotes and the trailing ";}" all count.
constexpr char kStyleTimes[] =
    "<style>body{scrollbar-face-color: #F5F3F3;scrollbar-highlight-color: #FFFFFF;scrollbar-track-color: #EFEFEF;"
    "scrollbar-shadow-color: #FFFFFF;scrollbar-3dlight-color: #C0BEBE;scrollbar-darkshadow-color: #C0BEBE;"
    "scrollbar-arrow-color: #EABD4E;font-size : \"12pt\"; font-family: \"Times New Roman\";};</style>";

// An article file as the engine writes it (CR LF line ends, no line end at its end).
std::string ArticleFile(const std::string& title, const std::string& body) {
  return "<new>" + title + "\r\n" +
         "<catset>Source=Daily</catset><catset>\"Primary Category\"=\"World\"</catset><catset>Year=2005</catset>\r\n"
         "\r\n<base href=\"http://news.example/a/1\">\r\n" +
         body + "<BR><HR>Original URL:<a href =http://news.example/a/1>http://news.example/a/1</a><HR>";
}

const std::string kBody =
    "\n\n<base href=\"http://news.example/a/1\">\n<p>Text</p><BR><HR>Original URL:<a href =http://news.example/a/1>"
    "http://news.example/a/1</a><HR>";

struct Case {
  const char* name;
  std::string fileName;
  // Both the title put into the file and the one expected back in page.title, so escaping may
  // change the heading but not this value.
  std::string title;
  std::string face;
  std::string logo;
  std::string expected;
  std::string timeText;
};

TEST(ArticlePage, ComposedPagesByteForByte) {
  // The leading digits of the file name supply the date: 200501311530 gives "2005/01/31 15:30
  // (GMT)", while 0000 drops the time. The error row sets a face, a logo and 15:30 to prove that
  // none of them reaches the page. In the hostile row the same quote becomes &quot; in the link
  // but %22 in the picture address.
  const std::vector<Case> cases = {
      {"dated at midnight: date only, time text empty", "200501310000_Daily_0123456789abcdef0123456789abcdef0.aml",
       "Storm", "", "", std::string(kStyleNoFace) + kHead + "<h1>Storm</h1><b>2005/01/31</b><BR>" + kBody + "</body></html>",
       ""},
      {"dated 15:30: GMT date and time text", "200501311530_Daily_0123456789abcdef0123456789abcdef0.aml", "Storm",
       "Times New Roman", "",
       std::string(kStyleTimes) + kHead + "<h1>Storm</h1><b>2005/01/31 15:30 (GMT)</b><BR>" + kBody + "</body></html>",
       "2005-01-31 15:30:00"},
      {"logo link before the title", "200501311530_Daily News_0123456789abcdef0123456789abcdef0.aml", "Storm", "",
       "/data/articles/logos/Daily News",
       std::string(kStyleNoFace) + kHead +
           "<a href=\"<3:Daily News>\"><img src=\"/data/articles/logos/Daily%20News\" border = \"0\" ></a><BR>"
           "<h1>Storm</h1><b>2005/01/31 15:30 (GMT)</b><BR>" + kBody + "</body></html>",
       "2005-01-31 15:30:00"},
      {"an error article shows only its body", "200501311530_Corvane Error_0123456789abcdef0123456789abcdef0.aml",
       "Error", "Times New Roman", "/data/articles/logos/Corvane Error",
       "<meta charset=\"utf-8\">" + kBody + "</body></html>", ""},
      {"a hostile title loses its tags; source and logo path escaped",
       "200501311530_A\"><script>_0123456789abcdef0123456789abcdef0.aml",
       "<img src=x onerror=alert(1)> & \"q\"", "", "/data/logos/A\"><script>",
       std::string(kStyleNoFace) + kHead +
           "<a href=\"<3:A&quot;&gt;&lt;script&gt;>\"><img src=\"/data/logos/A%22%3E%3Cscript%3E\" border = \"0\" ></a><BR>"
           "<h1> &amp; &quot;q&quot;</h1><b>2005/01/31 15:30 (GMT)</b><BR>" +
           kBody + "</body></html>",
       "2005-01-31 15:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArticlePageInput in;
    in.fileName = c.fileName;
    in.fileText = ArticleFile(c.title, "<p>Text</p>");
    // The size is fixed, so the face alone decides which of the two style blocks is expected.
    in.font = ArticleFont{12, c.face};
    in.head = kHead;
    in.logoPath = c.logo;
    const ArticlePage page = ComposeArticlePage(in);
    ASSERT_TRUE(page.ok);
    EXPECT_EQ(page.text, c.expected);
    EXPECT_EQ(page.title, c.title);
    EXPECT_EQ(page.timeText, c.timeText);
  }
}

// The title line is HTML: the heading shows its text with the character references for the browser
// to read, and no tag of it ever becomes an element.
TEST(ArticlePage, TheHeadingShowsTheTitleAsTextWithItsCharacterReferences) {
  // Each pair is a title and its heading. A complete reference passes through, but an ampersand
  // that starts none is escaped: "&#x;" has no digits and "&1;" has no name. A "<" followed by a
  // space is text, while an unclosed tag or comment swallows the rest of the title.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&#8220;Caf&eacute;&#8221;", "&#8220;Caf&eacute;&#8221;"},
      {"&#x201C;Hex&#X201D; and &amp; kept", "&#x201C;Hex&#X201D; and &amp; kept"},
      {"Fish & chips, a&b, &; &#; &#x; &1;", "Fish &amp; chips, a&amp;b, &amp;; &amp;#; &amp;#x; &amp;1;"},
      {"<b>Bold</b> <i>and</i> <a href=\"x\">linked</a>", "Bold and linked"},
      {"<script>alert(1)</script>Hi", "alert(1)Hi"},
      {"<img src=\"a>b\" onerror='c>d'>after", "after"},  // a '>' in a quoted value does not end the tag
      {"x <!-- <b>hidden</b> --> y", "x  y"},
      {"1 < 2 > 0 \"q\" 'a'", "1 &lt; 2 &gt; 0 &quot;q&quot; &#39;a&#39;"},
      {"unclosed <img src=x onerror=alert(1)", "unclosed "},
      {"unclosed <!-- comment", "unclosed "},
      {"<", "&lt;"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  for (const auto& [title, heading] : cases) {
    SCOPED_TRACE(title);
    ArticlePageInput in;
    in.fileName = "200501310000_Daily_x.aml";
    in.fileText = ArticleFile(title, "<p>Text</p>");
    const ArticlePage page = ComposeArticlePage(in);
    // The search text runs from the opening h1 to the date, so leftover markup on either side of
    // the heading would make it fail.
    EXPECT_NE(page.text.find("<h1>" + heading + "</h1><b>2005/01/31</b>"), std::string::npos) << page.text;
    EXPECT_EQ(page.title, title) << "the title kept for the posting is the file's";
  }
}

// An older folder's article file in the Windows-1252 code page is composed as UTF-8, the page's
// text; a UTF-8 file stays as it is.
TEST(ArticlePage, AnOlderWindows1252FileComposesAsUtf8) {
  ArticlePageInput in;
  in.fileName = "200501310000_Daily_x.aml";
  // The literals are split because a hex escape takes in each hex digit that follows: "\xDFe"
  // would be read as one number, not as ß and then e.
  in.fileText = ArticleFile("Stra\xDF" "e in K\xF6ln \x93" "Caf\xE9\x94", "<p>Gr\xFC\xDF" "e \x80" "5</p>");
  ArticlePage page = ComposeArticlePage(in);
  EXPECT_EQ(page.title, "Straße in Köln “Café”");
  EXPECT_NE(page.text.find("<h1>Straße in Köln “Café”</h1>"), std::string::npos) << page.text;
  EXPECT_NE(page.text.find("<p>Grüße €5</p>"), std::string::npos) << page.text;
  // The file name stays the same, so the text itself must decide the conversion. Converting the
  // bytes C3 A9 a second time would turn é into two characters.
  in.fileText = ArticleFile("Жара в Москве", "<p>日本の天気 \xC3\xA9</p>");
  page = ComposeArticlePage(in);
  EXPECT_EQ(page.title, "Жара в Москве");
  EXPECT_NE(page.text.find("<p>日本の天気 é</p>"), std::string::npos) << page.text;
}

TEST(ArticlePage, TitlesAndShortFiles) {
  struct T {
    std::string file;
    bool ok;
    std::string title;
    std::string bodyTail;  // what follows the date line
  };
  // These files end their lines with a bare line feed, which must work as well as CR LF. A title
  // of 1200 characters is cut to 999. A file without a line feed is refused, and the empty file is
  // one of these.
  const std::vector<T> cases = {
      {"<ne\nsecond", true, "", "</body></html>"},             // a first line shorter than the marker
      {"<new>\nsecond\nthird", true, "", "\nthird</body></html>"},
      {"<new>Only two lines\nsecond", true, "Only two lines", "</body></html>"},  // no third line: no body
      {"<new>" + std::string(1200, 'x') + "\nc\nb", true, std::string(999, 'x'), "\nb</body></html>"},
      {"no line feed at all", false, "", ""},
      {"", false, "", ""},
  };
  for (const T& c : cases) {
    // Shortened to keep the 1200-character title out of the failure message.
    SCOPED_TRACE(c.file.substr(0, 20));
    ArticlePageInput in;
    in.fileName = "200501310000_Daily_x.aml";
    in.fileText = c.file;
    const ArticlePage page = ComposeArticlePage(in);
    EXPECT_EQ(page.ok, c.ok);
    // A refused file must leave the page text empty, so there is no date line to look for below.
    if (!c.ok) {
      EXPECT_EQ(page.text, "");
      continue;
    }
    EXPECT_EQ(page.title, c.title);
    const std::string dateLine = "<b>2005/01/31</b><BR>";
    // Stops the test here because a missing date line would give npos, and adding its 21
    // characters wraps round to 20, an unrelated position in the page.
    ASSERT_NE(page.text.find(dateLine), std::string::npos);
    EXPECT_EQ(page.text.substr(page.text.find(dateLine) + dateLine.size()), c.bodyTail);
  }
}

TEST(ArticlePage, PendingHighlightLoadsTheMarkingScriptWithEscapedPhrases) {
  ArticlePageInput in;
  in.fileName = "200501310000_Daily_x.aml";
  in.fileText = ArticleFile("T", "<p>fire</p>");
  // The second phrase has a quote and a "<", which would break the data-p2 attribute if written
  // raw. The third is empty, yet its attribute is still expected.
  in.highlight = SearchHighlight{true, "fire", "a\"b<", "", true, true};
  const ArticlePage page = ComposeArticlePage(in);
  const std::string script =
      "<script src=\"res://CVNewUI.exe/Highlight.js\" data-span=\"CHtmlView_Search\" "
      "data-style=\"color: black; background-color: Yellow\" data-flags=\"6\" data-p1=\"fire\" "
      "data-p2=\"a&quot;b&lt;\" data-p3=\"\"></script>";
  // Fixes the place of the script: straight after the date line's break and before the article's
  // own text.
  EXPECT_NE(page.text.find("<BR>" + script + "\n\n<base"), std::string::npos) << page.text;

  // The phrases stay set, so this shows that the pending flag alone controls whether the script is
  // written.
  in.highlight.pending = false;
  EXPECT_EQ(ComposeArticlePage(in).text.find("Highlight.js"), std::string::npos);
}

TEST(ArticlePage, ArticleUrlFromTheFourthLine) {
  // The address ends at a quote directly followed by ">", so in the second row the quote before
  // "c" remains part of it. Anything malformed, or a file with fewer than four lines, gives an
  // empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ArticleFile("T", "b"), "http://news.example/a/1"},
      {"1\n2\n3\n<base href=\"http://x/a?b=\"c\">\nbody", "http://x/a?b=\"c"},
      {"1\n2\n3\n<base href=http://x/>\n", ""},      // no quote after the marker
      {"1\n2\n3\n<base href=\"http://x/\n", ""},    // no closing quote before ">"
      {"1\n2\n<base href=\"http://x/\">\n4\n", ""},  // the marker on another line
      {"1\n2\n3", ""},
  };
  for (const auto& [text, url] : cases) EXPECT_EQ(ArticleUrlOfText(text), url) << text;
}

TEST(ArticlePage, SourceOfFileName) {
  // The source is the text between the underscores, with spaces kept. One underscore, or two with
  // nothing between them, gives an empty source.
  EXPECT_EQ(SourceOfFileName("200501310000_Daily News_abc0.aml"), "Daily News");
  EXPECT_EQ(SourceOfFileName("200501310000_abc0.aml"), "");
  EXPECT_EQ(SourceOfFileName("200501310000__x.aml"), "");
}

}  // namespace
}  // namespace cv::shell
