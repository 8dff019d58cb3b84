// Tests of the res:// scheme: the compiled-in page and the articles folder, confined to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/view/PageResources.h"
#include "tests/support/TestEnv.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;

// Each test gives LoadPageResource a URL and an articles folder and reads the optional result: a
// filled one carries the data, its MIME type and the content security policy the page will run
// under, an empty one is a refusal. The first two tests pass an empty folder path, so what they
// load needs no articles folder; the last one builds a temporary folder and checks both the
// policies and the limits of the folder.
TEST(PageResources, TheProgramsOwnFilesComeFromMemoryWithTheStrictPolicy) {
  const auto page = LoadPageResource("res://CVNewUI.exe/GUIMaster.htm", {});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mimeType, "text/html");
  EXPECT_EQ(page->contentSecurityPolicy, kPageSecurityPolicy);
  EXPECT_NE(page->data.find("id=\"Bv3PageFrame\""), std::string::npos);

  const auto script = LoadPageResource("res://cvnewui.exe/GUIMaster.js?x=1#top", {});
  ASSERT_TRUE(script) << "the host matches without regard to case; query and fragment are ignored";
  EXPECT_EQ(script->mimeType, "text/javascript");
  // value_or turns a refusal into an empty resource, so a failure shows up as a wrong MIME type
  // instead of an empty optional being dereferenced.
  EXPECT_EQ(LoadPageResource("res://CVNewUI.exe/show-all.svg", {}).value_or(pagehost::PageResource{}).mimeType,
            "image/svg+xml");

  // The parent step is refused although GUIMaster.htm itself loads, and so are another host,
  // another scheme and res: without its slashes.
  for (const char* url : {"res://CVNewUI.exe/NoSuchFile.htm", "res://CVNewUI.exe/", "res://CVNewUI.exe",
                          "res://CVNewUI.exe/../GUIMaster.htm", "res://other.exe/GUIMaster.htm",
                          "http://CVNewUI.exe/GUIMaster.htm", "res:GUIMaster.htm"})
    EXPECT_FALSE(LoadPageResource(url, {})) << url;
}

// "Show script errors" lets only the update's own warnings through: the manual's entry for it says
// so, and where a script's errors are seen instead (the test run and the script tester).
TEST(PageResources, TheManualSaysWhereAScriptsErrorsAreSeen) {
  const auto manual = LoadPageResource("res://CVNewUI.exe/Manual.htm", {});
  ASSERT_TRUE(manual);
  const std::string& text = manual->data;
  const size_t entry = text.find("<dt>Show script errors</dt>");
  ASSERT_NE(entry, std::string::npos) << "the option has an entry";
  const size_t end = text.find("</dd>", entry);
  ASSERT_NE(end, std::string::npos);
  // Cutting out this one entry keeps the same words elsewhere in the manual from satisfying the
  // checks. The two asserts above matter here, since substr throws when its start is npos.
  const std::string dd = text.substr(entry, end - entry);
  for (const char* said : {"never reach the window", "harvo_run --test", "HarvoScriptTester"})
    EXPECT_NE(dd.find(said), std::string::npos) << said;
}

TEST(PageResources, ArticlesFolderDocumentsStayInsideTheFolder) {
  test::TempDir dir;
  const fs::path articles = dir / "articles";
  fs::create_directories(articles / "images");
  test::WriteAll(articles / "newHome.html", "<p>home</p>");
  test::WriteAll(articles / "images" / "a b.png", "png");
  test::WriteAll(dir / "secret.txt", "secret");
  // The link lies inside the folder by name, but its target lies beside it.
  fs::create_symlink(dir / "secret.txt", articles / "link.html");

  const auto home = LoadPageResource("res://articles/newHome.html", articles);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->data, "<p>home</p>");
  EXPECT_EQ(home->contentSecurityPolicy, kNewsStandSecurityPolicy) << "the news stand runs the program's script";
  test::WriteAll(articles / "aml.html", "<p>article</p>");
  // This has the stand's file name one level down, so the policy has to follow the whole path and
  // not just the last part.
  test::WriteAll(articles / "images" / "newHome.html", "<p>not the stand</p>");
  for (const char* url : {"res://articles/aml.html", "res://articles/images/newHome.html"}) {
    const auto doc = LoadPageResource(url, articles);
    ASSERT_TRUE(doc) << url;
    EXPECT_EQ(doc->contentSecurityPolicy, kArticleSecurityPolicy) << "article documents run no script: " << url;
  }
  // %20 must be decoded before the lookup, as the file on disk is named with a real space.
  const auto picture = LoadPageResource("res://articles/images/a%20b.png", articles);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->mimeType, "image/png");

  // The native absolute path of a picture inside the folder, as article pages carry it.
  const std::string absolute = "res://articles" + fs::canonical(articles / "images" / "a b.png").string();
  ASSERT_TRUE(LoadPageResource(absolute, articles)) << absolute;
  const std::string outside = "res://articles" + fs::canonical(dir / "secret.txt").string();
  EXPECT_FALSE(LoadPageResource(outside, articles)) << outside;

  // secret.txt really exists, so its refusals come from the confinement and not from a missing
  // file. %2E%2E decodes to "..", which means the check has to hold for the decoded path.
  for (const char* url : {"res://articles/../secret.txt", "res://articles/%2E%2E/secret.txt",
                          "res://articles/images/../../secret.txt", "res://articles/link.html",
                          "res://articles//newHome.html", "res://articles/", "res://articles/images",
                          "res://articles/newHome.html%00.png", "res://articles/missing.html"})
    EXPECT_FALSE(LoadPageResource(url, articles)) << url;
  // The same URL loaded above when the folder was given.
  EXPECT_FALSE(LoadPageResource("res://articles/newHome.html", {})) << "no articles folder, no documents";
}

}  // namespace
}  // namespace cv::shell
