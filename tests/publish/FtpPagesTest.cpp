// The published pages as text: article pages, day pages and their read-back, the merge, the time limits.
#include <gtest/gtest.h>

#include "platform/HtmlEscape.h"
#include "platform/paths.h"
#include "publish/FtpUploader.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;

namespace cv::publish {
namespace {

// Both names have the shape IsPictureName accepts: 32 hex digits, an underscore and a number. They
// differ only in that number, so a mix-up of the two shows in the results.
const std::string kPic1 = "0123456789abcdef0123456789abcdef_1";
const std::string kPic2 = "0123456789abcdef0123456789abcdef_2";

// The first line of the article file becomes both the title and the heading. The catset line and
// the article's own base line do not reach the page; the base written there is the page's own
// published address.
TEST(FtpPages, ArticlePageFromAnArticleFile) {
  const std::string article =
      "<new>Fire at the mill\r\n"
      "<catset><primary>News</primary>\r\n"
      "\r\n"
      "<base href=\"http://news.example/a\">\r\n"
      "<p>Smoke <img src=\"/data/articles/images/" + kPic1 + "\"> and <img src=\"/data/articles/images/" + kPic2 +
      "\"></p>\r\n"
      "<p>Again <img src=\"/data/articles/images/" + kPic1 + "\"> and <img src=\"/data/articles/images/../../etc/passwd\"></p>\r\n"
      "<BR><HR>Original URL:<a href =http://news.example/a>http://news.example/a</a><HR>";
  std::vector<std::string> images;
  // The fourth argument is the local prefix that is exchanged for the site's images folder, so it
  // must end in a slash. The exchange is plain text and touches the odd "../../" source too, while
  // the list in images takes only names of picture form.
  const std::string page = BuildArticlePage(article, "http://me.example/cv", "200401021530_Daily_x.html",
                                            "/data/articles/images/", &images);
  EXPECT_EQ(page,
            "<html><head><meta charset=\"utf-8\"><title>Fire at the mill</title></head><h1>Fire at the mill</h1>\r\n"
            "<base href = \"http://me.example/cv/200401021530_Daily_x.html\"><body>\r\n"
            "\r\n"
            "<p>Smoke <img src=\"http://me.example/cv/images/" + kPic1 + "\"> and <img src=\"http://me.example/cv/images/" +
                kPic2 + "\"></p>\r\n"
            "<p>Again <img src=\"http://me.example/cv/images/" + kPic1 +
                "\"> and <img src=\"http://me.example/cv/images/../../etc/passwd\"></p>\r\n"
            "<BR><HR>Original URL:<a href =http://news.example/a>http://news.example/a</a><HR>\r\n"
            "</body></html>");
  // Repeats stay; a name that is not a picture name never becomes a local path to upload.
  EXPECT_EQ(images, (std::vector<std::string>{kPic1, kPic2, kPic1}));

  // Emptied first, so that the check for an empty list speaks of this call alone, whether or not
  // the call resets the vector itself.
  images.clear();
  EXPECT_EQ(BuildArticlePage("", "http://me.example/cv", "x.html", "/data/articles/images/", &images), "</body></html>")
      << "a missing article file gives the closing line alone";
  EXPECT_TRUE(images.empty());
}

TEST(FtpPages, NamesOfPagesAndPictures) {
  EXPECT_EQ(PageNameOf("200401021530_Camlot_ab.aml"), "200401021530_Camlot_ab.html") << "only the extension changes";
  EXPECT_EQ(ArticleNameOf("200401021530_Camlot_ab.html"), "200401021530_Camlot_ab.aml");
  // The day page takes just the eight date digits of the article name: 200401021530_Daily_x gives
  // 20040102. Time and source play no part, so articles of one day share one page.
  EXPECT_EQ(DayPageName("200401021530_Daily_x.aml"), "20040102__.html");
  // Upper and lower case hex digits are both accepted, and the number after the underscore may
  // have more than one digit.
  for (const char* good : {"0123456789abcdef0123456789ABCDEF_1", "0123456789abcdef0123456789abcdef_12"})
    EXPECT_TRUE(IsPictureName(good)) << good;
  // Each entry breaks the form in its own way: empty, far too short, no number after the
  // underscore, a path behind the name, a path before it, a "g" among the hex digits, and an
  // extension.
  for (const char* bad : {"", "x", "0123456789abcdef0123456789abcdef_", "0123456789abcdef0123456789abcdef_1/x",
                          "../0123456789abcdef0123456789abcde_1", "0123456789abcdef0123456789abcdeg_1",
                          "0123456789abcdef0123456789abcdef_1.pdf"})
    EXPECT_FALSE(IsPictureName(bad)) << bad;
}

TEST(FtpPages, DayPageGroupsBySourceEscapesAndLinksTheOlderPage) {
  // The records are given only a name, a title and a number, so the source headings below come
  // from the middle part of the file name. The variables own the records; the page builder gets
  // raw pointers that must stay valid during the call.
  auto a = storetest::MakeRecord("200401021530_Daily_a.aml", "Tom & Jerry <live>", 1);
  auto b = storetest::MakeRecord("200401021531_Daily_b.aml", "Zoo \"news\"", 2);
  auto c = storetest::MakeRecord("200401021532_Post's_c.aml", "Alpha", 3);
  // Titles and source headings are escaped, but the link keeps the apostrophe of "Post's" as it
  // is. That holds together because the address stands in double quotes, and it lets the file name
  // be read back unchanged.
  const std::string page =
      BuildDayPage("20040102__.html", {a.get(), b.get(), c.get()}, "http://me.example/cv", "20040101__.html");
  EXPECT_EQ(page,
            "<html><head><meta charset=\"utf-8\"><title>News update - 2004-01-02</title></head>\r\n"
            "<font face = \"Arial\">\r\n"
            "<h1>News update - 2004-01-02</h1><BR>\r\n"
            "<br><h2>Daily</h2>\r\n"
            "<!--start--><br><a href = \"http://me.example/cv/200401021530_Daily_a.html\">Tom &amp; Jerry &lt;live&gt;</a><!--start-->\r\n"
            "<!--start--><br><a href = \"http://me.example/cv/200401021531_Daily_b.html\">Zoo &quot;news&quot;</a><!--start-->\r\n"
            "<br><h2>Post&#39;s</h2>\r\n"
            "<!--start--><br><a href = \"http://me.example/cv/200401021532_Post's_c.html\">Alpha</a><!--start-->\r\n"
            "<P><a href =\"http://me.example/cv/20040101__.html\">Show Previous</a>\r\n");
  // The links read back with their titles as they were.
  const std::vector<DayPageLink> links = ReadDayPageLinks(page);
  // The page holds four links but three are read back: "Show Previous" has no start markers around
  // it. The assertion stops the test here before a short list is indexed.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].fileName, "200401021530_Daily_a.aml");
  EXPECT_EQ(links[0].title, "Tom & Jerry <live>");
  EXPECT_EQ(links[1].title, "Zoo \"news\"");
  EXPECT_EQ(links[2].fileName, "200401021532_Post's_c.aml");

  // With no articles and no older page, the header stands alone: no source heading and no "Show
  // Previous" link.
  EXPECT_EQ(BuildDayPage("20040102__.html", {}, "http://me.example/cv", ""),
            "<html><head><meta charset=\"utf-8\"><title>News update - 2004-01-02</title></head>\r\n"
            "<font face = \"Arial\">\r\n<h1>News update - 2004-01-02</h1><BR>\r\n");
  // A line without the title's end marker gives an empty title; a link to another folder is refused.
  const auto odd = ReadDayPageLinks("<!--start--><br><a href = \"http://x/cv/2004_a_b.html\">T\n"
                                    "<!--start--><br><a href = \"http://x/cv/..\">T</a><!--start-->\n");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].fileName, "2004_a_b.aml");
  EXPECT_EQ(odd[0].title, "");
}

TEST(FtpPages, LeftOverPageInfo) {
  std::string title;
  std::vector<std::string> images;
  // The title is read from the heading, as this page has no title element. Of the three addresses
  // under images, the PDF and the "../x" path fail the picture name form, which leaves one
  // picture.
  ReadPageInfo("<html><h1>Old news</h1>\r\n<img src=\"http://me/cv/images/" + kPic1 + "\">"
               "<a href=\"http://me/cv/images/report.pdf\">r</a><img src=\"http://me/cv/images/../x\">",
               &title, &images);
  EXPECT_EQ(title, "Old news");
  EXPECT_EQ(images, (std::vector<std::string>{kPic1}));
}

TEST(FtpPages, DayPageMergeKeepsEarlierLinksOfPurgedArticles) {
  cv::test::TempRoots roots;
  const auto folder = roots.Home() / "articles";
  // The staging folder lies inside the articles folder, and the merge looks there for the day page
  // of an earlier run.
  std::filesystem::create_directories(folder / "UploadData");
  CArticleStore store;
  store.SetArticlesFolder(folder);
  // The title differs on purpose from the "Old title" on the saved page, so the check further down
  // shows which of the two was used.
  auto kept = storetest::MakeRecord("200401020900_Daily_kept.aml", "Kept in store", 10);
  kept->articleId = 1;
  store.AddArticle(std::move(kept));
  // The page of an earlier run: one article still in the store, one purged since.
  cv::test::WriteAll(folder / "UploadData" / "20040102__.html",
                     "<font face = \"Arial\">\r\n<h1>News update - 2004-01-02</h1><BR>\r\n"
                     "<br><h2>Daily</h2>\r\n"
                     "<!--start--><br><a href = \"http://me/cv/200401020900_Daily_kept.html\">Old title</a><!--start-->\r\n"
                     "<!--start--><br><a href = \"http://me/cv/200401020800_Herald_gone.html\">Gone &amp; away</a><!--start-->\r\n");
  CFtpUploader uploader;
  // Connect is not called in this test: day pages are put together from the store and the staging
  // folder before any connection is needed.
  uploader.Configure("http://me", "127.0.0.1:1", "/www", "u", "p", "cv");
  uploader.SetArticleStore(&store);
  auto fresh = storetest::MakeRecord("200401021000_Daily_new.aml", "New one", 20);
  // The first article of a day brings in the links of the saved page, then adds itself. A second
  // call with the same article must leave the list at three entries.
  uploader.AddToDayPage(*fresh);
  uploader.AddToDayPage(*fresh);  // listed once
  auto yesterday = storetest::MakeRecord("200401011000_Daily_y.aml", "Yesterday", 5);
  uploader.AddToDayPage(*yesterday);

  // One entry per day, in the order the days were first added: 2 January, then 1 January.
  ASSERT_EQ(uploader.DayPages().size(), 2u);
  const FtpDayPage& today = uploader.DayPages()[0];
  EXPECT_EQ(today.pageName, "20040102__.html");
  ASSERT_EQ(today.articles.size(), 3u);
  EXPECT_EQ(today.articles[0].title, "Kept in store") << "an article still in the store comes from the store";
  // The order is that of the saved page with the new article at the end, not the order of the
  // times: 0900, 0800, 1000.
  EXPECT_EQ(today.articles[1].fileName, "200401020800_Herald_gone.aml");
  // A purged article has no record left, so its title is the link text with the escapes undone,
  // and its source is taken from the file name.
  EXPECT_EQ(today.articles[1].title, "Gone & away");
  EXPECT_EQ(today.articles[1].source, "Herald");
  EXPECT_EQ(today.articles[2].title, "New one");
  EXPECT_EQ(uploader.DayPages()[1].pageName, "20040101__.html");
}

TEST(FtpPages, PutTimeLimitTable) {
  // The results fit one minute per whole 5000 bytes with a floor of two minutes. 14999 bytes make
  // two blocks, so 120000 ms; 15000 make three, so 180000 ms.
  struct Case {
    uint64_t size;
    long long ms;
  } const cases[] = {{0, 120000},     {4999, 120000},  {5000, 120000}, {9999, 120000},
                     {10000, 120000}, {14999, 120000}, {15000, 180000}, {20000, 240000}};
  for (const Case& c : cases) EXPECT_EQ(PutTimeLimit(c.size).count(), c.ms) << c.size;
  FtpLimits fast;
  fast.putMinimum = std::chrono::milliseconds(300);
  fast.putPerBlock = std::chrono::milliseconds(100);
  // 100 bytes fill no block and get the floor of 300 ms; 25000 bytes make five blocks of 100 ms,
  // which is above the floor.
  EXPECT_EQ(PutTimeLimit(100, fast).count(), 300);
  EXPECT_EQ(PutTimeLimit(25000, fast).count(), 500);
}

TEST(FtpPages, HtmlEscapingRoundTrips) {
  // The text that already holds "&amp;" is the hard one. It must become "&amp;amp;" and be undone
  // by exactly one level, or the original would come back as a bare ampersand.
  for (const char* text : {"", "plain", "a & b", "<script>alert('x')</script>", "&amp; stays &amp;", "\"q\""})
    EXPECT_EQ(cv::UnescapeHtml(cv::EscapeHtml(text)), text);
  // The ampersand must not be escaped after the other characters, or the "&" of a fresh "&lt;"
  // would be escaped a second time.
  EXPECT_EQ(cv::EscapeHtml("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
}

}  // namespace
}  // namespace cv::publish
