// The main window used as a user uses it, with real keys and pointer (xdotool): typing into the quick find
// at fast and slow speeds and clearing it, a dialog that holds the keys, the subject list's menu at the
// pointer, the divider dragged both ways and the width kept, the FTP panel on a fresh set-up, and the menus
// and dialogs in the page's colours.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "shell/desktop/ProgramStyle.h"
#include "shell/desktop/UiControlsService.h"
#include "shell/services/DesktopSettings.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/GtkInput.h"
#include "tests/support/MainLoopWait.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;
using cv::store::kSettingsKeyPath;

namespace cv::shell {
namespace {

using test::MappedPopup;
using test::WaitFor;

int Shell(const std::string& command) { return test::RunWhileLooping(command); }

bool HaveXdotool() { return std::system("command -v xdotool > /dev/null 2>&1") == 0; }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The colour "rgb(r, g, b)" of a computed style as 0xRRGGBB; 0xFFFFFFFF when it is none.
uint32_t CssRgb(const std::string& text) {
  unsigned r = 0, g = 0, b = 0;
  if (std::sscanf(text.c_str(), "rgb(%u, %u, %u)", &r, &g, &b) != 3) return 0xFFFFFFFFu;
  return r << 16 | g << 8 | b;
}

uint32_t PixelOf(GdkPixbuf* picture, int x, int y) {
  const guchar* p =
      gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) + x * gdk_pixbuf_get_n_channels(picture);
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

GdkRectangle WorkArea() {
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_point(gdk_display_get_default(), 0, 0), &area);
  return area;
}

// The subject list's menu as it opened: its window's place and size, and two pixels of it once the
// pointer rested on its first item: inside that item (hot) and inside the third (plain).
struct OpenedMenu {
  int opened = 0;
  int x = -1, y = -1, width = 0, height = 0;
  uint32_t hot = 0, plain = 0;
  int step = 0;
};

gboolean WatchMenu(gpointer data) {
  auto* menu = static_cast<OpenedMenu*>(data);
  GtkWidget* popup = MappedPopup();
  if (popup == nullptr) return G_SOURCE_CONTINUE;
  GdkWindow* window = gtk_widget_get_window(popup);
  if (menu->step == 0) {
    ++menu->opened;
    gdk_window_get_origin(window, &menu->x, &menu->y);
    menu->width = gdk_window_get_width(window);
    menu->height = gdk_window_get_height(window);
    // Onto the first item (the menu's border is 3 pixels, its rows 24).
    const std::string move = "xdotool mousemove " + std::to_string(menu->x + 60) + " " + std::to_string(menu->y + 14);
    g_spawn_command_line_async(move.c_str(), nullptr);
    ++menu->step;
    return G_SOURCE_CONTINUE;
  }
  if (menu->step++ < 4) return G_SOURCE_CONTINUE;  // the move arrives and the item is drawn hot
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, menu->width, menu->height);
  if (shot != nullptr) {
    menu->hot = PixelOf(shot, menu->width - 12, 14);
    menu->plain = PixelOf(shot, menu->width - 12, 3 + 24 + 12 + 12);  // past the separator, the second command
    g_object_unref(shot);
  }
  if (const char* dir = std::getenv("CORVANE_SCREENSHOTS"))
    Shell(std::string("import -window root '") + dir + "/subject-list-menu.png'");
  // Closed as Escape would close it, but without a key that a loaded server may hand to another window.
  if (GtkWidget* shell = gtk_bin_get_child(GTK_BIN(popup)); GTK_IS_MENU_SHELL(shell)) {
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(shell));
  } else {
    g_spawn_command_line_async("xdotool key Escape", nullptr);
  }
  return G_SOURCE_REMOVE;
}

class WindowUseGui : public test::FrameWindowGui {
 protected:
  void SetUp() override {
    FrameWindowGui::SetUp();
    if (HasFatalFailure()) return;
    // The look the program gives its menus and dialogs at start.
    ApplyProgramStyle();
    // Sixty articles; some titles hold "storm", some "library".
    const char* words[] = {"Council", "Harbour", "Budget", "Election", "Museum", "Railway", "Weather", "Festival"};
    for (int i = 0; i < 60; ++i) {
      std::string title = std::string(words[i % 8]) + " news " + std::to_string(i);
      if (i % 7 == 0) title += " after the storm";
      if (i % 11 == 3) title = "Library " + title;
      char name[64];
      std::snprintf(name, sizeof name, "202406%02d%02d00_%s_%032x.aml", 1 + i / 24, i % 24, i % 2 ? "Daily" : "Weekly", i);
      names_.push_back(name);
      titles_.push_back(title);
    }
  }

  void Start() {
    FrameServices services = FrameServices::Absent();
    services.uiControls = MakeUiControls();
    StartFrame(std::move(services));
    if (HasFatalFailure()) return;
    PlaceWindow({0, 0, 1100, 760});
    if (HasFatalFailure()) return;
    CArticleStore& store = *frame_->GetArticleStore();
    for (size_t i = 0; i < names_.size(); ++i)
      store.AddArticle(storetest::MakeRecord(names_[i], titles_[i], static_cast<uint32_t>(1000 + i)));
    for (const char* s : {"Daily", "Weekly"}) store.AddCategoryValue(kCategoryNewsSource, s);
    store.ClearFilters(FALSE);
    frame_->RefreshSubjectList();
    ASSERT_TRUE(WaitFor([&] { return Requested("res://lists/SubjectList.png"); }));
    Settle();
  }
  // Ends the frame as the program does at exit, and forgets the window and the page.
  void Close() {
    frame_->SaveAndClose(FALSE);
    frame_.reset();
    window_.reset();
    host_.reset();
    requests_.clear();
    test::DrainDisplay();
  }
  bool Requested(const std::string& part) const {
    return std::any_of(requests_.begin(), requests_.end(),
                       [&](const std::string& r) { return r.find(part) != std::string::npos; });
  }
  int Matching(const std::string& word) const {
    return static_cast<int>(std::count_if(titles_.begin(), titles_.end(),
                                          [&](const std::string& t) { return Lower(t).find(word) != std::string::npos; }));
  }
  int Rows() { return frame_->GetArticleStore()->GetViewCount(); }
  std::string Value(const std::string& id) { return Page("return document.getElementById('" + id + "').value;"); }
  // The screen point of an element's point (x, y from its top-left corner; negative x from its right).
  std::pair<int, int> ScreenOf(const std::string& id, int x, int y) {
    const std::string xyw = Page("const r = document.getElementById('" + id +
                                 "').getBoundingClientRect(); return Math.round(r.left) + ' ' + Math.round(r.top) + ' ' + "
                                 "Math.round(r.width);");
    int left = 0, top = 0, width = 0;
    std::sscanf(xyw.c_str(), "%d %d %d", &left, &top, &width);
    gint ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(host_->View())), &ox, &oy);
    return {ox + left + (x < 0 ? width + x : x), oy + top + y};
  }
  int Click(const std::string& id, int x, int y, int button = 1) {
    const auto [sx, sy] = ScreenOf(id, x, y);
    return Shell("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.1 click " +
               std::to_string(button));
  }
  int ListWidth() { return std::atoi(Page("return String(document.getElementById('LeftPane').getBoundingClientRect().width);").c_str()); }
  void Screenshot(const std::string& name) {
    if (const char* dir = std::getenv("CORVANE_SCREENSHOTS")) Shell(std::string("import -window root '") + dir + "/" + name + "'");
  }

  std::vector<std::string> names_;
  std::vector<std::string> titles_;
};

// Typed by real keys at 15 ms and at 150 ms a key, the text arrives whole and in order and the list
// follows it; emptied by the field's clear button or by Backspace, the list shows every article again.
TEST_F(WindowUseGui, TypedTextReachesTheQuickFindInOrderAndTheListFollowsIt) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  Start();
  const int all = Rows();
  ASSERT_EQ(all, 60);
  struct Case {
    const char* text;
    int delayMs;
    bool focusFromList;  // the user clicked a row, so the first key moves the focus to the field
    bool clearButton;    // emptied by the field's clear button, else by Backspace
  };
  for (const Case& c : {Case{"storm", 15, false, true}, Case{"library", 150, true, false}}) {
    SCOPED_TRACE(c.text);
    if (c.focusFromList) {
      ASSERT_EQ(Click("SubjectList", 60, 5 * 20 + 8), 0);
    } else {
      ASSERT_EQ(Click("QuickFindEdit", 20, 10), 0);
    }
    Settle();
    ASSERT_EQ(Shell("xdotool type --delay " + std::to_string(c.delayMs) + " " + c.text), 0);
    ASSERT_TRUE(WaitFor([&] { return Value("QuickFindEdit") == c.text; })) << Value("QuickFindEdit");
    ASSERT_TRUE(WaitFor([&] { return Rows() == Matching(c.text); })) << Rows() << " of " << Matching(c.text);
    Settle();
    EXPECT_EQ(Value("QuickFindEdit"), c.text);
    CArticleStore& store = *frame_->GetArticleStore();
    for (int i = 0; i < Rows(); ++i) EXPECT_NE(Lower(store.GetViewTitle(i)).find(c.text), std::string::npos);
    if (c.focusFromList) Screenshot("quick-find-filtered.png");

    if (c.clearButton) {
      ASSERT_EQ(Click("QuickFindEdit", -12, 14), 0);  // the field's clear button at its right end
    } else {
      ASSERT_EQ(Shell("xdotool key --delay 40 BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace"), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return Value("QuickFindEdit").empty(); })) << Value("QuickFindEdit");
    ASSERT_TRUE(WaitFor([&] { return Rows() == all; })) << Rows() << " rows after the field was emptied";
    EXPECT_EQ(Page("return getComputedStyle(document.getElementById('IDCellButtonAll')).display;"), "none");
  }
}

// The category panel covers the page: what the user types goes to its own find field, never to the
// quick find behind it, and Escape closes it as its close button does.
TEST_F(WindowUseGui, AnOpenDialogHoldsTheKeysAndEscapeClosesIt) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  Start();
  ASSERT_EQ(Click("QuickFindEdit", 20, 10), 0);  // the quick find had the focus before
  frame_->OnPageCommand(308);
  ASSERT_TRUE(WaitFor([&] { return Page("return document.getElementById('CatTabDiv').dataset.shown;") == "1"; }));
  Settle();  // the panel slides in
  // It opens on the first tab; the user picks News Source, then types.
  Page("document.querySelector('#CatTabTbl td[data-tab=\"1\"]').id = 'cvTestSourceTab'; return '';");
  ASSERT_EQ(Click("cvTestSourceTab", 10, 8), 0);
  Settle();
  ASSERT_EQ(Shell("xdotool type --delay 60 wee"), 0);
  // The panel's find field picks the news source "Weekly", and the list shows its half.
  ASSERT_TRUE(WaitFor([&] { return Rows() == 30; })) << Rows();
  EXPECT_EQ(Value("CatQuickFindEdit"), "wee");
  EXPECT_EQ(Value("QuickFindEdit"), "");
  Screenshot("categories-dialog-typed.png");

  ASSERT_EQ(Shell("xdotool key Escape"), 0);
  ASSERT_TRUE(WaitFor([&] { return Page("return getComputedStyle(document.getElementById('CatTabDiv')).display;") == "none"; }));
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('DisableLayer')).display;"), "none");
  // Closed, the window takes typing into the quick find again.
  ASSERT_EQ(Shell("xdotool type --delay 60 storm"), 0);
  ASSERT_TRUE(WaitFor([&] { return Value("QuickFindEdit") == "storm"; })) << Value("QuickFindEdit");
}

// A right click on a row opens the list's menu with its corner at the pointer; near the screen's
// bottom it opens above the pointer, whole. It wears the page's colours: the page's white, the
// page's accent under the pointer.
TEST_F(WindowUseGui, ListMenuOpensAtThePointerWhollyOnTheScreenInThePagesColours) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  Start();
  const uint32_t pane = CssRgb(Page("return getComputedStyle(document.getElementById('LeftPane')).backgroundColor;"));
  const uint32_t accent = CssRgb(Page("return getComputedStyle(document.getElementById('HeaderTable')).backgroundColor;"));
  const GdkRectangle screen = WorkArea();

  for (const bool nearBottom : {false, true}) {
    SCOPED_TRACE(nearBottom ? "near the bottom" : "in the middle");
    if (nearBottom) {
      PlaceWindow({0, screen.y + screen.height - 500, 1100, screen.y + screen.height});
      ASSERT_FALSE(HasFatalFailure());
    }
    const auto list = ScreenOf("SubjectList", 0, 0);
    const int listHeight = std::atoi(Page("return String(document.getElementById('SubjectList').clientHeight);").c_str());
    const int row = nearBottom ? listHeight / 20 - 2 : 3;
    const auto [px, py] = ScreenOf("SubjectList", 70, row * 20 + 8);
    ASSERT_GT(py, list.second);
    OpenedMenu menu;
    g_timeout_add(100, WatchMenu, &menu);
    ASSERT_EQ(Shell("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " sleep 0.1 click 3"), 0);
    ASSERT_TRUE(WaitFor([&] { return menu.opened == 1 && MappedPopup() == nullptr; })) << "no menu opened";
    EXPECT_EQ(menu.x, px);
    EXPECT_EQ(menu.y, nearBottom ? py - menu.height : py);
    EXPECT_GE(menu.y, screen.y);
    EXPECT_LE(menu.y + menu.height, screen.y + screen.height);
    EXPECT_LE(menu.x + menu.width, screen.x + screen.width);
    EXPECT_GT(menu.height, 200) << "the whole menu of one article";
    EXPECT_EQ(menu.hot, accent);
    EXPECT_EQ(menu.plain, pane);
  }
}

// The divider between the list and the article follows a drag to the right over the article and back
// to the left; the width chosen is saved at exit and the list has it at the next start.
TEST_F(WindowUseGui, DividerFollowsTheDragBothWaysAndTheWidthIsKept) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  Start();
  const int before = ListWidth();
  ASSERT_EQ(before, 200);
  auto drag = [&](int dx) {
    const auto [sx, sy] = ScreenOf("Splitter", 4, 200);
    std::string command = "xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " mousedown 1";
    for (int step = 1; step <= 10; ++step)
      command += " sleep 0.03 mousemove " + std::to_string(sx + dx * step / 10) + " " + std::to_string(sy);
    command += " sleep 0.1 mouseup 1";
    return Shell(command);
  };
  ASSERT_EQ(drag(200), 0);
  ASSERT_TRUE(WaitFor([&] { return ListWidth() == 400; })) << ListWidth();
  ASSERT_EQ(drag(-100), 0);
  ASSERT_TRUE(WaitFor([&] { return ListWidth() == 300; })) << ListWidth();
  Screenshot("subject-list-wider.png");
  // The pointer released, moves no longer change it.
  ASSERT_EQ(Shell("xdotool mousemove_relative 80 0"), 0);
  Settle();
  EXPECT_EQ(ListWidth(), 300);

  Close();
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath)).ReadDWord("articleListWidth", 0), 300u);
  Start();
  ASSERT_TRUE(WaitFor([&] { return ListWidth() == 300; })) << ListWidth();
}

// With nothing stored the FTP panel's password field is empty; a stored password shows as the
// stand-in's dots, never as itself. The check box says what ticking it does.
TEST_F(WindowUseGui, FtpPanelShowsNoPasswordOnAFreshSetUp) {
  struct Case {
    const char* stored;
    const char* field;
  };
  for (const Case& c : {Case{"", ""}, Case{"secret", "Not Displayed"}}) {
    SCOPED_TRACE(c.stored);
    CRegistryKey(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath)).WriteString("ftpPass", c.stored);
    Start();
    frame_->OnPageCommand(310);
    ASSERT_TRUE(WaitFor([&] { return Page("return document.getElementById('FTPPrefsDiv').dataset.shown;") == "1"; }));
    Settle();
    EXPECT_EQ(Value("FTPPrefsPassword"), c.field);
    EXPECT_EQ(Page("return document.getElementById('FTPPrefsDisable').parentElement.textContent.trim();"),
              "Don\u2019t publish after news updates");
    if (*c.stored == '\0') Screenshot("ftp-panel-fresh.png");
    Close();
  }
}

// A message box of the program wears the page's colours: the page's white behind its text, its
// buttons the page's button colour.
TEST_F(WindowUseGui, DialogsWearThePagesColours) {
  Start();
  const uint32_t pane = CssRgb(Page("return getComputedStyle(document.getElementById('LeftPane')).backgroundColor;"));
  const uint32_t button = CssRgb(Page("return getComputedStyle(document.getElementById('IDButtonArchive')).backgroundColor;"));
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                          "The Files are saved in the archive folder.");
  gtk_window_move(GTK_WINDOW(box), 300, 200);
  gtk_widget_show_all(box);
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(box); }));
  Settle();
  Screenshot("message-box.png");
  GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  ASSERT_NE(ok, nullptr);
  GtkAllocation at{};
  gtk_widget_get_allocation(ok, &at);
  GdkWindow* window = gtk_widget_get_window(box);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(PixelOf(shot, 4, 4), pane);
  EXPECT_EQ(PixelOf(shot, at.x + 4, at.y + at.height / 2), button);
  g_object_unref(shot);
  gtk_widget_destroy(box);
}

}  // namespace
}  // namespace cv::shell
