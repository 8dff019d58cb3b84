// harvo_run end to end: a small loopback site read as a test run and as update runs, and the
// driver's output for scripts that cannot run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/support/Command.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Starts the harvo_run program through the shell and checks it from outside: its output lines, its
// exit status, the files it leaves and the requests that reach a loopback server. The LoopSite
// tests share one small site and one script, which SetUp builds with the server's address in it;
// the other tests write their own scripts into temporary folders. Request counts show what was
// skipped, which the output alone would not tell. The exit status and the RESULT line are checked
// separately because they can disagree.
struct Output {
  Lines lines;
  // Seen in these tests: 0 for a run without errors, 1 for a script that cannot be read, 2 for a
  // wrong command line, 4 for a run that logged errors. It is separate from the RESULT line: a run
  // may print RESULT 0 and still end with 4.
  int exitStatus = -1;
};

// Runs harvo_run with the given arguments and collects its standard output by lines.
Output HarvoRun(const std::string& args) {
  // The arguments go into a shell command as they are, so callers must quote paths themselves.
  // Standard error is dropped, so that the exact line comparisons see reports only.
  const cv::test::CommandRun run = cv::test::RunCommand(cv::test::Program("harvo_run") + " " + args + " 2>/dev/null");
  return {cv::test::SplitLines(run.out), run.status};
}

// The single quotes keep the shell from reading "[1]" in a script name as a pattern or splitting
// at blanks. The path must not contain a single quote itself.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the loop would find a match at
  // every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Leaves the status at the route's default; tests that need another one set it on the returned
// copy before adding the route.
cv::test::HttpRoute Page(const std::string& body) {
  cv::test::HttpRoute route;
  route.headers.emplace_back("Content-Type", "text/html");
  route.body = body;
  return route;
}

// An index page whose list section links to four stories: one answers 401, one lacks the
// story markers, and two links outside the section or excluded are never followed.
class LoopSite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The section holds seven links and four are left. The "#comments" link and "Story-1.html"
    // count as repeats of story-1, and the "print=1" link is excluded. "/about.html" stands before
    // the LIST marker and is out of reach from the start.
    server_.AddRoute("/news/index.html",
                     Page("<html><body><a href=\"/about.html\">About</a>\n<!--LIST-->\n<ul>\n"
                          "<li><a href=\"/news/story-1.html\">One</a></li>\n"
                          "<li><a href=\"/news/story-2.html\">Two</a></li>\n"
                          "<li><a href=\"/news/story-1.html#comments\">comments</a></li>\n"
                          "<li><a href='/news/Story-1.html'>same, other case</a></li>\n"
                          "<li><a href=\"/news/story-3.html\">Three</a></li>\n"
                          "<li><a href=/news/story-4.html>Four</a></li>\n"
                          "<li><a href=\"/news/story-4.html?print=1\">print</a></li>\n"
                          "</ul>\n<!--/LIST-->\n</body></html>\n"));
    server_.AddRoute("/news/story-1.html", Page("<!--STORY-->One<!--/STORY-->"));
    // The 401 makes the download itself fail, whereas story-3 below arrives and fails only when
    // its section is cut out.
    cv::test::HttpRoute locked = Page("no");
    locked.status = 401;
    server_.AddRoute("/news/story-2.html", locked);
    server_.AddRoute("/news/story-3.html", Page("a page in another format"));
    // These markers are in lower case while the script asks for upper case. No error is expected
    // for this story, so markers are matched without regard to case.
    server_.AddRoute("/news/story-4.html", Page("<!--story-->Four<!--/story-->"));
    server_.AddRoute("/img/logo.gif", Page("GIF89a logo"));
    server_.AddRoute("/img/loz.ico", Page("icon"));
    // The script is written after this because it contains the server's address, which base_ takes
    // only once the server runs.
    ASSERT_GT(server_.Start(), 0);
    base_ = server_.BaseUrl();

    script_ = dir_ / "LoopNews[1]harvo.txt";
    cv::test::WriteAll(script_, Replace(
                                    "// LoopNews: index page -> stories\r\n"
                                    "BEGIN_DEF\r\n"
                                    "    HS_VERSION 1.008\r\n"
                                    "    Start_URL \"@BASE@/news/index.html\"\r\n"
                                    "    Base_URL  \"@BASE@\"\r\n"
                                    "    source    \"LoopNews\"\r\n"
                                    "    IMAGE_LOGO    \"@BASE@/img/logo.gif\"\r\n"
                                    "    IMAGE_FAVICON \"@BASE@/img/loz.ico\"\r\n"
                                    "    CALL Index\r\n"
                                    "END\r\n"
                                    "\r\n"
                                    "BEGIN_PROCESS Index\r\n"
                                    "    SECTION_FROM \"<!--LIST-->\" TO \"<!--/LIST-->\"\r\n"
                                    "    INCLUDE_LINKS \"/news/story-\"\r\n"
                                    "    EXCLUDE_LINKS \"print=\"\r\n"
                                    "    DOWNLOAD_PAGE\r\n"
                                    "    GET_LINKS LIST_1\r\n"
                                    "    TEST_LINK_PROCESSING LIST_1\r\n"
                                    "    REPEAT_FOR_ALL_LINKS LIST_1 Story\r\n"
                                    "END\r\n"
                                    "\r\n"
                                    "BEGIN_PROCESS Story\r\n"
                                    "    SECTION_FROM \"<!--STORY-->\" TO \"<!--/STORY-->\"\r\n"
                                    "    DOWNLOAD_CV_PAGE                 // update runs skip stories seen before\r\n"
                                    "END\r\n",
                                    "@BASE@", base_));
  }

  std::string Url(const std::string& path) const { return base_ + path; }

  cv::test::TempDir dir_;
  cv::test::LoopbackHttpServer server_;
  // Set by SetUp after the server has started; Url gives usable addresses only from then on.
  std::string base_;
  fs::path script_;
};

TEST_F(LoopSite, TestRunFollowsTheListedLinksAndGoesOnAfterFailures) {
  const Output out = HarvoRun("--test " + Quote(script_));
  EXPECT_EQ(out.exitStatus, 4) << "the run logged errors";
  // Five pages are tried and four are counted: the index and stories 1, 3 and 4. Story-3 counts
  // because it was downloaded, although its section is missing; story-2 does not. Each failure
  // ends only that story, the next one still runs, and RESULT stays 0.
  EXPECT_EQ(out.lines,
            (Lines{"MSG -30 Processing script - " + script_.string() + " ...",
                   "MSG -30 Processing page - " + Url("/news/index.html") + "...",
                   "MSG -30 Processing page - " + Url("/news/story-1.html") + "...",
                   "MSG -30 Processing page - " + Url("/news/story-2.html") + "...",
                   "MSG -20 ERROR: Line 24 -     DOWNLOAD_CV_PAGE                 // update runs skip stories seen "
                   "before :: Download Error: Page download failed. - " + Url("/news/story-2.html"),
                   "MSG -30 Processing page - " + Url("/news/story-3.html") + "...",
                   "MSG -20 ERROR: Line 24 -     DOWNLOAD_CV_PAGE                 // update runs skip stories seen "
                   "before :: Processing Error: Extract section failed (Possible change in page format). " +
                       Url("/news/story-3.html"),
                   "MSG -30 Processing page - " + Url("/news/story-4.html") + "...",
                   "MSG -30 --- Pages Downloaded : 4", "MSG -30 --- Articles Written : 0", "RESULT 0"}));

  // TEST_LINK_PROCESSING leaves its list beside the script, here in the temporary folder.
  const std::string links = cv::test::ReadAll(dir_ / "LINK_TEST_OUTPUT.txt");
  const std::string list = Url("/news/story-1.html") + "\r\n" + Url("/news/story-2.html") + "\r\n" +
                           Url("/news/story-3.html") + "\r\n" + Url("/news/story-4.html") + "\r\n--- 4 links ---\r\n";
  // Only the beginning and the end of the file are compared; whatever follows the heading's dashes
  // is left open.
  EXPECT_EQ(links.rfind("\r\n\r\n--- Link List - 1 --- ", 0), 0u) << links;
  EXPECT_EQ(links.substr(links.size() - list.size()), list);
  // The line break follows the 4 directly, so the debug file ends this line with a plain LF, while
  // the link list uses CR LF.
  EXPECT_NE(cv::test::ReadAll(dir_ / "DEBUG_TEST_OUTPUT.txt").find("--- Pages Downloaded : 4\n"), std::string::npos);
  EXPECT_EQ(server_.CountRequests("/about.html"), 0);
}

TEST_F(LoopSite, UpdateRunIsMuteAndSkipsStoriesInTheHistory) {
  const fs::path articles = dir_ / "articles";
  for (const char* folder : {"scripts", "logos", "Lozenge"}) fs::create_directories(articles / folder);
  const fs::path history = articles / "scripts" / "LoopNews_urlData";
  // Written out of order and with a bare LF at the end, so that the comparison after the runs
  // shows both the sorting and the uniform line ends.
  cv::test::WriteAll(history, Url("/news/story-4.html") + "\r\n" + Url("/news/story-1.html") + "\n");

  // The second run shows what the first one kept: known stories stay unfetched, failed ones are
  // tried again, and the logo and icon are not fetched a second time.
  for (int run = 0; run < 2; ++run) {
    const Output out = HarvoRun("--update --articles " + Quote(articles) + " " + Quote(script_));
    EXPECT_EQ(out.exitStatus, 4) << "stories 2 and 3 fail; only the exit status says so";
    EXPECT_EQ(out.lines, Lines{"RESULT 0"});  // an update run reports nothing but written articles
  }
  EXPECT_EQ(server_.CountRequests("/news/index.html"), 2);
  EXPECT_EQ(server_.CountRequests("/news/story-1.html"), 0);
  EXPECT_EQ(server_.CountRequests("/news/story-4.html"), 0);
  // A failed story does not enter the history, so each of the two runs asks for it once more.
  EXPECT_EQ(server_.CountRequests("/news/story-2.html"), 2);
  EXPECT_EQ(server_.CountRequests("/news/story-3.html"), 2);
  // The history is rewritten sorted, with CR LF line ends.
  EXPECT_EQ(cv::test::ReadAll(history), Url("/news/story-1.html") + "\r\n" + Url("/news/story-4.html") + "\r\n");
  // The debug file belongs to test runs; an update run must not leave one beside the script.
  EXPECT_FALSE(fs::exists(dir_ / "DEBUG_TEST_OUTPUT.txt"));
  // The source's logo and list icon are fetched once and kept.
  EXPECT_EQ(cv::test::ReadAll(articles / "logos" / "LoopNews"), "GIF89a logo");
  // The icon is saved under the source name joined to its own file name, "LoopNews" and "loz.ico",
  // whereas the logo is saved under the source name alone.
  EXPECT_EQ(cv::test::ReadAll(articles / "Lozenge" / "LoopNewsloz.ico"), "icon");
  EXPECT_EQ(server_.CountRequests("/img/logo.gif"), 1);
  EXPECT_EQ(server_.CountRequests("/img/loz.ico"), 1);
}

TEST_F(LoopSite, ErrorPagesAreNotTakenForPages) {
  for (int status : {404, 500}) {
    // The body has the right story markers, so nothing but the status can make this page fail.
    cv::test::HttpRoute route = Page("<!--STORY-->an error page<!--/STORY-->");
    route.status = status;
    // Replaces the route that SetUp added for this path, while the server is running.
    server_.AddRoute("/news/story-1.html", route);
    const Output out = HarvoRun("--test " + Quote(script_));
    ASSERT_GE(out.lines.size(), 4u);
    EXPECT_EQ(out.lines[3],
              "MSG -20 ERROR: Line 24 -     DOWNLOAD_CV_PAGE                 // update runs skip stories seen "
              "before :: Download Error: Page download failed. - " + Url("/news/story-1.html"))
        << status;
    EXPECT_EQ(out.lines.back(), "RESULT 0");
  }
  EXPECT_EQ(server_.CountRequests("/img/logo.gif"), 0);  // a test run fetches no logo
}

// A history this user cannot write (left by a run as another user): the stories it holds are not
// fetched and written again, the new one is written, and the exit status says that the history
// could not keep it. Without the fault the same run ends with 0.
TEST(HarvoRun, AnUpdateOverAHistoryItCannotWriteSkipsItsStoriesAndFails) {
  cv::test::LoopbackHttpServer server;
  // Both links pass INCLUDE_ALL_LINKS, so only the history can keep "/old.html" from being
  // fetched.
  server.AddRoute("/list.html", Page("<a href=\"/old.html\">old</a> <a href=\"/new.html\">new</a>"));
  server.AddRoute("/old.html", Page("<!--S-->Old story<!--/S-->"));
  server.AddRoute("/new.html", Page("<!--S-->New story<!--/S-->"));
  ASSERT_GT(server.Start(), 0);
  cv::test::TempDir dir;
  const fs::path script = dir / "Keep_harvo.txt";
  // Unlike the LoopSite script, this one cuts out an article and writes it, so an update run has
  // something to report and to add to the history.
  cv::test::WriteAll(script, "BEGIN_DEF\n  Start_URL \"" + server.BaseUrl() + "/list.html\"\n  Base_URL \"" +
                                 server.BaseUrl() + "\"\n  source \"Keep\"\n  CALL List\nEND\n"
                                 "BEGIN_PROCESS List\n  INCLUDE_ALL_LINKS\n  DOWNLOAD_PAGE\n  GET_LINKS LIST_1\n"
                                 "  REPEAT_FOR_ALL_LINKS LIST_1 Story\nEND\n"
                                 "BEGIN_PROCESS Story\n  DOWNLOAD_CV_PAGE\n  ARTICLE_FROM \"<!--S-->\" TO \"<!--/S-->\"\n"
                                 "  TITLE \"t\"\n  WRITE_ARTICLE\nEND\n");
  // The superuser writes any file; as another user's file stays unwritable, it runs without that right.
  const std::string asAUser = geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";

  // Each round has an articles folder of its own; otherwise the history saved by the first would
  // make the second skip "/new.html".
  for (bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "a history it can write" : "a history it cannot write");
    const fs::path articles = dir / (writable ? "writable" : "readonly");
    fs::create_directories(articles / "scripts");
    const fs::path history = articles / "scripts" / "Keep_urlData";
    cv::test::WriteAll(history, server.BaseUrl() + "/old.html\r\n");
    if (!writable) {
      // The mode is changed only after the history has been written, since the test itself needs
      // to write it first.
      ASSERT_EQ(chmod(history.c_str(), 0444), 0);
    }
    const cv::test::CommandRun run = cv::test::RunCommand(asAUser + cv::test::Program("harvo_run") +
                                                          " --update --articles " + Quote(articles) + " " +
                                                          Quote(script) + " 2>/dev/null");
    const Lines lines = cv::test::SplitLines(run.out);
    // The 4 is the only sign of the failed save: the article is still reported, and RESULT is 0 in
    // both rounds.
    EXPECT_EQ(run.status, writable ? 0 : 4) << run.out;
    // One article and the result. A third line would mean that the old story was written again.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("ARTICLE ", 0), 0u);
    EXPECT_NE(lines[0].find(server.BaseUrl() + "/new.html"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "RESULT 0");
    const std::string old = server.BaseUrl() + "/old.html\r\n";
    // In the writable round the new address comes first because the history is sorted, "new"
    // before "old". In the other round the file must be unchanged to the byte.
    EXPECT_EQ(cv::test::ReadAll(history), writable ? server.BaseUrl() + "/new.html\r\n" + old : old);
  }
  EXPECT_EQ(server.CountRequests("/old.html"), 0);
  // One request per round: the new story is fetched even when the history cannot take it.
  EXPECT_EQ(server.CountRequests("/new.html"), 2);
}

TEST(HarvoRun, ScriptsThatCannotRunReportTheirErrors) {
  cv::test::TempDir dir;
  const fs::path broken = dir / "Broken_harvo.txt";
  cv::test::WriteAll(broken,
                     "BEGIN_DEF\n  Start_URL http://127.0.0.1/\n  source \"S\"\n  CALL Main\nEND\n"
                     "FOO \"x\"\nBEGIN_PROCESS Main\n  DOWNLOAD_PAGE\nEND\n");
  Output out = HarvoRun("--test " + Quote(broken));
  EXPECT_EQ(out.exitStatus, 4);
  EXPECT_EQ(out.lines,
            (Lines{"MSG -30 Processing script - " + broken.string() + " ...",
                   "MSG -20 ERROR: Line 2 -   Start_URL http://127.0.0.1/ :: Syntax Error: First parameter has to "
                   "be quoted string.",
                   "MSG -20 ERROR: Line 6 - FOO \"x\" :: Syntax Error: Unknown command.",
                   "MSG -20 ERROR: Line 6 - FOO \"x\" :: Syntax Error: No commands allowed here.",
                   "MSG -30 --- Pages Downloaded : 0", "MSG -30 --- Articles Written : 0", "RESULT -301"}));

  const fs::path newer = dir / "Newer_harvo.txt";
  // The LoopSite script asks for 1.008 and runs; 1.009 is already refused, with a result code of
  // its own.
  cv::test::WriteAll(newer, "BEGIN_DEF\n HS_VERSION 1.009\n source \"S\"\nEND\n");
  out = HarvoRun("--test " + Quote(newer));
  EXPECT_EQ(out.exitStatus, 4);
  ASSERT_EQ(out.lines.size(), 5u);
  EXPECT_EQ(out.lines[1],
            "MSG -20 ERROR: Line 2 -  HS_VERSION 1.009 :: Engine Error: The version of the engine you are using is not "
            "compatible with this script. Please use the latest version of your application.");
  EXPECT_EQ(out.lines.back(), "RESULT -401");

  // A script that cannot be read (missing, a folder) keeps its RESULT line but fails the exit status.
  for (const fs::path& unreadable : {dir / "missing_harvo.txt", dir.Path()}) {
    // The error has no line number because no script line was read. The status is 1 here, not the
    // 4 of other runs that print an ERROR line.
    out = HarvoRun("--test " + Quote(unreadable));
    ASSERT_EQ(out.lines.size(), 5u) << unreadable;
    EXPECT_EQ(out.lines[1], "MSG -20 ERROR: File Error: Cannot open the script file.");
    EXPECT_EQ(out.lines.back(), "RESULT -300");
    EXPECT_EQ(out.exitStatus, 1) << unreadable;
  }

  // In turn: no arguments, a mode without a script, an update without an articles folder, both
  // modes at once, an articles folder that does not exist and an unknown option. Had the broken
  // script been started, its errors would appear in the output; these calls must end with 2 and
  // print nothing there.
  for (const std::string& args : Lines{"", "--test", "--update " + Quote(broken), "--test --update " + Quote(broken),
                                 "--update --articles " + Quote(dir / "nowhere") + " " + Quote(broken),
                                 "--bogus " + Quote(broken)}) {
    out = HarvoRun(args);
    EXPECT_EQ(out.exitStatus, 2) << args;
    EXPECT_TRUE(out.lines.empty()) << args;
  }
}

// A bare script name is the file of that name in the scripts folder of the articles folder (the
// one given, else the program's); a name with a folder in it is a path as usual. The first line
// of the run names the file it read.
TEST(HarvoRun, ABareScriptNameIsTheScriptOfTheScriptsFolder) {
  cv::test::TempRoots roots;  // the program's articles folder: <home>/articles
  const fs::path programScripts = roots.Home() / "articles" / "scripts";
  const fs::path otherArticles = roots.Dir() / "elsewhere";
  const fs::path here = roots.Dir() / "here";
  // Just enough to be read as a script. It has no start address and calls nothing, so the checks
  // below look only at whether it was found.
  const std::string body = "BEGIN_DEF\n  source \"S\"\nEND\n";
  // The same file name exists in all three folders, so only the path that the run prints tells
  // which copy was read.
  for (const fs::path& folder : {programScripts, otherArticles / "scripts", here}) {
    fs::create_directories(folder);
    cv::test::WriteAll(folder / "Bare[1]harvo.txt", body);
  }
  // The run reads the script it names, or says it could not (exit status 1, RESULT -300); whatever
  // the script then does is not at stake here.
  const struct {
    // Shell text with its quotes already in place. In the "./" row the folder part stands before
    // the quoted name, and that makes it a path.
    std::string args;
    fs::path read;  // what the test run says it processes; empty for the mute update run
    bool found;
  } cases[] = {
      {"--test 'Bare[1]harvo.txt'", programScripts / "Bare[1]harvo.txt", true},
      {"--test --articles " + Quote(otherArticles) + " 'Bare[1]harvo.txt'",
       otherArticles / "scripts" / "Bare[1]harvo.txt", true},
      {"--update --articles " + Quote(otherArticles) + " 'Bare[1]harvo.txt'", fs::path(), true},
      {"--test ./'Bare[1]harvo.txt'", here / "Bare[1]harvo.txt", true},
      {"--test 'Missing_harvo.txt'", programScripts / "Missing_harvo.txt", false},
  };
  for (const auto& c : cases) {
    // Run from a folder that holds a script of the same name: if bare names were looked up in the
    // current folder, the first row would name that copy instead of the one in the scripts folder.
    const cv::test::CommandRun run = cv::test::RunCommand("cd " + Quote(here) + " && " +
                                                          cv::test::Program("harvo_run") + " " + c.args + " 2>&1");
    // Comparing two truth values checks both directions: status 1 and RESULT -300 must appear when
    // the script is missing and must not appear when it was found.
    EXPECT_EQ(run.status == 1, !c.found) << c.args << "\n" << run.out;
    EXPECT_EQ(run.out.find("RESULT -300\n") == std::string::npos, c.found) << c.args << "\n" << run.out;
    if (!c.read.empty()) {
      // The text must stand at the very start of the output, where standard error is mixed in as
      // well, so nothing may be printed before it.
      EXPECT_EQ(run.out.rfind("MSG -30 Processing script - " + c.read.string() + " ...\n", 0), 0u)
          << c.args << "\n" << run.out;
    }
  }
  // A script that is not there is named where it was looked for.
  const cv::test::CommandRun missing =
      cv::test::RunCommand(cv::test::Program("harvo_run") + " --test 'Missing_harvo.txt' 2>&1 >/dev/null");
  // The captured text is standard error alone: the command sends it to the pipe first and only
  // then drops standard output. In the opposite order both would be lost.
  EXPECT_NE(missing.out.find("cannot read the script " + (programScripts / "Missing_harvo.txt").string()),
            std::string::npos)
      << missing.out;
}

TEST(HarvoRun, HelpSaysWhatItIsForAndHowToCallIt) {
  const Output out = HarvoRun("--help");
  EXPECT_EQ(out.exitStatus, 0);
  ASSERT_GE(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[0], "harvo_run: runs one site script without a window and prints what the engine reports.");
  EXPECT_EQ(out.lines[2], "usage: harvo_run --test [--articles DIR] SCRIPT");
  // Looked up as a whole line at any position, so the help text may be rearranged, but this
  // wording has to stay.
  EXPECT_NE(std::find(out.lines.begin(), out.lines.end(),
                      "SCRIPT is a path, or the bare name of a file in the scripts folder of the articles folder"),
            out.lines.end());
  EXPECT_NE(std::find(out.lines.begin(), out.lines.end(),
                      "  4  the run logged an error (an ERROR line: a bad command, a page that could not be fetched,"),
            out.lines.end());
}

// A field or message holding a NUL or a line end is written escaped, so it can neither cut its
// line short nor forge another field or report.
TEST(HarvoRun, ControlCharactersInFieldsAreEscaped) {
  cv::test::LoopbackHttpServer server;
  // The length is given because the text contains a NUL: A, NUL, B, CR, C, backslash and D make 7
  // characters. Without it the string would end after the A.
  server.AddRoute("/p", Page(std::string("A\0B\rC\\D", 7)));
  ASSERT_NE(server.Start(), 0);
  cv::test::TempDir dir;
  const fs::path script = dir / "Nul_harvo.txt";
  // VAR PAGE followed by TITLE VAR carries the raw page into the title, which takes the control
  // characters into the report.
  cv::test::WriteAll(script, "BEGIN_DEF\n source \"S\"\n Start_URL \"" + server.BaseUrl() +
                                 "/p\"\n CALL Main\nEND\nBEGIN_PROCESS Main\n DOWNLOAD_PAGE\n VAR PAGE\n TITLE VAR\n"
                                 " WRITE_ARTICLE\nEND\n");
  const Output out = HarvoRun("--test " + Quote(script));
  EXPECT_EQ(out.exitStatus, 0);
  Lines articles;
  for (const std::string& line : out.lines) {
    if (line.rfind("ARTICLE ", 0) == 0) articles.push_back(line);
  }
  // Exactly one ARTICLE line: the CR in the title did not break the report in two.
  ASSERT_EQ(articles.size(), 1u);
  // The 22 characters are "ARTICLE " and a tab (9), the escaped title (10), and the source S
  // between two tabs (3). A backslash is doubled, so an escaped NUL cannot be mistaken for a
  // backslash and a 0 from the page.
  EXPECT_EQ(articles[0].substr(0, 22), "ARTICLE \tA\\0B\\rC\\\\D\tS\t");
  // The closing message goes through the same escaping as the article fields.
  const auto end = std::find(out.lines.begin(), out.lines.end(), "MSG -30 End Article - A\\0B\\rC\\\\D");
  EXPECT_NE(end, out.lines.end());
}

}  // namespace
