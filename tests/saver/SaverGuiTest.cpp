// lumasaver3 under Xvfb: the show in process (page, policy, scrolling, ending), the program with /s and
// /p inside a window made here, and the settings dialog; screenshots for people to look at.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/registry.h"
#include "saver/SaverFrameWnd.h"
#include "saver/SaverSettingsDialog.h"
#include "tests/support/GtkInput.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Screenshot.h"

namespace cv::saver {
namespace {

namespace fs = std::filesystem;
using test::SendKey;

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &tm);
  return text;
}

// An articles folder with today's two articles: the latest a long one with a local picture, the
// source's logo, a remote picture, a script and a link; and the settings that show it.
class SaverFixture {
 public:
  SaverFixture() {
    server_.Start();
    const fs::path articles = roots_.Home() / "articles";
    for (const char* folder : {"aml", "images", "logos"}) fs::create_directories(articles / folder);
    Picture(articles / "images/abc_0", 320, 160, 0xd04010ff);
    Picture(articles / "logos/Daily News", 200, 60, 0x203080ff);
    std::string body = "<new>Storm hits the coast overnight\r\n<catset>Source=Daily News</catset>\r\n\r\n"
                       "<base href=\"" + server_.BaseUrl() + "/\">\r\n"
                       "<p>Winds battered the coast.<script>document.body.setAttribute('data-ran', '1');</script></p>"
                       "<p><img id=local src=\"" + (articles / "images/abc_0").string() + "\">"
                       "<img id=remote src=\"" + server_.BaseUrl() + "/remote.png\"></p>\r\n"
                       "<table width=\"3000\"><tr><td>A table wider than any screen</td></tr></table>\r\n";
    for (int i = 1; i <= 80; ++i)
      body += "<p>Paragraph " + std::to_string(i) + " with <a id=link" + std::to_string(i) + " href=\"" +
              server_.BaseUrl() + "/story\">a link</a>.</p>\r\n";
    latest_ = Today() + "0800_Daily News_storm.aml";
    test::WriteAll(articles / "aml" / latest_, body);
    test::WriteAll(articles / "aml" / (Today() + "0700_Other_second.aml"), "<new>Second story\r\nc\r\n\r\n<p>short</p>");
    test::WriteAll(articles / "latest", latest_ + "\r\n");
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSaverSettingsKey, TRUE);
    key.WriteDWord("timeout", 60);
    key.WriteDWord("autoscrollspeed", 9);
  }

  static void Picture(const fs::path& file, int width, int height, guint32 rgba) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
  }

  fs::path PageFile() const { return roots_.Home() / "articles/aml/temp.html"; }
  const std::string& Latest() const { return latest_; }
  test::LoopbackHttpServer& Server() { return server_; }

 private:
  test::TempRoots roots_;
  test::LoopbackHttpServer server_;
  std::string latest_;
};

// Waits until the window shows the article as a user would see it: text (dark) on the page's white.
// A window just mapped is black all over and GTK's own background is grey, so both are needed.
bool WaitUntilDrawn(GdkWindow* window) {
  bool seen = false;  // once seen it stays seen: a later capture may catch a repaint half way
  return test::PumpUntil([&] {
    if (seen) return true;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                 gdk_window_get_height(window));
    if (!shot) return false;
    bool dark = false, white = false;
    for (int y = 0; y < gdk_pixbuf_get_height(shot) && !(dark && white); y += 2) {
      for (int x = 0; x < gdk_pixbuf_get_width(shot) && !(dark && white); x += 2) {
        const uint32_t pixel = test::PixelAt(shot, x, y);
        dark = dark || (pixel & 0xF0F0F0) == 0;
        white = white || pixel == 0xFFFFFF;
      }
    }
    g_object_unref(shot);
    seen = dark && white;
    return seen;
  });
}

// Waits until the X server has answered everything sent to it and this process has handled what
// came back: the events of an input another program made (xdotool --sync) have been handled.
void DrainDisplay() {
  test::DrainMainLoop();
  gdk_display_sync(gdk_display_get_default());
  test::DrainMainLoop();
}

class SaverGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)"; }
};

TEST_F(SaverGui, ShowsTheNewestArticleWithoutScriptsOrNetworkScrollsItAndEndsOnAKey) {
  SaverFixture fixture;
  CSaverFrameWnd frame(ReadSaverSettings());
  bool closed = false;
  frame.SetOnClosed([&] { closed = true; });
  ASSERT_TRUE(frame.CreateSaverWindow(0));
  ASSERT_TRUE(test::PumpUntil([&] { return frame.Browser().Loaded(); }));
  EXPECT_EQ(frame.Show().ShownName(), fixture.Latest());
  CHtmlCtrl& browser = frame.Browser();
  EXPECT_EQ(browser.Evaluate("return document.querySelector('h1').textContent;"), "Storm hits the coast overnight");
  EXPECT_EQ(browser.Evaluate("return String(document.body.getAttribute('data-ran'));"), "null");  // no script ran
  EXPECT_EQ(browser.Evaluate("return getComputedStyle(document.body).fontSize;").value_or("").substr(0, 5), "21.33");
  ASSERT_TRUE(test::PumpUntil([&] {
    return browser.Evaluate("return String(document.getElementById('local').naturalWidth);") == "320";
  }));
  EXPECT_EQ(browser.Evaluate("return String(document.getElementById('remote').naturalWidth);"), "0");
  ASSERT_TRUE(test::PumpUntil([&] {
    return std::stoi(browser.Evaluate("return String(document.scrollingElement.scrollTop);").value_or("0")) > 20;
  }));
  EXPECT_TRUE(frame.Show().Scrolling());
  // The wide table brings no horizontal scroll bar (it would be an overlay here, so it is looked at
  // in the screenshot): the page is cut at the right edge.
  EXPECT_EQ(browser.Evaluate("return getComputedStyle(document.documentElement).overflowX;"), "hidden");
  EXPECT_EQ(fixture.Server().Requests().size(), 0u);  // nothing was fetched from the network
  EXPECT_TRUE(WaitUntilDrawn(gtk_widget_get_window(frame.Window())));
  EXPECT_FALSE(test::SaveScreenshot(frame.Window(), "saver-show").empty());

  // The arrows step and Up/Down go on to the page; any other key ends the show.
  EXPECT_TRUE(SendKey(frame.Window(), GDK_KEY_Right));
  EXPECT_FALSE(closed);
  SendKey(frame.Window(), GDK_KEY_Down);
  EXPECT_TRUE(frame.Show().ManualMode());
  DrainDisplay();
  EXPECT_FALSE(closed);
  EXPECT_TRUE(SendKey(frame.Window(), GDK_KEY_a));
  EXPECT_TRUE(test::PumpUntil([&] { return closed; }));
}

// Mouse exit is off (the default): a click on the text holds the show; the reader's click on a link
// opens it in the saver's own view, where it stays while the show waits, until a key ends the show.
TEST_F(SaverGui, APlainClickHoldsTheShowAndALinkClickedOpensInTheSaver) {
  SaverFixture fixture;
  fixture.Server().AddRoute("/story", test::HttpRoute{200, "", {{"Content-Type", "text/html"}},
                                                     "<html><body><h1>The whole story</h1>"
                                                     "<p>Told at length on the site.</p></body></html>"});
  CSaverFrameWnd frame(ReadSaverSettings());
  bool closed = false;
  frame.SetOnClosed([&] { closed = true; });
  ASSERT_TRUE(frame.CreateSaverWindow(0));
  ASSERT_TRUE(test::PumpUntil([&] { return frame.Browser().Loaded(); }));
  CHtmlCtrl& browser = frame.Browser();
  GtkWidget* view = browser.Widget();
  // The middle of an element well inside the view (the page scrolls on its own meanwhile).
  const auto middle = [&](const std::string& selector) {
    const std::optional<std::string> at = browser.Evaluate(
        "for (const e of document.querySelectorAll('" + selector + "')) {"
        "  const r = e.getBoundingClientRect();"
        "  if (r.top > 30 && r.bottom < innerHeight - 30 && r.width > 0)"
        "    return Math.round(r.left + Math.min(r.width, 40) / 2) + ' ' + Math.round(r.top + r.height / 2);"
        "} return '';");
    int x = -1, y = -1;
    if (at) std::sscanf(at->c_str(), "%d %d", &x, &y);
    return std::pair{x, y};
  };
  const auto click = [&](std::pair<int, int> at) {
    test::SendPointer(GDK_BUTTON_PRESS, view, at.first, at.second);
    test::SendPointer(GDK_BUTTON_RELEASE, view, at.first, at.second);
  };
  const auto text = middle("p");
  ASSERT_GE(text.first, 0);
  click(text);
  EXPECT_TRUE(frame.Show().ManualMode());
  EXPECT_FALSE(closed) << "a plain click";

  const auto link = middle("a");
  ASSERT_GE(link.first, 0);
  click(link);
  const auto heading = [&] { return browser.Evaluate("return document.querySelector('h1').textContent;"); };
  ASSERT_TRUE(test::PumpUntil([&] { return browser.Loaded() && heading() == "The whole story"; })) << heading().value_or("(none)");
  EXPECT_EQ(fixture.Server().CountRequests("/story"), 1);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(frame.Show().ManualMode()) << "the show waits";
  EXPECT_EQ(frame.Show().ShownName(), fixture.Latest());
  // On the screen the site's page has taken the article's place: a page drawn (dark text on white)
  // without the source's logo. A new page may first show a blank and the old picture again.
  GdkWindow* window = gtk_widget_get_window(frame.Window());
  EXPECT_TRUE(test::PumpUntil([&] {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, 320, 120);
    if (!shot) return false;
    bool logo = false, dark = false, white = false;
    for (int y = 0; y < 120 && !logo; y += 2) {
      for (int x = 0; x < 320 && !logo; x += 2) {
        const uint32_t p = test::PixelAt(shot, x, y);
        logo = (p >> 16) < 0x50 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) > 0x60;  // the logo's dark blue
        dark = dark || (p & 0xF0F0F0) == 0;
        white = white || p == 0xFFFFFF;
      }
    }
    g_object_unref(shot);
    return !logo && dark && white;
  })) << "the site's page never reached the screen";
  EXPECT_FALSE(test::SaveScreenshot(frame.Window(), "saver-link-opened").empty());
  EXPECT_TRUE(SendKey(frame.Window(), GDK_KEY_a));
  EXPECT_TRUE(test::PumpUntil([&] { return closed; }));
}

// Runs lumasaver3 with the given switches and this test's roots and display.
pid_t StartSaver(const std::vector<std::string>& args) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const std::string program = std::string(bin ? bin : "build/bin") + "/lumasaver3";
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status once the process has ended; -1 when it had not within the guard (then it is
// killed). The main loop runs meanwhile: a preview's window must go on answering.
int WaitExit(pid_t pid) {
  int status = 0;
  bool ended = false;  // reaped once: a second waitpid would find no child
  if (test::PumpUntil([&] {
        if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
        return ended;
      }))
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

bool WaitForFile(const fs::path& file) {
  return test::PumpUntil([&] { return fs::exists(file); });
}

TEST_F(SaverGui, ProgramFullScreenShowEndsOnAKey) {
  SaverFixture fixture;
  const pid_t saver = StartSaver({"/s"});
  ASSERT_TRUE(WaitForFile(fixture.PageFile()));
  EXPECT_TRUE(WaitUntilDrawn(gdk_get_default_root_window())) << "the article never appeared";
  const std::string shot = (test::ScreenshotFolder() / "saver-fullscreen.png").string();
  EXPECT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
  EXPECT_EQ(std::system("xdotool key a"), 0);
  EXPECT_EQ(WaitExit(saver), 0);
}

// The exit status when the process has ended by now; -1 while it runs.
int ExitedYet(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// Waits until the top-left of the screen has changed twice, which the saver's page does on its own
// as it scrolls: the saver has run its main loop since, and handled what the X server had given it
// before (a pointer move among it). A busy saver that handled nothing meanwhile would find all the
// moves waiting at once and take only the last of them.
bool WaitUntilTheSaverDrewTwice() {
  GdkWindow* root = gdk_get_default_root_window();
  const auto capture = [&] {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, 400, 300);
    if (!shot) return std::string();
    std::string bytes(reinterpret_cast<const char*>(gdk_pixbuf_get_pixels(shot)),
                      static_cast<size_t>(gdk_pixbuf_get_rowstride(shot)) * 300);
    g_object_unref(shot);
    return bytes;
  };
  std::string last = capture();
  for (int frames = 0; frames < 2; ++frames) {
    bool changed = false;  // once changed it stays so: the wait asks once more at its end
    test::PumpUntil([&] {
      if (changed) return true;
      std::string now = capture();
      changed = now != last;
      if (changed) last = std::move(now);
      return changed;
    });
    if (!changed) return false;
  }
  return true;
}

// A creeping pointer is not an event the show reports: after each move the saver has handled it
// before the next comes, so that it could have ended the show, wrongly, before the jump.
TEST_F(SaverGui, ProgramWithMouseExitIgnoresACreepingPointerAndEndsOnAJump) {
  SaverFixture fixture;
  {
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSaverSettingsKey, TRUE);
    key.WriteDWord("mouseExit", 1);
  }
  EXPECT_EQ(std::system("xdotool mousemove 300 300"), 0);
  const pid_t saver = StartSaver({"/s"});
  ASSERT_TRUE(WaitForFile(fixture.PageFile()));
  EXPECT_TRUE(WaitUntilDrawn(gdk_get_default_root_window())) << "the article never appeared";
  for (int step = 1; step <= 10; ++step) {  // 3 pixels at a time: never more than 5 from the last place
    const std::string to = std::to_string(300 + 3 * step);
    EXPECT_EQ(std::system(("xdotool mousemove " + to + " " + to).c_str()), 0);
    if (!WaitUntilTheSaverDrewTwice()) {
      kill(saver, SIGKILL);
      waitpid(saver, nullptr, 0);
      FAIL() << "the saver's page stood still";
    }
  }
  EXPECT_EQ(ExitedYet(saver), -1) << "a creeping pointer ended the show";
  EXPECT_EQ(std::system("xdotool mousemove 500 330"), 0);
  EXPECT_EQ(WaitExit(saver), 0);
}

TEST_F(SaverGui, ProgramSettingsSwitchOpensThePreferencesAndCancelWritesOnlyTheDefaults) {
  test::TempRoots roots;
  const pid_t saver = StartSaver({"/c"});
  // The dialog's window, found by its title as a user would see it; Escape is Cancel.
  const int found = std::system(
      "timeout 120 xdotool search --sync --onlyvisible --name '^Corvane Screen Saver Preferences$' "
      "windowfocus --sync >/dev/null 2>&1");
  if (found != 0) kill(saver, SIGKILL);
  ASSERT_EQ(found, 0);
  const std::string shot = (test::ScreenshotFolder() / "saver-settings-program.png").string();
  EXPECT_EQ(std::system(("import -window root -crop 640x480+0+0 '" + shot + "'").c_str()), 0);
  EXPECT_EQ(std::system("xdotool key Escape"), 0);
  EXPECT_EQ(WaitExit(saver), 0);
  auto key = reg::Key::Open(reg::Root::LocalMachine, kSaverSettingsKey, false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ValueNames().size(), 9u);
  EXPECT_EQ(key->GetDWord("timeout"), 5u);
}

TEST_F(SaverGui, ProgramPreviewShowsInsideTheGivenWindowAndEndsWithIt) {
  SaverFixture fixture;
  GtkWidget* host = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(host), 400, 300);
  gtk_window_move(GTK_WINDOW(host), 40, 40);
  gtk_widget_show_all(host);
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(host); }));
  const ::Window xid = GDK_WINDOW_XID(gtk_widget_get_window(host));
  const pid_t saver = StartSaver({"/p", std::to_string(xid)});
  ASSERT_TRUE(WaitForFile(fixture.PageFile()));
  EXPECT_TRUE(WaitUntilDrawn(gtk_widget_get_window(host))) << "the article never appeared in the preview";

  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(display, xid, &root, &parent, &children, &count));
  if (children) XFree(children);
  EXPECT_GE(count, 1u);  // the saver's window lives inside ours
  const std::string shot = (test::ScreenshotFolder() / "saver-preview.png").string();
  EXPECT_EQ(std::system(("import -window " + std::to_string(xid) + " '" + shot + "'").c_str()), 0);

  gtk_widget_destroy(host);  // the preview ends with the window it shows in
  EXPECT_EQ(WaitExit(saver), 0);
}

TEST_F(SaverGui, ProgramRefusesAPreviewWindowThatDoesNotExist) {
  SaverFixture fixture;
  EXPECT_EQ(WaitExit(StartSaver({"/p", "4000000000"})), 1);
  EXPECT_EQ(WaitExit(StartSaver({"--help"})), 0);
}

TEST_F(SaverGui, SettingsDialogShowsTheStoredValuesAndWritesThemOnOkOnly) {
  test::TempRoots roots;
  {
    CSaverSettingsDialog cancelled;  // opened and closed without OK
  }
  auto key = reg::Key::Open(reg::Root::LocalMachine, kSaverSettingsKey, false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ValueNames().size(), 9u);  // every missing value was created with its default
  key->SetDWord("timeout", 20);
  key->SetDWord("random", 1);

  CSaverSettingsDialog dialog;
  EXPECT_EQ(gtk_combo_box_get_active(dialog.TimeoutList()), -1);  // 20 is not offered
  EXPECT_EQ(gtk_combo_box_get_active(dialog.FontList()), 2);
  EXPECT_EQ(gtk_combo_box_get_active(dialog.AgeList()), 2);
  EXPECT_EQ(gtk_combo_box_get_active(dialog.SpeedList()), 9);
  EXPECT_TRUE(gtk_toggle_button_get_active(dialog.RandomCheck()));
  EXPECT_TRUE(gtk_toggle_button_get_active(dialog.ScrollCheck()));
  gtk_widget_show_all(dialog.Dialog());
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(dialog.Dialog()); }));
  ASSERT_TRUE(test::WaitDrawn(dialog.Dialog()));
  EXPECT_FALSE(test::SaveScreenshot(dialog.Dialog(), "saver-settings").empty());

  gtk_combo_box_set_active(dialog.FontList(), 0);
  gtk_combo_box_set_active(dialog.AgeList(), 3);
  gtk_toggle_button_set_active(dialog.MouseCheck(), TRUE);
  gtk_toggle_button_set_active(dialog.RandomCheck(), FALSE);
  dialog.OnOK();
  EXPECT_EQ(key->GetDWord("timeout"), 20u);  // no selection keeps the stored value
  EXPECT_EQ(key->GetDWord("fntSize"), 0u);
  EXPECT_EQ(key->GetDWord("expiration"), 3u);
  EXPECT_EQ(key->GetDWord("mouseExit"), 1u);
  EXPECT_EQ(key->GetDWord("random"), 0u);
  gtk_combo_box_set_active(dialog.TimeoutList(), 3);
  dialog.OnSetDefault();
  dialog.OnOK();
  EXPECT_EQ(key->GetDWord("timeout"), 60u);
  EXPECT_EQ(key->GetString("articlepath"), (roots.Home() / "articles").string());
}

}  // namespace
}  // namespace cv::saver
