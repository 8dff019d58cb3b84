// The FTP preferences panel and the news stand in the real page (WebKit under Xvfb), with screenshots.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/pagehost/WebKitPageHost.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageResources.h"
#include "store/ArticleStore.h"
#include "store/FtpPublishDialog.h"
#include "store/HomePageBuilder.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using cv::pagehost::WebKitPageHost;

namespace {

// Drives a WebKitPageHost in a shown GTK window and checks what the page displays by running
// script in it. SetUp loads the main page through a loader that logs each requested URL in
// requests, while Loads logs navigations and completed documents, and the tests look for their
// URLs in those logs. Loading, snapshots and animations report back through the main context, so
// each wait goes through WaitFor or Settle, which iterate it.
struct Loads : cv::pagehost::IPageEvents {
  bool OnBeforeNavigate(const std::string& url) override {
    navigations.push_back(url);
    return url.rfind("res:", 0) != 0 && url.rfind("about:", 0) != 0;
  }
  void OnDocumentComplete(const std::string& url) override { completed.push_back(url); }
  void OnContextMenu(int, int) override {}
  std::vector<std::string> navigations, completed;
};

class StoreGui : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, with window and host
    // still null.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
    folder = roots.Home() / "articles";
    fs::create_directories(folder);
    host = std::make_unique<WebKitPageHost>([this](const std::string& url) {
      requests.push_back(url);
      return cv::shell::LoadPageResource(url, folder);
    });
    // The event sink must be in place before Navigate, or the completion that the wait below looks
    // for could go unrecorded.
    host->SetEvents(&loads);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 700);
    gtk_container_add(GTK_CONTAINER(window), host->Widget());
    gtk_widget_show_all(window);
    host->Navigate(cv::shell::kMainPageUrl);
    ASSERT_TRUE(WaitFor([this] { return Completed(cv::shell::kMainPageUrl); }));
  }
  void TearDown() override {
    // Destroying the window also destroys the host's widget inside it, so the host object is
    // released only afterwards.
    if (window) gtk_widget_destroy(window);
    host.reset();
  }

  // The log is never cleared, so this stays true once a URL has completed; it can't tell a second
  // load from the first.
  bool Completed(const std::string& url) const {
    return std::find(loads.completed.begin(), loads.completed.end(), url) != loads.completed.end();
  }

  // Iterates the main context without blocking and sleeps 1 ms when nothing was ready, so the
  // deadline is still checked when no events come. done is called many times, and once more after
  // the loop so that a late success counts; it must be cheap to repeat.
  template <typename F>
  static bool WaitFor(F done, int seconds = 15) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    return done();
  }
  // Handles whatever is pending, then sleeps 2 ms, each round: the default 150 rounds last at
  // least 300 ms, and Settle(50) at least 100 ms. It checks no condition, so use WaitFor where
  // there is one to test.
  static void Settle(int rounds = 150) {
    for (int i = 0; i < rounds; ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(2000);
    }
  }

  // Failures and results that aren't strings come back in angle brackets, so they can't pass for
  // an expected value. This is why the scripts wrap numbers and booleans in String().
  std::string Page(const std::string& body) {
    const auto r = host->RunFunction(body, {}, false);
    return r.ok && r.isString ? r.text : "<" + r.text + ">";
  }

  void Screenshot(const std::string& name) {
    cairo_surface_t* surface = nullptr;
    // The snapshot is asynchronous: the callback stores the surface through the pointer passed as
    // user data. A failed snapshot also stores null, so it shows up as the wait below running out.
    webkit_web_view_get_snapshot(
        host->View(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer out) {
          *static_cast<cairo_surface_t**>(out) = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        },
        &surface);
    ASSERT_TRUE(WaitFor([&] { return surface != nullptr; }));
    const char* bin = std::getenv("CORVANE_BIN_DIR");
    // The picture goes beside the program folder: /b/bin gives /b/tests/name, and with the
    // variable unset the path is tests/name under the working directory.
    const fs::path out = fs::path(bin != nullptr ? bin : ".").parent_path() / "tests" / name;
    EXPECT_EQ(cairo_surface_write_to_png(surface, out.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
  }

  cv::test::TempRoots roots;
  fs::path folder;
  Loads loads;
  std::vector<std::string> requests;
  // Declared after folder, loads and requests, which its loader and event sink use, so it is
  // destroyed before them.
  std::unique_ptr<WebKitPageHost> host;
  GtkWidget* window = nullptr;
};

TEST_F(StoreGui, FtpPreferencesPanelShowsTheSettingsAndReadsThemBack) {
  CFtpPublishDialog dialog(host.get());
  std::vector<std::string> messages;
  dialog.SetMessageBox([&](const std::string& text) { messages.push_back(text); });
  FtpLimits limits;
  limits.connect = std::chrono::milliseconds(2000);
  dialog.SetLimits(limits);
  FtpSettings settings;
  settings.homeUrl = "http://news.example.org";
  // Nothing listens at this address, so the connection attempt after OK fails without any outside
  // server.
  settings.hostName = "127.0.0.1:1";
  settings.remoteRoot = "/public_html";
  settings.userName = "reader";
  settings.password = "secret";
  settings.articleCount = 50;
  settings.isEnabled = 1;
  settings.isValid = 1;
  dialog.Show(settings);
  Settle();
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('FTPPrefsDiv')).display;"), "table");
  EXPECT_EQ(Page("return document.getElementById('FTPPrefsHomeUrl').value;"), "http://news.example.org");
  EXPECT_EQ(Page("return document.getElementById('FTPPrefsRemoteCVDirectory').value;"), "cv");
  // The page gets a placeholder instead of the password; the later check for "secret" shows that
  // the placeholder isn't read back as a new one.
  EXPECT_EQ(Page("return document.getElementById('FTPPrefsPassword').value;"), "Not Displayed");
  // Index 2 stands for the 50 articles set above, and index 0, chosen below, reads back as 10.
  EXPECT_EQ(Page("return String(document.getElementById('FTPPrefsUploadCount').selectedIndex);"), "2");
  EXPECT_EQ(Page("return String(document.getElementById('FTPPrefsDisable').checked);"), "false");
  Screenshot("store-ftp-panel.png");

  // The user types a home address without its scheme and a new user name, and presses OK.
  Page("document.getElementById('FTPPrefsHomeUrl').value = 'my.site.example/';"
       "document.getElementById('FTPPrefsUserName').value = 'editor';"
       "document.getElementById('FTPPrefsUploadCount').selectedIndex = 0; return '';");
  dialog.ApplySettings(&settings);
  Settle(50);
  EXPECT_EQ(settings.homeUrl, "http://my.site.example");
  EXPECT_EQ(settings.userName, "editor");
  EXPECT_EQ(settings.password, "secret");
  EXPECT_EQ(settings.articleCount, 10u);
  // The edited values are kept although the connection failed; only the valid flag, set to 1
  // above, falls to 0.
  EXPECT_EQ(settings.isValid, 0u) << "the changed connection did not work (nothing listens)";
  EXPECT_EQ(messages, (std::vector<std::string>{"There was an error initiating connection, please retry"}));
  // The panel slides out, then is hidden.
  EXPECT_TRUE(WaitFor([this] {
    // The panel keeps its display value while it slides, so the style is polled rather than read
    // once.
    return Page("return getComputedStyle(document.getElementById('FTPPrefsDiv')).display;") == "none";
  }, 5));

  // The wizard's first page takes over from the panel.
  dialog.Show(settings);
  dialog.ShowWizardPage("FTPW1Div");
  Settle();
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('FTPW1Div')).display;"), "table");
  // This is the address ApplySettings wrote into settings, handed on by the second Show.
  EXPECT_EQ(Page("return document.getElementById('FTPW1HomeUrl').value;"), "http://my.site.example");
  Screenshot("store-ftp-wizard.png");
}

TEST_F(StoreGui, NewsStandInTheContentFrame) {
  std::vector<ScriptCategory> categories;
  // The rows mix both type values and both shown values, so that the page is built from a varied
  // list.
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
  std::vector<ScriptRecord> scripts;
  // Scripts refer to categories by id: Euro Times belongs to 5, Europe, while Asia has no script
  // at all. One script is disabled, and the last name puts an apostrophe and double quotes into
  // the page data.
  for (auto [name, category, enabled] : {std::tuple{"Daily Courier", 1, 1}, std::tuple{"Evening Herald", 1, 0},
                                         std::tuple{"Euro Times", 5, 1}, std::tuple{"Market Watch", 2, 1},
                                         std::tuple{"Byte Weekly", 3, 1}, std::tuple{"O'Reilly \"Radar\"", 3, 1}}) {
    ScriptRecord r;
    r.key = name;
    r.name = name;
    r.categoryId = static_cast<uint8_t>(category);
    r.enabled = enabled;
    scripts.push_back(r);
  }
  CArticleStore store;
  CHomePageBuilder builder;
  store.SetArticlesFolder(folder);
  // The builder is given pointers, so the store and both vectors must stay alive and in place
  // while it builds.
  builder.SetArticleStore(&store);
  builder.SetScriptList(&scripts);
  builder.SetCategoryList(&categories);
  // The page is built before the frame navigates, as the loader looks in the same folder that the
  // store was given.
  builder.BuildNewsStandPage();
  ASSERT_TRUE(host->NavigateFrame("Bv3PageFrame", "res://articles/newHome.html"));
  ASSERT_TRUE(WaitFor([this] { return Completed("res://articles/newHome.html"); }));
  Settle();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "res://CVNewUI.exe/NewsStand.js"), requests.end())
      << "the stand's own script is loaded";
  EXPECT_NE(std::find(requests.begin(), requests.end(), "res://CVNewUI.exe/NewsStand.css"), requests.end());
  Screenshot("store-newsstand.png");
}

}  // namespace
