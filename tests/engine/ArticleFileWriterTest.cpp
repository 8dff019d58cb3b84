// Article file bytes, body and title cleaning, and writing into "aml".
#include <gtest/gtest.h>

#include "engine/ArticleFileWriter.h"
#include "engine/EngineErrors.h"
#include "engine/Md5Digest.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {
namespace {

using cv::test::ReadAll;
using cv::test::TempDir;

ArticleFields Sample() {
  ArticleFields a;
  a.title = "Harbour bridge reopens";
  a.body = "<p>The bridge reopened.</p>\n<p>Line two.</p>\r\n";
  a.datePrefix = "200403051430";
  a.part = "0";
  a.source = "LoopNews";
  a.primaryCategory = "Business";
  a.secondaryCategory = "Local";
  a.region = "Harbour City";
  a.author = "Ann Writer";
  a.year = "2004";
  a.month = "03";
  a.day = "05";
  a.articleUrl = "http://127.0.0.1:8080/news/story-101.html";
  return a;
}

TEST(ArticleFileWriter, FileBytesAreExact) {
  const std::string expected =
      "<new>Harbour bridge reopens\r\n"
      "<catset>Source=LoopNews</catset><catset>\"Primary Category\"=\"Business\"</catset>"
      "<catset>\"Secondary Category\"=\"Local\"</catset><catset>Region=\"Harbour City\"</catset>"
      "<catset>Author=\"Ann Writer\"</catset><catset>Date=\"2004-03-05\"</catset><catset>Year=2004</catset>\r\n"
      "\r\n"
      "<base href=\"http://127.0.0.1:8080/news/story-101.html\">\r\n"
      "<p>The bridge reopened.</p>\r\n<p>Line two.</p>\r\r\n"  // a CR from the page stays: CR CR LF
      "<BR><HR>Original URL:<a href =http://127.0.0.1:8080/news/story-101.html>"
      "http://127.0.0.1:8080/news/story-101.html</a><HR>";
  EXPECT_EQ(FormatArticleFile(Sample()), expected);

  ArticleFields noAuthor = Sample();
  noAuthor.author.clear();
  const std::string text = FormatArticleFile(noAuthor);
  EXPECT_EQ(text.find("Author="), std::string::npos);
  EXPECT_NE(text.find("<catset>Region=\"Harbour City\"</catset><catset>Date="), std::string::npos);
}

// A NUL byte anywhere in what a page gave is left out, and everything after it is kept.
TEST(ArticleFileWriter, NulBytesAreDroppedAndNothingAfterThemIsLost) {
  ArticleFields a = Sample();
  a.title = std::string("Nul\0 title", 10);
  a.author = std::string("\0Ann", 4);
  a.body = std::string("<p>before\0after</p>\n", 20) + std::string(40000, 'x') + std::string("\0<p>end</p>", 11);
  const std::string text = FormatArticleFile(a);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.rfind("<new>Nul title\r\n", 0), 0u);
  EXPECT_NE(text.find("<catset>Author=\"Ann\"</catset>"), std::string::npos);
  EXPECT_NE(text.find("<p>beforeafter</p>\r\n" + std::string(40000, 'x') + "<p>end</p><BR><HR>Original URL:"),
            std::string::npos);
}

// A quote, a line break or markup in a value must not end the element or the line: the store
// reads the categories from the second line and the address from the fourth.
TEST(ArticleFileWriter, HostileFieldValuesStayInsideTheirElement) {
  ArticleFields a = Sample();
  a.title = "Fish <b>&</b> \"Chips\"\r";
  a.author = "Bo \"the pen\"\r\nReporter</catset><catset>Source=Evil";
  a.region = "North\"=\"x";
  a.articleUrl = "http://h/a b\"><script>x()</script>";
  const std::string text = FormatArticleFile(a);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "<new>Fish &lt;b&gt;&&lt;/b&gt; \"Chips\" ");
  EXPECT_EQ(lines[1].find('\r'), std::string::npos);
  size_t elements = 0;
  for (size_t p = 0; (p = lines[1].find("<catset>", p)) != std::string::npos; ++p) ++elements;
  EXPECT_EQ(elements, 7u);
  EXPECT_NE(lines[1].find("<catset>Author=\"Bo &quot;the pen&quot;  Reporter&lt;/catset&gt;&lt;catset&gt;Source=Evil\""
                          "</catset>"),
            std::string::npos);
  EXPECT_NE(lines[1].find("<catset>Region=\"North&quot;=&quot;x\"</catset>"), std::string::npos);
  EXPECT_EQ(lines[3], "<base href=\"http://h/a%20b%22%3E%3Cscript%3Ex()%3C/script%3E\">");
  EXPECT_EQ(text.find("<script>"), std::string::npos);
}

TEST(ArticleFileWriter, CleanTitle) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  Fish &amp; Chips  ", "Fish & Chips"},
      {"a \t b", "a  b"},  // blanks meeting where a TAB was removed stay doubled
      {" \t\n \n\t ", ""},
      {"It&#8217;s &#146;here&#146; &quot;now&quot;", "It's 'here' \"now\""},
      {"a     b", "a b"},
      {"&amp;quot;", "\""},
  };
  for (const auto& c : cases) {
    std::string title = c.in;
    CleanTitle("http://h/p", title);
    EXPECT_EQ(title, c.out) << '"' << c.in << '"';
  }
  std::string empty;
  CleanTitle("http://h/page2.html", empty);
  EXPECT_EQ(empty, "Article - " + Md5HexOfString("http://h/page2.html"));
}

TEST(ArticleFileWriter, ScriptBlocksAndEventHandlersAreRemoved) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<SCRIPT type=\"text/javascript\">x()</SCRIPT>b", "ab"},
      {"a<script>x()</script>b<script\n>y()</script >c", "abc"},  // bare and line-broken openings too
      {"a<script src=x.js></script>b<script>never closed", "ab"},
      {"<scripts>kept</scripts>", "<scripts>kept</scripts>"},
      {"a<noscript>n</noscript>b<NoScript>m</NOSCRIPT>c", "abc"},
      {"a<form action=\"/x\"><input></form>b<form>open to the end", "abopen to the end"},  // unclosed: its tag goes
      {"a<iframe src=\"http://ads\"></IFRAME>b", "ab"},
      {"<p onclick=\"steal()\" class=\"x\">t</p>", "<p class=\"x\">t</p>"},
      {"<IMG SRC=a ONERROR=alert(1)><a href=\"on.html\" title='a>b' onmouseover='go()'>l</a>",
       "<IMG SRC=a><a href=\"on.html\" title='a>b'>l</a>"},
      {"<body/onload=x()>if a < b then</body>", "<body>if a < b then</body>"},
      {"<p>on=1 is text</p>", "<p>on=1 is text</p>"},
      {"<p>end<a href=x onclick=\"go()\"", "<p>end"},  // left open: the footer would close it
  };
  for (const auto& c : cases) {
    std::string body = c.in;
    RemoveScriptBlocks(body);
    RemoveEventHandlers(body);
    EXPECT_EQ(body, c.out) << '"' << c.in << '"';
  }
}

TEST(ArticleFileWriter, OnlyDownloadedPicturesKeepTheirTags) {
  const std::filesystem::path articles = "/data/corvane/articles";
  const std::string local = "/data/corvane/articles/images/0123456789abcdef0123456789abcdef_1";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"<p><img src=\"" + local + "\"></p>", "<p><img src=\"" + local + "\"></p>"},
      {"a<img src=\"http://h/x.gif\">b<IMG SRC='/img/y.gif' alt=x>c", "abc"},
      {"<img src=\"http://evil/x\" alt=\"" + local + "\">", ""},  // the local path elsewhere in the tag
      {"<img alt=\"no source\">", ""},
      {"<img src=\"/data/corvane/articles/imagesX/a\">", ""},
      {"a<img src=\"http://h/x.gif\"", "a"},  // the footer's '>' would close it
  };
  for (const auto& c : cases) {
    std::string body = c.in;
    DropRemoteImageTags(body, articles);
    EXPECT_EQ(body, c.out) << c.in;
  }
}

// Each cleaning step copies the kept text out in one walk: erasing tag after tag in place made a
// page of many tags or blocks quadratic (minutes for a few megabytes).
TEST(ArticleFileWriter, CleaningAPageOfManyTagsIsOneWalk) {
  const struct {
    std::string piece;
    std::string kept;
  } cases[] = {
      {"<img src=\"http://h/x.gif\">t", "t"},
      {"<noscript>n</noscript>t", "t"},
      {"<script src=x></script>t", "t"},
      {"<p onclick=\"x()\" onmouseover=\"y()\">t", "<p>t"},
  };
  for (const auto& c : cases) {
    std::string body, expected;
    for (int i = 0; i < 100000; ++i) {
      body += c.piece;
      expected += c.kept;
    }
    DropRemoteImageTags(body, "/arts");
    RemoveScriptBlocks(body);
    RemoveEventHandlers(body);
    EXPECT_EQ(body, expected) << c.piece;
  }
}

// Pages built to slip past the cleaner: each case is what a browser would run or load, and what
// the cleaned article keeps of it.
TEST(ArticleFileWriter, CleaningIsSoundAgainstHostilePages) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // Removing an inner block rebuilds an outer one: the cleaner repeats until nothing changes.
      {"a<scr<form></form>ipt>alert(1)</script>b", "ab"},
      {"a<scr<noscript>x</noscript>ipt src=e.js>b", "a"},
      {"<p o<form></form>nclick=\"x()\">t</p>", "<p>t</p>"},
      // Frames, forms, plug-ins: gone whether closed or not.
      {"a<iframe src=\"http://ads\">b", "ab"},
      {"a<object data=\"x.swf\"><param name=m value=1></object>b<embed src=\"y.swf\">c", "abc"},
      {"a<OBJECT data=x>left open", "aleft open"},
      {"a<form action=\"http://evil/\" method=post>b", "ab"},
      // Raw-text elements end at their closing tag, whatever the quotes inside say.
      {"<title><a title='</title><img src=\"/arts/images/d_1\" onerror=alert(1)>'>",
       "<title><a title='</title><img src=\"/arts/images/d_1\">'>"},
      {"<style>a[x='</style><p onclick=x()>']{}</style>", "<style>a[x='</style><p>']{}</style>"},
      {"<textarea><b title=\"</textarea><p onmouseover=x()>\">", "<textarea><b title=\"</textarea><p>\">"},
      // Comments and bogus comments end where a browser ends them.
      {"<!-- <a title=\" --><p onclick=x()> \"> -->", "<!-- <a title=\" --><p> \"> -->"},
      {"<!x <a title='> <p onclick=x()> '>", "<!x <a title='> <p> '>"},
      // Addresses that run script or carry a document are dropped; others stay.
      {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\" JaVa&#x09;Script:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"&#106;avascript&colon;alert(1)\">x</a>", "<a>x</a>"},
      {"<a HREF='data:text/html;base64,PHNjcmlwdD4='>x</a>", "<a>x</a>"},
      {"<a href=vbscript:msgbox(1) title=t>x</a>", "<a title=t>x</a>"},
      {"<a href=\"http://h/javascript:\" title=\"javascript:\">x</a>", "<a href=\"http://h/javascript:\" title=\"javascript:\">x</a>"},
  };
  for (const auto& c : cases) {
    ArticleFields a = Sample();
    a.body = c.in;
    CleanArticle(a, "http://h/p.html", "/arts");
    EXPECT_EQ(a.body, c.out) << c.in;
  }
}

// Nesting that settles one level per round would make the rounds quadratic; past a few rounds the
// page's mark-up is shown as text, so nothing of it can run.
TEST(ArticleFileWriter, PageThatNeverSettlesIsShownAsText) {
  // Each round removes the innermost form, which joins the two halves around it into the next.
  std::string body = "<form></form>";
  for (int i = 0; i < 50; ++i) body = "<fo" + body + "rm></form>";
  ArticleFields a = Sample();
  a.body = body;
  CleanArticle(a, "http://h/p.html", "/arts");
  EXPECT_EQ(a.body.find('<'), std::string::npos);
  EXPECT_NE(a.body.find("&lt;fo"), std::string::npos);
}

TEST(ArticleFileWriter, CleanArticleAppliesEveryStep) {
  ArticleFields a = Sample();
  a.title = "  Fish &amp; Chips ";
  a.body = "<p onclick=\"x()\">t</p><script>y()</script><img src=\"http://h/r.gif\">"
           "<img src=\"/arts/images/d_1\"><form action=\"/f\"></form>";
  CleanArticle(a, "http://h/page2.html", "/arts");
  EXPECT_EQ(a.title, "Fish & Chips");
  EXPECT_EQ(a.body, "<p>t</p><img src=\"/arts/images/d_1\">");
}

TEST(ArticleFileWriter, SavesIntoAmlCreatingTheFolder) {
  TempDir dir;
  ArticleFields a = Sample();
  std::string name, error;
  ASSERT_EQ(SaveArticleFile(dir.Path(), a, &name, &error), 0) << error;
  EXPECT_EQ(name, "200403051430_LoopNews_" + Md5HexOfString(a.articleUrl) + "0.aml");
  EXPECT_EQ(ReadAll(dir / "aml" / name), FormatArticleFile(a));

  // Same name again replaces the file.
  a.title = "Second";
  ASSERT_EQ(SaveArticleFile(dir.Path(), a, &name, &error), 0);
  EXPECT_EQ(ReadAll(dir / "aml" / name).substr(0, 13), "<new>Second\r\n");
}

TEST(ArticleFileWriter, UnwritableArticleIsAnErrorNotASuccess) {
  TempDir dir;
  cv::test::WriteAll(dir / "aml", "a file where the folder should be");
  std::string name = "unchanged", error;
  EXPECT_EQ(SaveArticleFile(dir.Path(), Sample(), &name, &error), kErrArticleFile);
  EXPECT_EQ(name, "unchanged");
  EXPECT_NE(error.find("File Error: Cannot write the article file 200403051430_LoopNews_"), std::string::npos);

  TempDir other;
  ArticleFields bad = Sample();
  bad.source = "../escape";
  EXPECT_EQ(SaveArticleFile(other.Path(), bad, &name, &error), kErrArticleFile);
  EXPECT_FALSE(std::filesystem::exists(other / "aml"));
}

}  // namespace
}  // namespace cv::engine
