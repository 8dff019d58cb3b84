// The book mark-up both walks write is a book: bv3c compiles it with its pictures, and an
// independent reader finds the articles, their categories and the pictures in the book.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/SiteLoader.h"
#include "tests/bookc/Bv3Reader.h"
#include "tests/plugins/FixtureSite.h"
#include "tests/support/Command.h"

namespace cv::plugins {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A real picture of the given type ("png" or "jpeg"), w x h, one colour.
std::string Picture(const char* type, int w, int h, uint32_t rgba) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(p, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  std::string bytes;
  if (gdk_pixbuf_save_to_buffer(p, &buffer, &size, type, nullptr, nullptr)) bytes.assign(buffer, size);
  g_free(buffer);
  g_object_unref(p);
  return bytes;
}

cv::test::CommandRun RunBv3c(const fs::path& articles, const fs::path& source, const fs::path& book) {
  return cv::test::RunCommand(cv::test::Program("bv3c") + " --articles '" + articles.string() + "' '" +
                              source.string() + "' '" + book.string() + "' 2>&1");
}

struct BookCase {
  const char* name;
  SiteKind kind;
  const char* site;
  const char* imageRoot;  // below the server's address
  Strings problems;       // what the walk reports (@ROOT@: the server's address)
  Strings diagnostics;    // the compiler's warnings and errors, in order
  Strings headings;       // in the book's order: the mark-up's (leading blanks are not kept)
  size_t pictures;
  Strings categories;
};

// The lines of the compiler's output that are not information (kind 3), the address made portable.
Strings Diagnostics(const std::string& out, const std::string& root) {
  Strings lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.rfind("MSG ", 0) == 0 && line.size() > 10 && line[10] != '3')
      lines.push_back(test::Replaced(line, root, "@ROOT@"));
  }
  return lines;
}

class PluginBook : public ::testing::TestWithParam<BookCase> {};

TEST_P(PluginBook, TheWalksMarkUpCompilesIntoABookWithItsPictures) {
  const BookCase& c = GetParam();
  test::TempDir dir;
  const fs::path articles = dir / "articles";
  test::LoopbackHttpServer server;
  ASSERT_GT(server.Start(), 0);
  test::ServeFixtureSite(server, c.site, server.BaseUrl());
  // The fixture's pictures are placeholders; the compiler reads real ones, so serve real ones.
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  const fs::path site = fs::path(source ? source : ".") / "tests/plugins/sites" / c.site;
  uint32_t colour = 0x3366CCFF;
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".jpg" && ext != ".gif") continue;
    test::HttpRoute route;
    route.body = ext == ".jpg" ? Picture("jpeg", 120, 90, colour) : Picture("png", 468, 60, colour);
    colour += 0x20200000;
    server.AddRoute("/" + fs::relative(entry.path(), site).generic_string(), route);
  }

  SiteSettings settings;
  settings.rootUrl = server.BaseUrl();
  settings.imageRootUrl = server.BaseUrl() + c.imageRoot;
  settings.homeUrl = server.BaseUrl() + "/";
  settings.domainName = "larkcast.test";
  settings.copyright = "(c) Larkcast";
  settings.timeout = std::chrono::milliseconds(5000);
  CSiteLoader loader(c.kind);
  Strings problems;
  loader.SetProblemLog([&](const std::string& text) { problems.push_back(text); });
  ASSERT_EQ(loader.Run(settings, articles), 0);
  for (std::string& p : problems) p = test::Replaced(p, server.BaseUrl(), "@ROOT@");
  EXPECT_EQ(problems, c.problems);

  fs::path markup;
  for (const auto& entry : fs::directory_iterator(loader.OutputFolder()))
    if (entry.path().extension() == ".txt") markup = entry.path();
  ASSERT_FALSE(markup.empty());
  const fs::path book = dir / "book.bv3";
  const cv::test::CommandRun compiled = RunBv3c(articles, markup, book);
  ASSERT_EQ(compiled.status, 0) << compiled.out;
  EXPECT_NE(compiled.out.find("MSG 61212 3 The book was compiled successfully."), std::string::npos) << compiled.out;
  // The compiler meets only the faults the fixture sites hold on purpose; every picture the walk
  // saved is found and read.
  EXPECT_EQ(Diagnostics(compiled.out, server.BaseUrl()), c.diagnostics);

  bookc::test::Bv3Book read;
  std::string error;
  ASSERT_TRUE(bookc::test::ReadBv3(book.string(), read, error)) << error;
  EXPECT_EQ(read.headings, c.headings);
  EXPECT_EQ(read.paragraphs, c.headings.size());
  EXPECT_EQ(read.pictureList.size(), c.pictures);
  Strings names;
  for (const auto& cat : read.cats) names.push_back(cat.name);
  EXPECT_EQ(names, c.categories);
  if (c.kind == SiteKind::HomesDiyGuide) {
    // The <catset> values of the one article with a facts table became the categories' values.
    EXPECT_EQ(read.cats[0].texts, (Strings{"Shelving"})) << "Project";
    EXPECT_EQ(read.cats[1].texts, (Strings{"Easy"})) << "Skill";
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothSites, PluginBook,
    ::testing::Values(
        BookCase{"diy", SiteKind::HomesDiyGuide, "diy", "",
                 {},
                 {"MSG 61221 1 Line 72 : Col 0 : A line break inside the quoted text \"/images/sm_sander.jpg></p>\".",
                  "MSG 61286 0 Line 72 : Col 0 : Mark-up that cannot be read here is kept as text.",
                  "MSG 61377 0 Line 55 : Col 8 : The picture \"/images/sm_missing.jpg\" lies outside the articles "
                  "folder and the book's folder; it is left out."},
                 {"larkcast.test - Homes - DIY Guide'", "Put up a shelf", "Tile a wall", "Sand a floor"},
                 3,
                 {"Project", "Skill", "Programme", "Duration", "Expert"}},
        BookCase{"medical", SiteKind::MedicalNotes, "medical", "/imghost",
                 {"Larkcast_Medical_Notes: picture @ROOT@/img/.. kept its web address: \"..\" is not a safe file name"},
                 {"MSG 61377 0 Line 10 : Col 5 : The picture \"/local/relative.jpg\" lies outside the articles folder "
                  "and the book's folder; it is left out.",
                  "MSG 61377 0 Line 11 : Col 55 : The picture \"@ROOT@/img/..\" lies outside the articles folder and "
                  "the book's folder; it is left out.",
                  "MSG 61377 0 Line 11 : Col 5 : The picture \"@ROOT@/img/missing.jpg\" lies outside the articles "
                  "folder and the book's folder; it is left out."},
                 {"larkcast.test - Health - Medical Notes", "Asthma", "Hay fever"},
                 3,
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cv::plugins
