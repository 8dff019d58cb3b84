// The article view on the real page and window: the subject list's rows, a click that shows an article with its
// picture, the source link, the category tab, quick find, the search marks, and a hostile article that achieves nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/pagehost/WebKitPageHost.h"
#include "shell/desktop/GtkFrameWindow.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageResources.h"
#include "shell/desktop/UiControlsService.h"
#include "tests/shell/MainFrameTestSupport.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/GtkInput.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/LoopbackHttpServer.h"

using cv::store::CArticleStore;
using cv::store::kCategoryAuthor;
using cv::store::kCategoryNewsSource;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

int RunCommand(const std::string& command) { return test::RunWhileLooping(command); }

void Screenshot(const std::string& name) {
  const char* dir = std::getenv("CORVANE_SCREENSHOTS");
  if (dir == nullptr || std::system("command -v import > /dev/null 2>&1") != 0) return;
  RunCommand("import -window root '" + (fs::path(dir) / name).string() + "'");
}

// A small PNG of one colour, as the engine's downloaded pictures and logos are files of their own.
void WritePng(const fs::path& path, int width, int height, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

constexpr char kHexA[] = "0123456789abcdef0123456789abcdef";
constexpr char kHexB[] = "fedcba9876543210fedcba9876543210";
constexpr char kHexC[] = "00112233445566778899aabbccddeeff";

class ArticleViewGui : public test::FrameWindowGui {
 protected:
  void SetUp() override {
    FrameWindowGui::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(server_.Start(), 0);
    const fs::path a = roots_.Articles();
    for (const char* sub : {"aml", "images", "logos"}) fs::create_directories(a / sub);
    WritePng(a / "images" / (std::string(kHexA) + "_1.png"), 120, 80, 0.1, 0.6, 0.2);
    WritePng(a / "logos" / "Daily", 160, 40, 0.2, 0.3, 0.8);
    Article("200501311530_Daily_" + std::string(kHexA) + "0.aml", "Harbour reopens",
            "<p>The harbour reopens today after the storm.</p><img src=\"" +
                (a / "images" / (std::string(kHexA) + "_1.png")).string() + "\"><p>More on the harbour.</p>");
    Article("200502011000_Weekly_" + std::string(kHexB) + "0.aml", "Council budget agreed",
            "<p>The council agreed its budget.</p>");
    Article("200502021200_Daily_" + std::string(kHexC) + "0.aml", "Cup final tonight",
            "<p>Tonight the cup final is played.</p>");
    // The hostile article: script, event attributes, a remote picture and a link to a local file.
    const std::string remote = server_.BaseUrl() + "/remote.png";
    Article("200502030900_Evil_" + std::string(kHexC) + "1.aml", "Nothing to see",
            "<a id=\"evil\" href=\"file:///etc/passwd\" style=\"display:block;height:300px;background:#fdd\">passwd</a>"
            "<script>new Image().src = 'res://articles/pwned-script.png';</script>"
            "<script src=\"" + server_.BaseUrl() + "/evil.js\"></script>"
            "<img src=\"x\" onerror=\"new Image().src = 'res://articles/pwned-onerror.png'\">"
            "<img src=\"" + remote + "\"><body onload=\"new Image().src = 'res://articles/pwned-onload.png'\">");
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
    PlaceWindow({0, 0, 1100, 760});
    if (HasFatalFailure()) return;
    CArticleStore& store = *frame_->GetArticleStore();
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i].find("_Evil_") != std::string::npos) continue;  // shown by name only
      store.AddArticle(storetest::MakeRecord(names_[i], titles_[i], static_cast<uint32_t>(100 + i)));
    }
    for (const char* s : {"Daily", "Weekly"}) store.AddCategoryValue(kCategoryNewsSource, s);
    store.ClearFilters(FALSE);
    frame_->RefreshSubjectList();
    ASSERT_TRUE(WaitFor([&] { return Requested("res://lists/SubjectList.png"); }));
    Settle();
  }
  bool Requested(const std::string& prefix, size_t from = 0) const {
    for (size_t i = from; i < requests_.size(); ++i)
      if (requests_[i].rfind(prefix, 0) == 0 || requests_[i].find(prefix) != std::string::npos) return true;
    return false;
  }
  // The screen point of an element's point (x, y from its top-left corner).
  std::pair<int, int> ScreenOf(const std::string& id, int x, int y) {
    const std::string xy =
        Page("const r = document.getElementById('" + id + "').getBoundingClientRect(); return Math.round(r.left) + ',' + Math.round(r.top);");
    const CvRect w = window_->GetWindowRect();
    const size_t comma = xy.find(',');
    return {w.left + std::atoi(xy.substr(0, comma).c_str()) + x, w.top + std::atoi(xy.substr(comma + 1).c_str()) + y};
  }
  int Click(const std::string& id, int x, int y, int button = 1) {
    const auto [sx, sy] = ScreenOf(id, x, y);
    return RunCommand("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.1 click " +
               std::to_string(button));
  }
  // Pixels of the window inside the content frame of one colour class.
  int YellowPixelsInFrame() {
    const auto [fx, fy] = ScreenOf("Bv3PageFrame", 0, 0);
    const CvRect w = window_->GetWindowRect();
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_->Window()));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gw, fx - w.left, fy - w.top, 500, 400);
    if (shot == nullptr) return -1;
    int yellow = 0;
    const int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y)
      for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
        const guchar* p = px + y * stride + x * n;
        if (p[0] > 220 && p[1] > 220 && p[2] < 80) ++yellow;
      }
    g_object_unref(shot);
    return yellow;
  }

  test::LoopbackHttpServer server_;
  std::vector<std::string> names_;
  std::vector<std::string> titles_;
};

TEST_F(ArticleViewGui, ListRowsAClickShowsTheArticleWithItsPictureAndTheSourceLinkFilters) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  Start();
  CArticleStore& store = *frame_->GetArticleStore();
  ASSERT_EQ(store.GetViewCount(), 3);
  // Newest first: "Cup final tonight", "Council budget agreed", "Harbour reopens".
  const size_t before = requests_.size();
  ASSERT_EQ(Click("SubjectList", 80, 2 * 20 + 8), 0);
  ASSERT_TRUE(WaitFor([&] { return Requested("res://articles/temp.html", before); })) << "no article shown";
  ASSERT_TRUE(WaitFor([&] { return Requested(std::string(kHexA) + "_1.png", before); })) << "picture not loaded";
  EXPECT_TRUE(Requested("res://articles/" + roots_.Articles().string().substr(1) + "/logos/Daily", before));
  EXPECT_EQ(store.GetCurrentViewIndex(), 2);
  Settle();
  EXPECT_EQ(Page("return document.getElementById('HeaderText').textContent;"), "3/3");
  Screenshot("article-shown.png");

  // The logo link above the title filters the list by the article's source.
  ASSERT_EQ(Click("Bv3PageFrame", 30, 20), 0);
  ASSERT_TRUE(WaitFor([&] { return store.GetViewCount() == 2; })) << store.GetViewCount();
  Settle();
  Screenshot("list-filtered-by-source.png");
}

TEST_F(ArticleViewGui, CategoryTabValueAndQuickFindFilterTheList) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  Start();
  CArticleStore& store = *frame_->GetArticleStore();
  frame_->OnPageCommand(308);  // the category panel
  Settle();
  Page("document.querySelector('#CatTabTbl td[data-tab=\"1\"]').click(); return '';");  // "News Source"
  ASSERT_TRUE(WaitFor([&] { return Requested("res://lists/IDCategoryList.png"); }));
  Settle();
  ASSERT_EQ(Click("IDCategoryList", 60, 1 * 20 + 8), 0);  // "Weekly"
  ASSERT_TRUE(WaitFor([&] { return store.GetViewCount() == 1; })) << store.GetViewCount();
  EXPECT_EQ(store.GetViewTitle(0), "Council budget agreed");
  Screenshot("list-filtered-by-category.png");

  frame_->OnPageCommand(308);
  frame_->ResetFilter(FALSE, TRUE);
  ASSERT_EQ(store.GetViewCount(), 3);
  Settle();  // the panel slides out and takes its covering layer with it
  ASSERT_EQ(Click("QuickFindEdit", 20, 8), 0);
  ASSERT_EQ(RunCommand("xdotool type --delay 60 'harb'"), 0);
  ASSERT_TRUE(WaitFor([&] { return store.GetViewCount() == 1; })) << store.GetViewCount();
  EXPECT_EQ(store.GetViewTitle(0), "Harbour reopens");
}

// ---- the categories dialog and the tool tips ----

// A tool tip of the browser's own: a window of the tooltip's type that is on the screen.
bool NativeTipShown() {
  bool shown = false;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (gtk_widget_get_mapped(w) && std::string(G_OBJECT_TYPE_NAME(w)) == "GtkTooltipWindow") shown = true;
  }
  g_list_free(all);
  return shown;
}

class CategoriesGui : public ArticleViewGui {
 protected:
  // The window's pixels over an element of the page, from its top-left corner.
  GdkPixbuf* PixelsOf(const std::string& id, int width, int height) {
    const auto [x, y] = ScreenOf(id, 0, 0);
    const CvRect w = window_->GetWindowRect();
    return gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(window_->Window())), x - w.left, y - w.top,
                                      width, height);
  }
  // Per row of the category list (20 pixels each): the pixels in the marked row's colour, and those
  // of a value's text (the list draws category values in its grey text colour, 0xA0A0A0, on the
  // rows' lighter grey; anti-aliasing gives the shades between).
  struct RowPixels {
    std::vector<int> marked, text;
  };
  RowPixels CategoryRows(int rows) {
    RowPixels out{std::vector<int>(rows), std::vector<int>(rows)};
    GdkPixbuf* shot = PixelsOf("IDCategoryList", 250, rows * 20);
    if (shot == nullptr) return out;
    const int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    for (int y = 0; y < rows * 20; ++y)
      for (int x = 20; x < 250; ++x) {
        const guchar* p = px + y * stride + x * n;
        if (p[0] == 0xDD && p[1] == 0xDD && p[2] == 0xFF) ++out.marked[y / 20];
        if (p[0] == p[1] && p[1] == p[2] && p[0] >= 0xA0 && p[0] < 0xD8) ++out.text[y / 20];
      }
    g_object_unref(shot);
    return out;
  }
  // Whether the element is in the window and the topmost thing at its middle, so a user sees it.
  bool Reachable(const std::string& selector) {
    return Page("const e = document.querySelector('" + selector + "'); const r = e.getBoundingClientRect();"
                "const p = document.getElementById('CatTabDiv').getBoundingClientRect();"
                "const inside = r.left >= p.left && r.right <= p.right && r.top >= p.top && r.bottom <= p.bottom;"
                "const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
                "return String(inside && r.width > 0 && (top === e || e.contains(top)));") == "true";
  }
  std::string TipShown() { return Page("const t = document.getElementById('PageTip');"
                                       "return getComputedStyle(t).display === 'none' ? '' : t.textContent;"); }
  // Whether the page has a tip on its way: its timer runs while the pointer rests somewhere.
  bool TipPending() { return Page("return String(cvTipTimer !== 0);") == "true"; }
  int ClickSelector(const std::string& selector) {
    const int r = PointAt(MiddleOf(selector), "sleep 0.1 click 1");
    Settle();
    return r;
  }
  // The middle of an element, in screen coordinates.
  std::pair<int, int> MiddleOf(const std::string& selector) {
    const std::string id = Page("const e = document.querySelector('" + selector + "');"
                                "if (!e.id) e.id = 'cvTestTarget' + Math.random().toString(36).slice(2); return e.id;");
    const std::string wh = Page("const r = document.getElementById('" + id + "').getBoundingClientRect();"
                                "return Math.round(r.width / 2) + ',' + Math.round(r.height / 2);");
    const size_t comma = wh.find(',');
    return ScreenOf(id, std::atoi(wh.substr(0, comma).c_str()), std::atoi(wh.substr(comma + 1).c_str()));
  }
  int PointAt(const std::pair<int, int>& at, const std::string& then = "") {
    return RunCommand("xdotool mousemove " + std::to_string(at.first) + " " + std::to_string(at.second) + " " + then);
  }
};

// As the user meets it: the toolbar's tip while the pointer rests on Categories, gone with the click
// and never over the dialog's close button; every tab in sight; values drawn to be read; and the
// marked row that belongs to the tab shown, not to a place in the list.
TEST_F(CategoriesGui, EveryTabInSightValuesReadableAndTheMarkedRowFollowsTheTab) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  Start();
  CArticleStore& store = *frame_->GetArticleStore();
  for (const char* author : {"Ann Writer", "Bob Reporter", "Cleo Desk"}) store.AddCategoryValue(kCategoryAuthor, author);

  const auto button = MiddleOf("a.tb[data-cmd=\"308\"]");
  ASSERT_EQ(PointAt({button.first - 20, button.second}, "sleep 0.1"), 0);
  ASSERT_EQ(PointAt(button), 0);
  EXPECT_TRUE(WaitFor([&] { return TipShown() == "Categories"; })) << "the button's tip while the pointer rests on it";
  EXPECT_FALSE(NativeTipShown()) << "only the page's own tip";
  ASSERT_EQ(PointAt(button, "click 1"), 0);
  ASSERT_TRUE(WaitFor([&] { return Page("return document.getElementById('CatTabDiv').style.left;") == "300px"; }));
  Settle();  // the slide
  EXPECT_EQ(TipShown(), "") << "the click took the tip away";
  EXPECT_FALSE(TipPending()) << "and none is on its way back";
  EXPECT_FALSE(NativeTipShown());
  EXPECT_TRUE(Reachable("#CatTabDiv .dlgclose")) << "nothing covers the close button";

  for (int tab = 0; tab < 7; ++tab)
    EXPECT_TRUE(Reachable("#CatTabTbl td[data-tab=\"" + std::to_string(tab) + "\"]")) << "tab " << tab;
  // Opened, the first tab is marked and its values are listed.
  EXPECT_EQ(Page("return document.querySelector('#CatTabTbl td.selected').textContent;"), "Author");
  ASSERT_TRUE(WaitFor([&] { return CategoryRows(3).text[2] > 20; })) << "values listed";
  Screenshot("categories-dialog.png");

  // A value of the News Source tab filters the list and is marked.
  ASSERT_EQ(ClickSelector("#CatTabTbl td[data-tab=\"1\"]"), 0);
  ASSERT_EQ(Click("IDCategoryList", 60, 1 * 20 + 8), 0);  // "Weekly"
  ASSERT_TRUE(WaitFor([&] { return store.GetViewCount() == 1; })) << store.GetViewCount();
  ASSERT_TRUE(WaitFor([&] { return CategoryRows(3).marked[1] > 100; }));
  EXPECT_EQ(CategoryRows(3).marked[0], 0);

  // Another tab marks no row: its second row is some other kind's value.
  ASSERT_EQ(ClickSelector("#CatTabTbl td[data-tab=\"0\"]"), 0);
  ASSERT_TRUE(WaitFor([&] {
    const RowPixels rows = CategoryRows(3);
    return rows.text[2] > 20 && rows.marked == std::vector<int>(3, 0);
  })) << "Author's rows, none marked";
  Screenshot("categories-dialog-other-tab.png");

  // Back on News Source, the value the list is filtered to is marked again.
  ASSERT_EQ(ClickSelector("#CatTabTbl td[data-tab=\"1\"]"), 0);
  ASSERT_TRUE(WaitFor([&] { return CategoryRows(3).marked[1] > 100; }));
  EXPECT_EQ(store.GetViewCount(), 1) << "changing tabs filters nothing";
}

// A tip shown over the quick find leaves it as it was when it goes.
TEST_F(CategoriesGui, ATipOverTheQuickFindLeavesItAsItWas) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  Start();
  Settle();
  GdkPixbuf* before = PixelsOf("QuickFindEdit", 150, 24);
  ASSERT_NE(before, nullptr);
  const auto header = MiddleOf("#HeaderDiv");
  ASSERT_EQ(PointAt({header.first - 10, header.second}, "sleep 0.1"), 0);
  ASSERT_EQ(PointAt(header), 0);
  EXPECT_TRUE(WaitFor([&] { return TipShown() == "Show all articles from the top"; })) << TipShown();
  EXPECT_FALSE(NativeTipShown());
  EXPECT_EQ(Page("const t = document.getElementById('PageTip').getBoundingClientRect();"
                 "const q = document.getElementById('QuickFindEdit').getBoundingClientRect();"
                 "return String(t.bottom > q.top && t.top < q.bottom && t.right > q.left && t.left < q.right);"),
            "true")
      << "the tip lies over the quick find";
  Screenshot("tip-over-quick-find.png");

  ASSERT_EQ(PointAt(MiddleOf("#Bv3PageFrame")), 0);
  ASSERT_TRUE(WaitFor([&] { return TipShown().empty(); }));
  Settle();
  GdkPixbuf* after = PixelsOf("QuickFindEdit", 150, 24);
  ASSERT_NE(after, nullptr);
  int changed = 0;
  const int n = gdk_pixbuf_get_n_channels(before), stride = gdk_pixbuf_get_rowstride(before);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 150 * n; ++x)
      changed += gdk_pixbuf_get_pixels(before)[y * stride + x] != gdk_pixbuf_get_pixels(after)[y * stride + x];
  EXPECT_EQ(changed, 0) << "the quick find is painted again where the tip was";
  g_object_unref(before);
  g_object_unref(after);
}

TEST_F(ArticleViewGui, SearchHitIsMarkedInTheArticle) {
  Start();
  const size_t before = requests_.size();
  frame_->ShowSearchHit(names_[0], "harbour", "", "", FALSE, FALSE);
  ASSERT_TRUE(WaitFor([&] { return Requested("res://CVNewUI.exe/Highlight.js", before); }));
  ASSERT_TRUE(WaitFor([&] { return YellowPixelsInFrame() > 100; })) << YellowPixelsInFrame();
  Screenshot("search-hit-marked.png");
  // The next article shown without a search has no marks.
  frame_->ShowArticleFile(names_[1], TRUE, FALSE);
  ASSERT_TRUE(WaitFor([&] { return YellowPixelsInFrame() == 0; }));
}

TEST_F(ArticleViewGui, AHostileArticleAchievesNothing) {
  Start();
  const size_t before = requests_.size();
  frame_->ShowArticleFile(names_[3], TRUE, FALSE);
  ASSERT_TRUE(WaitFor([&] { return Requested("res://articles/temp.html", before); }));
  Settle();
  for (size_t i = before; i < requests_.size(); ++i)
    EXPECT_EQ(requests_[i].find("pwned"), std::string::npos) << requests_[i];
  EXPECT_TRUE(server_.Requests().empty()) << "the article reached the network";
  Screenshot("hostile-article.png");
  if (std::system("command -v xdotool > /dev/null 2>&1") == 0) {
    // A click on its link to a local file goes nowhere: the frame still shows the article, and
    // nothing was asked of the program or the network.
    const size_t clicked = requests_.size();
    ASSERT_EQ(Click("Bv3PageFrame", 100, 150), 0);
    Settle();
    EXPECT_EQ(requests_.size(), clicked);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_NE(Page("return document.getElementById('Bv3PageFrame').getAttribute('src');").find("temp.html"),
              std::string::npos);
  }
  EXPECT_EQ(Page("return document.getElementById('HeaderText').textContent;").find("pwned"), std::string::npos);
}

// The menus the user opens with the right button, as drawn windows: each one is pictured, then
// dismissed with Escape while the mouse stays where it was.
struct MenuWatch {
  int opened = 0;
  std::string picture;
  CArticleStore* store = nullptr;
  int indexWhileOpen = -1;
};

gboolean DismissOpenMenu(gpointer data) {
  auto* watch = static_cast<MenuWatch*>(data);
  if (test::MappedPopup() == nullptr) return G_SOURCE_CONTINUE;
  ++watch->opened;
  if (watch->store != nullptr) watch->indexWhileOpen = watch->store->GetCurrentViewIndex();
  if (!watch->picture.empty()) Screenshot(watch->picture);
  g_spawn_command_line_async("xdotool key Escape", nullptr);
  return G_SOURCE_REMOVE;
}

TEST_F(ArticleViewGui, TheBlankKeyAndADismissedArticleMenuEachStepToTheNextArticle) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  FrameServices services = FrameServices::Absent();
  services.uiControls = MakeUiControls();
  Start(services);
  CArticleStore& store = *frame_->GetArticleStore();
  size_t before = requests_.size();
  ASSERT_EQ(Click("SubjectList", 80, 0 * 20 + 8), 0);
  ASSERT_TRUE(WaitFor([&] { return Requested("res://articles/temp.html", before); })) << "no article shown";
  ASSERT_EQ(store.GetCurrentViewIndex(), 0);
  Settle();

  // The blank steps to the next article while no text field has the focus.
  before = requests_.size();
  ASSERT_EQ(RunCommand("xdotool key space"), 0);
  ASSERT_TRUE(WaitFor([&] { return store.GetCurrentViewIndex() == 1; })) << store.GetCurrentViewIndex();
  ASSERT_TRUE(WaitFor([&] { return Requested("res://articles/temp.html", before); }));
  Settle();
  ASSERT_EQ(store.GetCurrentViewIndex(), 1) << "one blank, one step";

  // The article's menu over the content frame; dismissed where it opened, it steps to the next article.
  MenuWatch watch;
  watch.picture = "article-context-menu.png";
  watch.store = &store;
  g_timeout_add(200, DismissOpenMenu, &watch);
  ASSERT_EQ(Click("Bv3PageFrame", 300, 200, 3), 0);
  ASSERT_TRUE(WaitFor([&] { return watch.opened == 1; })) << "no menu opened";
  EXPECT_EQ(watch.indexWhileOpen, 1);
  ASSERT_TRUE(WaitFor([&] { return store.GetCurrentViewIndex() == 2; })) << store.GetCurrentViewIndex();
}

}  // namespace
}  // namespace cv::shell
