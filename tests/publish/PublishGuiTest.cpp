// The FTP preferences panel and the news stand in the real page (WebKit under Xvfb), with screenshots.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/pagehost/WebKitPageHost.h"
#include "publish/HomePageBuilder.h"
#include "shell/panels/FtpPublishDialog.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageResources.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::update::ScriptCategory;
using cv::update::ScriptRecord;
using cv::publish::CHomePageBuilder;
using cv::publish::FtpLimits;
using cv::publish::FtpSettings;

namespace fs = std::filesystem;
using cv::pagehost::WebKitPageHost;
using cv::test::WaitFor;

namespace {

// Shows the FTP preferences panel and the news stand in a live WebKit page and checks them by
// running script in it. SetUp opens a window, loads the main page through a resource callback that
// logs each address, and waits for the page to complete. From then on the tests act, let the page
// settle, read values back as text and save a screenshot. Loads collects the navigations and
// completed addresses that the waits look at.
struct Loads : cv::pagehost::IPageEvents {
  bool OnBeforeNavigate(const std::string& url) override {
    navigations.push_back(url);
    // The answer is false for res: and about: addresses, the kind the news stand test loads and
    // waits for, and true for others.
    return url.rfind("res:", 0) != 0 && url.rfind("about:", 0) != 0;
  }
  void OnDocumentComplete(const std::string& url) override { completed.push_back(url); }
  void OnContextMenu(int, int) override {}
  std::vector<std::string> navigations, completed;
};

// Works on one host and one window per test. Page work is asynchronous, so a test calls Settle or
// WaitFor after each change before it reads the page.
class StoreGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
    folder = roots.Home() / "articles";
    fs::create_directories(folder);
    // The address is logged before it is resolved, so requests also tells which scripts and styles
    // a page asked for.
    host = std::make_unique<WebKitPageHost>([this](const std::string& url) {
      requests.push_back(url);
      return cv::shell::LoadPageResource(url, folder);
    });
    // Set before Navigate, so that the completion of the main page cannot be missed.
    host->SetEvents(&loads);
    window = cv::test::ShowInWindow(host->Widget());
    host->Navigate(cv::shell::kMainPageUrl);
    ASSERT_TRUE(WaitFor([this] { return Completed(cv::shell::kMainPageUrl); }));
  }
  void TearDown() override {
    // Also runs when SetUp stopped early: without a display window is still null and host is
    // empty, and both steps then do nothing.
    if (window) gtk_widget_destroy(window);
    host.reset();
  }

  bool Completed(const std::string& url) const {
    return std::find(loads.completed.begin(), loads.completed.end(), url) != loads.completed.end();
  }

  // Waits until what was sent to the window and the page has been handled and the page is still.
  void Settle() { ASSERT_TRUE(cv::test::WaitPageStill(*host)) << "the page never came to rest"; }
  // The body is run as a function body, so it needs a return. Results are compared as text, which
  // is why numbers and flags go through String().
  std::string Page(const std::string& body) { return cv::test::RunInPage(*host, body); }

  void Screenshot(const std::string& name) {
    cairo_surface_t* surface = nullptr;
    // The snapshot arrives later through a plain C callback that can capture nothing, so the
    // address of surface travels as its user data. The wait below ends once the callback has
    // filled it in.
    webkit_web_view_get_snapshot(
        host->View(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer out) {
          *static_cast<cairo_surface_t**>(out) = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        },
        &surface);
    ASSERT_TRUE(WaitFor([&] { return surface != nullptr; }));
    const char* bin = std::getenv("CORVANE_BIN_DIR");
    // The pictures go to a "tests" folder beside the binaries' folder: with /b/bin they land in
    // /b/tests. Without the variable it is "tests" under the current folder.
    const fs::path out = fs::path(bin != nullptr ? bin : ".").parent_path() / "tests" / name;
    EXPECT_EQ(cairo_surface_write_to_png(surface, out.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
  }

  cv::test::TempRoots roots;
  fs::path folder;
  Loads loads;
  std::vector<std::string> requests;
  std::unique_ptr<WebKitPageHost> host;
  GtkWidget* window = nullptr;
};

TEST_F(StoreGui, FtpPreferencesPanelShowsTheSettingsAndReadsThemBack) {
  cv::shell::CFtpPublishDialog dialog(host.get());
  std::vector<std::string> messages;
  dialog.SetMessageBox([&](const std::string& text) { messages.push_back(text); });
  FtpLimits limits;
  // Limits the connection attempt that ApplySettings makes further down.
  limits.connect = std::chrono::milliseconds(2000);
  dialog.SetLimits(limits);
  FtpSettings settings;
  settings.homeUrl = "http://news.example.org";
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
  EXPECT_EQ(Page("return document.getElementById('FTPPrefsPassword').value;"), "Not Displayed");
  // The third entry stands for 50 articles; choosing index 0 later gives 10.
  EXPECT_EQ(Page("return String(document.getElementById('FTPPrefsUploadCount').selectedIndex);"), "2");
  EXPECT_EQ(Page("return String(document.getElementById('FTPPrefsDisable').checked);"), "false");
  Screenshot("store-ftp-panel.png");

  // The user types a home address without its scheme and a new user name, and presses OK.
  Page("document.getElementById('FTPPrefsHomeUrl').value = 'my.site.example/';"
       "document.getElementById('FTPPrefsUserName').value = 'editor';"
       "document.getElementById('FTPPrefsUploadCount').selectedIndex = 0; return '';");
  // Reads the form back into the same settings object, and tries the connection because the user
  // name and address changed.
  dialog.ApplySettings(&settings);
  Settle();
  EXPECT_EQ(settings.homeUrl, "http://my.site.example");
  EXPECT_EQ(settings.userName, "editor");
  // The field still held "Not Displayed", so the password passed to Show is kept.
  EXPECT_EQ(settings.password, "secret");
  EXPECT_EQ(settings.articleCount, 10u);
  EXPECT_EQ(settings.isValid, 0u) << "the changed connection did not work (nothing listens)";
  EXPECT_EQ(messages, (std::vector<std::string>{"There was an error initiating connection, please retry"}));
  // The panel slides out, then is hidden.
  EXPECT_TRUE(WaitFor([this] {
    return Page("return getComputedStyle(document.getElementById('FTPPrefsDiv')).display;") == "none";
  }));

  // The wizard's first page takes over from the panel.
  dialog.Show(settings);
  // The wizard's first page shows the address as ApplySettings left it, with scheme and without
  // final slash.
  dialog.ShowWizardPage("FTPW1Div");
  Settle();
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('FTPW1Div')).display;"), "table");
  EXPECT_EQ(Page("return document.getElementById('FTPW1HomeUrl').value;"), "http://my.site.example");
  Screenshot("store-ftp-wizard.png");
}

TEST_F(StoreGui, NewsStandInTheContentFrame) {
  std::vector<ScriptCategory> categories = storetest::NewsStandCategories();
  // The apostrophe and the double quotes put a name into the page that could end an HTML attribute
  // or a script string early.
  std::vector<ScriptRecord> scripts = storetest::NewsStandScripts("O'Reilly \"Radar\"");
  CArticleStore store;
  CHomePageBuilder builder;
  store.SetArticlesFolder(folder);
  builder.SetArticleStore(&store);
  // The builder gets addresses of local lists, which must stay in place until the page is built.
  builder.SetScriptList(&scripts);
  builder.SetCategoryList(&categories);
  builder.BuildNewsStandPage();
  ASSERT_TRUE(host->NavigateFrame("Bv3PageFrame", "res://articles/newHome.html"));
  ASSERT_TRUE(WaitFor([this] { return Completed("res://articles/newHome.html"); }));
  Settle();
  // The page may complete and still lack its helpers; the log shows that its script and its style
  // sheet were really asked for.
  EXPECT_NE(std::find(requests.begin(), requests.end(), "res://CVNewUI.exe/NewsStand.js"), requests.end())
      << "the stand's own script is loaded";
  EXPECT_NE(std::find(requests.begin(), requests.end(), "res://CVNewUI.exe/NewsStand.css"), requests.end());
  Screenshot("store-newsstand.png");
}

}  // namespace
