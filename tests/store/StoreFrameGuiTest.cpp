// The store's parts of the main frame on the real page (WebKit under Xvfb), with the store's
// services plugged in as in the program: the FTP preferences panel and its wizard tested against
// an FTP server on 127.0.0.1 and pressed with the mouse, and the news stand after the home command.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/pagehost/WebKitPageHost.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageResources.h"
#include "shell/desktop/StoreServices.h"
#include "store/FtpSettings.h"
#include "tests/store/PyFtpServer.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::WebKitPageHost;

// Polls done() while running GTK's main loop on this thread, because the page and the window make
// progress only when that loop turns. It never blocks in the loop and sleeps 1 ms when nothing was
// dispatched. done() runs at least twice, the last time after the deadline check, so it must be
// repeatable, and a condition met at the last moment still counts.
template <typename F>
bool WaitFor(F done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  return done();
}

// Runs the loop for a minimum time with no condition to wait for. Each round empties the queue and
// then sleeps 2 ms, so the default 150 rounds take at least 300 ms, and longer if events keep
// coming.
void Settle(int rounds = 150) {
  for (int i = 0; i < rounds; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

class StoreFrameGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
    // These values must be in the settings before Open() creates the frame.
    CRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath));
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("SavedVersionMajor", kSettingsVersionMajor);
    key.WriteDWord("SavedVersionMinor", kSettingsVersionMinor);
    articles_ = roots_.Home() / "articles";
    fs::create_directories(articles_ / "aml");
    fs::create_directories(articles_ / "scripts");
  }
  void Open() {
    // The loader reads articles_ when a page resource is asked for, so SetUp must have filled it
    // before then.
    host_ = std::make_unique<WebKitPageHost>([this](const std::string& url) { return LoadPageResource(url, articles_); });
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1024, 700);
    // The press in Click goes to a point on the screen, so the window must be shown and lie within
    // the display.
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    gtk_container_add(GTK_CONTAINER(window_), host_->Widget());
    gtk_widget_show_all(window_);
    FrameServices services = FrameServices::Absent();
    AddStoreServices(services, [] { PumpWaitingMessages(); });
    // The frame gets a plain pointer to the host, which therefore has to live longer than the
    // frame.
    frame_ = std::make_unique<CMainFrame>(host_.get(), nullptr, services);
    // Notices are collected as text, so a test can wait for the next one by the size of told_ and
    // compare its wording.
    frame_->SetNoticeShower([this](const std::string& text) { told_.push_back(text); });
    ASSERT_EQ(frame_->OnCreate(), 0);
    // OnCreate returning 0 is not enough to go on: the elements are used only after the startup
    // trace holds "page set up".
    ASSERT_TRUE(WaitFor([this] {
      const auto& t = frame_->StartupTrace();
      return std::find(t.begin(), t.end(), "page set up") != t.end();
    }));
    Settle(500);  // the first paint of the page, before any picture is taken
  }
  // The frame goes first because it points to the host. The window is null if Open() was not
  // reached. The last rounds let events left over from the destruction run before the next test.
  void TearDown() override {
    frame_.reset();
    if (window_) gtk_widget_destroy(window_);
    host_.reset();
    Settle(20);
  }

  // Runs the body as a function with vars as its named values. A failed call or a result that is
  // not a string comes back in angle brackets, so a failing comparison prints the reason.
  std::string Page(const std::string& body, const std::map<std::string, std::string>& vars = {}) {
    const auto r = host_->RunFunction(body, vars, false);
    return r.ok && r.isString ? r.text : "<" + r.text + ">";
  }
  // Asks for the computed style, so a display set by a style sheet counts as well as one set on
  // the element.
  std::string Display(const std::string& id) {
    return Page("return getComputedStyle(document.getElementById(cvId)).display;", {{"cvId", id}});
  }
  // The text travels as a value and not as part of the script, so quotes in it do no harm. Setting
  // value from script fires no input or change event.
  void Type(const std::string& id, const std::string& text) {
    Page("document.getElementById(cvId).value = cvText; return '';", {{"cvId", id}, {"cvText", text}});
  }
  // A press of the mouse in the middle of the element, as the user makes it.
  void Click(const std::string& id) {
    // The rectangle is relative to the page's view: left 100 and width 50 give x = 125.
    const std::string xy = Page(
        "const r = document.getElementById(cvId).getBoundingClientRect();"
        "return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2);",
        {{"cvId", id}});
    int x = 0, y = 0;
    // An error text from Page does not parse as two numbers, so the press stops here and shows it.
    ASSERT_EQ(std::sscanf(xy.c_str(), "%d %d", &x, &y), 2) << xy;
    gint wx = 0, wy = 0;
    // Adds the widget's place on the screen, since xdotool counts from the screen's corner. The
    // sum takes one page pixel as one screen pixel.
    gdk_window_get_origin(gtk_widget_get_window(host_->Widget()), &wx, &wy);
    const std::string command =
        "xdotool mousemove " + std::to_string(wx + x) + " " + std::to_string(wy + y) + " click 1";
    // The command only sends the press. The page handles it when the loop next runs, so callers
    // follow Click with a wait.
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void Picture(const std::string& name) {
    Settle(250);
    EXPECT_FALSE(test::SaveScreenshot(window_, name).empty());
  }
  // Waits until the panel has slid in (or out) and the page is still.
  bool WaitShown(const std::string& id, bool shown) {
    // The display value can change before the movement ends, so the extra rounds (at least 400 ms)
    // let the panel come to rest. A Click measured earlier could miss its button.
    const bool ok = WaitFor([&] { return (Display(id) != "none") == shown; }, 10);
    Settle(200);
    return ok;
  }

  // Declared first and so destroyed last, after the members that work with its folders.
  test::TempRoots roots_;
  fs::path articles_;
  std::unique_ptr<WebKitPageHost> host_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<CMainFrame> frame_;
  // Grows through the whole test and is never cleared, so each step expects one entry more than
  // the last.
  std::vector<std::string> told_;
};

// Takes one set of settings through Test, OK and the wizard in order. Each stage relies on what
// the one before stored, and on the count of notices so far.
TEST_F(StoreFrameGui, FtpPreferencesTestedStoredAndTheWizardAgainstAServerOnLoopback) {
  storetest::PyFtpServer ftp(roots_.Dir() / "ftp");
  ASSERT_GT(ftp.Port(), 0) << "python3-pyftpdlib is needed";
  fs::create_directories(ftp.Root() / "public");  // the site's folder; the news folder is made by the program
  test::LoopbackHttpServer site;
  site.AddRoute("/", test::HttpRoute{200, "", {}, "<html>my site</html>", {}, false});
  ASSERT_GT(site.Start(), 0);
  Open();

  frame_->OnPageCommand(kCmdFtpPreferences);
  ASSERT_TRUE(WaitShown("FTPPrefsDiv", true));
  EXPECT_EQ(Page("return document.getElementById('FTPPrefsRemoteCVDirectory').value;"), "cv");
  EXPECT_EQ(Page("return document.getElementById('FTPPrefsPassword').value;"), "Not Displayed");
  // Typed with a closing slash and expected back without it; likewise "/public///" below is stored
  // as "/public".
  Type("FTPPrefsHomeUrl", site.BaseUrl() + "/");
  Type("FTPPrefsHostName", ftp.Host());
  Type("FTPPrefsRemoteDirectory", "/public///");
  Type("FTPPrefsUserName", "u");
  Type("FTPPrefsPassword", "p");
  Picture("store_ftp_preferences");

  // Test: the home address opens and the server takes the login; nothing is stored yet.
  Click("FTPPrefsTest");
  ASSERT_TRUE(WaitFor([&] { return !told_.empty(); }));
  EXPECT_EQ(told_, std::vector<std::string>{"Testing Successfully Completed"});
  // Only "public" existed before, so "cv" and "images" were made during the test of the
  // connection.
  EXPECT_TRUE(fs::is_directory(ftp.Root() / "public" / "cv" / "images"));
  // An empty text, and not the "?" passed in, is what shows that Test left the host name unstored.
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("ftpHostName", "?"), "");

  // OK: the changed connection is tried, and the settings are stored with the password sealed.
  Click("FTPPrefsOK");
  ASSERT_TRUE(WaitFor([&] { return told_.size() == 2; }));
  EXPECT_EQ(told_[1], "Connection initiated successfuly");
  EXPECT_TRUE(WaitShown("FTPPrefsDiv", false));
  FtpSettings stored = LoadFtpSettings();
  EXPECT_EQ(stored.homeUrl, site.BaseUrl());
  EXPECT_EQ(stored.hostName, ftp.Host());
  EXPECT_EQ(stored.remoteRoot, "/public");
  EXPECT_EQ(stored.password, "p");
  EXPECT_EQ(stored.isValid, 1u);
  const std::string sealed = CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("ftpPass", "");
  // rfind with position 0 can match only at the start, so this checks the prefix of the stored
  // password and not its content.
  EXPECT_EQ(sealed.rfind("cvp1:", 0), 0u);

  // The wizard: four pages in turn, each with its own button; a wrong password at the end.
  frame_->OnPageCommand(kCmdFtpPreferences);
  ASSERT_TRUE(WaitShown("FTPPrefsDiv", true));
  // A password is stored by now, yet the field shows the same fixed words as before and not "p".
  EXPECT_EQ(Page("return document.getElementById('FTPPrefsPassword').value;"), "Not Displayed");
  Click("FTPPrefsWizard");
  ASSERT_TRUE(WaitShown("FTPW1Div", true));
  EXPECT_EQ(Display("FTPPrefsDiv"), "none");
  EXPECT_EQ(Page("return document.getElementById('FTPW1HomeUrl').value;"), site.BaseUrl());
  Picture("store_ftp_wizard_1");
  Click("FTPW1OK");
  ASSERT_TRUE(WaitShown("FTPW2Div", true));
  EXPECT_EQ(Page("return document.getElementById('FTPW2Pass').value;"), "Not Displayed");
  // Replaces the fixed words, so the last wizard page connects with a password the server refuses.
  Type("FTPW2Pass", "wrong");
  Picture("store_ftp_wizard_2");
  Click("FTPW2OK");
  ASSERT_TRUE(WaitShown("FTPW3Div", true));
  EXPECT_EQ(Page("return document.getElementById('FTPW3RemoteRoot').value;"), "/public");
  Type("FTPW3RemoteCVFolder", "daily");
  Click("FTPW3OK");
  ASSERT_TRUE(WaitShown("FTPW4Div", true));
  Picture("store_ftp_wizard_4");
  Click("FTPW4Finish");
  ASSERT_TRUE(WaitFor([&] { return told_.size() == 3; }));
  EXPECT_EQ(told_[2], "There was an error initiating connection, please retry");
  EXPECT_TRUE(WaitShown("FTPW4Div", false));
  // The wizard's values are stored although the connection failed; isValid drops from the 1 set by
  // OK to 0.
  stored = LoadFtpSettings();
  EXPECT_EQ(stored.newsFolder, "daily");
  EXPECT_EQ(stored.password, "wrong");
  EXPECT_EQ(stored.isValid, 0u) << "the update publishes nothing until a connection with them worked";
}

TEST_F(StoreFrameGui, NewsStandInTheContentFrameAfterTheHomeCommand) {
  Open();
  // The registry belongs to the frame, and the sample must be in it before the home command builds
  // the page.
  CScriptRegistry* registry = frame_->GetScriptRegistry();
  ASSERT_NE(registry, nullptr);
  std::vector<ScriptCategory> categories;
  for (auto [name, id, type, shown] : {std::tuple{"World News", 1, 2, 1}, std::tuple{"Europe", 5, 1, 1},
                                       std::tuple{"Business", 2, 2, 0}, std::tuple{"Asia", 6, 1, 0},
                                       std::tuple{"Technology", 3, 2, 1}}) {
    ScriptCategory c;
    c.name = name;
    c.id = id;
    c.type = type;
    c.shown = shown;
    categories.push_back(c);
  }
  *registry->Categories() = categories;
  std::vector<ScriptRecord> scripts;
  // The second number is a category id from the list above: "Market Watch" has 2, the id of
  // "Business", which is not shown, and "Evening Herald" is disabled in a shown one.
  for (auto [name, category, enabled] : {std::tuple{"Daily Courier", 1, 1}, std::tuple{"Evening Herald", 1, 0},
                                         std::tuple{"Euro Times", 5, 1}, std::tuple{"Market Watch", 2, 1},
                                         std::tuple{"Byte Weekly", 3, 1}, std::tuple{"O'Reilly <Radar>", 3, 1}}) {
    ScriptRecord r;
    r.key = name;
    r.name = name;
    r.categoryId = static_cast<uint8_t>(category);
    r.enabled = enabled;
    scripts.push_back(r);
  }
  *registry->Scripts() = scripts;

  frame_->OnPageCommand(kCmdHome);
  PumpWaitingMessages();
  ASSERT_TRUE(fs::is_regular_file(articles_ / "newHome.html"));
  // The content frame shows the stand; its document is the program's, of the frame's size.
  ASSERT_TRUE(WaitFor([&] {
    // Looks for the frame by name and then by id. With no frame or no src the result is empty, so
    // the wait simply goes on.
    return Page("const f = document.querySelector('iframe[name=Bv3PageFrame]') || document.getElementById('Bv3PageFrame');"
                "return f ? f.getAttribute('src') || '' : '';").find("newHome.html") !=
           std::string::npos;
  }));
  Settle(300);
  Picture("store_news_stand");
  // Reads the file and not the loaded document, where the parser would already have turned the
  // escapes back into characters.
  const std::string page = test::ReadAll(articles_ / "newHome.html");
  EXPECT_NE(page.find(">O&#39;Reilly &lt;Radar&gt;</a>"), std::string::npos) << "names are escaped in the page";
  EXPECT_EQ(page.find("<Radar>"), std::string::npos);
}

}  // namespace
}  // namespace cv::shell
