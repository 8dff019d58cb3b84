// The main frame with the UI controls plugged in, under Xvfb: the news preferences' Browse opens
// the folder chooser and shows the folder the user typed; a popup menu of the frame's items is
// drawn owner-drawn and chosen from; a right-click on an article opens the frame's own article
// menu, and the command picked in it is carried out.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/comreg/comreg.h"
#include "platform/msgloop.h"
#include "platform/pagehost/FakePageHost.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/ListBridge.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "shell/services/ProgramState.h"
#include "shell/desktop/UiControlsService.h"
#include "tests/shell/MainFrameTestSupport.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/GtkInput.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "uictl/MenuDraw.h"
#include "uictl/OwnerDrawMenu.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::SendKey;
using test::SendPointer;

class FrameUiControlsGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)"; }
  void SetUp() override {
    cv::SetMainThread();
    Program().Reset();
  }
  void TearDown() override { Program().Reset(); }
};

// The mapped top-level window that matches, or null.
template <typename Match>
GtkWidget* FindWindow(Match match) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (gtk_widget_get_mapped(w) && match(w)) found = w;
  }
  g_list_free(all);
  return found;
}

TEST_F(FrameUiControlsGui, NewsPreferencesBrowseShowsTheFolderTheUserTyped) {
  test::TempRoots roots;
  const fs::path typed = roots.Dir() / "my articles";
  fs::create_directories(typed);
  pagehost::FakePageHost host;
  host.AddElement("NewsPreferencesBrowse");
  std::vector<Args> fields;
  host.DefineFunction("CV_SetTextField", [&](const Args& args) {
    fields.push_back(args);
    return pagehost::PageCallResult{true, std::string()};
  });
  FrameServices services = FrameServices::Absent();
  services.uiControls = MakeUiControls();
  CMainFrame frame(&host, nullptr, services);
  ASSERT_EQ(frame.OnCreate(), 0);
  host.SimulateDocumentComplete("res://CVNewUI.exe/GUIMaster.htm");
  cv::PumpWaitingMessages();

  // The preferences panel opens with the articles folder in its text field.
  cv::SendMessage(&frame, WM_PAGE_COMMAND, kCmdNewsPreferences, 0);
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields.back(), (Args{"NewsPreferencesBrowseText", (roots.Home() / "articles").string(), "1"}));

  // The user types a folder into the chooser's "Folder name" box and presses OK.
  struct Play {
    std::string typed;
    std::string title;
    bool done = false;
    int step = 0;
  } play{typed.string(), "", false, 0};
  g_timeout_add(400, +[](gpointer data) -> gboolean {
    auto* p = static_cast<Play*>(data);
    GtkWidget* dialog = FindWindow([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
    if (!dialog) return G_SOURCE_CONTINUE;
    if (p->step++ > 0) {  // the next tick: the window has been drawn with the typed text
      test::SaveScreenshot(dialog, "frame-preferences-folder-chooser");
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      p->done = true;
      return G_SOURCE_REMOVE;
    }
    p->title = gtk_window_get_title(GTK_WINDOW(dialog));
    GtkWidget* row = gtk_file_chooser_get_extra_widget(GTK_FILE_CHOOSER(dialog));
    GList* children = gtk_container_get_children(GTK_CONTAINER(row));
    for (GList* c = children; c; c = c->next) {
      if (GTK_IS_COMBO_BOX_TEXT(c->data))
        gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(c->data))), p->typed.c_str());
    }
    g_list_free(children);
    return G_SOURCE_CONTINUE;
  }, &play);
  ASSERT_EQ(host.Fire("NewsPreferencesBrowse", pagehost::ElementEvent::Click), 1);
  ASSERT_TRUE(test::PumpUntil([&] { return play.done && fields.back()[1] == typed.string(); }));
  EXPECT_EQ(play.title, "Select Article Folder");
  EXPECT_EQ(fields.back(), (Args{"NewsPreferencesBrowseText", typed.string(), "1"}));
}

// The article context menu as the frame hands it to its UI controls: no item names a picture,
// yet each command of the article menu's toolbar shows its own.
std::vector<MenuItem> ArticleMenuItems() {
  const UINT kSeparator = 0x800;
  return {{0, 32784, "Daily News", -1},        {0, 32783, "Today", -1},
          {kSeparator, 0, "", -1},              {0, 32778, "Top Article", -1},
          {0, 32779, " Next Article", -1, true}, {0, 32780, " Previous Article", -1},
          {kSeparator, 0, "", -1},              {0, 32774, "Email This Page", -1},
          {kSeparator, 0, "", -1},              {0, 32777, "Filter by Daily News", -1}};
}

TEST_F(FrameUiControlsGui, ArticleMenuIsDrawnWithPicturesAndChosenFrom) {
  const std::vector<MenuItem> items = ArticleMenuItems();
  // Where "Email This Page" lies in the menu, laid out as the controls lay it out.
  uictl::COwnerDrawMenu same;
  for (const MenuItem& item : items) same.AppendMenu(item.flags, item.command, item.text.c_str());
  const uictl::MenuLayout layout = uictl::LayOutMenu(same, uictl::PangoMenuMetrics());
  struct Play {
    uictl::Rect email;
    int step = 0;
    bool pictured = false;
  } play{layout.items[7], 0, false};
  g_timeout_add(150, +[](gpointer data) -> gboolean {
    auto* p = static_cast<Play*>(data);
    GtkWidget* popup =
        FindWindow([](GtkWidget* w) { return gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP; });
    if (!popup) return G_SOURCE_CONTINUE;
    GtkWidget* area = gtk_bin_get_child(GTK_BIN(popup));
    const int x = p->email.left + 40, y = (p->email.top + p->email.bottom) / 2;
    if (p->step++ == 0) {
      SendPointer(GDK_MOTION_NOTIFY, area, x, y);
      return G_SOURCE_CONTINUE;
    }
    // The item's picture (the envelope) sits left of its text, on the selection's background.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(area), 0, 0,
                                                 gtk_widget_get_allocated_width(area),
                                                 gtk_widget_get_allocated_height(area));
    if (shot) {
      const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
      const guchar* px = gdk_pixbuf_get_pixels(shot);
      int yellowish = 0;
      for (int j = p->email.top; j < p->email.bottom; ++j)
        for (int i = p->email.left; i < p->email.left + 20; ++i) {
          const guchar* q = px + j * stride + i * channels;
          yellowish += q[0] > 0xF0 && q[1] > 0xF0 && q[2] > 0xC0 && q[2] < 0xF0;
        }
      p->pictured = yellowish > 20;
      g_object_unref(shot);
    }
    test::SaveScreenshot(area, "frame-article-menu");
    SendPointer(GDK_BUTTON_PRESS, area, x, y);
    SendPointer(GDK_BUTTON_RELEASE, area, x, y);
    return G_SOURCE_REMOVE;
  }, &play);
  const std::shared_ptr<IUiControls> controls = MakeUiControls();
  EXPECT_EQ(controls->TrackPopupMenu(items, 80, 80), 32774u);
  EXPECT_TRUE(play.pictured);
  // An empty menu shows nothing and chooses nothing.
  EXPECT_EQ(controls->TrackPopupMenu({}, 80, 80), 0u);
}

// The frame's own menus, from the page's right-click to the command: a frame with three articles
// and the real UI controls.
class FrameMenusGui : public FrameUiControlsGui {
 protected:
  void SetUp() override {
    FrameUiControlsGui::SetUp();
    folder_ = roots_.Home() / "articles";
    ASSERT_EQ(test::PrepareListFrame(page_, folder_), "");
    FrameServices services = FrameServices::Absent();
    services.uiControls = MakeUiControls();
    frame_ = std::make_unique<CMainFrame>(&page_, nullptr, services);
    ASSERT_EQ(frame_->OnCreate(), 0);
    const char* names[] = {"200501310000_Daily_a0.aml", "200501311530_Daily_b0.aml", "200502011200_Daily_c0.aml"};
    const char* titles[] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i) {
      test::WriteAll(folder_ / "aml" / names[i], std::string("<new>") + titles[i] +
                                                    "\r\n<catset>Source=Daily</catset>\r\n\r\n<p>body</p>");
      Store().AddArticle(storetest::MakeRecord(names[i], titles[i], 100u * (i + 1)));
    }
    Store().AddCategoryValue(kCategoryNewsSource, "Daily");
    Store().ClearFilters(FALSE);
    page_.SimulateDocumentComplete(kMainPageUrl);
    cv::PumpWaitingMessages();
    frame_->SetCursorSource([this] { return cursor_; });
  }
  void TearDown() override {
    frame_.reset();
    FrameUiControlsGui::TearDown();
  }

  CArticleStore& Store() { return *frame_->GetArticleStore(); }
  // A click on a row of the subject list shows that article.
  void ClickRow(int row) {
    pagehost::SurfaceInput size;
    size.kind = pagehost::SurfaceInput::Size;
    size.width = 300;
    size.height = 400;
    page_.FireSurface("SubjectList", size);
    ASSERT_TRUE(CListControlEventSink::LoadListPicture("res://lists/SubjectList.png"));
    pagehost::SurfaceInput press;
    press.kind = pagehost::SurfaceInput::Down;
    press.x = 60;
    press.y = row * 20 + 5;
    page_.FireSurface("SubjectList", press);
  }

  test::TempRoots roots_;
  fs::path folder_;
  pagehost::FakePageHost page_;
  std::unique_ptr<CMainFrame> frame_;
  CvPoint cursor_{100, 200};
};

// Where the menu's items lie: an owner-drawn menu's rows depend only on which items are separators.
uictl::MenuLayout LayoutOf(const std::vector<bool>& separators) {
  uictl::COwnerDrawMenu menu;
  for (size_t i = 0; i < separators.size(); ++i)
    menu.AppendMenu(0, separators[i] ? 0 : 100 + i, separators[i] ? "" : "Item");
  return uictl::LayOutMenu(menu, uictl::PangoMenuMetrics());
}

GtkWidget* MenuPopup() {
  return FindWindow([](GtkWidget* w) { return gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP; });
}

// Plays the user on the next menu the frame shows: points at item `index` of `layout` and clicks
// it (or presses Escape when index is -1), keeping a picture of the menu first.
struct MenuPlay {
  uictl::MenuLayout layout;
  int index = -1;
  std::string picture;
  int step = 0;
  int shownHeight = 0;
  bool done = false;
};

void PlayMenu(MenuPlay* play) {
  g_timeout_add(150, +[](gpointer data) -> gboolean {
    auto* p = static_cast<MenuPlay*>(data);
    GtkWidget* popup = MenuPopup();
    if (!popup) return G_SOURCE_CONTINUE;
    GtkWidget* area = gtk_bin_get_child(GTK_BIN(popup));
    if (p->index < 0) {
      p->shownHeight = gtk_widget_get_allocated_height(area);
      test::SaveScreenshot(area, p->picture);
      SendKey(area, GDK_KEY_Escape);
      p->done = true;
      return G_SOURCE_REMOVE;
    }
    const uictl::Rect r = p->layout.items[static_cast<size_t>(p->index)];
    const int x = r.left + 30, y = (r.top + r.bottom) / 2;
    if (p->step++ == 0) {
      SendPointer(GDK_MOTION_NOTIFY, area, x, y);
      return G_SOURCE_CONTINUE;
    }
    p->shownHeight = gtk_widget_get_allocated_height(area);
    test::SaveScreenshot(area, p->picture);
    SendPointer(GDK_BUTTON_PRESS, area, x, y);
    SendPointer(GDK_BUTTON_RELEASE, area, x, y);
    p->done = true;
    return G_SOURCE_REMOVE;
  }, play);
}

TEST_F(FrameMenusGui, RightClickOnAnArticleOpensItsMenuAndTheChosenCommandIsCarriedOut) {
  const std::vector<bool> articleMenu = {false, false, true, false, false, false, true, false, true, false};
  ClickRow(2);  // newest first: Alpha
  ASSERT_EQ(Store().GetCurrentViewIndex(), 2);

  // "Top Article" (the fourth item) goes to the first article.
  MenuPlay top{LayoutOf(articleMenu), 3, "frame-article-menu-top"};
  PlayMenu(&top);
  page_.SimulateContextMenu(100, 200);
  ASSERT_TRUE(test::PumpUntil([&] { return top.done; }));
  cv::PumpWaitingMessages();
  EXPECT_EQ(top.shownHeight, top.layout.height);  // the whole article menu, separators and all
  EXPECT_EQ(Store().GetCurrentViewIndex(), 0);

  // "Next Article" moves on by one.
  MenuPlay next{LayoutOf(articleMenu), 4, "frame-article-menu-next"};
  PlayMenu(&next);
  page_.SimulateContextMenu(100, 200);
  ASSERT_TRUE(test::PumpUntil([&] { return next.done; }));
  cv::PumpWaitingMessages();
  EXPECT_EQ(Store().GetCurrentViewIndex(), 1);

  // Escape chooses nothing; with the pointer where it was, the view steps on once, as a dismissed
  // menu does in this view.
  MenuPlay dismissed{LayoutOf(articleMenu), -1, "frame-article-menu-dismissed"};
  PlayMenu(&dismissed);
  page_.SimulateContextMenu(100, 200);
  ASSERT_TRUE(test::PumpUntil([&] { return dismissed.done; }));
  cv::PumpWaitingMessages();
  EXPECT_EQ(Store().GetCurrentViewIndex(), 2);
}

TEST_F(FrameMenusGui, NewsStandLinksOpenTheSourceAndCategoryMenus) {
  // The news-source menu: its three commands, drawn and dismissed.
  MenuPlay source{LayoutOf({false, false, false}), -1, "frame-source-menu"};
  PlayMenu(&source);
  page_.SimulateNavigation("cvscriptprops:My%20Source|||120|||340");
  ASSERT_TRUE(test::PumpUntil([&] { return source.done; }));
  EXPECT_EQ(source.shownHeight, source.layout.height);

  // The category menu: enable and disable, drawn and dismissed.
  MenuPlay category{LayoutOf({false, false}), -1, "frame-category-menu"};
  PlayMenu(&category);
  page_.SimulateNavigation("cvscriptcatprops:World|||5|||6");
  ASSERT_TRUE(test::PumpUntil([&] { return category.done; }));
  EXPECT_EQ(category.shownHeight, category.layout.height);
  cv::PumpWaitingMessages();
  EXPECT_EQ(MenuPopup(), nullptr);  // every menu closed again
}

}  // namespace
}  // namespace cv::shell
