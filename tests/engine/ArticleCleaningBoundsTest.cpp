// The article cleaner against the size of the page: the bytes its searches read, the bytes an
// update run holds while it writes one page as an article, and the cleaned form of ordinary pages.
// This program counts every allocation, so it runs these tests alone.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/ArticleFileWriter.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

std::atomic<size_t> g_liveBytes{0};
std::atomic<size_t> g_peakBytes{0};

void* Allocate(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const size_t live = g_liveBytes += malloc_usable_size(p);
  size_t peak = g_peakBytes.load();
  while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void Free(void* p) {
  if (p == nullptr) return;
  g_liveBytes -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }

namespace cv::engine {
namespace {

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Elements left unclosed and comments by the ten thousand: the cleaner looked for a closing tag
// through the rest of the page at every unclosed element, and for each comment ending through the
// rest of the page at every comment, so such a page of a megabyte took minutes.
TEST(ArticleCleaning, WorkIsLinearInThePageSize) {
  const std::string pieces[] = {
      "<embed>",
      "<embed src=\"x.swf\" width=1>t ",
      "<noscript>t ",
      "<form action=\"/f\">t ",
      "<IFRAME src=x>t ",
      "<object data=x>t ",
      "<!-- c -->t ",
      "<!-- c --!>t ",
      "<p title='a'>t<!x>t</p>",
      "<img src=\"http://h/x.gif\"><style>t</style>",
  };
  constexpr size_t kTimes = 20000;
  for (const std::string& piece : pieces) {
    ArticleFields article;
    article.body = "<p>start</p>" + Repeat(piece, kTimes) + "<p>end</p>";
    const size_t size = article.body.size();
    const std::uint64_t before = CleanerBytesRead();
    CleanArticle(article, "http://h/p.html", "/arts");
    const std::uint64_t read = CleanerBytesRead() - before;
    // A round of the cleaner is a few walks over the page, and these pages settle in two rounds.
    EXPECT_LE(read, 16 * size) << piece << ": " << read << " bytes read for a page of " << size;
    EXPECT_EQ(article.body.rfind("<p>start</p>", 0), 0u) << piece;
  }
}

// An update run that writes one large page as one article holds the page, the article and one
// working copy at a time: the body used to be copied into the article text, the article and the
// file's text, which then was copied once more to write its line ends, six copies of the page.
TEST(ArticleCleaning, AnUpdateRunHoldsASmallMultipleOfThePage) {
  ScriptRun run;
  const std::string paragraph =
      "<p class=\"story\">The harbour bridge reopened on <a href=\"/news/bridge.html\">Monday</a> after the storm;"
      " <img src=\"http://h/bridge.jpg\" alt=\"bridge\"> traffic is back.</p>\n<!-- paragraph -->\n";
  const std::string page = Repeat(paragraph, (size_t(8) << 20) / paragraph.size());
  run.site.pages["http://h/story"] = page;
  run.script = WriteScript(run.dir, "BEGIN_DEF\n source \"S\"\n Start_URL \"http://h/story\"\n CALL Main\nEND\n"
                                    "BEGIN_PROCESS Main\n DOWNLOAD_PAGE\n TITLE \"Bridge\"\n WRITE_ARTICLE\nEND\n");
  run.engine.SetPageFetcher(run.site.Fetcher());
  std::filesystem::create_directories(run.dir / "scripts");

  const size_t before = g_liveBytes.load();
  g_peakBytes = before;
  ASSERT_EQ(run.engine.Run(run.script.string(), run.dir.Path().string()), 0);
  const size_t held = g_peakBytes.load() - before;
  ASSERT_EQ(run.engine.ArticlesWritten(), 1);
  EXPECT_LE(held, page.size() / 2 * 7) << held << " bytes held for a page of " << page.size();
}

// Ordinary pages come out of the cleaner as they did before it was made linear.
TEST(ArticleCleaning, OrdinaryPagesKeepTheirCleanedForm) {
  const std::string local = "/arts/images/0123456789abcdef0123456789abcdef_1";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"<h1>Title</h1>\n<p>One <b>two</b> <a href=\"/x.html\" class=l>three</a>.</p>\n",
       "<h1>Title</h1>\n<p>One <b>two</b> <a href=\"/x.html\" class=l>three</a>.</p>\n"},
      {"<p><img src=\"" + local + "\" alt=\"a\"></p><p><img src=\"http://h/ad.gif\">x</p>",
       "<p><img src=\"" + local + "\" alt=\"a\"></p><p>x</p>"},
      {"<!--STORY--><p>a</p><!-- ad --><p>b</p><!--/STORY-->", "<!--STORY--><p>a</p><!-- ad --><p>b</p><!--/STORY-->"},
      {"<!----><!--><!---><p onclick=\"x()\">a</p>", "<!----><!--><!---><p>a</p>"},
      {"<!-- a --!><p onclick=x()>b</p><!-- c -- d --><p onclick=y()>e</p>",
       "<!-- a --!><p>b</p><!-- c -- d --><p>e</p>"},
      {"<!-- a -- <p onclick=x()> --!> b --> <p onclick=y()>", "<!-- a -- <p onclick=x()> --!> b --> <p>"},
      {"a<embed src=\"v.swf\">b<embed src=\"w.swf\"></embed>c", "ac"},  // the first closing tag ends the first
      {"a<object data=\"v\"><param name=p value=1></object>b<object data=w>c", "abc"},
      {"a<noscript>n</noscript>b<noscript>c", "abc"},
      {"a<form action=\"/f\"><input name=q></form>b<form>c</FORM >d<form>e", "abde"},
      {"a<iframe src=x></iframe>b<iframe src=y>c", "abc"},
      {"a<script>x()</script>b<SCRIPT src=y.js>c", "ab"},
      {"<div><style>p{}</style><p onmouseover=\"x()\">t</p></div>", "<div><style>p{}</style><p>t</p></div>"},
      {"a<embed src=\"x\" title='open", "a"},
  };
  for (const auto& c : cases) {
    ArticleFields article;
    article.body = c.in;
    CleanArticle(article, "http://h/p.html", "/arts");
    EXPECT_EQ(article.body, c.out) << c.in;
  }
}

}  // namespace
}  // namespace cv::engine
