// The program's window as a reader meets it, driven by real keys and pointer (xdotool): the icon of
// the window, the splash and the title dialog; an article title with character references; the news
// posting by F9 with the article's time; typing while the article has the focus; Manage Scripts with a
// hostile script name; and the manual of Help > Manual.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/desktop/ShellDesktopGtk.h"
#include "shell/desktop/Splash.h"
#include "shell/services/SplashDecision.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/MainLoopWait.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;
using cv::update::ScriptRecord;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

int Shell(const std::string& command) { return test::RunWhileLooping(command); }
bool HaveXdotool() { return std::system("command -v xdotool > /dev/null 2>&1") == 0; }

void Screenshot(const std::string& name) {
  if (const char* dir = std::getenv("CORVANE_SCREENSHOTS")) Shell("import -window root '" + (fs::path(dir) / name).string() + "'");
}

// The pictures a window offers the window manager and the task list (_NET_WM_ICON): for each, its
// size and the colour (0xAARRGGBB) of its middle pixel.
struct WindowIcon {
  int width = 0, height = 0;
  uint32_t middle = 0;
};

std::vector<WindowIcon> IconsOf(GdkWindow* window) {
  std::vector<WindowIcon> icons;
  if (window == nullptr) return icons;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, GDK_WINDOW_XID(window), XInternAtom(display, "_NET_WM_ICON", False), 0, 1L << 24,
                         False, XA_CARDINAL, &type, &format, &count, &left, &data) != Success ||
      data == nullptr)
    return icons;
  // Xlib hands 32-bit properties over as longs: width, height, then the pixels, for each picture.
  const auto* cards = reinterpret_cast<const unsigned long*>(data);
  for (size_t at = 0; format == 32 && at + 2 <= count;) {
    WindowIcon icon{static_cast<int>(cards[at]), static_cast<int>(cards[at + 1]), 0};
    const size_t pixels = static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height);
    if (at + 2 + pixels > count) break;
    icon.middle = static_cast<uint32_t>(cards[at + 2 + pixels / 2 + static_cast<size_t>(icon.width) / 2]);
    icons.push_back(icon);
    at += 2 + pixels;
  }
  XFree(data);
  return icons;
}

// The program's icon as the window manager reads it: the small and the large picture, opaque in
// their middle.
void ExpectProgramIcon(GdkWindow* window, const std::string& what) {
  SCOPED_TRACE(what);
  const std::vector<WindowIcon> icons = IconsOf(window);
  ASSERT_FALSE(icons.empty()) << "no _NET_WM_ICON";
  std::vector<int> sizes;
  for (const WindowIcon& icon : icons) {
    EXPECT_EQ(icon.width, icon.height);
    EXPECT_EQ(icon.middle >> 24, 0xFFu) << icon.width << ": the middle of the picture is see-through";
    sizes.push_back(icon.width);
  }
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 16), sizes.end());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 48), sizes.end());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 128), sizes.end());
}

// The shown top-level window of that type hint, or null.
GtkWindow* ShownWindow(GdkWindowTypeHint hint) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (gtk_widget_get_mapped(GTK_WIDGET(w)) && gtk_window_get_type_hint(w) == hint) found = w;
  }
  g_list_free(all);
  return found;
}

// The usage statistics' postings as the frame hands them over.
class RecordingCounters final : public IUsageCounters {
 public:
  struct Posting {
    std::string heading, news, time;
  };
  std::vector<Posting> posted;
  void CountClick(int) override {}
  void CountEmail() override {}
  void SaveCounters() override {}
  BOOL PostNewsItem(const std::string& news, const std::string& heading, const std::string& time,
                    const std::function<void(const std::string&)>&) override {
    posted.push_back({heading, news, time});
    return TRUE;
  }
};

// Its key, which the row shows, is the name in lower case.
constexpr char kHostileScript[] = "<h1 style=color:red>BIG<u>name[01]harvo.txt";

class WindowPartsGui : public test::FrameWindowGui {
 protected:
  void SetUp() override {
    FrameWindowGui::SetUp();
    if (HasFatalFailure()) return;
    const fs::path a = roots_.Articles();
    for (const char* sub : {"aml", "scripts"}) fs::create_directories(a / sub);
    Article("200502021200_Daily_00112233445566778899aabbccddeeff0.aml", "&#8220;Caf&eacute;&#8221; <b>reopens</b>",
            "<p>The caf&eacute; on the square reopens after the works.</p>");
    Article("200502011000_Weekly_fedcba9876543210fedcba98765432100.aml", "Council budget agreed",
            "<p>The council agreed its budget.</p>");
    Article("200501311530_Daily_0123456789abcdef0123456789abcdef0.aml", "Harbour reopens",
            "<p>The harbour reopens today.</p>");
    for (int i = 0; i < 6; ++i) {
      char name[96];
      std::snprintf(name, sizeof name, "2005012%d0800_Weekly_%032x.aml", i, i);
      Article(name, (i % 2 ? "School trip " : "Market day ") + std::to_string(i), "<p>More news.</p>");
    }
    test::WriteAll(a / "scripts" / kHostileScript, "; a script of a hostile name\r\n");
  }
  void Article(const std::string& name, const std::string& title, const std::string& body) {
    test::WriteAll(roots_.Articles() / "aml" / name,
                   "<new>" + title + "\r\n<catset>Source=x</catset>\r\n\r\n<base href=\"http://news.example/" + name +
                       "\">\r\n" + body + "<BR><HR>Original URL:<a href =http://news.example/>x</a><HR>");
    names_.push_back(name);
    titles_.push_back(title);
  }
  void Start(FrameServices services = FrameServices::Absent()) {
    StartFrame(std::move(services));
    if (HasFatalFailure()) return;
    window_->MoveWindow({0, 0, 1100, 760});
    CArticleStore& store = *frame_->GetArticleStore();
    for (size_t i = 0; i < names_.size(); ++i)
      store.AddArticle(storetest::MakeRecord(names_[i], titles_[i], static_cast<uint32_t>(100 + i)));
    for (const char* s : {"Daily", "Weekly"}) store.AddCategoryValue(kCategoryNewsSource, s);
    store.ClearFilters(FALSE);
    frame_->RefreshSubjectList();
    ASSERT_TRUE(WaitFor([&] { return Requested("res://lists/SubjectList.png"); }));
    Settle();
  }
  bool Requested(const std::string& part, size_t from = 0) const {
    return std::any_of(requests_.begin() + static_cast<long>(std::min(from, requests_.size())), requests_.end(),
                       [&](const std::string& r) { return r.find(part) != std::string::npos; });
  }
  int Rows() { return frame_->GetArticleStore()->GetViewCount(); }
  std::string Value(const std::string& id) { return Page("return document.getElementById('" + id + "').value;"); }
  // The screen point of an element's point (x, y from its top-left corner).
  std::pair<int, int> ScreenOf(const std::string& id, int x, int y) {
    const std::string xy = Page("const r = document.getElementById('" + id +
                                "').getBoundingClientRect(); return Math.round(r.left) + ' ' + Math.round(r.top);");
    int left = 0, top = 0;
    std::sscanf(xy.c_str(), "%d %d", &left, &top);
    gint ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(host_->View())), &ox, &oy);
    return {ox + left + x, oy + top + y};
  }
  int Click(const std::string& id, int x, int y) {
    const auto [sx, sy] = ScreenOf(id, x, y);
    return Shell("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.1 click 1");
  }
  // Opens the menu of that title and clicks its item of that page command, as the user does.
  void ChooseFromMenu(const std::string& menu, int command) {
    Page("for (const b of document.querySelectorAll('.menutitle')) if (b.textContent === '" + menu +
         "') b.id = 'cvTestMenu';"
         "document.querySelector('a[href=\"app://<100:" + std::to_string(command) + ":0>\"]').id = 'cvTestItem';"
         "return '';");
    // Low in the title: the window's top strip above it moves the window.
    const int titleHeight = std::atoi(Page("return String(Math.floor(document.getElementById('cvTestMenu').getBoundingClientRect().height));").c_str());
    ASSERT_EQ(Click("cvTestMenu", 10, titleHeight - 4), 0);
    ASSERT_TRUE(WaitFor([&] {
      return Page("return String(document.getElementById('cvTestItem').getBoundingClientRect().height > 0);") == "true";
    }));
    ASSERT_EQ(Click("cvTestItem", 20, 6), 0);
  }
  // Clicks the row of the article of that title (20 pixels a row) and waits until it is shown.
  void ShowArticleTitled(const std::string& title) {
    CArticleStore& store = *frame_->GetArticleStore();
    int row = 0;
    while (row < store.GetViewCount() && store.GetViewTitle(row) != title) ++row;
    ASSERT_LT(row, store.GetViewCount()) << title;
    const size_t before = requests_.size();
    ASSERT_EQ(Click("SubjectList", 80, row * 20 + 8), 0);
    ASSERT_TRUE(WaitFor([&] { return Requested("res://articles/temp.html", before); })) << "no article shown";
    ASSERT_EQ(frame_->GetArticleStore()->GetCurrentViewIndex(), row);
    Settle();
  }
  // How often the window shows the text, the content frame's article included, as the find bar
  // counts it.
  int ShownCount(const std::string& text) {
    WebKitFindController* find = webkit_web_view_get_find_controller(host_->View());
    int counted = -1;
    const gulong id = g_signal_connect(find, "counted-matches", G_CALLBACK(+[](WebKitFindController*, guint n, gpointer out) {
                                         *static_cast<int*>(out) = static_cast<int>(n);
                                       }),
                                       &counted);
    webkit_find_controller_count_matches(find, text.c_str(), WEBKIT_FIND_OPTIONS_NONE, 100);
    WaitFor([&] { return counted >= 0; });
    g_signal_handler_disconnect(find, id);
    return counted;
  }

  std::vector<std::string> names_;
  std::vector<std::string> titles_;
};

// The main window, its splash and the dialogs carry the program's icon for the window manager
// and the task list.
TEST_F(WindowPartsGui, TheWindowAndTheSplashWearTheProgramsIcon) {
  Start();
  ExpectProgramIcon(gtk_widget_get_window(GTK_WIDGET(window_->Window())), "main window");
  // Under a window manager with a task list, the picture shows the icon there.
  Screenshot("window-icon.png");

  CSplash splash(kSplashPictureId, kSplashNoTimer, 0);
  ASSERT_TRUE(splash.InitInstance({}, "None"));
  GtkWindow* shown = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (shown = ShownWindow(GDK_WINDOW_TYPE_HINT_SPLASHSCREEN)) != nullptr; }));
  ExpectProgramIcon(gtk_widget_get_window(GTK_WIDGET(shown)), "splash");
  splash.Close();

  // A message box made after the main window wears the icon too.
  GtkWidget* box = gtk_message_dialog_new(window_->Window(), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "Hi");
  gtk_widget_show(box);
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(box); }));
  ExpectProgramIcon(gtk_widget_get_window(box), "message box");
  gtk_widget_destroy(box);
}

// The title line of an article file is HTML: the heading shows “Café” where the file has
// &#8220;Caf&eacute;&#8221;, and the title's tags make no element.
TEST_F(WindowPartsGui, AnArticleTitleShowsItsCharacterReferencesAsCharacters) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  Start();
  ShowArticleTitled(titles_[0]);
  EXPECT_GE(ShownCount("\xE2\x80\x9C" "Caf\xC3\xA9\xE2\x80\x9D reopens"), 1);
  EXPECT_EQ(ShownCount("&#8220;"), 0);
  EXPECT_EQ(ShownCount("eacute"), 0);
  EXPECT_EQ(ShownCount("<b>"), 0);
  const std::string page = test::ReadAll(roots_.Articles() / "temp.html");
  EXPECT_NE(page.find("<h1>&#8220;Caf&eacute;&#8221; reopens</h1>"), std::string::npos) << page.substr(0, 2000);
  Screenshot("article-title-character-references.png");
}

// F9 on the article shown asks for the posting's title in the title dialog (which wears the
// program's icon); F9 there posts it with the article's title, page and time.
TEST_F(WindowPartsGui, F9PostsTheShownArticleWithItsTime) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  auto counters = std::make_shared<RecordingCounters>();
  FrameServices services = FrameServices::Absent();
  services.usageCounters = counters;
  Start(std::move(services));
  frame_->SetShellDesktop(std::make_shared<CShellDesktopGtk>([this] { return window_->Window(); }));
  ScriptRecord google;
  google.key = "news.google";
  google.name = "Google News";
  frame_->GetScriptRegistry()->Scripts()->push_back(google);
  ShowArticleTitled("Council budget agreed");  // 2005-02-01 10:00

  struct Watch {
    std::string title;
    size_t icons = 0;
    bool confirmed = false;
  } watch;
  const guint watcher = g_timeout_add(50, +[](gpointer data) -> gboolean {
    auto* w = static_cast<Watch*>(data);
    GtkWindow* dialog = ShownWindow(GDK_WINDOW_TYPE_HINT_DIALOG);
    if (dialog == nullptr || w->confirmed) return G_SOURCE_CONTINUE;
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))));
    for (GList* c = children; c != nullptr; c = c->next)
      if (GTK_IS_ENTRY(c->data)) w->title = gtk_entry_get_text(GTK_ENTRY(c->data));
    g_list_free(children);
    w->icons = IconsOf(gtk_widget_get_window(GTK_WIDGET(dialog))).size();
    w->confirmed = true;
    Screenshot("posting-title-dialog.png");
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(dialog)), &x, &y);
    // The pointer onto the dialog, so that the key goes to it, then F9 confirms like OK.
    const std::string keys = "xdotool mousemove " + std::to_string(x + 20) + " " + std::to_string(y + 10) + " sleep 0.1 key F9";
    g_spawn_command_line_async(keys.c_str(), nullptr);
    return G_SOURCE_CONTINUE;
  }, &watch);
  ASSERT_EQ(Shell("xdotool key F9"), 0);
  const bool posted = WaitFor([&] { return !counters->posted.empty(); });
  g_source_remove(watcher);
  ASSERT_TRUE(posted) << "nothing posted";
  EXPECT_EQ(watch.title, "Council Budget Agreed");
  EXPECT_GT(watch.icons, 0u) << "the title dialog wears no icon";
  EXPECT_EQ(counters->posted[0].heading, "Council Budget Agreed");
  EXPECT_EQ(counters->posted[0].time, "2005-02-01 10:00:00");
  EXPECT_NE(counters->posted[0].news.find("The council agreed its budget."), std::string::npos);
}

// Typing while the article has the focus starts the quick find with every letter typed, the
// first included, and the list follows the whole word.
TEST_F(WindowPartsGui, TypingOverTheArticleKeepsTheFirstLetter) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  Start();
  for (const char* word : {"school", "market"}) {
    SCOPED_TRACE(word);
    ShowArticleTitled("Harbour reopens");
    // A click on the article's text gives it the focus.
    ASSERT_EQ(Click("Bv3PageFrame", 300, 200), 0);
    Settle();
    ASSERT_NE(Page("return document.activeElement.id;"), "QuickFindEdit");
    ASSERT_EQ(Shell(std::string("xdotool type --delay 80 ") + word), 0);
    ASSERT_TRUE(WaitFor([&] { return Value("QuickFindEdit") == word; })) << Value("QuickFindEdit");
    ASSERT_TRUE(WaitFor([&] { return Rows() == 3; })) << Rows();
    Settle();
    EXPECT_EQ(Value("QuickFindEdit"), word) << "no letter twice";
    Screenshot(std::string("quick-find-from-article-") + word + ".png");
    // Emptied, the list shows every article again.
    ASSERT_EQ(Shell("xdotool key --delay 40 BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace"), 0);
    ASSERT_TRUE(WaitFor([&] { return Rows() == static_cast<int>(names_.size()); })) << Rows();
  }
}

// A script file's name is text from outside: Manage Scripts shows it as it is, and no part of it
// becomes an element of the page.
TEST_F(WindowPartsGui, ManageScriptsShowsAHostileScriptNameAsText) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  Start();
  ChooseFromMenu("Sources", 11);
  ASSERT_TRUE(WaitFor([&] {
    return Page("return getComputedStyle(document.getElementById('ManageScriptsDIV')).display;") != "none";
  }));
  Settle();
  const std::string rows = Page("return Array.from(document.querySelectorAll('#ManageScriptsRows td')).map(c => c.textContent).join('|');");
  EXPECT_NE(rows.find("<h1 style=color:red>big<u>name"), std::string::npos) << rows;
  EXPECT_EQ(Page("return String(document.querySelectorAll('#ManageScriptsRows h1, #ManageScriptsRows u').length);"), "0");
  Screenshot("manage-scripts-hostile-name.png");

  // Selected and disabled, the row keeps showing the name as text.
  Page("document.querySelector('#ManageScriptsRows td').id = 'cvTestRow'; return '';");
  ASSERT_EQ(Click("cvTestRow", 20, 6), 0);
  Settle();
  ASSERT_EQ(Click("ManageScriptsDisable", 10, 6), 0);
  ASSERT_TRUE(WaitFor([&] { return Page("return document.getElementById('cvTestRow').textContent;").find("DISABLED") != std::string::npos; }));
  EXPECT_NE(Page("return document.getElementById('cvTestRow').textContent;").find("<h1 style=color:red>big<u>name"), std::string::npos);
  EXPECT_EQ(Page("return String(document.querySelectorAll('#ManageScriptsRows h1, #ManageScriptsRows u').length);"), "0");
}

// Help > Manual shows the program's own manual, which the start put into the articles folder.
TEST_F(WindowPartsGui, HelpManualShowsTheProgramsManual) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  Start();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(roots_.Articles() / "faq.htm"); })) << "no manual installed";
  const size_t before = requests_.size();
  ChooseFromMenu("Help", 19);
  ASSERT_TRUE(WaitFor([&] { return Requested("res://articles/faq.htm", before); }));
  ASSERT_TRUE(WaitFor([&] { return ShownCount("Corvane Manual") >= 1; }));
  EXPECT_GE(ShownCount("Manage Scripts"), 1);
  Settle();
  Screenshot("help-manual.png");
}

}  // namespace
}  // namespace cv::shell
