// A site's pages as their site wrote them, in UTF-8 or Windows-1252 and declared by the answer's
// header, by the page's meta element or not at all: an update run writes every article file in
// UTF-8, its title, author and body readable, and the author's character references decoded.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/Md5Digest.h"
#include "engine/PageText.h"
#include "platform/Utf8Text.h"
#include "tests/support/Command.h"
#include "tests/support/MultilingualSite.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

TEST(SiteText, EveryPageBecomesAUtf8ArticleFileWhateverItsSiteDeclared) {
  cv::test::TempDir dir;
  cv::test::LoopbackHttpServer server;
  ASSERT_GT(server.Start(), 0);
  const fs::path articles = dir.Path() / "articles";
  const fs::path script = cv::test::ServeMultilingualSite(server, articles / "scripts");
  const cv::test::CommandRun run = cv::test::RunCommand(cv::test::Program("harvo_run") + " --update --articles '" +
                                                        articles.string() + "' '" + script.string() + "' 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(articles / "aml")) files.push_back(entry.path());
  ASSERT_EQ(files.size(), cv::test::MultilingualStories().size()) << run.out;
  for (const cv::test::SiteStory& story : cv::test::MultilingualStories()) {
    const std::string digest = cv::engine::Md5HexOfString(server.BaseUrl() + story.path);
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&](const fs::path& f) { return f.filename().string().find(digest) != std::string::npos; });
    ASSERT_NE(file, files.end()) << story.path;
    const std::string text = cv::test::ReadAll(*file);
    EXPECT_TRUE(cv::IsUtf8(text)) << story.path;
    // The title line keeps the page's HTML (its references are read where it is shown); the
    // author is text and has them decoded.
    EXPECT_EQ(text.rfind("<new>" + story.titleHtml + "\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("<catset>Author=\"" + story.author + "\"</catset>"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + story.bodyText + "</p>"), std::string::npos) << text;
  }
}

// The rule, case by case: the header's set, else the meta element's, else UTF-8 when the bytes are
// well-formed UTF-8, else Windows-1252; a declared set the bytes do not fit is passed over.
TEST(SiteText, ThePageRuleTakesTheHeaderThenTheMetaThenTheBytes) {
  const std::string latin = "<p>Caf\xE9 \x80</p>";
  const std::string metaLatin = "<head><META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'></head>" + latin;
  const std::string metaUtf8 = "<head><meta charset=utf-8></head><p>Café €</p>";
  struct Case {
    std::string bytes;
    std::string contentType;
    std::string text;
  };
  const Case cases[] = {
      {latin, "text/html; charset=windows-1252", "<p>Café €</p>"},
      {latin, "text/html;charset=\"ISO-8859-1\"", "<p>Café €</p>"},
      {metaLatin, "text/html", metaLatin.substr(0, metaLatin.size() - latin.size()) + "<p>Café €</p>"},
      {metaUtf8, "", metaUtf8},
      {"<p>Café €</p>", "text/html", "<p>Café €</p>"},                    // undeclared, well-formed UTF-8
      {latin, "", "<p>Café €</p>"},                                      // undeclared, not UTF-8
      {latin, "text/html; charset=utf-8", "<p>Café €</p>"},              // declared UTF-8, it is not
      {"<p>Café</p>", "text/html; charset=no-such-set", "<p>Café</p>"},  // an unknown set is passed over
      {"<head><meta charset=\"windows-1251\"></head>\xC6\xE0\xF0\xE0", "",
       "<head><meta charset=\"windows-1251\"></head>Жара"},
      {"<body><meta charset=\"koi8-r\">Caf\xE9", "", "<body><meta charset=\"koi8-r\">Café"},  // meta in the body: not read
  };
  for (const Case& c : cases) EXPECT_EQ(cv::engine::PageTextAsUtf8(c.bytes, c.contentType), c.text) << c.bytes;
}

}  // namespace
