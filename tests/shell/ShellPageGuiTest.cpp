// The page message box and the shell's page dialogs in the real page, under a display.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/pagehost/WebKitPageHost.h"
#include "shell/view/MyHtmlCtrl.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageResources.h"
#include "shell/view/PageState.h"
#include "shell/panels/ShellDialogs.h"
#include "shell/panels/TitleEditDialog.h"
#include "store/ArticleStore.h"
#include "tests/shell/RecordingFrame.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::WebKitPageHost;
using test::WaitFor;

// Runs the message box and the archive dialog in a real WebKit page, and the title dialog as a
// real GTK window. The page, its control and its window are built once and shared by the tests, so
// a test has to close what it opens. Dialog code changes the page through the host or the control;
// the tests then wait with Settle or WaitFor and read the result back with scripts run by Page.
// Clicks are sent by xdotool to screen points found by Centre.
class ShellPageGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
    articles_ = new test::TempDir();
    // The loader looks up articles_ at the time of a request, so the folder must exist before the
    // first navigation and outlive the host.
    host_ = new WebKitPageHost([](const std::string& url) { return LoadPageResource(url, articles_->Path()); });
    frame_ = new test::RecordingFrame();
    ctrl_ = new CMyHtmlCtrl();
    // The control is joined to the host and the frame before Navigate, so that the frame is there
    // to record the page's loaded message.
    ASSERT_TRUE(ctrl_->Create(host_, frame_));
    window_ = test::ShowInWindow(host_->Widget());
    host_->Navigate(kMainPageUrl);
    // The check for an empty list comes first because back() on an empty list is undefined.
    ASSERT_TRUE(WaitFor([] { return !frame_->Of(WM_PAGE_LOADED).empty() &&
                                    frame_->Of(WM_PAGE_LOADED).back().text == kMainPageUrl; }));
    Settle();
  }
  static void TearDownTestSuite() {
    // The control goes first, since it was created on the host and the frame. The articles folder
    // goes last because the host's loader reads from it.
    delete ctrl_;
    gtk_widget_destroy(window_);
    delete host_;
    delete frame_;
    delete articles_;
  }

  // Waits until what was sent to the window and the page has been handled and the page is still.
  static void Settle() { ASSERT_TRUE(test::WaitPageStill(*host_)) << "the page never came to rest"; }
  // The body is run as a function, so it needs a return to hand back a value, and that value
  // arrives as text. This is why the tests compare with "4" or "true".
  static std::string Page(const std::string& body, const std::map<std::string, std::string>& vars = {}) {
    return test::RunInPage(*host_, body, vars);
  }
  // The screen point at the middle of an element.
  static std::pair<int, int> Centre(const std::string& id) {
    int x = 0, y = 0;
    test::ElementCentre(*host_, id, &x, &y);
    return {x, y};
  }
  // Saves the screen for a person to look at when CORVANE_SCREENSHOTS names a folder.
  static void Screenshot(const std::string& name) {
    // Without the variable it returns before Settle, so an ordinary run does not wait here.
    if (!std::getenv("CORVANE_SCREENSHOTS")) return;
    Settle();
    test::ScreenshotForPeople(name);
  }

  static inline test::TempDir* articles_ = nullptr;
  static inline WebKitPageHost* host_ = nullptr;
  static inline test::RecordingFrame* frame_ = nullptr;
  static inline CMyHtmlCtrl* ctrl_ = nullptr;
  static inline GtkWidget* window_ = nullptr;
};

// The call returns while the box is still open; the box is then closed by a click in the page.
// Computed styles are read because they tell what is displayed, whichever rule or script set it.
// Without MB_YESNO the Yes button is hidden.
TEST_F(ShellPageGui, PageMessageBoxAppearsWithItsIconAndClosesOnOk) {
  EXPECT_EQ(ShowPageMessageBox(*ctrl_, "BV2 File Created", MB_ICONEXCLAMATION,
                               "The Files are saved as<BR>/home/user/articles/archive/news.bv"),
            1);
  Settle();
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('MsgBox')).display;"), "block");
  EXPECT_EQ(Page("return document.getElementById('MsgBoxIcon').className;"), "msgicon excl");
  EXPECT_EQ(Page("return document.getElementById('MsgBoxHeading').textContent;"), "BV2 File Created");
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('MsgBoxYes')).display;"), "none");
  Screenshot("message-box");

  const auto [x, y] = Centre("MsgBoxOK");
  // std::system blocks this thread until xdotool has finished, so the effect of the click is
  // waited for afterwards instead of being read at once.
  ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str()), 0);
  EXPECT_TRUE(WaitFor([] { return Page("return getComputedStyle(document.getElementById('MsgBox')).display;") ==
                                  "none"; }));

  // Reuses the same page elements, so it also shows that the icon class and the buttons are set
  // anew for a second box.
  ShowPageMessageBox(*ctrl_, "Question", MB_ICONQUESTION | MB_YESNO, "Go on?");
  Settle();
  EXPECT_EQ(Page("return document.getElementById('MsgBoxIcon').className;"), "msgicon quest");
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('MsgBoxYes')).display;"), "inline-block");
  const auto [nx, ny] = Centre("MsgBoxNo");
  ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(nx) + " " + std::to_string(ny) + " click 1").c_str()),
            0);
  EXPECT_TRUE(WaitFor([] { return Page("return getComputedStyle(document.getElementById('MsgBox')).display;") ==
                                  "none"; }));
  EXPECT_TRUE(frame_->Of(WM_PAGE_COMMAND).empty()) << "the page box reports nothing back";
}

// Show only fills in the fields; making the panel visible is a separate page call. The oldest
// article, of 5 March 2024, sets the start, and date index 4 means the 5th because the list counts
// from zero.
TEST_F(ShellPageGui, ArchiveDialogShowsTheRangeAndTheSources) {
  CArticleStore store;
  store.AddArticle(storetest::MakeRecord("202403051200_Daily News_x.aml", "a", 1));
  store.AddCategoryValue(kCategoryNewsSource, "Daily News");
  store.AddCategoryValue(kCategoryNewsSource, "Evening Post");
  CArchiveDialog dialog(host_);
  dialog.SetClock([] { return std::time_t(1800000000); });  // 2027-01-15
  dialog.Show(&store);
  std::string ignored;
  ctrl_->CallPageFunction("CVGUIMaster_ShowDlg", ignored, {"IDArchiveDIV", "show"});
  Settle();  // the panel slides in
  EXPECT_EQ(Page("const s = document.getElementById('ArchiveFromYear'); return s.options[s.selectedIndex].text;"),
            "2024");
  EXPECT_EQ(Page("return String(document.getElementById('ArchiveFromDate').selectedIndex);"), "4");
  EXPECT_EQ(Page("const s = document.getElementById('ArchiveToYear'); return s.options[s.selectedIndex].text;"),
            "2027");
  EXPECT_EQ(Page("return Array.from(document.getElementById('ArchiveSourceDiv').options).map(o => o.text).join('|');"),
            "All|Daily News|Evening Post");
  Screenshot("archive-dialog");

  std::vector<std::string> written;
  dialog.SetSourceWriter([&](const std::string& from, const std::string& to, int source, std::string* name) {
    written.push_back(from + " " + to + " " + std::to_string(source));
    *name = from + "_TO_" + to + ".txt";
    return true;
  });
  // Index 2 is "Evening Post", after "All" and "Daily News". The dates are left as Show proposed
  // them, so the writer must receive 20240305 and 20270115.
  Page("document.getElementById('ArchiveSourceDiv').selectedIndex = 2; return '';");
  std::string name;
  EXPECT_TRUE(dialog.ReadSelection(&name));
  // Comparing the whole list also proves that the writer ran exactly once.
  EXPECT_EQ(written, std::vector<std::string>{"20240305 20270115 2"});
  Settle();
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('IDArchiveDIV')).display;"), "none");
}

// DoModal does not return until the dialog is answered, so the callback sets timers that act while
// it is open. The same dialog object is opened twice, and the second part relies on the title
// accepted in the first.
TEST_F(ShellPageGui, TitleDialogConfirmsWithF9AndKeepsTheTitleOnCancel) {
  CTitleEditDialog dialog;
  dialog.SetTitle("Hello World");
  std::string shownTitle, caption;
  const int ok = dialog.DoModal(GTK_WINDOW(window_), [&](GtkWidget* d, GtkWidget* entry) {
    // Copied out here because the widgets belong to the open dialog; the checks follow after it
    // has closed.
    shownTitle = gtk_entry_get_text(GTK_ENTRY(entry));
    caption = gtk_window_get_title(GTK_WINDOW(d));
    gtk_entry_set_text(GTK_ENTRY(entry), "Hello There");
    g_timeout_add(300, [](gpointer p) -> gboolean {
      // The key as the window system delivers it to the dialog.
      GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
      // gdk_event_free releases the event's window, so the event needs a reference of its own.
      key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(p))));
      key->key.keyval = GDK_KEY_F9;
      key->key.time = GDK_CURRENT_TIME;
      // GTK expects a key event to carry its device; an event made by hand has none until it is
      // set.
      gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
      gtk_main_do_event(key);
      gdk_event_free(key);
      return G_SOURCE_REMOVE;
    }, d);
    // Never left hanging: a dialog still open after that is cancelled.
    g_timeout_add_full(G_PRIORITY_DEFAULT, 5000, [](gpointer p) -> gboolean {
      // The timer holds its own reference to the dialog, so the pointer is still valid if the
      // dialog closed long before the five seconds were up. In that case it is no longer visible
      // and gets no response.
      if (gtk_widget_get_visible(GTK_WIDGET(p))) gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_CANCEL);
      return G_SOURCE_REMOVE;
    }, g_object_ref(d), g_object_unref);
  });
  EXPECT_EQ(shownTitle, "Hello World");
  EXPECT_EQ(caption, "KPX- Edit title if you need to");
  EXPECT_EQ(ok, IDOK);
  EXPECT_EQ(dialog.GetTitle(), "Hello There");

  const int cancel = dialog.DoModal(GTK_WINDOW(window_), [](GtkWidget* d, GtkWidget* entry) {
    // Changes the text before cancelling; otherwise an unchanged title would prove nothing.
    gtk_entry_set_text(GTK_ENTRY(entry), "changed");
    g_timeout_add(200, [](gpointer p) -> gboolean {
      gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_CANCEL);
      return G_SOURCE_REMOVE;
    }, d);
  });
  EXPECT_EQ(cancel, IDCANCEL);
  EXPECT_EQ(dialog.GetTitle(), "Hello There");
}

}  // namespace
}  // namespace cv::shell
