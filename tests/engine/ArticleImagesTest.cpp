// Article pictures against the loopback server: scan filters, numbering, rewrite, reuse, logos.
#include <gtest/gtest.h>

#include "engine/ArticleImages.h"
#include "engine/Md5Digest.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {
namespace {

using cv::test::HttpRoute;
using cv::test::LoopbackHttpServer;
using cv::test::ReadAll;
using cv::test::TempDir;

// Exercises the picture pipeline from tag scan to files on disk. ScanImageTags collects sources
// that pass the filters, ResolveImageUrl turns "./" sources into addresses, and
// RewriteImageSources swaps sources for local paths; CArticleImages runs the whole chain and
// numbers what it keeps. The fetch tests share a fixture whose server, temp folder, context and
// filters must be set up before a fetch. Expected paths are derived from the article address held
// in the context at that moment, so changing it moves them. This helper flattens a scan result
// into strings, with " *" marking pictures found in the article itself.
std::vector<std::string> Sources(const std::vector<ImageRef>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.source + (r.inArticle ? " *" : ""));
  return out;
}

TEST(ArticleImages, ScanTakesEachTagsOwnSourceThroughTheFilters) {
  ImageFilters filters;
  // The entry is upper case while the sources are lower case, so a match here also proves that
  // letter case is ignored.
  filters.includeImages = {"/IMG/"};
  filters.excludeImages = {"/ads/"};
  std::vector<ImageRef> list;
  // The tag with only an alt must not borrow the src of the script after it. The repeated a.gif is
  // listed once, the /ads/ source is excluded, and the unquoted bare.gif is not picked up by the
  // scan, although RewriteImageSources does handle unquoted sources.
  ScanImageTags(list,
                "<IMG SRC=\"/img/a.gif\"><img alt='x'><script src=\"/js/t.js\"></script>"
                "<img src='/img/b.gif'><img src=\"/ads/c.gif\"><img src=\"/img/a.gif\"><img src=/img/bare.gif>",
                true, filters);
  // The second scan adds to the same list. The a.gif found earlier keeps its in-article mark,
  // o.gif matches no include entry, and /img/ads/x.gif matches both filters, which shows that an
  // exclude entry beats an include entry.
  ScanImageTags(list, "<img src=\"/img/a.gif\"><img src=\"/img/page.gif\"><img src=\"/other/o.gif\">"
                      "<img src=\"/img/ads/x.gif\">", false, filters);
  EXPECT_EQ(Sources(list), (std::vector<std::string>{"/img/a.gif *", "/img/b.gif *", "/img/page.gif"}));

  // With this flag a page picture no longer needs an include match, so the o.gif turned away above
  // is now accepted.
  filters.includeAllImages = true;
  list.clear();
  ScanImageTags(list, "<img src=\"/other/o.gif\">", false, filters);
  EXPECT_EQ(Sources(list), std::vector<std::string>{"/other/o.gif"});
  filters = ImageFilters();
  list.clear();
  ScanImageTags(list, "<img src=\"/other/o.gif\">", false, filters);  // no include entry: no page picture
  EXPECT_TRUE(list.empty());
}

// A page of many tags without a source, or of tags that swallow each other, is read in one walk:
// searching on from inside every such tag made a 1 MB page take minutes.
TEST(ArticleImages, ScanOfAHostilePageOfTagsFindsOnlyRealSources) {
  ImageFilters filters;
  std::string noSources;
  for (int i = 0; i < 100000; ++i) noSources += "<img alt=x>";
  std::string nested;
  // This makes 1,000,000 characters of tag openings with no closing bracket, so a reader that
  // searched to the end again from each opening would do quadratic work.
  for (int i = 0; i < 200000; ++i) nested += "<img ";
  std::vector<ImageRef> list;
  ScanImageTags(list, noSources + "<img src=\"/img/z.gif\">", true, filters);
  // With one closing bracket the run ends as a tag without a source, and without it the run never
  // ends; neither may add an entry.
  ScanImageTags(list, nested + ">", true, filters);
  ScanImageTags(list, nested, true, filters);
  EXPECT_EQ(Sources(list), std::vector<std::string>{"/img/z.gif *"});
  std::string text = nested + " src=\"/img/z.gif\">";
  // The one real source sits after 200,000 openings and must be counted once, not once per
  // opening.
  EXPECT_EQ(RewriteImageSources(text, "/img/z.gif", "/local/1"), 1);
}

// A source starting with "./" is joined to the folder of the page, and a further "./" inside it is
// dropped: "./a/./b.gif" on /news/page.html gives /news/a/b.gif. Sources starting with "../" or
// "/" come back unchanged, and with an empty page address just the leading "./" is removed.
TEST(ArticleImages, ResolveDotSlashSources) {
  const struct {
    const char* source;
    const char* page;
    const char* url;
  } cases[] = {
      {"./pics/a.gif", "http://h/news/page.html", "http://h/news/pics/a.gif"},
      {"./a/./b.gif", "http://h/news/page.html", "http://h/news/a/b.gif"},
      {"../a.gif", "http://h/news/page.html", "../a.gif"},
      {"/a.gif", "http://h/news/page.html", "/a.gif"},
      {"./a.gif", "", "a.gif"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveImageUrl(c.source, c.page), c.url) << c.source;
}

TEST(ArticleImages, RewriteChangesOnlyTheSrcOfImageTags) {
  std::string text =
      "<p>a banana</p><img src=\"a\" alt=\"a\"><IMG SRC='a'><img src=a><a href=\"a\">a</a><img src=\"ab\">";
  // Three tags have exactly "a" as source: double-quoted, single-quoted and bare. The alt text,
  // the link, the paragraph and the longer source "ab" do not count.
  EXPECT_EQ(RewriteImageSources(text, "a", "/x/images/d_1"), 3);
  // Existing quotes keep their kind, while the bare source gains double quotes around the new
  // path.
  EXPECT_EQ(text,
            "<p>a banana</p><img src=\"/x/images/d_1\" alt=\"a\"><IMG SRC='/x/images/d_1'>"
            "<img src=\"/x/images/d_1\"><a href=\"a\">a</a><img src=\"ab\">");
}

class ArticleImagesFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Length and fill letter both differ, from 306 bytes with 'a' to 309 bytes with 'd', so a file
    // comparison shows which picture was stored under a number.
    for (int i = 0; i < 4; ++i) picture_[i] = "GIF89a" + std::string(300 + i, static_cast<char>('a' + i));
    auto ok = [](const std::string& body) {
      HttpRoute r;
      r.body = body;
      return r;
    };
    server_.AddRoute("/img/bridge.gif", ok(picture_[0]));
    server_.AddRoute("/img/logo-small.gif", ok(picture_[1]));
    server_.AddRoute("/news/pics/sub.gif", ok(picture_[2]));
    server_.AddRoute("/img/late.gif", ok(picture_[3]));
    HttpRoute gone;
    gone.status = 404;
    gone.body = "<html>missing</html>";
    server_.AddRoute("/img/gone.gif", gone);
    // A zero result means the server did not start. The fatal assertion in SetUp then keeps the
    // test body from running against it.
    ASSERT_NE(server_.Start(), 0);
    context_.articlesFolder = dir_.Path();
    context_.baseUrl = server_.BaseUrl();
    context_.articleUrl = server_.BaseUrl() + "/news/story-101.html";
    context_.currentPageUrl = context_.articleUrl;
    filters_.includeImages = {"/img/"};
    filters_.excludeImages = {"/ads/"};
  }
  // Builds the path expected for picture n: the images folder, the MD5 hex of the article address,
  // an underscore and the number. It reads the current context, so a path needed after the address
  // changes has to be saved first.
  std::string ImagePath(int n) const {
    return (dir_.Path() / "images" / (Md5HexOfString(context_.articleUrl) + "_" + std::to_string(n))).string();
  }

  LoopbackHttpServer server_{std::chrono::seconds(30)};
  TempDir dir_;
  std::string picture_[4];
  CArticleImages::Context context_;
  ImageFilters filters_;
};

TEST_F(ArticleImagesFetch, DownloadsNumbersAndRewrites) {
  // The numbers follow the order of success: bridge.gif gets 1, gone.gif fails, and ./pics/sub.gif
  // is found under /news/ and gets 2. It lacks "/img/", so the include entries do not hold back
  // pictures inside the article.
  std::string text =
      "<p>bridge</p><img src=\"/img/bridge.gif\"><img src=\"/img/gone.gif\"><img src=\"./pics/sub.gif\">"
      "<p>/img/bridge.gif is the address</p><img src=\"/img/bridge.gif\" alt=\"again\">";
  // From the rest of the page just logo-small.gif is new and allowed, so it gets number 3 and is
  // put in front of the text in its own paragraph.
  const std::string remainder =
      "<img src=\"/ads/banner.gif\"><img src=\"/img/logo-small.gif\"><img src=\"/img/bridge.gif\">";
  context_.imageTestFile = dir_ / "IMG_TEST_OUTPUT.txt";
  CArticleImages images;
  images.FetchArticleImages(text, remainder, filters_, context_);

  // The failed picture does not use up a number; the page picture comes last in the list.
  EXPECT_EQ(text, "<P><img src=\"" + ImagePath(3) + "\"></P>\n" + "<p>bridge</p><img src=\"" + ImagePath(1) +
                      "\"><img src=\"/img/gone.gif\"><img src=\"" + ImagePath(2) +
                      "\"><p>/img/bridge.gif is the address</p><img src=\"" + ImagePath(1) + "\" alt=\"again\">");
  EXPECT_EQ(ReadAll(ImagePath(1)), picture_[0]);
  EXPECT_EQ(ReadAll(ImagePath(2)), picture_[2]);
  EXPECT_EQ(ReadAll(ImagePath(3)), picture_[1]);
  EXPECT_FALSE(std::filesystem::exists(ImagePath(4)));  // the 404 page is not kept as a picture
  // The counter holds the next free number, so three kept pictures leave it at 4.
  EXPECT_EQ(images.ImageCounter(), 4);
  EXPECT_EQ(server_.CountRequests("/img/bridge.gif"), 1);
  EXPECT_EQ(server_.CountRequests("/ads/banner.gif"), 0);
  // The list file shows sources as written in the page, before resolving, and includes the one
  // whose download failed.
  EXPECT_EQ(ReadAll(dir_ / "IMG_TEST_OUTPUT.txt"),
            "/img/bridge.gif --- IN ARTICLE\r\n/img/gone.gif --- IN ARTICLE\r\n./pics/sub.gif --- IN ARTICLE\r\n"
            "/img/logo-small.gif\r\n");
}

TEST_F(ArticleImagesFetch, TestRunReusesPicturesAndUpdateRunDoesNot) {
  for (bool testRun : {true, false}) {
    // Request counts must start from zero in both runs, or the fetches of the first run would be
    // added to those of the second.
    server_.ClearLog();
    context_.testRun = testRun;
    CArticleImages images;
    std::string first = "<img src=\"/img/bridge.gif\">";
    images.FetchArticleImages(first, "", filters_, context_);
    // Starts the numbering for the next article. In a test run the addresses already fetched are
    // still remembered by the same object, which is what the reuse below depends on.
    images.ResetImageCounter();
    // Saved now because the next line changes the address that ImagePath hashes.
    const std::string firstPath = ImagePath(1);
    context_.articleUrl = server_.BaseUrl() + "/news/story-102.html";
    std::string second = "<img src=\"" + server_.BaseUrl() + "/IMG/BRIDGE.GIF\"><img src=\"/img/late.gif\">";
    images.FetchArticleImages(second, "", filters_, context_);
    if (testRun) {
      // The same address (letter case aside) is not fetched again; numbering goes on without it.
      EXPECT_EQ(second, "<img src=\"" + firstPath + "\"><img src=\"" + ImagePath(1) + "\">");
      EXPECT_EQ(server_.CountRequests("/img/bridge.gif"), 1);
    } else {
      // In an update run the address is requested again as written. It fails, so late.gif takes
      // number 1 and the counter ends at 2.
      EXPECT_EQ(server_.CountRequests("/IMG/BRIDGE.GIF"), 1);
      EXPECT_EQ(images.ImageCounter(), 2);  // the upper-case address is a 404 on this server
    }
    // The second pass must begin with the first article again, since the loop body moves the
    // context on to story-102.
    context_.articleUrl = server_.BaseUrl() + "/news/story-101.html";
  }
}

// One article keeps at most 100 pictures and 64 MiB of them, over all its pages; the next
// article starts afresh. Every source is rewritten in one walk over the text.
TEST_F(ArticleImagesFetch, PicturesPerArticleAreBoundedByCountAndBytes) {
  std::string text;
  // The query makes the sources distinct, so they are not merged as duplicates, while the server
  // still answers them all from the one route.
  for (int i = 0; i < kMaxPicturesPerArticle + 2; ++i) text += "<img src=\"/img/bridge.gif?" + std::to_string(i) + "\">";
  CArticleImages images;
  EXPECT_TRUE(images.FetchArticleImages(text, "", filters_, context_));
  // Sources 0 to 99 take the numbers 1 to 100, leaving the counter at 101. Source 100 is the first
  // one over the limit and is not even requested.
  EXPECT_EQ(images.ImageCounter(), kMaxPicturesPerArticle + 1);
  EXPECT_EQ(server_.CountRequests("/img/bridge.gif?100"), 0);
  EXPECT_NE(text.find("<img src=\"" + ImagePath(kMaxPicturesPerArticle) + "\">"), std::string::npos);
  EXPECT_NE(text.find("<img src=\"/img/bridge.gif?100\">"), std::string::npos);  // left for the writer to drop
  std::string more = "<img src=\"/img/late.gif\">";  // a further page of the same article
  // The counter was not reset, so the limit is still used up. The call returns true, as it does
  // above where pictures were left out by a bound, and leaves the source unchanged for the next
  // call.
  EXPECT_TRUE(images.FetchArticleImages(more, "", filters_, context_));
  EXPECT_EQ(server_.CountRequests("/img/late.gif"), 0);
  images.ResetImageCounter();
  // After the reset the same picture fits again, so the result is false and the source becomes
  // number 1.
  EXPECT_FALSE(images.FetchArticleImages(more, "", filters_, context_));
  EXPECT_EQ(more, "<img src=\"" + ImagePath(1) + "\">");

  // Pictures of 10 MiB: six fit in 64 MiB, the seventh would pass the bound and is not kept.
  HttpRoute large;
  // One body is 10,485,760 bytes. Six make 62,914,560, under the bound of 67,108,864, and seven
  // would make 73,400,320.
  large.body = std::string(size_t(10) << 20, 'p');
  server_.AddRoute("/img/large.gif", large);
  std::string heavy;
  for (int i = 0; i < 8; ++i) heavy += "<img src=\"/img/large.gif?" + std::to_string(i) + "\">";
  images.ResetImageCounter();
  // A new address is needed because the first article already has a file numbered 7, which would
  // make the check for a missing seventh picture fail.
  context_.articleUrl = server_.BaseUrl() + "/news/story-heavy.html";
  EXPECT_TRUE(images.FetchArticleImages(heavy, "", filters_, context_));
  EXPECT_EQ(images.ImageCounter(), 7);
  EXPECT_FALSE(std::filesystem::exists(ImagePath(7)));
  // Once the seventh picture has broken the byte bound, the eighth is not requested at all.
  EXPECT_EQ(server_.CountRequests("/img/large.gif?7"), 0);
}

// The overload with a map looks up the sources while it walks the text, rather than walking it
// again for each of the 16,000 entries.
TEST(ArticleImages, RewriteOfManySourcesIsOneWalk) {
  std::string text;
  std::unordered_map<std::string, std::string> sources;
  for (int i = 0; i < 16000; ++i) {
    text += "<p>" + std::string(200, 't') + "</p><img src=\"/p/" + std::to_string(i) + ".gif\">";
    sources["/p/" + std::to_string(i) + ".gif"] = "/arts/images/d_" + std::to_string(i + 1);
  }
  EXPECT_EQ(RewriteImageSources(text, sources), 16000);
  EXPECT_NE(text.find("<img src=\"/arts/images/d_16000\">"), std::string::npos);
  // The closing paragraph tags contain "/p>" and not "/p/", so a hit here could only be a source
  // that was not rewritten.
  EXPECT_EQ(text.find("/p/"), std::string::npos);
}

TEST_F(ArticleImagesFetch, LogosAreFetchedOnceAndNamesChecked) {
  std::filesystem::create_directory(dir_ / "logos");
  std::filesystem::create_directory(dir_ / "Lozenge");
  std::vector<std::string> log;
  auto record = [&log](const std::string& t) { log.push_back(t); };
  const std::string logo = server_.BaseUrl() + "/img/logo-small.gif";
  const std::string icon = server_.BaseUrl() + "/img/late.gif";
  // The second run finds both files in place and makes no request, which is why the counts below
  // stay at 1.
  for (int run = 0; run < 2; ++run) EXPECT_EQ(FetchSiteLogos(dir_.Path(), "LoopNews", logo, icon, record), 0);
  EXPECT_EQ(ReadAll(dir_ / "logos" / "LoopNews"), picture_[1]);
  EXPECT_EQ(ReadAll(dir_ / "Lozenge" / "LoopNewsloz.ico"), picture_[3]);
  EXPECT_EQ(server_.CountRequests("/img/logo-small.gif"), 1);
  EXPECT_EQ(server_.CountRequests("/img/late.gif"), 1);
  EXPECT_TRUE(log.empty());

  server_.ClearLog();
  // The name becomes part of a file path, so one that climbs out of the folder is refused before
  // anything is requested. The log was still empty, so the comparison proves a single message.
  FetchSiteLogos(dir_.Path(), "../evil", logo, "", record);
  EXPECT_EQ(log, std::vector<std::string>{"File Error: Refused the unsafe file name \"../evil\"."});
  EXPECT_TRUE(server_.Requests().empty());

  TempDir bare;  // no logos folder: nothing is created, nothing reported
  FetchSiteLogos(bare.Path(), "LoopNews", logo, icon, record);
  EXPECT_TRUE(std::filesystem::is_empty(bare.Path()));
}

}  // namespace
}  // namespace cv::engine
