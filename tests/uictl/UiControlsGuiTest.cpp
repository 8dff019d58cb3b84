// The UI controls under Xvfb: the article context menu, the folder chooser returning a typed folder, the
// colour picker; screenshots.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/TestEnv.h"
#include "tests/support/GtkInput.h"
#include "tests/support/Screenshot.h"
#include "uictl/DropColorButton.h"
#include "uictl/ArticleMenuImages.h"
#include "uictl/MenuTracker.h"
#include "uictl/OwnerDrawMenu.h"
#include "uictl/PageMenus.h"
#include "uictl/SystemColors.h"
#include "uictl/XFolderDialog.h"
#include "uictl/XListCtrl.h"

namespace cv::uictl {
namespace {

namespace fs = std::filesystem;
using test::SendKey;
using test::SendPointer;

class UiControlsGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)"; }
};

// Plays the user inside the chooser's modal loop: each step runs once the dialog is up.
struct Script {
  CXFolderDialog* dialog;
  std::vector<std::function<void()>> steps;
  size_t next = 0;
};

void Play(Script* script) {
  g_timeout_add(300, +[](gpointer data) -> gboolean {
    auto* s = static_cast<Script*>(data);
    if (!gtk_widget_get_mapped(s->dialog->Dialog())) return G_SOURCE_CONTINUE;
    if (s->next < s->steps.size()) s->steps[s->next++]();
    return s->next < s->steps.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }, script);
}

TEST_F(UiControlsGui, FolderChooserReturnsTheTypedFolderAfterRefusingAMissingOne) {
  test::TempRoots roots;
  const fs::path start = roots.Dir() / "start", typed = roots.Dir() / "typed here";
  fs::create_directories(start);
  fs::create_directories(typed);
  CXFolderDialog dialog(start.string(), 0, nullptr);
  dialog.SetTitle("Select Article Folder");
  std::vector<std::string> boxes;
  dialog.SetMessageBox([&](const std::string& text) { boxes.push_back(text); });
  const std::string missing = (roots.Dir() / "missing").string();
  Script script{&dialog, {}};
  script.steps = {
      [&] {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog.Dialog())), "Select Article Folder");
        gtk_entry_set_text(dialog.FolderEntry(), missing.c_str());
        gtk_dialog_response(GTK_DIALOG(dialog.Dialog()), GTK_RESPONSE_OK);
      },
      [&] {
        gtk_entry_set_text(dialog.FolderEntry(), typed.c_str());
        test::SaveScreenshot(dialog.Dialog(), "folder-chooser");
        gtk_dialog_response(GTK_DIALOG(dialog.Dialog()), GTK_RESPONSE_OK);
      },
  };
  Play(&script);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(boxes, std::vector<std::string>{"The folder '" + missing + "' isn't accessible."});
  EXPECT_EQ(dialog.GetPath(), typed.string());

  // The next chooser offers it first.
  CXFolderDialog again(start.string(), 0, nullptr);
  Script cancel{&again, {}};
  std::string offered;
  cancel.steps = {[&] {
    offered = gtk_entry_get_text(again.FolderEntry());
    gtk_dialog_response(GTK_DIALOG(again.Dialog()), GTK_RESPONSE_CANCEL);
  }};
  Play(&cancel);
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  EXPECT_EQ(offered, typed.string());
}

TEST_F(UiControlsGui, ColourPickerDropsThePaletteAndChoosesWithTheKeyboard) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 20, 20);
  CFODropColorButton button(1005);
  std::vector<std::tuple<ColorMessage, Rgb, long>> notices;
  button.SetNotify([&](ColorMessage m, Rgb c, long l) { notices.emplace_back(m, c, l); });
  gtk_container_add(GTK_CONTAINER(window), button.Widget());
  gtk_widget_show_all(window);
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(window); }));
  EXPECT_EQ(button.GetColor(), 0xFFFFFFu);

  gtk_button_clicked(GTK_BUTTON(button.Widget()));
  ASSERT_TRUE(button.PopupOpen());
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(button.PopupWidget()); }));
  EXPECT_TRUE(SendKey(button.PopupWidget(), GDK_KEY_Right));
  EXPECT_TRUE(SendKey(button.PopupWidget(), GDK_KEY_Down));
  EXPECT_EQ(button.GetColor(), 0xFF8080u);  // a move sets the colour while the palette stays open
  ASSERT_TRUE(test::WaitDrawn(button.PopupWidget()));
  EXPECT_FALSE(test::SaveScreenshot(button.PopupWidget(), "colour-palette").empty());
  EXPECT_TRUE(SendKey(button.PopupWidget(), GDK_KEY_Return));
  EXPECT_FALSE(button.PopupOpen());
  EXPECT_EQ(button.GetColor(), 0xFF8080u);
  using N = std::tuple<ColorMessage, Rgb, long>;
  EXPECT_EQ(notices, (std::vector<N>{N{WM_COLOR_SELECTED, 0xFFC0C0, 100}, N{WM_COLOR_CHANGED, 0xFFC0C0, 1005},
                                     N{WM_COLOR_SELECTED, 0xFF8080, 100}, N{WM_COLOR_CHANGED, 0xFF8080, 1005},
                                     N{WM_COLOR_SELECTED, 0xFF8080, 1005}}));

  // Escape closes the palette with the colour it shows; nothing is chosen.
  notices.clear();
  gtk_button_clicked(GTK_BUTTON(button.Widget()));
  ASSERT_TRUE(test::PumpUntil([&] { return button.PopupOpen() && gtk_widget_get_mapped(button.PopupWidget()); }));
  SendKey(button.PopupWidget(), GDK_KEY_Escape);
  EXPECT_FALSE(button.PopupOpen());
  EXPECT_EQ(notices, (std::vector<N>{N{WM_COLOR_CANCELLED, 0xFF8080, 1005}}));
  gtk_widget_destroy(window);
}

// The mouse: a press on one cell, a drag to another and the release there choose the second; a
// release on "Custom..." opens the colour chooser, whose colour the button then takes.
TEST_F(UiControlsGui, ColourPickerChoosesWithTheMouseAndThroughCustom) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 20, 20);
  CFODropColorButton button(1006);
  std::vector<std::tuple<ColorMessage, Rgb, long>> notices;
  button.SetNotify([&](ColorMessage m, Rgb c, long l) { notices.emplace_back(m, c, l); });
  gtk_container_add(GTK_CONTAINER(window), button.Widget());
  gtk_widget_show_all(window);
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(window); }));
  using N = std::tuple<ColorMessage, Rgb, long>;
  auto centre = [&](int cell, int* x, int* y) {
    const Rect r = button.Palette().CellRect(cell);
    *x = (r.left + r.right) / 2;
    *y = (r.top + r.bottom) / 2;
  };

  gtk_button_clicked(GTK_BUTTON(button.Widget()));
  ASSERT_TRUE(test::PumpUntil([&] { return button.PopupOpen() && gtk_widget_get_mapped(button.PopupWidget()); }));
  int x = 0, y = 0;
  centre(2 * 8 + 1, &x, &y);  // red, third row: FF0000
  SendPointer(GDK_BUTTON_PRESS, button.PopupWidget(), x, y);
  centre(2 * 8 + 6, &x, &y);  // blue, third row: 0000FF
  SendPointer(GDK_MOTION_NOTIFY, button.PopupWidget(), x, y);
  EXPECT_EQ(button.Palette().Colour(), 0x0000FFu);  // dragging makes the cell under the pointer current
  SendPointer(GDK_BUTTON_RELEASE, button.PopupWidget(), x, y);
  EXPECT_FALSE(button.PopupOpen());
  EXPECT_EQ(button.GetColor(), 0x0000FFu);
  EXPECT_EQ(notices, (std::vector<N>{N{WM_COLOR_SELECTED, 0x0000FF, 1006}, N{WM_COLOR_CHANGED, 0x0000FF, 1006}}));

  // "Custom...": the chooser opens on the current colour; the user picks another and says OK.
  struct Chooser {
    Rgb pick;
    bool ok;
    std::string shot;
    Rgb offered = 0;
    bool done = false;
  };
  auto playChooser = [](Chooser* c) {
    g_timeout_add(200, +[](gpointer data) -> gboolean {
      auto* p = static_cast<Chooser*>(data);
      GtkWidget* dialog = nullptr;
      GList* all = gtk_window_list_toplevels();
      for (GList* l = all; l; l = l->next)
        if (GTK_IS_COLOR_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) dialog = GTK_WIDGET(l->data);
      g_list_free(all);
      if (!dialog) return G_SOURCE_CONTINUE;
      GdkRGBA rgba;
      gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
      p->offered = static_cast<Rgb>(rgba.red * 255 + 0.5) << 16 | static_cast<Rgb>(rgba.green * 255 + 0.5) << 8 |
                   static_cast<Rgb>(rgba.blue * 255 + 0.5);
      const GdkRGBA pick{((p->pick >> 16) & 0xFF) / 255.0, ((p->pick >> 8) & 0xFF) / 255.0, (p->pick & 0xFF) / 255.0, 1};
      gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &pick);
      if (!p->shot.empty()) test::SaveScreenshot(dialog, p->shot);
      gtk_dialog_response(GTK_DIALOG(dialog), p->ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
      p->done = true;
      return G_SOURCE_REMOVE;
    }, c);
  };
  auto clickCustom = [&] {
    gtk_button_clicked(GTK_BUTTON(button.Widget()));
    ASSERT_TRUE(test::PumpUntil([&] { return button.PopupOpen() && gtk_widget_get_mapped(button.PopupWidget()); }));
    const Rect custom = button.Palette().CustomRect();
    const int cx = (custom.left + custom.right) / 2, cy = (custom.top + custom.bottom) / 2;
    SendPointer(GDK_BUTTON_PRESS, button.PopupWidget(), cx, cy);
    SendPointer(GDK_BUTTON_RELEASE, button.PopupWidget(), cx, cy);  // the chooser runs inside
  };
  notices.clear();
  Chooser ok{0x123456, true, "colour-custom-chooser"};
  playChooser(&ok);
  clickCustom();
  ASSERT_TRUE(ok.done);
  EXPECT_EQ(ok.offered, 0x0000FFu);
  EXPECT_FALSE(button.PopupOpen());
  EXPECT_EQ(button.GetColor(), 0x123456u);
  // The notices carry the colour chosen in the chooser.
  EXPECT_EQ(notices, (std::vector<N>{N{WM_COLOR_SELECTED, 0x123456, 1006}, N{WM_COLOR_CHANGED, 0x123456, 1006}}));

  // A cancelled chooser keeps the colour: a choice, but no change.
  notices.clear();
  Chooser cancelled{0xABCDEF, false, ""};
  playChooser(&cancelled);
  clickCustom();
  ASSERT_TRUE(cancelled.done);
  EXPECT_EQ(button.GetColor(), 0x123456u);
  EXPECT_EQ(notices, (std::vector<N>{N{WM_COLOR_SELECTED, 0x123456, 1006}}));

  // The palette now shows "Custom..." as the selection: no cell holds the colour.
  gtk_button_clicked(GTK_BUTTON(button.Widget()));
  ASSERT_TRUE(test::PumpUntil([&] { return button.PopupOpen() && gtk_widget_get_mapped(button.PopupWidget()); }));
  EXPECT_EQ(button.Palette().SelectedCell(), -1);
  ASSERT_TRUE(test::WaitDrawn(button.PopupWidget()));
  test::SaveScreenshot(button.PopupWidget(), "colour-palette-custom");
  SendKey(button.PopupWidget(), GDK_KEY_Escape);
  gtk_widget_destroy(window);
}

TEST_F(UiControlsGui, ArticleContextMenuIsDrawnAndChosenFrom) {
  RegisterArticleMenuToolbar();
  const auto menu = BuildArticleContextMenu({false, "Daily News", "Today", false});
  CMenuTracker tracker(*menu);
  struct Play {
    CMenuTracker* tracker;
    int step = 0;
    int hotSeen = -2;
  } play{&tracker};
  // The pointer moves onto "Email This Page", then the button goes down and up on it.
  g_timeout_add(100, +[](gpointer data) -> gboolean {
    auto* p = static_cast<Play*>(data);
    GtkWidget* area = p->tracker->Area();
    if (!area || !gtk_widget_get_mapped(area)) return G_SOURCE_CONTINUE;
    const Rect email = p->tracker->Layout().items[7];
    const int x = email.left + 30, y = (email.top + email.bottom) / 2;
    switch (p->step++) {
      case 0: SendPointer(GDK_MOTION_NOTIFY, area, x, y); return G_SOURCE_CONTINUE;
      case 1:
        p->hotSeen = p->tracker->Hot();
        test::SaveScreenshot(area, "article-menu");
        SendPointer(GDK_BUTTON_PRESS, area, x, y);
        SendPointer(GDK_BUTTON_RELEASE, area, x, y);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_REMOVE;
  }, &play);
  EXPECT_EQ(tracker.Track(100, 100, nullptr), kCmdEmailThisPage);
  EXPECT_EQ(play.hotSeen, 7);

  // Keys: Up from nothing reaches the last item, "Filter by Daily News"; Up twice more skips the
  // separator to "Email This Page" and on to " Previous Article".
  struct Keys {
    CMenuTracker* tracker;
    std::vector<guint> keys;
  } keys{&tracker, {GDK_KEY_Up, GDK_KEY_Up, GDK_KEY_Up, GDK_KEY_Return}};
  g_timeout_add(100, +[](gpointer data) -> gboolean {
    auto* k = static_cast<Keys*>(data);
    GtkWidget* area = k->tracker->Area();
    if (!area || !gtk_widget_get_mapped(area)) return G_SOURCE_CONTINUE;
    for (guint key : k->keys) SendKey(area, key);
    return G_SOURCE_REMOVE;
  }, &keys);
  EXPECT_EQ(tracker.Track(100, 100, nullptr), kCmdPreviousArticle);

  g_timeout_add(100, +[](gpointer data) -> gboolean {
    auto* t = static_cast<CMenuTracker*>(data);
    if (!t->Area() || !gtk_widget_get_mapped(t->Area())) return G_SOURCE_CONTINUE;
    SendKey(t->Area(), GDK_KEY_Escape);
    return G_SOURCE_REMOVE;
  }, &tracker);
  EXPECT_EQ(tracker.Track(100, 100, nullptr), 0u);
  CMenuImageList::Get().Clear();
}

// A pop-up item opens its sub-menu beside it when the pointer moves onto it; a grey command does
// nothing; Left closes the sub-menu and Right opens it again at its first item.
TEST_F(UiControlsGui, SubMenuCascadesFromItsPopupItem) {
  COwnerDrawMenu menu;
  menu.AppendMenu(0, 1, "First");
  auto sub = std::make_unique<COwnerDrawMenu>();
  sub->AppendMenu(0, 21, "Inner one");
  sub->AppendMenu(MF_GRAYED, 22, "Inner grey");
  sub->AppendMenu(0, 23, "Inner three");
  menu.AppendPopup(std::move(sub), "More");
  menu.AppendMenu(0, 3, "Last");
  CMenuTracker tracker(menu);
  struct Play {
    CMenuTracker* tracker;
    int step = 0;
    size_t levelsOnHover = 0, levelsAfterLeft = 9, levelsAfterRight = 0;
    int subHotAfterRight = -2;
    int greyHot = -2;
  } play{&tracker};
  g_timeout_add(150, +[](gpointer data) -> gboolean {
    auto* p = static_cast<Play*>(data);
    CMenuTracker* t = p->tracker;
    if (!t->Area() || !gtk_widget_get_mapped(t->Area())) return G_SOURCE_CONTINUE;
    const Rect more = t->Layout().items[1];
    switch (p->step++) {
      case 0:
        SendPointer(GDK_MOTION_NOTIFY, t->Area(), more.left + 20, (more.top + more.bottom) / 2);
        return G_SOURCE_CONTINUE;
      case 1: {
        p->levelsOnHover = t->OpenLevels();
        if (!t->Area(1) || !gtk_widget_get_mapped(t->Area(1))) {
          --p->step;  // wait for the sub-menu's window
          return G_SOURCE_CONTINUE;
        }
        SendKey(t->Area(), GDK_KEY_Left);
        p->levelsAfterLeft = t->OpenLevels();
        SendKey(t->Area(), GDK_KEY_Right);
        p->levelsAfterRight = t->OpenLevels();
        p->subHotAfterRight = t->Hot(1);
        return G_SOURCE_CONTINUE;
      }
      case 2: {
        if (!t->Area(1) || !gtk_widget_get_mapped(t->Area(1))) {
          --p->step;
          return G_SOURCE_CONTINUE;
        }
        GtkWidget* inner = t->Area(1);
        test::DrainMainLoop();
        const Rect grey = t->Layout(1).items[1];
        SendPointer(GDK_MOTION_NOTIFY, inner, grey.left + 20, (grey.top + grey.bottom) / 2);
        // A grey item shows the selection under the pointer (its text in the menu's background).
        test::DrainMainLoop();
        p->greyHot = t->Hot(1);
        test::SaveRootScreenshot("cascading-menu");
        SendPointer(GDK_BUTTON_PRESS, inner, grey.left + 20, (grey.top + grey.bottom) / 2);
        SendPointer(GDK_BUTTON_RELEASE, inner, grey.left + 20, (grey.top + grey.bottom) / 2);  // grey: nothing
        const Rect three = t->Layout(1).items[2];
        SendPointer(GDK_MOTION_NOTIFY, inner, three.left + 20, (three.top + three.bottom) / 2);
        SendPointer(GDK_BUTTON_PRESS, inner, three.left + 20, (three.top + three.bottom) / 2);
        SendPointer(GDK_BUTTON_RELEASE, inner, three.left + 20, (three.top + three.bottom) / 2);
        return G_SOURCE_REMOVE;
      }
    }
    return G_SOURCE_REMOVE;
  }, &play);
  EXPECT_EQ(tracker.Track(60, 60, nullptr), 23u);
  EXPECT_EQ(play.levelsOnHover, 2u);
  EXPECT_EQ(play.levelsAfterLeft, 1u);
  EXPECT_EQ(play.levelsAfterRight, 2u);
  EXPECT_EQ(play.subHotAfterRight, 0);
  EXPECT_EQ(play.greyHot, 1);
  EXPECT_EQ(tracker.OpenLevels(), 0u);  // every window closed with the choice
}

// The menu opens with its corner at the point when it fits; at the screen's edges it flips or moves
// so that all of it is on the screen, never cut off.
TEST_F(UiControlsGui, MenuOpensAtThePointWhollyOnTheScreen) {
  COwnerDrawMenu menu;
  for (int i = 1; i <= 8; ++i) menu.AppendMenu(0, static_cast<uintptr_t>(i), "A menu item of some width");
  GdkRectangle screen{};
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_point(gdk_display_get_default(), 0, 0), &screen);
  const MenuLayout layout = LayOutMenu(menu, PangoMenuMetrics());
  const int w = layout.width, h = layout.height, right = screen.x + screen.width, bottom = screen.y + screen.height;
  struct Case {
    int x, y;          // the point asked for
    int wantX, wantY;  // where the menu's corner goes
  };
  const Case cases[] = {
      {200, 150, 200, 150},                        // fits: at the point
      {-1, -1, screen.x, screen.y},                // no point known: the corner, not cut off
      {right - 10, 150, right - 10 - w, 150},      // at the right edge: to the left of the point
      {200, bottom - 10, 200, bottom - 10 - h},    // at the bottom: above the point
      {right - 5, bottom - 5, right - 5 - w, bottom - 5 - h},
  };
  for (const Case& c : cases) {
    CMenuTracker tracker(menu);
    struct Seen {
      CMenuTracker* tracker;
      int x = -999, y = -999, width = 0, height = 0;
    } seen{&tracker};
    g_timeout_add(50, +[](gpointer data) -> gboolean {
      auto* s = static_cast<Seen*>(data);
      GtkWidget* area = s->tracker->Area();
      if (!area || !gtk_widget_get_mapped(area)) return G_SOURCE_CONTINUE;
      gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(area)), &s->x, &s->y);
      s->width = gtk_widget_get_allocated_width(area);
      s->height = gtk_widget_get_allocated_height(area);
      SendKey(area, GDK_KEY_Escape);
      return G_SOURCE_REMOVE;
    }, &seen);
    EXPECT_EQ(tracker.Track(c.x, c.y, nullptr), 0u);
    EXPECT_EQ(seen.x, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(seen.y, c.wantY) << c.x << "," << c.y;
    EXPECT_GE(seen.x, screen.x);
    EXPECT_GE(seen.y, screen.y);
    EXPECT_LE(seen.x + seen.width, right);
    EXPECT_LE(seen.y + seen.height, bottom);
  }
}

TEST_F(UiControlsGui, CellListTogglesACheckBoxOnAClickAndTheHeaderBoxFollows) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 140);
  CXListCtrl list;
  list.Model().SetColumns({{"Enabled", 90, XAlign::Left, 1}, {"Script", 170, XAlign::Left, 0},
                           {"Progress", 150, XAlign::Center, 0}});
  for (int i = 0; i < 3; ++i) {
    XListCell check;
    check.check = i == 0 ? 0 : 1;
    check.text = "On";
    XListCell name;
    name.text = "Script " + std::to_string(i + 1);
    name.bold = i == 1;
    name.tooltip = "The script of source " + std::to_string(i + 1);
    XListCell progress;
    progress.progress = true;
    progress.percent = 40 * i;
    list.Model().AddRow({check, name, progress});
  }
  std::vector<std::pair<int, int>> clicked;
  list.Model().SetOnCheckboxClicked([&](int row, int column) { clicked.emplace_back(row, column); });
  gtk_container_add(GTK_CONTAINER(window), list.Widget());
  gtk_widget_show_all(window);
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(list.Widget()); }));
  SendPointer(GDK_BUTTON_PRESS, list.Widget(), 20, list.View().headerHeight + 5);
  EXPECT_EQ(clicked, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(list.Model().Cell(0, 0).check, 1);
  EXPECT_EQ(list.Model().Columns()[0].headerCheck, 2);  // every row is checked now
  ASSERT_TRUE(test::WaitDrawn(list.Widget()));
  EXPECT_FALSE(test::SaveScreenshot(window, "cell-list").empty());

  // A theme change makes the header read the desktop's colours again.
  const CSystemColorTable classic = CSystemColorTable::Get();
  struct Restore {
    const CSystemColorTable& colours;
    ~Restore() { CSystemColorTable::Set(colours); }
  } restore{classic};
  CSystemColorTable changed = classic;
  changed.buttonFace = 0x336699;
  CSystemColorTable::Set(changed);
  auto headerFace = [&] {
    const int width = gtk_widget_get_allocated_width(list.Widget());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, 40);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(list.Widget(), cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                        3 * cairo_image_surface_get_stride(surface));
    const uint32_t face = row[width - 5] & 0xFFFFFF;  // right of every column
    cairo_surface_destroy(surface);
    return face;
  };
  EXPECT_EQ(headerFace(), classic.buttonFace);
  g_signal_emit_by_name(list.Widget(), "style-updated");
  ASSERT_TRUE(test::WaitDrawn(list.Widget()));  // a frame: the new style has laid the widget out again
  EXPECT_EQ(headerFace(), 0x336699u);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace cv::uictl
