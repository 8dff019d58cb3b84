// cvstore update end to end: site scripts against a loopback site, the index, the lists and the log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using cv::test::HttpRoute;
using cv::test::ReadAll;
using cv::test::WriteAll;

namespace {

using RunResult = cv::test::CommandRun;

RunResult Cvstore(const std::string& args) {
  return cv::test::RunCommand(cv::test::Program("cvstore") + " " + args + " 2>/dev/null");
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    pos = end + 1;
  }
  return lines;
}

// The id and file name of every record of a dump, in its order.
std::vector<std::pair<unsigned long, std::string>> DumpedRecords(const std::string& dump) {
  std::vector<std::pair<unsigned long, std::string>> records;
  for (const std::string& line : LinesStartingWith(dump, "")) {
    if (line.rfind("sort ", 0) == 0) continue;
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) pos = line.find('\t', pos) + 1;
    records.emplace_back(std::stoul(line.substr(0, line.find('\t'))), line.substr(pos, line.find('\t', pos) - pos));
  }
  return records;
}

// A site script over one section of the loopback site: the index page, then each story.
std::string SiteScript(const std::string& base, const std::string& section, const std::string& source) {
  return "// " + source + "\r\n"
         "BEGIN_DEF\r\n"
         "    HS_VERSION 1.008\r\n"
         "    Start_URL \"" + base + "/" + section + "/index.html\"\r\n"
         "    Base_URL \"" + base + "\"\r\n"
         "    source \"" + source + "\"\r\n"
         "    CALL Section\r\n"
         "END\r\n"
         "BEGIN_PROCESS Section\r\n"
         "    INCLUDE_LINKS \"/" + section + "/story\"\r\n"
         "    DOWNLOAD_PAGE\r\n"
         "    GET_LINKS LIST_1\r\n"
         "    REPEAT_FOR_ALL_LINKS LIST_1 Story\r\n"
         "END\r\n"
         "BEGIN_PROCESS Story\r\n"
         "    DOWNLOAD_CV_PAGE\r\n"
         "    ARTICLE_FROM \"<!--STORY-->\" TO \"<!--/STORY-->\"\r\n"
         "    FIND_LINE \"<h1>\"\r\n"
         "    VAR LINE\r\n"
         "    VAR_REMOVE \"<h1>\"\r\n"
         "    VAR_REMOVE \"</h1>\"\r\n"
         "    TITLE VAR\r\n"
         "    WRITE_ARTICLE\r\n"
         "END\r\n";
}

class CvstoreUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server.Start(), 0);
    folder = roots.Home() / "articles";
    fs::create_directories(folder / "scripts");
    AddSection("news", {{"Harbour reopens", true}, {"Council &amp; <b>budget</b>", false}});
    AddSection("sport", {{"Cup final tonight", false}, {"Harbour reopens", false}});
    AddSection("weather", {{"Storm warning", false}});
    // The failing site answers 404 for its start page.
    server.AddRoute("/broken/index.html", HttpRoute{404, "", {}, "gone"});
    Script("news[01]harvo.txt", SiteScript(server.BaseUrl(), "news", "Daily"));
    Script("sport[02]harvo.txt", SiteScript(server.BaseUrl(), "sport", "Sporting"));
    Script("broken[01]harvo.txt", SiteScript(server.BaseUrl(), "broken", "Broken"));
    Script("weather[999]harvo.txt", SiteScript(server.BaseUrl(), "weather", "Weather"));
  }
  void AddSection(const std::string& section, const std::vector<std::pair<std::string, bool>>& stories) {
    std::string index = "<html><body>\n";
    for (size_t i = 0; i < stories.size(); ++i) {
      const std::string path = "/" + section + "/story" + std::to_string(i) + ".html";
      index += "<a href=\"" + path + "\">" + stories[i].first + "</a>\n";
      std::string page = "<html><body><div>menu</div>\n<!--STORY-->\n<h1>" + stories[i].first + "</h1>\n<p>Text of " +
                         stories[i].first + ".</p>\n";
      if (stories[i].second) page += "<img src=\"/pics/" + section + ".png\">\n";
      page += "<!--/STORY-->\n</body></html>\n";
      server.AddRoute(path, HttpRoute{200, "", {{"Content-Type", "text/html"}}, page});
    }
    server.AddRoute("/" + section + "/index.html", HttpRoute{200, "", {{"Content-Type", "text/html"}}, index + "</body></html>\n"});
    server.AddRoute("/pics/" + section + ".png", HttpRoute{200, "", {{"Content-Type", "image/png"}}, "\x89PNG fake"});
  }
  void Script(const std::string& name, const std::string& text) { WriteAll(folder / "scripts" / name, text); }
  std::string Quoted() const { return "'" + folder.string() + "'"; }

  cv::test::TempRoots roots;  // the child's settings and article counter live here
  cv::test::LoopbackHttpServer server;
  fs::path folder;
};

TEST_F(CvstoreUpdate, WritesRegistersAndSkipsWhatItShould) {
  const RunResult first = Cvstore("update " + Quoted() + " --images");
  // The broken site's script failed: its error is printed and fails the exit status.
  ASSERT_EQ(first.status, 3) << first.out;
  const std::vector<std::string> errors = LinesStartingWith(first.out, "ERROR ");
  ASSERT_EQ(errors.size(), 1u) << first.out;
  EXPECT_EQ(errors[0].rfind("broken[01]harvo.txt\tERROR: Line ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("Download Error: Page download failed. - " + server.BaseUrl() + "/broken/index.html"),
            std::string::npos)
      << errors[0];
  const std::vector<std::string> articles = LinesStartingWith(first.out, "ARTICLE ");
  ASSERT_EQ(articles.size(), 4u) << first.out;
  std::set<std::string> seen;
  for (const std::string& line : articles) {
    const size_t tab1 = line.find('\t'), tab2 = line.rfind('\t');
    const std::string file = line.substr(0, tab1);
    seen.insert(line.substr(tab1 + 1));
    EXPECT_TRUE(fs::exists(folder / "aml" / file)) << file;
    const std::string source = line.substr(tab2 + 1);
    EXPECT_EQ(file.substr(12, source.size() + 2), "_" + source + "_") << "yyyymmddhhmm_source_...";
    EXPECT_EQ(file.substr(file.size() - 4), ".aml");
  }
  // The title's entity and tags are decoded; the same title from another source is no duplicate.
  EXPECT_EQ(seen, (std::set<std::string>{"Harbour reopens\tDaily", "Council & budget\tDaily",
                                         "Cup final tonight\tSporting", "Harbour reopens\tSporting"}));
  EXPECT_NE(first.out.find("ADDED 4\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("ROW Harbour reopens\n"), std::string::npos);
  EXPECT_NE(first.out.find("ROW Processing scripts done\n"), std::string::npos);

  // The picture of the news story was fetched with --images.
  ASSERT_TRUE(fs::exists(folder / "images"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "images"), fs::directory_iterator()), 1);

  // The index holds them, newest first.
  const RunResult dump = Cvstore("dump " + Quoted());
  ASSERT_EQ(dump.status, 0);
  for (const char* title : {"\tHarbour reopens\tDaily\t", "\tCouncil & budget\tDaily\t",
                            "\tCup final tonight\tSporting\t", "\tHarbour reopens\tSporting\t"}) {
    EXPECT_NE(dump.out.find(title), std::string::npos) << title << "\n" << dump.out;
  }
  EXPECT_EQ(LinesStartingWith(dump.out, "").size(), 5u) << "the sort line and four records";
  // Newest registered first: the dump is the ARTICLE lines (the order of registration) reversed.
  std::vector<std::string> registered;
  for (const std::string& line : articles) registered.insert(registered.begin(), line.substr(0, line.find('\t')));
  std::vector<std::string> dumped;
  for (const auto& record : DumpedRecords(dump.out)) dumped.push_back(record.second);
  EXPECT_EQ(dumped, registered);

  const std::string log = ReadAll(folder / "logs" / "CorvaneBigLog.txt");
  EXPECT_NE(log.find("skip disabled from file nameweather[999]harvo.txt"), std::string::npos) << log;
  EXPECT_NE(log.find("start process script Fn: broken[01]harvo.txt"), std::string::npos);
  EXPECT_NE(ReadAll(folder / "latest").find(".aml"), std::string::npos);
  EXPECT_EQ(LinesStartingWith(ReadAll(folder / "latestall"), "").size(), 4u);
  EXPECT_TRUE(fs::exists(folder / "aml" / "SCRIPTDATA.dat"));
  EXPECT_EQ(server.CountRequests("/weather/index.html"), 0) << "the disabled script never ran";

  // A second update finds nothing new: the URL histories and the duplicate test hold.
  fs::remove(folder / "scripts" / "broken[01]harvo.txt");
  const RunResult second = Cvstore("update " + Quoted());
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_TRUE(LinesStartingWith(second.out, "ARTICLE ").empty()) << second.out;
  EXPECT_NE(second.out.find("ADDED 0\n"), std::string::npos);
  EXPECT_EQ(Cvstore("dump " + Quoted()).out, dump.out) << "the index is unchanged";

  // The search indexes what is new once, then finds by whole word and operator.
  const RunResult search = Cvstore("search " + Quoted() + " --whole-word harbour AND reopens");
  ASSERT_EQ(search.status, 0);
  EXPECT_EQ(LinesStartingWith(search.out, "HIT ").size(), 2u) << search.out;
  EXPECT_NE(search.out.find("HITS 2\n"), std::string::npos);
  const std::string corpus = ReadAll(folder / "findData.txt");
  EXPECT_EQ(Cvstore("search " + Quoted() + " --match-case council OR Cup").out.find("HITS 1\n") != std::string::npos,
            true);
  EXPECT_EQ(ReadAll(folder / "findData.txt"), corpus) << "indexed once";
  EXPECT_EQ(Cvstore("search " + Quoted() + " a AND").status, 2);
  EXPECT_EQ(Cvstore("search " + Quoted() + " a XOR b").status, 2);
}

TEST_F(CvstoreUpdate, AFailingSiteLeavesTheOthersArticlesIntact) {
  fs::remove(folder / "scripts" / "sport[02]harvo.txt");
  // Every page of the news site fails after the first update.
  ASSERT_EQ(Cvstore("update " + Quoted()).status, 3);
  const std::string before = Cvstore("dump " + Quoted()).out;
  server.AddRoute("/news/index.html", HttpRoute{500, "", {}, "down"});
  AddSection("sport", {{"Late goal", false}});
  Script("sport[02]harvo.txt", SiteScript(server.BaseUrl(), "sport", "Sporting"));
  const RunResult run = Cvstore("update " + Quoted());
  ASSERT_EQ(run.status, 3);
  EXPECT_EQ(LinesStartingWith(run.out, "ARTICLE ").size(), 1u) << run.out;
  const std::string after = Cvstore("dump " + Quoted()).out;
  for (const std::string& line : LinesStartingWith(before, "")) {
    if (line.rfind("sort", 0) == 0) continue;
    EXPECT_NE(after.find(line.substr(line.find('\t'))), std::string::npos) << line;
  }
}

// The settings store is not the index: with a fresh one, the articles already indexed are not
// listed again as added.
TEST_F(CvstoreUpdate, ListsOnlyTheArticlesItAdded) {
  fs::remove(folder / "scripts" / "broken[01]harvo.txt");
  ASSERT_EQ(Cvstore("update " + Quoted()).status, 0);
  fs::remove_all(roots.Config());
  AddSection("news", {{"Harbour reopens", true}, {"Council &amp; <b>budget</b>", false}, {"Late news", false}});
  const RunResult run = Cvstore("update " + Quoted());
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> added = LinesStartingWith(run.out, "ARTICLE ");
  ASSERT_EQ(added.size(), 1u) << run.out;
  EXPECT_NE(added[0].find("\tLate news\tDaily"), std::string::npos) << added[0];
  EXPECT_NE(run.out.find("ADDED 1\n"), std::string::npos);
  // Nor does the new article take a number an indexed one has: it comes after all of them.
  const auto records = DumpedRecords(Cvstore("dump " + Quoted()).out);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].second, added[0].substr(0, added[0].find('\t'))) << "the newest first";
  for (size_t i = 1; i < records.size(); ++i) EXPECT_GT(records[0].first, records[i].first) << records[i].second;
  std::set<unsigned long> ids;
  for (const auto& record : records) ids.insert(record.first);
  EXPECT_EQ(ids.size(), records.size()) << "no number twice";
}

// Every article file of "aml" indexed once, and nothing else indexed.
void ExpectEveryArticleFileIndexedOnce(const fs::path& folder, const std::string& dump) {
  std::multiset<std::string> indexed;
  for (const std::string& line : LinesStartingWith(dump, "")) {
    if (line.rfind("sort ", 0) == 0) continue;
    std::vector<std::string> fields;
    size_t pos = 0;
    for (int i = 0; i < 5; ++i) {
      const size_t tab = line.find('\t', pos);
      fields.push_back(line.substr(pos, tab - pos));
      pos = tab + 1;
    }
    indexed.insert(fields[4]);
  }
  std::multiset<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder / "aml")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".aml") files.insert(name);
  }
  EXPECT_EQ(files, indexed) << dump;
}

// An article file that cannot be written, or an index that cannot be saved, fails the update; the
// articles are not counted as seen, so a later update, once it can write, takes every one in.
TEST_F(CvstoreUpdate, WhatCannotBeWrittenFailsTheUpdateAndArrivesLater) {
  fs::remove(folder / "scripts" / "broken[01]harvo.txt");
  // "aml" leads into /proc, where not even the superuser can create a file.
  fs::create_directory_symlink("/proc/self", folder / "aml");
  const RunResult noFolder = Cvstore("update " + Quoted());
  EXPECT_EQ(noFolder.status, 4) << noFolder.out;
  EXPECT_TRUE(LinesStartingWith(noFolder.out, "ARTICLE ").empty());
  EXPECT_NE(noFolder.out.find("\tERROR: File Error: Cannot write the article file "), std::string::npos)
      << noFolder.out;
  EXPECT_EQ(ReadAll(folder / "scripts" / "Daily_urlData"), "") << "nothing counts as seen";
  fs::remove(folder / "aml");

  // A folder where the index file belongs: the articles are written, the index cannot be.
  fs::create_directory(folder / "urlData.dat");
  const RunResult noIndex = Cvstore("update " + Quoted());
  EXPECT_EQ(noIndex.status, 4) << noIndex.out;
  EXPECT_NE(noIndex.out.find("ERROR the article index could not be saved: "), std::string::npos) << noIndex.out;
  EXPECT_EQ(ReadAll(folder / "scripts" / "Daily_urlData"), "");
  fs::remove(folder / "urlData.dat");

  const RunResult later = Cvstore("update " + Quoted());
  EXPECT_EQ(later.status, 0) << later.out;
  EXPECT_NE(later.out.find("ADDED 4\n"), std::string::npos) << later.out;
  ExpectEveryArticleFileIndexedOnce(folder, Cvstore("dump " + Quoted()).out);
  EXPECT_NE(ReadAll(folder / "scripts" / "Daily_urlData").find("/news/story0.html"), std::string::npos);
}

// A source's URL history this user cannot write (left by an update run as another user): the
// stories it holds are not fetched again, the update says why the new ones will come again, and
// its exit status is that of a failed script.
TEST_F(CvstoreUpdate, AHistoryThatCannotBeWrittenFailsTheUpdateButKeepsItsStoriesOut) {
  fs::remove(folder / "scripts" / "broken[01]harvo.txt");
  const fs::path history = folder / "scripts" / "Daily_urlData";
  WriteAll(history, server.BaseUrl() + "/news/story0.html\r\n");
  ASSERT_EQ(chmod(history.c_str(), 0444), 0);
  // The superuser writes any file; as another user's file stays unwritable, it runs without that right.
  const std::string asAUser = geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
  const RunResult run = cv::test::RunCommand(asAUser + cv::test::Program("cvstore") + " update " + Quoted() +
                                             " 2>/dev/null");
  EXPECT_EQ(run.status, 3) << run.out;
  const std::vector<std::string> errors = LinesStartingWith(run.out, "ERROR ");
  ASSERT_EQ(errors.size(), 1u) << run.out;
  EXPECT_EQ(errors[0].rfind("news[01]harvo.txt\tERROR: File Error: The URL history ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find(" cannot be written ("), std::string::npos) << errors[0];
  EXPECT_EQ(server.CountRequests("/news/story0.html"), 0);
  EXPECT_EQ(server.CountRequests("/news/story1.html"), 1);
  EXPECT_NE(run.out.find("ADDED 3\n"), std::string::npos) << run.out;  // news story1 and the two sport stories
  EXPECT_EQ(ReadAll(history), server.BaseUrl() + "/news/story0.html\r\n");
}

// Starts cvstore update on the folder, kills it after delay and reaps it.
void KilledUpdate(const fs::path& folder, std::chrono::milliseconds delay) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const std::string program = std::string(bin ? bin : "build/bin") + "/cvstore";
  const pid_t child = fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(program.c_str(), "cvstore", "update", folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

// The update killed at random moments, then run once more as it is: every story arrives, every
// article file is in the index once, and no temporary file is left.
TEST_F(CvstoreUpdate, KilledAtAnyMomentThenRunAgainLosesAndDoublesNothing) {
  fs::remove(folder / "scripts" / "broken[01]harvo.txt");
  std::set<std::string> expected;
  for (const char* section : {"news", "sport"}) {
    std::vector<std::pair<std::string, bool>> stories;
    for (int i = 0; i < 30; ++i) stories.emplace_back(std::string(section) + " story " + std::to_string(i), false);
    AddSection(section, stories);
  }
  for (int i = 0; i < 30; ++i) {
    expected.insert("news story " + std::to_string(i) + "\tDaily");
    expected.insert("sport story " + std::to_string(i) + "\tSporting");
  }
  // How long an undisturbed update takes here.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Cvstore("update " + Quoted()).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  int lost = 0, doubled = 0;
  for (int trial = 0; trial < 6; ++trial) {
    const fs::path trialFolder = roots.Home() / ("trial" + std::to_string(trial));
    fs::create_directories(trialFolder / "scripts");
    for (const auto& entry : fs::directory_iterator(folder / "scripts")) {
      if (entry.path().extension() != ".txt") continue;
      fs::copy_file(entry.path(), trialFolder / "scripts" / entry.path().filename());
    }
    const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<long>(0, whole.count())(random));
    KilledUpdate(trialFolder, delay);
    const RunResult again = Cvstore("update '" + trialFolder.string() + "'");
    EXPECT_EQ(again.status, 0) << again.out;

    const std::string dump = Cvstore("dump '" + trialFolder.string() + "'").out;
    std::multiset<std::string> titles;
    for (const std::string& line : LinesStartingWith(dump, "")) {
      if (line.rfind("sort ", 0) == 0) continue;
      std::vector<std::string> fields;
      for (size_t pos = 0, tab = 0; tab != std::string::npos; pos = tab + 1) {
        tab = line.find('\t', pos);
        fields.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
      }
      titles.insert(fields[5] + "\t" + fields[6]);
    }
    for (const std::string& story : expected) {
      const size_t n = titles.count(story);
      lost += n == 0 ? 1 : 0;
      doubled += n > 1 ? static_cast<int>(n - 1) : 0;
    }
    ExpectEveryArticleFileIndexedOnce(trialFolder, dump);
    for (const fs::path& sub : {trialFolder, trialFolder / "aml", trialFolder / "scripts"}) {
      for (const auto& entry : fs::directory_iterator(sub))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path() << " after a kill at " << delay.count() << " ms";
    }
  }
  EXPECT_EQ(lost, 0) << "seed " << seed;
  EXPECT_EQ(doubled, 0) << "seed " << seed;
}

TEST(CvstoreUsage, ExitStatuses) {
  cv::test::TempRoots roots;
  const RunResult help = Cvstore("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("update: 3 a script logged an error, 4 an article file"), std::string::npos) << help.out;
  EXPECT_EQ(Cvstore("update").status, 2);
  EXPECT_EQ(Cvstore("update a b").status, 2);
  EXPECT_EQ(Cvstore("update --bogus x").status, 2);
  EXPECT_EQ(Cvstore("update '" + (roots.Dir() / "missing").string() + "'").status, 1);
  cv::test::WriteAll(roots.Dir() / "file", "x");
  EXPECT_EQ(Cvstore("update '" + (roots.Dir() / "file").string() + "'").status, 1);
}

}  // namespace
