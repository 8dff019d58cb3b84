// The main frame on the real page and window: the caption-less window, the update button, and the program itself.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/event.h"
#include "platform/pagehost/WebKitPageHost.h"
#include "shell/desktop/GtkFrameWindow.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageResources.h"
#include "shell/services/SingleInstance.h"
#include "tests/shell/MainFrameTestSupport.h"
#include "tests/shell/PipeReader.h"
#include "tests/support/Command.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/LoopbackHttpServer.h"

using cv::store::kSettingsKeyPath;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

using test::RunWhileLooping;
using test::HttpRoute;

bool HasXdotool() { return std::system("command -v xdotool > /dev/null 2>&1") == 0; }

// A screenshot of the whole screen into the folder named by CORVANE_SCREENSHOTS, when it is set.
void Screenshot(const std::string& name) {
  const char* dir = std::getenv("CORVANE_SCREENSHOTS");
  if (dir == nullptr || std::system("command -v import > /dev/null 2>&1") != 0) return;
  RunWhileLooping("import -window root '" + (fs::path(dir) / name).string() + "'");
}

// The frame as the program builds it, on the real page, in its own roots.
class MainFrameGui : public test::FrameWindowGui {
 protected:
  void Start() {
    StartFrame();
    if (HasFatalFailure()) return;
    Settle();
  }
  CvRect Rect() { return window_->GetWindowRect(); }
};

TEST_F(MainFrameGui, CaptionLessWindowMovesByItsTopStripMaximisesAndGoesFullScreen) {
  if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
  Start();
  EXPECT_FALSE(gtk_window_get_decorated(window_->Window()));
  PlaceWindow({100, 100, 900, 700});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return Rect() == (CvRect{100, 100, 900, 700}); }));

  // Drag the top strip (inside the page) by 120, 80.
  ASSERT_EQ(RunWhileLooping("xdotool mousemove 400 110 mousedown 1 sleep 0.2 mousemove 450 140 sleep 0.2 "
                            "mousemove 520 190 sleep 0.2 mouseup 1"),
            0);
  ASSERT_TRUE(WaitFor([&] { return Rect().left == 220 && Rect().top == 180; }))
      << Rect().left << "," << Rect().top;
  EXPECT_EQ(Rect().Width(), 800) << "a move keeps the size";

  // A click in the middle of the page does not move it: once the X server has answered after the
  // release and the page is still, the window is where it was.
  ASSERT_EQ(RunWhileLooping("xdotool mousemove 600 500 mousedown 1 sleep 0.2 mousemove 650 550 sleep 0.2 mouseup 1"), 0);
  Settle();
  EXPECT_EQ(Rect().left, 220);

  // A double click on the top strip maximises to the work area and the frame beyond it.
  ASSERT_EQ(RunWhileLooping("xdotool mousemove 400 190 click --repeat 2 --delay 80 1"), 0);
  ASSERT_TRUE(WaitFor([&] { return window_->IsMaximized(); }));
  const CvRect work = window_->WorkArea();
  ASSERT_TRUE(WaitFor([&] { return Rect().left == work.left - 4 && Rect().Width() == work.Width() + 8; }))
      << Rect().left << " " << Rect().Width();
  Screenshot("frame-maximised.png");
  ASSERT_EQ(RunWhileLooping("xdotool mousemove 400 6 click --repeat 2 --delay 80 1"), 0);
  // Back to the whole rectangle it had, not only its corner: full screen keeps what it finds to
  // come back to.
  ASSERT_TRUE(WaitFor([&] { return !window_->IsMaximized() && Rect() == (CvRect{220, 180, 1020, 780}); }))
      << Rect().left << "," << Rect().top << " " << Rect().Width() << "x" << Rect().Height();

  // F11: full screen, and back.
  // F11 as the user presses it, with the window focused.
  const std::string focused = "xdotool search --onlyvisible --name '^Corvane$' windowfocus --sync ";
  ASSERT_EQ(RunWhileLooping(focused + "key F11"), 0);
  ASSERT_TRUE(WaitFor([&] { return frame_->IsFullScreen() && Rect() == window_->DesktopRect(); }))
      << frame_->IsFullScreen() << " " << Rect().left << "," << Rect().top << " " << Rect().Width() << "x"
      << Rect().Height();
  EXPECT_EQ(Page("return String(document.body.classList.contains('fullscreen'));"), "true");
  ASSERT_EQ(RunWhileLooping(focused + "key F11"), 0);
  ASSERT_TRUE(WaitFor([&] { return !frame_->IsFullScreen() && Rect() == (CvRect{220, 180, 1020, 780}); }))
      << frame_->IsFullScreen() << " " << Rect().left << "," << Rect().top << " " << Rect().Width() << "x"
      << Rect().Height();
}

// A site script over one section of the loopback site.
std::string SiteScript(const std::string& base, const std::string& section, const std::string& source) {
  return "BEGIN_DEF\r\n    HS_VERSION 1.008\r\n    Start_URL \"" + base + "/" + section +
         "/index.html\"\r\n    Base_URL \"" + base + "\"\r\n    source \"" + source +
         "\"\r\n    CALL Section\r\nEND\r\n"
         "BEGIN_PROCESS Section\r\n    INCLUDE_LINKS \"/" + section +
         "/story\"\r\n    DOWNLOAD_PAGE\r\n    GET_LINKS LIST_1\r\n    REPEAT_FOR_ALL_LINKS LIST_1 Story\r\nEND\r\n"
         "BEGIN_PROCESS Story\r\n    DOWNLOAD_CV_PAGE\r\n    ARTICLE_FROM \"<!--STORY-->\" TO \"<!--/STORY-->\"\r\n"
         "    FIND_LINE \"<h1>\"\r\n    VAR LINE\r\n    VAR_REMOVE \"<h1>\"\r\n    VAR_REMOVE \"</h1>\"\r\n"
         "    TITLE VAR\r\n    WRITE_ARTICLE\r\nEND\r\n";
}

// The loopback site: sections of stories, one script per section in the articles folder.
void ServeSite(test::LoopbackHttpServer& server, const fs::path& articles,
               const std::vector<std::pair<std::string, std::vector<std::string>>>& sections) {
  int n = 1;
  for (const auto& [section, titles] : sections) {
    std::string index = "<html><body>\n";
    for (size_t i = 0; i < titles.size(); ++i) {
      const std::string path = "/" + section + "/story" + std::to_string(i) + ".html";
      index += "<a href=\"" + path + "\">" + titles[i] + "</a>\n";
      server.AddRoute(path, HttpRoute{200, "", {{"Content-Type", "text/html"}},
                                      "<html><body>\n<!--STORY-->\n<h1>" + titles[i] + "</h1>\n<p>The story of " +
                                          titles[i] + ", told at length.</p>\n<!--/STORY-->\n</body></html>\n",
                                      std::chrono::milliseconds(200)});
    }
    server.AddRoute("/" + section + "/index.html",
                    HttpRoute{200, "", {{"Content-Type", "text/html"}}, index + "</body></html>\n"});
    fs::create_directories(articles / "scripts");
    const std::string source = std::string(1, static_cast<char>(std::toupper(section[0]))) + section.substr(1);
    test::WriteAll(articles / "scripts" / (section + "[0" + std::to_string(n++) + "]harvo.txt"),
                   SiteScript(server.BaseUrl(), section, source));
  }
}

TEST_F(MainFrameGui, TheUpdateButtonRunsTheUpdateIntoThePanelAndTheCount) {
  test::LoopbackHttpServer server;
  ASSERT_NE(server.Start(), 0);
  ServeSite(server, roots_.Articles(),
            {{"news", {"Harbour reopens", "Council budget agreed"}}, {"sport", {"Cup final tonight"}}});
  Start();
  EXPECT_EQ(Page("return document.getElementById('HeaderText').textContent;"), "No Subjects");

  // The toolbar's update button, as the user clicks it: its link reaches the frame as command 300.
  // The panel shows a row per new article while the update runs; the run empties it at its end,
  // so the page keeps what the panel held just before (and the header's counts as they change).
  Page("window.cvSeenRows = []; window.cvSeenHeaders = [];"
       "const clear = window.CV_NewsUpdatingRemoveData;"
       "window.CV_NewsUpdatingRemoveData = function() {"
       "  for (const r of document.getElementById('UpdatingNewsRows').rows) cvSeenRows.push(r.textContent);"
       "  return clear(); };"
       "const header = window.CV_AddHeaderText;"
       "window.CV_AddHeaderText = function(t) { cvSeenHeaders.push(String(t)); return header(t); };"
       "return '';");
  Page("document.querySelector('a[data-cmd=\"300\"]').click(); return '';");
  ASSERT_TRUE(WaitFor([&] { return Traced("update ended"); }));
  ASSERT_TRUE(Traced("update started (user)"));
  std::set<std::string> rowsSeen, headers;
  for (const std::string list : {"cvSeenRows", "cvSeenHeaders"}) {
    const std::string all = Page("return " + list + ".join('|');");
    for (size_t start = 0; start <= all.size();) {
      const size_t bar = std::min(all.find('|', start), all.size());
      if (bar > start) (list == "cvSeenRows" ? rowsSeen : headers).insert(all.substr(start, bar - start));
      start = bar + 1;
    }
  }
  EXPECT_TRUE(rowsSeen.count("Harbour reopens")) << ::testing::PrintToString(rowsSeen);
  EXPECT_TRUE(rowsSeen.count("Council budget agreed")) << ::testing::PrintToString(rowsSeen);
  EXPECT_TRUE(rowsSeen.count("Cup final tonight")) << ::testing::PrintToString(rowsSeen);
  // The header counts from the current article: none is shown yet.
  EXPECT_TRUE(headers.count("0/3")) << ::testing::PrintToString(headers);
  EXPECT_EQ(Page("return document.getElementById('HeaderText').textContent;"), "0/3");
  EXPECT_EQ(frame_->GetArticleStore()->GetArticleCount(), 3);
  Screenshot("frame-after-update.png");
  EXPECT_TRUE(fs::exists(roots_.Articles() / "urlData.dat")) << "the update saved the index";

  // A second run finds nothing new and the count stays.
  Page("document.querySelector('a[data-cmd=\"300\"]').click(); return '';");
  ASSERT_TRUE(WaitFor([&] { return std::count(frame_->StartupTrace().begin(), frame_->StartupTrace().end(),
                                               std::string("update ended")) == 2; }));
  EXPECT_EQ(frame_->GetArticleStore()->GetArticleCount(), 3);
}

// ---- the program ----

struct Program {
  GPid pid = 0;
  std::unique_ptr<test::PipeReader> log;
};

Program StartProgram(const std::vector<std::string>& args) {
  Program p;
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const std::string program = (fs::path(bin) / "CVNewUI").string();
  std::vector<gchar*> argv{const_cast<gchar*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  int err = -1;
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &p.pid,
                                nullptr, nullptr, &err, nullptr))
    return p;
  p.log = std::make_unique<test::PipeReader>(err);
  return p;
}

int Terminate(Program& p) {
  kill(p.pid, SIGTERM);
  int status = -1;
  waitpid(p.pid, &status, 0);
  g_spawn_close_pid(p.pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CVNewUIFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("CORVANE_BIN_DIR") == nullptr) GTEST_SKIP() << "run through ctest, which says where the program is";
    setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    setenv("XDG_CACHE_HOME", (runtime_.Path() / "cache").c_str(), 1);
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("SavedVersionMinor", 26);
    key.WriteDWord("WinStart", 0);
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  test::FrameRoots roots_;
  test::TempDir runtime_;
};

TEST_F(CVNewUIFrame, StartsWithItsSplashAndATermSavesAndEndsWithZero) {
  Program p = StartProgram({});
  ASSERT_TRUE(p.log);
  EXPECT_TRUE(p.log->WaitFor("SPLASH shown")) << p.log->All();
  EXPECT_TRUE(p.log->WaitFor("FRAME page set up")) << p.log->All();
  EXPECT_TRUE(p.log->WaitFor("SPLASH closed")) << p.log->All();
  EXPECT_LT(p.log->All().find("FRAME window shown"), p.log->All().find("SPLASH closed"))
      << "the splash waits for the main window";
  EXPECT_EQ(Terminate(p), 0);
  EXPECT_TRUE(fs::exists(roots_.Articles() / "urlData.dat"));
  CRegistryKey placement(HKEY_CURRENT_USER, std::string(kProfileKey) + "\\MainWnd", FALSE);
  EXPECT_TRUE(placement.IsOpen()) << "the placement is saved";
  EXPECT_NE(placement.ReadDWord("x2", 0xDEF0), 0xDEF0u);
}

TEST_F(CVNewUIFrame, NoLogoStartsWithoutTheSplashAndShowsThreeArticles) {
  // Three articles from the loopback site, fetched as the update would.
  test::LoopbackHttpServer server;
  ASSERT_NE(server.Start(), 0);
  ServeSite(server, roots_.Articles(),
            {{"news", {"Harbour reopens", "Council budget agreed"}}, {"sport", {"Cup final tonight"}}});
  const std::string update = std::string(std::getenv("CORVANE_BIN_DIR")) + "/cvstore update '" +
                             roots_.Articles().string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(update.c_str()), 0);

  Program p = StartProgram({"-nologo"});
  ASSERT_TRUE(p.log);
  EXPECT_TRUE(p.log->WaitFor("FRAME page set up")) << p.log->All();
  EXPECT_NE(p.log->All().find("FRAME index 3"), std::string::npos) << p.log->All();
  EXPECT_EQ(p.log->All().find("SPLASH shown"), std::string::npos);
  if (const char* dir = std::getenv("CORVANE_SCREENSHOTS"))
    std::system(("xdotool search --sync --onlyvisible --name '^Corvane$' > /dev/null && "
                 "import -window root '" + (fs::path(dir) / "frame-three-articles.png").string() + "'").c_str());
  EXPECT_EQ(Terminate(p), 0);
}

// While the window runs, cvstore update changes nothing and says why (exit 5); once the window
// has ended, whether it closed or was killed, the folder is free again.
TEST_F(CVNewUIFrame, CommandLineUpdatesKeepOutWhileTheWindowHoldsTheFolder) {
  const std::string update = std::string(std::getenv("CORVANE_BIN_DIR")) + "/cvstore update '" +
                             roots_.Articles().string() + "' 2>&1";
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "closed");
    Program p = StartProgram({"-nologo"});
    ASSERT_TRUE(p.log);
    ASSERT_TRUE(p.log->WaitFor("FRAME page set up", 30)) << p.log->All();
    const test::CommandRun refused = test::RunCommand(update);
    EXPECT_EQ(refused.status, 5) << refused.out;
    EXPECT_NE(refused.out.find("is in use by another Corvane program"), std::string::npos) << refused.out;
    if (killed) {
      kill(p.pid, SIGKILL);
      int status = 0;
      waitpid(p.pid, &status, 0);
      g_spawn_close_pid(p.pid);
    } else {
      EXPECT_EQ(Terminate(p), 0);
    }
    const test::CommandRun run = test::RunCommand(update);
    EXPECT_EQ(run.status, 0) << run.out;
  }
}

// The window started while cvstore update runs (held by the site, which answers the tool's first
// page only once the window is up) waits for the folder with a notice, then reads the twelve
// articles the tool added; its exit leaves them in the index, each with its file.
TEST_F(CVNewUIFrame, AWindowStartedDuringACommandLineUpdateReadsWhatTheToolAdded) {
  test::LoopbackHttpServer server;
  ASSERT_NE(server.Start(), 0);
  std::vector<std::string> news, sport;
  for (int i = 0; i < 6; ++i) {
    news.push_back("Harbour story " + std::to_string(i));
    sport.push_back("Cup story " + std::to_string(i));
  }
  ServeSite(server, roots_.Articles(), {{"news", news}, {"sport", sport}});
  std::string newsIndex = "<html><body>\n";
  for (size_t i = 0; i < news.size(); ++i)
    newsIndex += "<a href=\"/news/story" + std::to_string(i) + ".html\">" + news[i] + "</a>\n";
  newsIndex += "</body></html>\n";
  cv::Event asked{true, false};
  cv::Event answer{true, false};
  server.AddHandler("/news/index.html", [&](const test::HttpRequest&) {
    asked.Set();
    answer.Wait(std::chrono::seconds(test::kGuardSeconds));
    return HttpRoute{200, "", {{"Content-Type", "text/html"}}, newsIndex};
  });

  const std::string bin = std::getenv("CORVANE_BIN_DIR");
  const std::string folder = "'" + roots_.Articles().string() + "'";
  test::CommandRun tool;
  std::thread toolRun([&] { tool = test::RunCommand(bin + "/cvstore update " + folder + " 2>&1"); });
  // The tool holds the folder from before its first page.
  ASSERT_TRUE(asked.Wait(std::chrono::seconds(test::kGuardSeconds)));

  Program p = StartProgram({"-nologo"});
  ASSERT_TRUE(p.log);
  EXPECT_TRUE(p.log->WaitFor("FRAME articles folder in use", 30)) << p.log->All();
  EXPECT_TRUE(p.log->WaitFor("FRAME page set up", 30)) << p.log->All();
  if (const char* dir = std::getenv("CORVANE_SCREENSHOTS"))
    std::system(("xdotool search --sync --onlyvisible --name '^Corvane$' > /dev/null && sleep 1 && "
                 "import -window root '" + (fs::path(dir) / "window-waits-for-the-folder.png").string() + "'")
                    .c_str());
  answer.Set();
  toolRun.join();
  EXPECT_EQ(tool.status, 0) << tool.out;
  EXPECT_NE(tool.out.find("ADDED 12"), std::string::npos) << tool.out;
  EXPECT_TRUE(p.log->WaitFor("FRAME articles folder locked", 30)) << p.log->All();
  EXPECT_TRUE(p.log->WaitFor("FRAME index 12 ", 30)) << p.log->All();
  EXPECT_EQ(Terminate(p), 0);

  const test::CommandRun dump = test::RunCommand(bin + "/cvstore dump " + folder);
  ASSERT_EQ(dump.status, 0) << dump.out;
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 1 + 12) << dump.out;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(roots_.Articles() / "aml")) files += entry.path().extension() == ".aml";
  EXPECT_EQ(files, 12);
}

// The exit code once the program has ended by itself within the time; -1 otherwise. The main loop
// runs meanwhile, so that a hand-over to this process is taken.
int WaitForExit(Program& p, int seconds = test::kGuardSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = -1;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
      g_spawn_close_pid(p.pid);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(20000);
  }
  return -1;
}

// A start while the program runs shows the splash, hands its command line to the running one and
// ends with 0; a start that asks for printing runs as a program of its own.
TEST_F(CVNewUIFrame, SecondStartShowsItsSplashHandsOverAndEndsButAPrintStartRuns) {
  std::vector<std::string> received;
  SingleInstance running(kInstanceName, DefaultRuntimeFolder());
  ASSERT_EQ(running.Start("", [&](const std::string& text) { received.push_back(text); }),
            SingleInstance::Result::First);

  Program second = StartProgram({"\\min"});
  ASSERT_TRUE(second.log);
  EXPECT_EQ(WaitForExit(second), 0);
  second.log->WaitFor("handed over");
  EXPECT_NE(second.log->All().find("SPLASH shown"), std::string::npos) << second.log->All();
  EXPECT_LT(second.log->All().find("SPLASH shown"), second.log->All().find("handed over")) << second.log->All();
  EXPECT_EQ(second.log->All().find("FRAME created"), std::string::npos) << "no window of its own";
  ASSERT_TRUE(WaitFor([&] { return !received.empty(); }));
  EXPECT_EQ(received, std::vector<std::string>{"\\min"});

  Program print = StartProgram({"/p", "list.txt"});
  ASSERT_TRUE(print.log);
  EXPECT_TRUE(print.log->WaitFor("FRAME page set up")) << print.log->All();
  EXPECT_NE(print.log->All().find("another instance runs"), std::string::npos);
  EXPECT_EQ(Terminate(print), 0);
  EXPECT_EQ(received.size(), 1u) << "the print start handed nothing over";
}

}  // namespace
}  // namespace cv::shell
