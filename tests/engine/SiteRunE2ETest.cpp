// harvo_run end to end over a loopback news site (an index, three stories, one of them on two
// pages): update runs write article files equal to golden files, a second update run writes
// nothing, and a test run writes the script output file; pictures, logos and the category mapping.
//
// CORVANE_WRITE_GOLDEN=1 rewrites the golden files from the run instead of comparing (review the
// difference before committing it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "engine/Md5Digest.h"
#include "tests/support/Command.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Without the environment variable the path is relative to the working directory, so the tests
// then have to be started from the top of the source tree.
fs::path SourceDir() {
  const char* dir = std::getenv("CORVANE_SOURCE_DIR");
  return fs::path(dir ? dir : ".") / "tests" / "engine";
}

// Only the exact value 1 turns writing on; an empty value or 0 still compares.
bool WritingGoldens() {
  const char* flag = std::getenv("CORVANE_WRITE_GOLDEN");
  return flag != nullptr && std::string(flag) == "1";
}

// Runs the program through a shell and returns its standard output as lines; standard error is
// dropped. The arguments go into the command as they are, so paths have to pass through Quote. The
// status check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
Lines HarvoRun(const std::string& args) {
  const std::string command = cv::test::Program("harvo_run") + " " + args + " 2>/dev/null";
  const cv::test::CommandRun run = cv::test::RunCommand(command);
  EXPECT_EQ(run.status, 0) << command;
  return cv::test::SplitLines(run.out);
}

// The script's name contains "[1]", which a shell would otherwise read as a pattern. The path
// itself must not contain a single quote.
std::string Quote(const fs::path& path) {
  const std::string text = path.string();
  return "'" + text + "'";
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "aa" with "a" to "ab" gives "abab".
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty search text is found at every position, and the loop would never end.
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Picture bytes with a NUL, a CR LF and high bytes, different for every picture.
std::string Picture(const std::string& name) { return "GIF89a" + name + std::string("\0\x01\r\n\xff\xfe", 6) + name; }

// The pictures the server can deliver. The one named missing.gif is left out, so a request for it
// fails, while the banner is served, so its count of zero below means that it was never asked for.
const char* const kPictures[] = {"/img/bridge.gif", "/img/logo-small.gif", "/news/pics/budget.gif", "/img/chart.gif",
                                 "/img/flower.gif", "/img/logo.gif",       "/img/loz.ico",          "/ads/banner.gif"};

class LoopNewsSite : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.ServeFolder("/news/", SourceDir() / "site" / "news");
    for (const char* path : kPictures) {
      cv::test::HttpRoute route;
      route.headers.emplace_back("Content-Type", "image/gif");
      // The path is built into the bytes, so a stored file shows which address it came from.
      route.body = Picture(path);
      server_.AddRoute(path, route);
    }
    ASSERT_GT(server_.Start(), 0);
    // The server's address is known only at run time, so the script and the golden files hold
    // place holders for it, and for the hashes that are made from it.
    base_ = server_.BaseUrl();
    for (const char* story : {"101", "102", "103"}) {
      // Each story's place holder stands for the MD5 of its first page's address.
      tokens_.emplace_back("@MD5_" + std::string(story) + "@", cv::engine::Md5HexOfString(Url("/news/story-") + story + ".html"));
    }

    const fs::path site = SourceDir() / "site";
    script_ = dir_ / "LoopNews[1]harvo.txt";
    cv::test::WriteAll(script_, ReplaceAll(cv::test::ReadAll(site / "LoopNews[1]harvo.txt.in"), "@BASE@", base_));
    // Only read here. Each test writes it itself, because an update run and a test run look for it
    // in different folders.
    mapping_ = cv::test::ReadAll(site / "CategoryMasterMapping.txt");
  }

  std::string Url(const std::string& path) const { return base_ + path; }
  std::string Md5(const std::string& story) const { return cv::engine::Md5HexOfString(Url("/news/story-" + story + ".html")); }

  // The golden text with its place holders filled in for this run.
  std::string Expand(std::string text, const fs::path& folder) const {
    for (const auto& [token, value] : tokens_) text = ReplaceAll(text, token, value);
    return ReplaceAll(ReplaceAll(text, "@FOLDER@", folder.string()), "@BASE@", base_);
  }
  // The reverse of Expand, used when golden files are written: everything that depends on this
  // run's port or folder becomes a place holder again.
  std::string Reduce(std::string text, const fs::path& folder) const {
    for (const auto& [token, value] : tokens_) text = ReplaceAll(text, value, token);
    return ReplaceAll(ReplaceAll(text, folder.string(), "@FOLDER@"), base_, "@BASE@");
  }
  // The ASSERT leaves only this helper, so a missing file does not stop the calling test. When
  // golden files are being written, nothing is compared and the file is replaced by this run's
  // output.
  void ExpectGolden(const fs::path& actual, const std::string& golden, const fs::path& folder) {
    const fs::path goldenPath = SourceDir() / "golden" / golden;
    ASSERT_TRUE(fs::exists(actual)) << actual;
    if (WritingGoldens()) {
      fs::create_directories(goldenPath.parent_path());
      cv::test::WriteAll(goldenPath, Reduce(cv::test::ReadAll(actual), folder));
      return;
    }
    EXPECT_EQ(cv::test::ReadAll(actual), Expand(cv::test::ReadAll(goldenPath), folder)) << golden;
  }
  // The served path is enough to rebuild the expected bytes, so this also fails when the right
  // file name holds the wrong picture.
  void ExpectPicture(const fs::path& file, const char* servedPath) {
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(cv::test::ReadAll(file), Picture(servedPath)) << file;
  }
  std::vector<std::string> RequestPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : server_.Requests()) paths.push_back(r.target);
    return paths;
  }

  cv::test::TempDir dir_;
  cv::test::LoopbackHttpServer server_;
  std::string base_;
  std::vector<std::pair<std::string, std::string>> tokens_;
  fs::path script_;
  std::string mapping_;
};

TEST_F(LoopNewsSite, UpdateRunsWriteEachStoryOnceAsItsGoldenArticleFile) {
  const fs::path articles = dir_ / "articles";
  // The aml and images folders are not made here although files are expected in them below, so the
  // run has to create them.
  for (const char* folder : {"scripts", "logos", "Lozenge"}) fs::create_directories(articles / folder);
  cv::test::WriteAll(articles / "scripts" / "CategoryMasterMapping.txt", mapping_);

  const Lines first = HarvoRun("--update --articles " + Quote(articles) + " --images " + Quote(script_));
  // The name starts with the article's own date and time, 2004-03-05 14:30 as 200403051430,
  // followed by the source and the hash of the story's address.
  const std::string name101 = "200403051430_LoopNews_" + Md5("101") + "0.aml";
  const std::string name102 = "200411170905_LoopNews_" + Md5("102") + "0.aml";
  const std::string name103 = "200405010705_LoopNews_" + Md5("103") + "0.aml";
  // The fields are separated by tabs. Story 103 has no author, which leaves two tabs in a row.
  // Story 102 is reported with the address of its second page, while its file name uses the hash
  // of the first.
  EXPECT_EQ(first, (Lines{
                       "ARTICLE " + name101 + "\tHarbour bridge reopens\tLoopNews\tBusiness\tLocal\tHarbour City\t"
                           "Ann Writer\t2004-03-05 14:30\t" + Url("/news/story-101.html"),
                       "ARTICLE " + name102 + "\tCouncil votes on \"budget\"\tLoopNews\tPolitics\tUnspecified\t"
                           "National\tBo Reporter\t2004-11-17 09:05\t" + Url("/news/story-102-page2.html"),
                       "ARTICLE " + name103 + "\tGarden show opens\tLoopNews\tUnspecified\tUnspecified\tUnspecified\t"
                           "\t2004-05-01 07:05\t" + Url("/news/story-103.html"),
                       "RESULT 0",
                   }));

  ExpectGolden(articles / "aml" / name101, "update/story-101.aml", articles);
  ExpectGolden(articles / "aml" / name102, "update/story-102.aml", articles);
  ExpectGolden(articles / "aml" / name103, "update/story-103.aml", articles);
  // Counting the files shows that no article was written under some other name.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(articles / "aml")) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3u);

  // Every article keeps its own copies of its pictures, numbered across the pages of an article.
  const fs::path images = articles / "images";
  ExpectPicture(images / (Md5("101") + "_1"), "/img/bridge.gif");
  ExpectPicture(images / (Md5("101") + "_2"), "/img/logo-small.gif");
  ExpectPicture(images / (Md5("102") + "_1"), "/news/pics/budget.gif");
  ExpectPicture(images / (Md5("102") + "_2"), "/img/chart.gif");
  ExpectPicture(images / (Md5("103") + "_1"), "/img/flower.gif");
  // The same picture as the first one of story 101, stored again under this story's hash.
  ExpectPicture(images / (Md5("103") + "_2"), "/img/bridge.gif");
  EXPECT_FALSE(fs::exists(images / (Md5("103") + "_3")));
  EXPECT_EQ(server_.CountRequests("/img/flower.gif"), 1);  // twice in the story, fetched once
  EXPECT_EQ(server_.CountRequests("/img/missing.gif"), 1);
  EXPECT_EQ(server_.CountRequests("/ads/banner.gif"), 0);
  ExpectPicture(articles / "logos" / "LoopNews", "/img/logo.gif");
  ExpectPicture(articles / "Lozenge" / "LoopNewsloz.ico", "/img/loz.ico");
  // One line for each story, ended by CR LF. Story 102 stands here with its first page only; the
  // second page is not listed.
  EXPECT_EQ(cv::test::ReadAll(articles / "scripts" / "LoopNews_urlData"),
            Url("/news/story-101.html") + "\r\n" + Url("/news/story-102.html") + "\r\n" + Url("/news/story-103.html") +
                "\r\n");

  // The second run knows every story: it fetches the index and nothing else, and writes nothing.
  server_.ClearLog();
  EXPECT_EQ(HarvoRun("--update --articles " + Quote(articles) + " --images " + Quote(script_)), Lines{"RESULT 0"});
  EXPECT_EQ(RequestPaths(), std::vector<std::string>{"/news/index.html"});
  files = 0;
  for (const auto& entry : fs::directory_iterator(articles / "aml")) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3u);
}

TEST_F(LoopNewsSite, LogoAndListIconAreFetchedOnceOverTwoUpdateRuns) {
  const fs::path articles = dir_ / "articles";
  for (const char* folder : {"scripts", "logos", "Lozenge"}) fs::create_directories(articles / folder);
  cv::test::WriteAll(articles / "scripts" / "CategoryMasterMapping.txt", mapping_);
  // Both runs use the same articles folder, so the second finds the logo and icon that the first
  // one stored.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(HarvoRun("--update --articles " + Quote(articles) + " " + Quote(script_)).back(), "RESULT 0");
  }
  EXPECT_EQ(server_.CountRequests("/img/logo.gif"), 1);
  EXPECT_EQ(server_.CountRequests("/img/loz.ico"), 1);
  EXPECT_EQ(server_.CountRequests("/img/bridge.gif"), 0);  // pictures only when asked for
  ExpectPicture(articles / "logos" / "LoopNews", "/img/logo.gif");
  ExpectPicture(articles / "Lozenge" / "LoopNewsloz.ico", "/img/loz.ico");
}

TEST_F(LoopNewsSite, TestRunWritesTheScriptOutputFileWithItsPictures) {
  fs::create_directories(dir_ / "scripts");
  cv::test::WriteAll(dir_ / "scripts" / "CategoryMasterMapping.txt", mapping_);

  const Lines out = HarvoRun("--test " + Quote(script_));
  // Has to be an ASSERT, because back() must not be called on an empty list.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "RESULT 0");
  Lines ends, articleLines;
  for (const std::string& line : out) {
    EXPECT_EQ(line.rfind("MSG -20", 0), std::string::npos) << line;
    // The prefix is 22 characters long, so the rest of the line is the article's title.
    if (line.rfind("MSG -30 End Article - ", 0) == 0) ends.push_back(line.substr(22));
    if (line.rfind("ARTICLE ", 0) == 0) articleLines.push_back(line);
  }
  EXPECT_EQ(ends, (Lines{"Harbour bridge reopens", "Council votes on \"budget\"", "Garden show opens"}));
  ASSERT_EQ(articleLines.size(), 3u);
  // The file name in front of the first tab is empty, as a test run writes no file for each
  // article. Only the start of the line is compared.
  EXPECT_EQ(articleLines[0].rfind("ARTICLE \tHarbour bridge reopens\tLoopNews\tBusiness\t", 0), 0u);

  ExpectGolden(dir_ / "ARTICLE_TEST_OUTPUT.txt", "ARTICLE_TEST_OUTPUT.txt", dir_.Path());
  // A test run fetches a picture once and lets later articles point at the same file.
  const fs::path images = dir_ / "images";
  ExpectPicture(images / (Md5("101") + "_1"), "/img/bridge.gif");
  ExpectPicture(images / (Md5("101") + "_2"), "/img/logo-small.gif");
  ExpectPicture(images / (Md5("102") + "_1"), "/news/pics/budget.gif");
  ExpectPicture(images / (Md5("102") + "_2"), "/img/chart.gif");
  ExpectPicture(images / (Md5("103") + "_1"), "/img/flower.gif");
  // The second picture of story 103 is the bridge, already stored for story 101, so no copy is
  // made here. In an update run the same picture does get its own file.
  EXPECT_FALSE(fs::exists(images / (Md5("103") + "_2")));
  EXPECT_EQ(server_.CountRequests("/img/bridge.gif"), 1);
  EXPECT_EQ(server_.CountRequests("/img/logo.gif"), 0);  // no logos in a test run
  // The articles went into the script's output file, so no folder for article files may appear.
  EXPECT_FALSE(fs::exists(dir_ / "aml"));
}

}  // namespace
