// The worked script of docs/HARVO_SCRIPT.md, taken from the guide as it stands, against a loopback
// site of the form the guide shows: the test run and an update give what the guide says they give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"
#include "tests/support/Command.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

using cv::store::kSettingsKeyPath;

namespace fs = std::filesystem;
using cv::test::HttpRoute;
using cv::test::ReadAll;
using cv::test::WriteAll;

namespace {

std::string Guide() {
  const char* dir = std::getenv("CORVANE_SOURCE_DIR");
  return ReadAll(fs::path(dir ? dir : ".") / "docs" / "HARVO_SCRIPT.md");
}

// The guide's first harvo block, with the address of its site replaced by the test's.
std::string GuideScript(const std::string& base) {
  std::smatch block;
  const std::string guide = Guide();
  if (!std::regex_search(guide, block, std::regex("```harvo\n([^`]*)```"))) return "";
  std::string script = block[1];
  const std::string address = "http://127.0.0.1:8000";
  for (size_t at = script.find(address); at != std::string::npos; at = script.find(address, at + base.size()))
    script.replace(at, address.size(), base);
  return script;
}

// The indented output lines of the guide that start with prefix, without their indent.
std::vector<std::string> GuideLines(const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : cv::test::SplitLines(Guide()))
    if (line.rfind("    " + prefix, 0) == 0) lines.push_back(line.substr(4));
  return lines;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : cv::test::SplitLines(text))
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t pos = 0;
  for (size_t tab = line.find('\t'); tab != std::string::npos; pos = tab + 1, tab = line.find('\t', pos))
    fields.push_back(line.substr(pos, tab - pos));
  fields.push_back(line.substr(pos));
  return fields;
}

struct Story {
  const char* id;
  const char* headline;
  const char* author;
  const char* time;
  bool ad;
};

const char kLogo[] = "\x89PNG the source's logo";

const Story kStories[] = {
    {"a000002", "Harbour reopens after storm", "Uma Kowalski", "2024-06-01T07:23:00Z", true},
    {"a000012", "Ferry fares rise", "Sara Ito", "2024-06-01T04:21:00Z", false},
};

class GuideExample : public ::testing::Test {
 protected:
  void SetUp() override {
    // The section page links its stories, the other sections and the site's own pages.
    std::string index = "<html><body>\n<nav><a href=\"/index.html\">Example News</a>\n"
                        "<a href=\"/world/index.html\">World</a> <a href=\"/business/index.html\">Business</a></nav>\n";
    for (const Story& s : kStories)
      index += "<div class=\"teaser-item\"><h3><a href=\"/business/" + std::string(s.id) + ".html\">" + s.headline +
               "</a></h3></div>\n";
    index += "<footer><a href=\"/about/contact.html\">contact</a></footer>\n</body></html>\n";
    Page("/business/index.html", index);
    for (const Story& s : kStories) {
      const std::string id = s.id;
      std::string page = "<html><head><title>" + std::string(s.headline) +
                         "</title></head><body>\n<article>\n<!--STORY-->\n"
                         "<div class=\"story\" id=\"story-" + id + "\">\n"
                         "  <h1 class=\"headline\">" + s.headline + "</h1>\n"
                         "  <p class=\"byline\">By <span class=\"author\">" + s.author + "</span></p>\n"
                         "  <p class=\"dateline\"><time datetime=\"" + s.time + "\">" + s.time + "</time></p>\n"
                         "  <div class=\"story-body\">\n"
                         "    <p>First paragraph of " + id + ".</p>\n";
      if (s.ad)
        page += "    <div class=\"ad ad-inline\"><span class=\"ad-label\">Advertisement</span>"
                "<script>adq.push({});</script></div>\n";
      page += "    <figure class=\"photo\"><img src=\"/img/business/" + id + "-0.png\" alt=\"\"></figure>\n"
              "    <p>Last paragraph of " + id + ".</p>\n"
              "  </div>\n</div>\n<!--/STORY-->\n"
              "<section class=\"related\"><a href=\"/world/a000001.html\">Related</a></section>\n"
              "</article>\n<img src=\"/static/pixel.gif\">\n</body></html>\n";
      Page("/business/" + id + ".html", page);
      server_.AddRoute("/img/business/" + id + "-0.png",
                       HttpRoute{200, "", {{"Content-Type", "image/png"}}, "\x89PNG picture of " + id});
    }
    server_.AddRoute("/static/logo.png", HttpRoute{200, "", {{"Content-Type", "image/png"}}, kLogo});
    ASSERT_NE(server_.Start(), 0);
    script_ = GuideScript(server_.BaseUrl());
    ASSERT_NE(script_.find("WRITE_ARTICLE"), std::string::npos) << "the guide's worked script";
  }
  void Page(const std::string& path, const std::string& html) {
    server_.AddRoute(path, HttpRoute{200, "", {{"Content-Type", "text/html"}}, html});
  }
  // The script with its first REPEAT_FOR_ALL_LINKS misspelt, as the guide's error example has it.
  std::string MisspeltScript() const {
    std::string text = script_;
    text.replace(text.find("REPEAT_FOR_ALL_LINKS"), 20, "REPEAT_FOR_ALL_LINK");
    return text;
  }

  cv::test::TempRoots roots_;
  cv::test::LoopbackHttpServer server_;
  std::string script_;
};

// What the article keeps and what it leaves out: the story's text and its picture, never the
// headline (the article view shows the title itself) nor the advertisement.
void ExpectStoryText(const std::string& text, const Story& s) {
  const std::string id = s.id;
  EXPECT_NE(text.find("First paragraph of " + id + "."), std::string::npos) << id;
  EXPECT_NE(text.find("Last paragraph of " + id + "."), std::string::npos) << id;
  EXPECT_EQ(text.find("class=\"headline\""), std::string::npos) << id;
  EXPECT_EQ(text.find("Advertisement"), std::string::npos) << id;
  EXPECT_EQ(text.find("class=\"byline\""), std::string::npos) << id;
}

}  // namespace

TEST_F(GuideExample, TestRunGivesTheFieldsAndTheStoryWithoutItsHeadline) {
  cv::test::TempDir dir;
  WriteAll(dir / "examplebusiness[01]harvo.txt", script_);
  const auto run = cv::test::RunCommand(cv::test::Program("harvo_run") + " --test '" +
                                        (dir / "examplebusiness[01]harvo.txt").string() + "' 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> articles = LinesStartingWith(run.out, "ARTICLE ");
  ASSERT_EQ(articles.size(), 2u) << run.out;
  for (size_t i = 0; i < 2; ++i) {
    const Story& s = kStories[i];
    const std::vector<std::string> f = Fields(articles[i]);
    ASSERT_EQ(f.size(), 9u) << articles[i];
    // file name (none in a test run), title, source, categories, region, author, date, page
    EXPECT_EQ(f[0], "");
    EXPECT_EQ(f[1], s.headline);
    EXPECT_EQ(f[2], "ExampleBusiness");
    EXPECT_EQ(f[3], "Business");
    EXPECT_EQ(f[4], "Companies");
    EXPECT_EQ(f[5], "Unspecified");
    EXPECT_EQ(f[6], s.author);
    EXPECT_EQ(f[7], std::string(s.time).substr(0, 10) + " " + std::string(s.time).substr(11, 5));
    EXPECT_EQ(f[8], server_.BaseUrl() + "/business/" + s.id + ".html");
  }
  EXPECT_NE(run.out.find("MSG -30 --- Pages Downloaded : 3\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("RESULT 0\n"), std::string::npos);
  const std::string output = ReadAll(dir / "ARTICLE_TEST_OUTPUT.txt");
  for (const Story& s : kStories) ExpectStoryText(output, s);

  // The misspelt command of the guide fails the run at loading, with the guide's message.
  WriteAll(dir / "examplebusiness[01]harvo.txt", MisspeltScript());
  const auto bad = cv::test::RunCommand(cv::test::Program("harvo_run") + " --test '" +
                                        (dir / "examplebusiness[01]harvo.txt").string() + "' 2>&1");
  EXPECT_EQ(bad.status, 4) << bad.out;
  EXPECT_EQ(server_.CountRequests("/static/logo.png"), 0) << "a test run fetches no logo";
  const std::vector<std::string> quoted = GuideLines("MSG -20 ERROR: Line 16 -     REPEAT_FOR_ALL_LINK");
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_NE(bad.out.find(quoted[0] + "\n"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("RESULT -301\n"), std::string::npos) << bad.out;
}

TEST_F(GuideExample, UpdateRegistersTheArticlesWithTheirPicturesAndReportsTheBrokenScript) {
  // The site's stories are from June 2024: the trial switches the automatic purge off, as the
  // guide says.
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("purgeVal", 0);
  const fs::path folder = roots_.Home() / "articles";
  // The folders the program's first start makes.
  for (const char* sub : {"scripts", "logos"}) fs::create_directories(folder / sub);
  WriteAll(folder / "scripts" / "examplebusiness[01]harvo.txt", script_);
  WriteAll(folder / "scripts" / "misspelt[01]harvo.txt", MisspeltScript());
  const std::string path = folder.string();
  const std::string quoted = "'" + path + "'";
  const auto run = cv::test::RunCommand(cv::test::Program("cvstore") + " update " + quoted + " --images 2>/dev/null");
  EXPECT_EQ(run.status, 3) << run.out;
  const std::vector<std::string> errors = GuideLines("ERROR misspelt[01]harvo.txt\t");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(LinesStartingWith(run.out, "ERROR "), std::vector<std::string>{errors[0].substr(6)}) << run.out;

  const std::vector<std::string> added = LinesStartingWith(run.out, "ARTICLE ");
  ASSERT_EQ(added.size(), 2u) << run.out;
  const auto dump = cv::test::RunCommand(cv::test::Program("cvstore") + " dump " + quoted + " 2>/dev/null");
  ASSERT_EQ(dump.status, 0);
  std::vector<std::vector<std::string>> records;
  for (const std::string& line : cv::test::SplitLines(dump.out))
    if (line.rfind("sort ", 0) != 0) records.push_back(Fields(line));
  ASSERT_EQ(records.size(), 2u) << dump.out;
  // The article that arrived last comes first.
  EXPECT_EQ(records[0][4], Fields(added[1])[0]);
  EXPECT_EQ(records[1][4], Fields(added[0])[0]);
  for (const std::vector<std::string>& r : records) {
    // id, flags, received, viewed, file, title, source, primary, secondary, region, author, date, year
    ASSERT_EQ(r.size(), 13u);
    const Story& s = r[5] == kStories[0].headline ? kStories[0] : kStories[1];
    EXPECT_EQ(r[5], s.headline);
    EXPECT_EQ(r[4].substr(0, 12), std::regex_replace(std::string(s.time).substr(0, 16), std::regex("[-T:]"), ""));
    EXPECT_EQ(r[6], "ExampleBusiness");
    EXPECT_EQ(r[7], "Business");
    EXPECT_EQ(r[8], "Companies");
    EXPECT_EQ(r[10], s.author);
    const std::string article = ReadAll(folder / "aml" / r[4]);
    ExpectStoryText(article, s);
    // The picture inside the article, fetched without any image filter and shown from "images".
    EXPECT_NE(article.find("src=\"" + (folder / "images").string() + "/"), std::string::npos) << article;
    EXPECT_EQ(article.find("/img/business/"), std::string::npos) << article;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "images"), fs::directory_iterator()), 2);
  // The logo the guide's script names is the source link of its articles: fetched once, kept under
  // the source's name.
  EXPECT_EQ(ReadAll(folder / "logos" / "ExampleBusiness"), kLogo);
  EXPECT_EQ(server_.CountRequests("/static/logo.png"), 1);
  EXPECT_EQ(server_.CountRequests("/static/pixel.gif"), 0) << "no picture of the rest of the page";
}
