// The common set-up of the GUI tests on the real page: the page in a window at the top-left corner
// of the screen, read and pressed as a user would, and the main frame on it in a settled
// installation, in a plain window or in the program's own.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/msgloop.h"
#include "platform/pagehost/WebKitPageHost.h"
#include "shell/services/FrameServices.h"
#include "shell/desktop/GtkFrameWindow.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageResources.h"
#include "shell/services/ProgramState.h"
#include "tests/support/FrameRoots.h"
#include "tests/support/MainLoopWait.h"

namespace cv::test {

// What a settled installation has stored: no start-up purge, no automatic update, and the
// settings of this version, so that no first-run update or client installation starts.
inline void WriteSettledSettings() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, std::string(store::kSettingsKeyPath));
  key.WriteDWord("purgeVal", 0);
  key.WriteDWord("AutoUpdate", 0);
  key.WriteDWord("SavedVersionMajor", shell::kSettingsVersionMajor);
  key.WriteDWord("SavedVersionMinor", shell::kSettingsVersionMinor);
}

// A shown top-level window of 1024 x 700 at the screen's top-left corner, holding content.
inline GtkWidget* ShowInWindow(GtkWidget* content) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 700);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show_all(window);
  return window;
}

// Runs a function body in the page's own world, the vars as its string arguments; its string
// result, or "<why>" when it failed or gave no string.
inline std::string RunInPage(pagehost::WebKitPageHost& host, const std::string& body,
                             const std::map<std::string, std::string>& vars = {}) {
  const auto r = host.RunFunction(body, vars, false);
  return r.ok && r.isString ? r.text : "<" + r.text + ">";
}

// The screen point at the middle of the element; false when the page has no such element.
inline bool ElementCentre(pagehost::WebKitPageHost& host, const std::string& id, int* x, int* y) {
  const std::string xy = RunInPage(host,
                                   "const r = document.getElementById(cvId).getBoundingClientRect();"
                                   "return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2);",
                                   {{"cvId", id}});
  if (std::sscanf(xy.c_str(), "%d %d", x, y) != 2) return false;
  gint wx = 0, wy = 0;
  gdk_window_get_origin(gtk_widget_get_window(host.Widget()), &wx, &wy);
  *x += wx;
  *y += wy;
  return true;
}

// Waits until the X server has answered everything sent to it and the main loop has handled what
// came back: input that a finished xdotool made has then reached the window.
inline void DrainDisplay() {
  DrainMainLoop();
  gdk_display_sync(gdk_display_get_default());
  DrainMainLoop();
}

// Waits until the page is still: its fonts loaded, no finite animation or transition running (a
// panel has slid all the way), and two frames painted since, so that a picture, a click or a read
// meets what the user would see. False only when the guard ran out.
inline bool WaitPageStill(pagehost::WebKitPageHost& host) {
  static const char* const kStill =
      "await document.fonts.ready;"
      "const moving = () => document.getAnimations().some(a => a.playState === 'running' &&"
      "    a.effect && a.effect.getComputedTiming().endTime !== Infinity);"
      "if (moving()) return 'moving';"
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "return moving() ? 'moving' : 'still';";
  DrainDisplay();
  const bool still = WaitFor([&] { return RunInPage(host, kStill) == "still"; });
  DrainDisplay();
  return still;
}

// A press of the mouse at the middle of the element, as the user makes it (xdotool).
inline bool ClickElement(pagehost::WebKitPageHost& host, const std::string& id) {
  int x = 0, y = 0;
  if (!ElementCentre(host, id, &x, &y)) return false;
  const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
  return std::system(command.c_str()) == 0;
}

// The whole screen as name.png in the folder CORVANE_SCREENSHOTS names, for a person to look at;
// nothing when it names none.
inline void ScreenshotForPeople(const std::string& name) {
  const char* dir = std::getenv("CORVANE_SCREENSHOTS");
  if (!dir) return;
  EXPECT_EQ(std::system(("import -window root " + (std::filesystem::path(dir) / (name + ".png")).string()).c_str()), 0);
}

// The main frame as the program builds it on the real page, in a window, with the services a test
// plugs in; its roots are the test's own and its installation a settled one.
class FramePageGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
    cv::SetMainThread();
    shell::Program().Reset();
    WriteSettledSettings();
    articles_ = roots_.Articles();
    std::filesystem::create_directories(articles_ / "aml");
  }
  void TearDown() override {
    frame_.reset();
    if (window_) gtk_widget_destroy(window_);
    host_.reset();
    DrainDisplay();
    shell::Program().Reset();
  }

  // Shows the page and creates the frame on it; beforeCreate sees the frame before its OnCreate.
  // Returns once the frame has set the page up and the page is still.
  void Open(shell::FrameServices services = shell::FrameServices::Absent(),
            const std::function<void(shell::CMainFrame&)>& beforeCreate = {}) {
    host_ = std::make_unique<pagehost::WebKitPageHost>([this](const std::string& url) {
      requests_.push_back(url);
      return shell::LoadPageResource(url, articles_);
    });
    window_ = ShowInWindow(host_->Widget());
    frame_ = std::make_unique<shell::CMainFrame>(host_.get(), nullptr, std::move(services));
    if (beforeCreate) beforeCreate(*frame_);
    ASSERT_EQ(frame_->OnCreate(), 0);
    ASSERT_TRUE(WaitFor([this] {
      const auto& t = frame_->StartupTrace();
      return std::find(t.begin(), t.end(), "page set up") != t.end();
    }));
    Settle();
  }

  // Waits until what was sent to the window and the page has been handled and the page is still.
  void Settle() { ASSERT_TRUE(WaitPageStill(*host_)) << "the page never came to rest"; }
  std::string Page(const std::string& body, const std::map<std::string, std::string>& vars = {}) {
    return RunInPage(*host_, body, vars);
  }
  std::string Display(const std::string& id) {
    return Page("return getComputedStyle(document.getElementById(cvId)).display;", {{"cvId", id}});
  }
  void Click(const std::string& id) { ASSERT_TRUE(ClickElement(*host_, id)) << id; }
  void Select(const std::string& id, int index) {
    Page("document.getElementById(cvId).selectedIndex = Number(cvIndex); return '';",
         {{"cvId", id}, {"cvIndex", std::to_string(index)}});
  }
  void Type(const std::string& id, const std::string& text) {
    Page("document.getElementById(cvId).value = cvText; return '';", {{"cvId", id}, {"cvText", text}});
  }
  std::string Options(const std::string& id) {
    return Page("return Array.from(document.getElementById(cvId).options).map(o => o.text).join('|');",
                {{"cvId", id}});
  }
  // The screen for a person to look at, once the page is still.
  void Screenshot(const std::string& name) {
    if (!std::getenv("CORVANE_SCREENSHOTS")) return;
    Settle();
    ScreenshotForPeople(name);
  }

  FrameRoots roots_;
  std::filesystem::path articles_;
  std::vector<std::string> requests_;
  std::unique_ptr<pagehost::WebKitPageHost> host_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<shell::CMainFrame> frame_;
};

// The main frame in the program's own caption-less window on the real page, as the program builds
// it; its roots are the test's own, with no automatic update or purge and no start with the session.
class FrameWindowGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
    CRegistryKey key(HKEY_LOCAL_MACHINE, std::string(store::kSettingsKeyPath));
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("SavedVersionMinor", shell::kSettingsVersionMinor);
    key.WriteDWord("WinStart", 0);
  }
  void TearDown() override {
    frame_.reset();
    window_.reset();
    host_.reset();
    DrainDisplay();
  }

  // Creates the window and the frame in it and waits until the frame has set the page up.
  void StartFrame(shell::FrameServices services = shell::FrameServices::Absent()) {
    host_ = std::make_unique<pagehost::WebKitPageHost>([this](const std::string& url) {
      requests_.push_back(url);
      return shell::LoadPageResource(url, frame_->ArticlesFolder());
    });
    window_ = std::make_unique<shell::GtkFrameWindow>(host_->Widget());
    frame_ = std::make_unique<shell::CMainFrame>(host_.get(), window_.get(), std::move(services));
    window_->SetFrame(frame_.get());
    window_->WatchMouse(GTK_WIDGET(host_->View()));
    ASSERT_EQ(frame_->OnCreate(), 0);
    ASSERT_TRUE(WaitFor([&] { return Traced("page set up"); }));
  }
  // Waits until what was sent to the window and the page has been handled and the page is still.
  void Settle() { ASSERT_TRUE(WaitPageStill(*host_)) << "the page never came to rest"; }
  // Moves and sizes the window, then waits until the X server has it there and the page is still.
  void PlaceWindow(const shell::CvRect& r) {
    window_->MoveWindow(r);
    GdkRectangle at{};
    ASSERT_TRUE(WaitFor([&] {
      gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window_->Window())), &at);
      return at.x == r.left && at.y == r.top && at.width == r.Width() && at.height == r.Height();
    })) << "the window is at " << at.x << "," << at.y << " " << at.width << "x" << at.height;
    // The page is laid out for the view's new size once its viewport has that size.
    std::string viewport;
    ASSERT_TRUE(WaitFor([&] {
      GtkAllocation view{};
      gtk_widget_get_allocation(GTK_WIDGET(host_->View()), &view);
      viewport = Page("return window.innerWidth + 'x' + window.innerHeight;");
      return viewport == std::to_string(view.width) + "x" + std::to_string(view.height);
    })) << "the page's viewport is " << viewport;
    Settle();
  }
  bool Traced(const std::string& line) const {
    const auto& t = frame_->StartupTrace();
    return std::find(t.begin(), t.end(), line) != t.end();
  }
  // The body's result as text, whatever its type; "(failed: why)" when it failed.
  std::string Page(const std::string& body) {
    const auto r = host_->RunFunction(body, {}, false);
    return r.ok ? r.text : "(failed: " + r.text + ")";
  }

  FrameRoots roots_;
  std::vector<std::string> requests_;
  std::unique_ptr<pagehost::WebKitPageHost> host_;
  std::unique_ptr<shell::GtkFrameWindow> window_;
  std::unique_ptr<shell::CMainFrame> frame_;
};

}  // namespace cv::test
