// CVNewUI with and without a tray host: "\min" puts it into the tray, the tray menu restores and ends it.
#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"
#include "tests/shell/MainFrameTestSupport.h"
#include "tests/shell/PipeReader.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

#include <X11/Xlib.h>  // last: its macros would clash with the headers above

using cv::store::CArticleStore;
using cv::store::kSettingsKeyPath;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;

// The output of a shell command.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, f)) out += buffer;
    pclose(f);
  }
  return out;
}

// The visible windows of the program's class that are as large as a main window.
int VisibleMainWindows() {
  int count = 0;
  std::istringstream ids(Output("xdotool search --onlyvisible --class Corvane 2>/dev/null"));
  std::string id;
  while (ids >> id) {
    const std::string geometry = Output("xdotool getwindowgeometry " + id);
    const size_t at = geometry.find("Geometry: ");
    if (at != std::string::npos && std::atoi(geometry.c_str() + at + 10) > 200) ++count;
  }
  return count;
}

// Whether another client holds the keyboard: a menu that has popped up takes it, and gives it back
// when it closes, so keys sent meanwhile reach the menu.
bool KeyboardHeldByAMenu() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int r = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (r == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
  XCloseDisplay(display);
  return r == AlreadyGrabbed;
}

bool WaitUntil(const std::function<bool()>& done, int seconds = test::kGuardSeconds) {
  for (int i = 0; i < seconds * 10 && !done(); ++i) g_usleep(100000);
  return done();
}

class Child {
 public:
  explicit Child(std::vector<std::string> argv, bool captureErr) {
    std::vector<gchar*> args;
    for (auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    args.push_back(nullptr);
    int err = -1;
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH |
                                              G_SPAWN_STDOUT_TO_DEV_NULL |
                                              (captureErr ? 0 : G_SPAWN_STDERR_TO_DEV_NULL)),
                                  nullptr, nullptr, &pid_, nullptr, nullptr, captureErr ? &err : nullptr, nullptr))
      return;
    if (captureErr) log_ = std::make_unique<test::PipeReader>(err);
  }
  ~Child() {
    if (pid_ > 0) Signal(SIGTERM);
  }
  test::PipeReader* Log() { return log_.get(); }
  bool Running() const { return pid_ > 0; }
  // The exit code once the process ended by itself within the time; -1 otherwise.
  int WaitExit(int seconds = test::kGuardSeconds) {
    int status = 0;
    for (int i = 0; i < seconds * 10; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        g_spawn_close_pid(pid_);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      g_usleep(100000);
    }
    return -1;
  }
  int Signal(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  GPid pid_ = 0;
  std::unique_ptr<test::PipeReader> log_;
};

class TrayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("CORVANE_BIN_DIR")) GTEST_SKIP() << "run through ctest, which says where the program is";
    setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    setenv("XDG_CACHE_HOME", (runtime_.Path() / "cache").c_str(), 1);
    CRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath));
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("SavedVersionMinor", 26);
    key.WriteDWord("WinStart", 0);
    // Three articles in the index the program loads.
    CArticleStore store;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "2024030" + std::to_string(i + 1) + "1200_Daily News_x" + std::to_string(i) + ".aml";
      store.AddArticle(storetest::MakeRecord(name, "Story " + std::to_string(i), 100 + i));
    }
    fs::create_directories(roots_.Articles());
    ASSERT_TRUE(store.SaveIndex(roots_.Articles() / "urlData.dat"));
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  std::string Program() const { return std::string(std::getenv("CORVANE_BIN_DIR")) + "/CVNewUI"; }

  test::FrameRoots roots_;
  test::TempDir runtime_;
};

TEST_F(TrayProgram, StartsInTheTrayHostAndItsMenuRestoresAndEnds) {
  Child host({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
              "--transparent", "false", "--SetDockType", "false"},
             false);
  ASSERT_TRUE(host.Running());
  ASSERT_TRUE(WaitUntil([] { return !Output("xdotool search --onlyvisible --class trayer 2>/dev/null").empty(); }));

  Child program({Program(), "-nologo", "\\min"}, true);
  ASSERT_TRUE(program.Log());
  ASSERT_TRUE(program.Log()->WaitFor("TRAY embedded")) << program.Log()->All();
  ASSERT_TRUE(program.Log()->WaitFor("FRAME page set up")) << program.Log()->All();

  // The tray host holds only this icon: a right click in its middle opens the menu.
  const std::string trayer = Output("xdotool search --onlyvisible --class trayer | tail -1");
  const std::string geometry = Output("xdotool getwindowgeometry " + trayer);
  int x = 0, y = 0, w = 0, h = 0;
  std::sscanf(geometry.c_str() + geometry.find("Position: ") + 10, "%d,%d", &x, &y);
  std::sscanf(geometry.c_str() + geometry.find("Geometry: ") + 10, "%dx%d", &w, &h);
  const std::string click = "xdotool mousemove " + std::to_string(x + w / 2) + " " + std::to_string(y + h / 2);
  ASSERT_EQ(std::system((click + " click 3").c_str()), 0);
  ASSERT_TRUE(program.Log()->WaitFor("TRAY menu: 3 articles")) << geometry << "\n" << program.Log()->All();
  ASSERT_TRUE(WaitUntil(KeyboardHeldByAMenu)) << "the menu never took the keyboard";
  // Checked once start-up is well over: the program has since answered a click on its icon.
  EXPECT_EQ(VisibleMainWindows(), 0) << "started in the tray";
  ASSERT_EQ(std::system("xdotool key Up Up Return"), 0);  // Restore
  EXPECT_TRUE(WaitUntil([] { return VisibleMainWindows() == 1; })) << "restored from the tray";

  // The restored window may cover the tray host (no window manager keeps docks on top).
  ASSERT_EQ(std::system(("xdotool windowraise " + trayer).c_str()), 0);
  ASSERT_EQ(std::system((click + " click 3").c_str()), 0);
  const auto menus = [&] {
    const std::string& all = program.Log()->All();
    int n = 0;
    for (size_t at = all.find("TRAY menu"); at != std::string::npos; at = all.find("TRAY menu", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(program.Log()->WaitUntil([&](const std::string&) { return menus() >= 2; })) << program.Log()->All();
  ASSERT_EQ(menus(), 2) << program.Log()->All();
  ASSERT_TRUE(WaitUntil(KeyboardHeldByAMenu)) << "the menu never took the keyboard";
  ASSERT_EQ(std::system("xdotool key Up Return"), 0);  // Exit
  EXPECT_EQ(program.WaitExit(), 0) << program.Log()->All();
}

TEST_F(TrayProgram, WithoutATrayHostTheWindowStaysReachable) {
  Child program({Program(), "-nologo", "\\min"}, true);
  ASSERT_TRUE(program.Log());
  ASSERT_TRUE(program.Log()->WaitFor("FRAME page set up")) << program.Log()->All();
  EXPECT_NE(program.Log()->All().find("TRAY not-embedded -> window kept on the task bar"), std::string::npos)
      << program.Log()->All();
  EXPECT_TRUE(WaitUntil([] { return VisibleMainWindows() == 1; }))
      << "iconified, not hidden (with no window manager an iconified window stays in view)";
  EXPECT_EQ(program.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace cv::shell
