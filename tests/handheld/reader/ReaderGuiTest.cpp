// The reader under a display: a handheld folder filled by the sync library's article stream, the list, the article view, paging, deletion and the desktop's next look.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "handheld/reader/ArticleViewDialog.h"
#include "handheld/reader/HardwareKeyMap.h"
#include "handheld/reader/MainFrame.h"
#include "handheld/reader/ReaderApp.h"
#include "handheld/reader/ReaderDialogs.h"
#include "handheld/reader/ReaderPainting.h"
#include "handheld/reader/ReaderPreferences.h"
#include "tests/handheld/reader/HandheldFolder.h"
#include "tests/handheld/reader/ReaderDriving.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/Screenshot.h"

namespace fs = std::filesystem;
using namespace cv::reader;
using cv::test::PixelAt;
using cv::test::SaveScreenshot;
using cv::test::SyncItem;

using cv::test::WaitFor;

namespace {

// A picture file as the desktop sends it: a PNG of one colour.
std::string SolidPng(uint32_t rgb, int w, int h) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(p, (rgb << 8) | 0xFF);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(p, &buffer, &size, "png", nullptr, nullptr);
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(p);
  return out;
}

// The screen window's pixels as the X server shows them, once it has drawn what it holds now.
GdkPixbuf* Capture() {
  // Reads the portrait size, 240 x 320, whatever size the screen has. The caller unrefs the
  // pixbuf, which is null if the window cannot be read. A failed wait is recorded, and the capture
  // is still tried.
  GtkWidget* window = TheApp().Screen().Window();
  EXPECT_TRUE(cv::test::WaitDrawn(window)) << "the screen was never drawn";
  return gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0, 240, 320);
}

// Whether the screen comes to show the colour at (x, y); its last colour there goes to *seen.
bool ShowsColour(int x, int y, uint32_t rgb, uint32_t* seen) {
  // Painting happens some time after the call that asks for it, so every try takes a fresh
  // capture. A failed capture counts as colour 0, and *seen keeps the last value for the failure
  // message.
  return WaitFor([&] {
    GdkPixbuf* shot = Capture();
    *seen = shot ? PixelAt(shot, x, y) : 0;
    if (shot) g_object_unref(shot);
    return *seen == rgb;
  });
}

// Makes WebKit's asynchronous call look synchronous: starts the script, then waits until the
// callback has set done through the pointers in Wait. The script runs in its own world named
// cvreader-test, which shares the document with the page but not the page's script variables.
std::string Evaluate(WebKitWebView* view, const char* script) {
  std::string result;
  bool done = false;
  struct Wait {
    std::string* result;
    bool* done;
  } wait{&result, &done};
  webkit_web_view_evaluate_javascript(
      view, script, -1, "cvreader-test", nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        // Finish returns null when the script failed; the result then stays empty, and done is set
        // all the same so that the wait ends. Both the text and the value belong to the callback,
        // which frees them.
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr)) {
          gchar* text = jsc_value_to_string(value);
          *w->result = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        *w->done = true;
      },
      &wait);
  WaitFor([&] { return done; });
  return result;
}

// Gives each test a reader running on its own synced folder. SetUp fills the folder before the
// reader starts; TearDown ends the reader before the folder and the server go. Sorted by title,
// row 0 is id 0x2C, row 1 is 0x2A and row 2 is 0x2B, and the tests' row numbers rest on this.
class ReaderGuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }

  void SetUp() override {
    ASSERT_GT(server_.Start(), 0);
    // The route answers with a real picture, so a request by the page would be counted and would
    // give the image a width of 4 instead of passing unnoticed.
    server_.AddRoute("/remote.png", {200, "", {{"Content-Type", "image/png"}}, SolidPng(0x00FF00, 4, 4)});
    const std::string remote = server_.BaseUrl() + "/remote.png";
    // Three articles as the desktop sends them: bodies rewritten to name their pictures by
    // number, one source logo, one icon per source. The first body also carries what web
    // pages carry: a script and a picture on a server.
    const char* titles[] = {"Harbour bridge reopens after repairs", "Rain expected", "City council votes on parks"};
    // Articles 0 and 2 share a source with its icon and logo; article 1 has its own. Each is
    // received 100 seconds after the one before, so 0x2C is the newest.
    for (uint32_t i = 0; i < 3; ++i) {
      SyncItem item;
      item.article.id = 0x2A + i;
      item.article.title = titles[i];
      item.article.source = i == 1 ? "Valley Post" : "Daily Courier";
      item.article.icon = i == 1 ? "valley" : "courier";
      item.article.logo = i == 1 ? "valley" : "courier";
      item.article.received = 1700000000 + i * 100;
      item.article.articleDate = 1700000000 + i * 100;
      // The image source 0 names the first entry of item.pictures. The thirty paragraphs make the
      // page taller than the screen; otherwise page down would go straight to the next article.
      std::string body = "<p>" + item.article.title + ".</p><img src=\"0\" width=200 height=100>";
      for (int k = 0; k < 30; ++k) body += "<p>Paragraph " + std::to_string(k) + " of the story.</p>";
      if (i == 0)
        body += "<script>document.title='script ran';</script><img id=remote src=\"" + remote + "\">";
      item.article.body = body;
      item.icon = cv::test::SolidBmp(i == 1 ? 0x2E8B57 : 0xB22222);
      item.logo = SolidPng(i == 1 ? 0x2E8B57 : 0x1F3A68, 120, 30);
      item.pictures = {SolidPng(0xD2691E, 200, 100)};
      items_.push_back(item);
    }
    ASSERT_EQ((std::vector<uint32_t>{1, 1, 1}), folder_.Sync(items_));

    // Answers the message boxes, so that no test waits for a person. The low four bits of flags
    // select the buttons: a yes/no box gets answer_, others OK. The texts are kept for the tests
    // to compare.
    TheApp().SetMessageBoxHandler([this](const std::string& text, const std::string&, int flags) {
      boxes_.push_back(text);
      return (flags & 0xF) == kMbYesNo ? answer_ : kIdOk;
    });
    TheApp().SetQuitHandler([this] { quit_ = true; });
    ASSERT_TRUE(TheApp().InitInstance(folder_.Root()));
    // Captures read the real window, which has pixels only once it is mapped.
    ASSERT_TRUE(WaitFor([] { return gtk_widget_get_mapped(TheApp().Screen().Window()); }));
  }
  void TearDown() override {
    TheApp().ExitInstance();
    // Callbacks still queued by the closing windows run here, while the folder and the server
    // exist.
    cv::test::DrainMainLoop();
  }

  CMainFrame& Frame() { return TheApp().Frame(); }
  // Looks the view up afresh, because a closed view must not be reached through an old pointer;
  // null means that no article view is active.
  CArticleViewDialog* View() { return cv::test::ShownArticleView(); }
  void Tap(int row) { cv::test::TapListRow(row); }
  // The number counts all loads of the open view, not distinct articles: going to the next article
  // and back makes 3.
  bool WaitForPage(int pages) {
    return WaitFor([&] { return View() && View()->PagesLoaded() >= pages; });
  }
  ScrollInfo Scroll() { return cv::test::ShownArticleScroll(); }

  cv::test::LoopbackHttpServer server_;
  cv::test::HandheldFolder folder_;
  std::vector<SyncItem> items_;
  std::vector<std::string> boxes_;
  int answer_ = kIdYes;
  bool quit_ = false;
};

TEST_F(ReaderGuiTest, ListShowsTheSyncedTitlesAndAnArticleOpensWithItsPictures) {
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(3u, Frame().List().ItemCount());
  // Unread rows are light yellow behind the titles; the first row's icon is the source's red.
  const int rowTop = TheApp().Screen().BarHeight() + Frame().Skin().BorderWidth();
  uint32_t seen = 0;
  EXPECT_TRUE(ShowsColour(120, rowTop + 2, kUnreadColour, &seen)) << std::hex << seen;
  EXPECT_TRUE(ShowsColour(Frame().Skin().BorderWidth() + 8, rowTop + 8, 0xB22222u, &seen)) << std::hex << seen;
  GdkPixbuf* list = Capture();
  SaveScreenshot(list, "reader_list.png");
  g_object_unref(list);

  Tap(0);  // "City council votes on parks", alphabetically first
  ASSERT_NE(nullptr, View());
  ASSERT_TRUE(WaitForPage(1));
  ASSERT_TRUE(WaitFor([&] { return View()->PicturesServed() >= 2; }));
  EXPECT_EQ(0, server_.CountRequests("/remote.png"));
  const std::string& page = View()->PageBytes();
  EXPECT_EQ(0u, page.find("<html><head><meta charset=\"utf-8\"></head><body><a href=\"<1:"));
  EXPECT_NE(std::string::npos, page.find("<h3>City council votes on parks</h3>"));
  // A picture that was served but not decoded keeps a naturalWidth of 0, so this checks the
  // decoding too.
  EXPECT_EQ("true", Evaluate(View()->Viewer(), "Array.from(document.images).every(i => i.naturalWidth > 0)"));
  GdkPixbuf* article = Capture();
  SaveScreenshot(article, "reader_article.png");
  g_object_unref(article);
  EXPECT_NE(std::string::npos, TheApp().Screen().Title().find("Daily Courier( "));
}

TEST_F(ReaderGuiTest, PageScriptsDoNotRunAndNothingIsFetchedFromTheNetwork) {
  Tap(1);  // "Harbour bridge reopens after repairs": the body with a script and a remote picture
  ASSERT_TRUE(WaitForPage(1));
  ASSERT_TRUE(WaitFor([&] { return View()->PicturesServed() >= 2; }));
  // Loaded to its end: a script the page were allowed to run would have run by now.
  ASSERT_TRUE(WaitFor([&] { return Evaluate(View()->Viewer(), "document.readyState") == "complete"; }));
  // Evaluate runs in its own world but sees the same document, so a title set by the page's script
  // would show here.
  EXPECT_NE("script ran", Evaluate(View()->Viewer(), "document.title"));
  EXPECT_EQ("0", Evaluate(View()->Viewer(), "String(document.getElementById('remote').naturalWidth)"));
  EXPECT_EQ(0u, server_.Requests().size());
}

TEST_F(ReaderGuiTest, PagingMarksReadAndDeletionReachesTheDesktopsNextSync) {
  Tap(0);
  ASSERT_TRUE(WaitForPage(1));
  EXPECT_EQ(0, View()->Position());
  // Page down scrolls within the long article first.
  View()->PageScroll(true);
  ScrollInfo scrolled;
  // The page answers scroll questions asynchronously, so the position is asked for again until it
  // has moved; the last answer is kept for the comparison below.
  ASSERT_TRUE(WaitFor([&] {
    scrolled = Scroll();
    return scrolled.position > 0;
  }));
  EXPECT_EQ(0, View()->Position());
  // The next button goes on; back again restores the scroll position of the first article.
  View()->OnCommand(kNextArticleCommand);
  ASSERT_TRUE(WaitForPage(2));
  EXPECT_EQ(1, View()->Position());
  View()->OnCommand(kPrevArticleCommand);
  ASSERT_TRUE(WaitForPage(3));
  ScrollInfo restored;
  ASSERT_TRUE(WaitFor([&] {
    restored = Scroll();
    return restored.position > 0;
  }));
  EXPECT_NEAR(scrolled.position, restored.position, 2);

  // Delete the shown article; answering Yes closes the view and the list loses it.
  View()->OnCommand(kDeleteCommand);
  EXPECT_EQ("Are you sure you want to delete this article?", boxes_.back());
  ASSERT_TRUE(WaitFor([&] { return View() == nullptr; }));
  EXPECT_EQ(2u, Frame().List().ItemCount());
  // Ended before the folder is read, so the checks see what the reader leaves behind.
  TheApp().ExitInstance();

  // The desktop's next synchronisation: the deletion and the read marks.
  EXPECT_EQ(std::vector<uint32_t>{0x2C}, folder_.UserDeleted());  // "City council..." was id 0x2C
  const auto ids = folder_.IdList();
  ASSERT_EQ(2u, ids.size());
  for (const auto& [id, read] : ids) EXPECT_EQ(id == 0x2A, read) << std::hex << id;
  // TearDown ends an instance, so one is started again for it.
  TheApp().InitInstance(folder_.Root());
}

TEST_F(ReaderGuiTest, DeleteModeSelectsRowsAndDeletesThemAfterTheQuestion) {
  // On the real strip a release flips the toggle and then posts its command. OnCommand alone skips
  // the flip, so the checked state is set by hand first.
  Frame().Strip().SetChecked(kDeleteModeCommand, true);
  Frame().OnCommand(kDeleteModeCommand);
  Tap(0);
  Tap(2);
  EXPECT_EQ(nullptr, View()) << "delete mode opens nothing";
  EXPECT_TRUE(Frame().Strip().IsShown(kDeleteCommand));
  const int rowTop = TheApp().Screen().BarHeight() + Frame().Skin().BorderWidth();
  uint32_t seen = 0;
  EXPECT_TRUE(ShowsColour(200, rowTop + 2, kDeleteSelectionColour, &seen)) << std::hex << seen;
  GdkPixbuf* shot = Capture();
  SaveScreenshot(shot, "reader_delete_mode.png");
  g_object_unref(shot);
  // The same question is answered both ways: No leaves the three rows and the selection, so Yes
  // can then delete the two and leave one.
  answer_ = kIdNo;
  Frame().OnCommand(kDeleteCommand);
  EXPECT_EQ("Are you sure you want to delete 2 selected articles?", boxes_.back());
  EXPECT_EQ(3u, Frame().List().ItemCount());
  answer_ = kIdYes;
  Frame().OnCommand(kDeleteCommand);
  EXPECT_EQ(1u, Frame().List().ItemCount());
  EXPECT_FALSE(Frame().Strip().IsShown(kDeleteCommand));
}

TEST_F(ReaderGuiTest, NewsStandLogoTapFiltersTheListAndDisplayAllUndoesIt) {
  Frame().OnCommand(kNewsStandCommand);
  ASSERT_TRUE(WaitForPage(1));
  ASSERT_TRUE(View()->NewsStand());
  ASSERT_TRUE(WaitFor([&] { return View()->PicturesServed() >= 2; }));
  GdkPixbuf* stand = Capture();
  SaveScreenshot(stand, "reader_news_stand.png");
  g_object_unref(stand);
  const std::string& page = View()->PageBytes();
  const size_t at = page.find("<a href=\"<1:");
  ASSERT_NE(std::string::npos, at);
  // The tag is nine characters up to and including the quote, so the target begins at at + 9 and
  // runs to the next quote. With at = 100 and that quote at 120 it is 120 - 100 - 9 = 11
  // characters from 109.
  const std::string target = page.substr(at + 9, page.find('"', at + 9) - at - 9);
  EXPECT_TRUE(View()->OnLinkTapped(target));
  ASSERT_TRUE(WaitFor([&] { return View() == nullptr; }));
  EXPECT_EQ(2u, Frame().List().ItemCount()) << "the Daily Courier's two articles";
  EXPECT_TRUE(Frame().Strip().IsShown(kDisplayAllCommand));
  Frame().OnCommand(kDisplayAllCommand);
  EXPECT_EQ(3u, Frame().List().ItemCount());
  EXPECT_FALSE(Frame().Strip().IsShown(kDisplayAllCommand));
}

TEST_F(ReaderGuiTest, ASyncWhileTheReaderRunsShowsInTheList) {
  SyncItem item = items_[1];
  item.article.id = 0x99;
  item.article.title = "Late edition";
  folder_.Sync({item});
  ASSERT_TRUE(WaitFor([&] { return Frame().List().ItemCount() == 4; }));
  // The desktop changes the order (Config): the open list follows.
  folder_.Invoke("SetSortOrder", std::string("\x02\0\0\0", 4) + cv::test::HandheldFolder::RootArgument());
  ASSERT_TRUE(WaitFor([&] { return Frame().Store().SortMode() == 2; }));
  // The desktop deletes every article: the list empties too.
  std::string ids = std::string("\x04\0\0\0", 4);
  // The argument is the number of ids and then the ids, each four bytes, lowest first. These ids
  // fit in one byte, so three zeros complete each: 0x2A is 2A 00 00 00.
  for (uint32_t id : {0x2Au, 0x2Bu, 0x2Cu, 0x99u}) ids += std::string{char(id), 0, 0, 0};
  folder_.Invoke("DeleteArticles", ids + cv::test::HandheldFolder::RootArgument());
  ASSERT_TRUE(WaitFor([&] { return Frame().List().ItemCount() == 0; }));
  GdkPixbuf* shot = Capture();
  SaveScreenshot(shot, "reader_empty.png");
  g_object_unref(shot);
}

// The desktop's UTF-8 texts are shown as the desktop shows them: the title in the list and on
// the page, the source in the window title, the body; none in a Western code page.
TEST_F(ReaderGuiTest, TextsInSeveralScriptsShowAsOnTheDesktop) {
  // Accented Latin, Polish, Cyrillic and Japanese letters have no single Western code page in
  // common, so a conversion to one on the way would lose some of them.
  const std::string title = "A caf\u00e9 \u00df \u0142 \u0436 \u201cq\u201d \u65e5\u672c";
  const std::string body = "\u00c9t\u00e9 Stra\u00dfe \u0141\u00f3d\u017a \u0416\u0443\u0440\u043d\u0430\u043b \u201c\u201d \u65e5\u672c\u8a9e";
  SyncItem item = items_[1];
  item.article.id = 0x77;
  item.article.title = title;
  item.article.source = "\u0416 Daily";
  item.article.body = "<p id=t>" + body + "</p>";
  item.pictures.clear();
  folder_.Sync({item});
  ASSERT_TRUE(WaitFor([&] { return Frame().List().ItemCount() == 4; }));
  Tap(0);  // alphabetically first
  ASSERT_NE(nullptr, View());
  ASSERT_TRUE(WaitForPage(1));
  // By now the text has gone through the sync, the store and the generated page; the comparison is
  // of UTF-8 bytes, so a letter lost or replaced on the way fails it.
  EXPECT_EQ(title, Evaluate(View()->Viewer(), "document.querySelector('h3').textContent"));
  EXPECT_EQ(body, Evaluate(View()->Viewer(), "document.getElementById('t').textContent"));
  EXPECT_EQ("UTF-8", Evaluate(View()->Viewer(), "document.characterSet"));
  EXPECT_NE(std::string::npos, TheApp().Screen().Title().find("\u0416 Daily")) << TheApp().Screen().Title();
}

TEST_F(ReaderGuiTest, HardwareKeysAndFullScreenInTheView) {
  Tap(0);
  ASSERT_TRUE(WaitForPage(1));
  // The right pad is "next article" by default; keys never reach the page itself.
  EXPECT_TRUE(View()->OnKey(0xFF53));
  ASSERT_TRUE(WaitForPage(2));
  EXPECT_EQ(1, View()->Position());
  EXPECT_TRUE(View()->OnKey(0xFF51));
  ASSERT_TRUE(WaitForPage(3));
  EXPECT_EQ(0, View()->Position());
  // An application button that is not bound is not taken from the shell.
  EXPECT_TRUE(View()->OnKey(0xFFC0));
  EXPECT_EQ(3, View()->PagesLoaded());
  // Return toggles full screen: no navigation bar, and the floating exit button brings it back.
  EXPECT_TRUE(TheApp().Screen().BarShown());
  View()->OnKey(0xFF0D);
  EXPECT_TRUE(View()->FullScreen());
  EXPECT_FALSE(TheApp().Screen().BarShown());
  GdkPixbuf* shot = Capture();
  SaveScreenshot(shot, "reader_full_screen.png");
  g_object_unref(shot);
  View()->OnCommand(kExitFullScreenCommand);
  EXPECT_FALSE(View()->FullScreen());
  EXPECT_TRUE(TheApp().Screen().BarShown());
  View()->OnCommand(kCloseViewCommand);
  ASSERT_TRUE(WaitFor([&] { return View() == nullptr; }));
}

TEST_F(ReaderGuiTest, TapAndHoldOffersCopyOnlyWithASelection) {
  // With either preference on, the view would take the press for paging or dragging; with both off
  // it goes to the page, where text can be selected.
  ThePreferences().TapScroll = 0;
  ThePreferences().PageDragging = 0;
  Tap(0);
  ASSERT_TRUE(WaitForPage(1));
  View()->ShowCopyMenu();
  // The page answers in order: once this answer is back, so is the view's question about the selection.
  Evaluate(View()->Viewer(), "1");
  EXPECT_EQ(0, View()->CopyMenusShown()) << "nothing selected, no menu";
  Evaluate(View()->Viewer(), "getSelection().selectAllChildren(document.querySelector('h3')), 1");
  View()->ShowCopyMenu();
  ASSERT_TRUE(WaitFor([&] { return View()->CopyMenusShown() == 1; }));
  EXPECT_EQ("City council votes on parks", View()->Selection());
  View()->OnCommand(kCopyCommand);
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(nullptr, copied);
  EXPECT_STREQ("City council votes on parks", copied);
  g_free(copied);
  // The preferences are one object for the whole process, so defaults are put back for the tests
  // that follow.
  ThePreferences() = ReaderPreferences{};
}

// A stylus press and release as the X server delivers them to the page.
void StylusTap(GtkWidget* widget, int x, int y) {
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free unrefs the event's window, so the event needs a reference of its own.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.button = 1;
    event->button.x = x;
    event->button.y = y;
    event->button.time = GDK_CURRENT_TIME;
    // An event made by hand carries no device; the seat's pointer is filled in, as a real event
    // would have it.
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
}

TEST_F(ReaderGuiTest, ATapInTheLowerHalfPagesDownAndTheTaskBarPreferenceHidesTheBar) {
  // Set before the view opens, so that the view is placed without the bar from the start.
  ThePreferences().HideTaskBar = 1;
  Tap(0);
  ASSERT_TRUE(WaitForPage(1));
  EXPECT_FALSE(TheApp().Screen().BarShown());
  GtkWidget* page = GTK_WIDGET(View()->Viewer());
  const int height = gtk_widget_get_allocated_height(page);
  StylusTap(page, 100, height - 20);
  ScrollInfo info;
  ASSERT_TRUE(WaitFor([&] {
    info = Scroll();
    return info.position > 0;
  }));
  // From the top, one page down lands at exactly the page's height, as 0 becomes 300 for a page of
  // 300.
  EXPECT_EQ(info.page, info.position) << "one page down";
  StylusTap(page, 100, 20);  // the upper half pages up again
  ASSERT_TRUE(WaitFor([&] {
    info = Scroll();
    return info.position == 0;
  }));
  View()->OnCommand(kCloseViewCommand);
  ASSERT_TRUE(WaitFor([&] { return View() == nullptr; }));
  EXPECT_TRUE(TheApp().Screen().BarShown());
  ThePreferences() = ReaderPreferences{};
}

TEST_F(ReaderGuiTest, NewsStandAtStartOpensOnceAtTheFirstActivation) {
  // SetUp has already started the reader with the preference off. It is ended, the preference
  // stored, and a new start reads it: only then is there a first activation with it on.
  TheApp().ExitInstance();
  ThePreferences().NewsStackStart = 1;
  SaveReaderPreferences();
  ASSERT_TRUE(TheApp().InitInstance(folder_.Root()));
  ASSERT_TRUE(WaitFor([&] { return View() != nullptr; }));
  EXPECT_TRUE(View()->NewsStand());
  View()->OnCommand(kCloseViewCommand);
  ASSERT_TRUE(WaitFor([&] { return View() == nullptr; }));
  Frame().OnFirstActivation();
  EXPECT_EQ(nullptr, View()) << "only the first activation opens it";
  // Memory and store are both set back, since a later start reads the stored value.
  ThePreferences().NewsStackStart = 0;
  SaveReaderPreferences();
}

TEST_F(ReaderGuiTest, DeletingFromAFilteredListDeletesTheShownArticle) {
  // Row 0 is a Daily Courier article; its source becomes the filter, which leaves 0x2C and 0x2A.
  // RefreshList then brings the list control in line with the store.
  CReaderArticleStore::Article courier;
  ASSERT_TRUE(Frame().Store().ReadArticleAt(0, courier));
  Frame().Store().FilterBySource(courier.source, nullptr, false);
  Frame().RefreshList();
  ASSERT_EQ(2u, Frame().List().ItemCount());
  Tap(1);  // "Harbour bridge...", the second of the filter but not of the whole list
  ASSERT_TRUE(WaitForPage(1));
  // Kept now, because the view is gone by the time the record is looked up. It names the article
  // itself, unlike a list position, which shifts as rows go.
  const cv::reader::CEOID shown = View()->Record();
  View()->OnCommand(kDeleteCommand);
  ASSERT_TRUE(WaitFor([&] { return View() == nullptr; }));
  EXPECT_EQ(1u, Frame().List().ItemCount());
  uint32_t position = 0;
  EXPECT_FALSE(Frame().Store().FindListPosition(shown, position)) << "the shown article is the one gone";
  TheApp().ExitInstance();
  EXPECT_EQ(std::vector<uint32_t>{0x2A}, folder_.UserDeleted());
  TheApp().InitInstance(folder_.Root());
}

TEST_F(ReaderGuiTest, SortMenuChecksTheModeAndAnOutOfRangeModeChecksTheFirst) {
  // Seven entries count from 0 to 6, so mode 7 is the first without an entry.
  Frame().Store().SetSortMode(7, nullptr);
  Frame().ShowSortMenu(88, 268);
  GList* items = gtk_container_get_children(GTK_CONTAINER(Frame().SortMenu()));
  ASSERT_EQ(7u, g_list_length(items));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(g_list_nth_data(items, 0))));
  // Choosing "Received date" sorts the open list.
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 2)));
  // Only the list cells are freed; the items still belong to the menu. Activating an item from
  // code leaves the menu open, so it is closed by hand.
  g_list_free(items);
  gtk_menu_popdown(GTK_MENU(Frame().SortMenu()));
  EXPECT_EQ(2u, Frame().Store().SortMode());
  CReaderArticleStore::Article first;
  ASSERT_TRUE(Frame().Store().ReadArticleAt(0, first));
  EXPECT_EQ(0x2Cu, first.articleId) << "the newest received first";
}

TEST_F(ReaderGuiTest, TurningOnTheCardWithoutACardKeepsTheDataAndThePreference) {
  Frame().OnCommand(kOptionsCommand);
  auto* options = dynamic_cast<CReaderOptionsDialog*>(Frame().ActiveDialog());
  ASSERT_NE(nullptr, options);
  options->SetCheck(1006, true);
  options->OnCommand(kOkCommand);
  ASSERT_TRUE(WaitFor([&] { return Frame().ActiveDialog() == nullptr; }));
  EXPECT_EQ("No storage card was found. The data stays where it is.", boxes_.back());
  EXPECT_EQ(0u, ThePreferences().OnCard);
  EXPECT_FALSE(Frame().Store().OnCard());
  EXPECT_EQ(3u, Frame().List().ItemCount());
  // Wiping the object first makes sure that the value checked comes from the store and not from
  // memory.
  ThePreferences() = ReaderPreferences{};
  LoadReaderPreferences();
  EXPECT_EQ(0u, ThePreferences().OnCard) << "the stored preference follows the data";
}

TEST_F(ReaderGuiTest, OptionsAssignAButtonByPressingItAndSaveTheMap) {
  Frame().OnCommand(kOptionsCommand);
  auto* options = dynamic_cast<CReaderOptionsDialog*>(Frame().ActiveDialog());
  ASSERT_NE(nullptr, options);
  GdkPixbuf* shot = Capture();
  SaveScreenshot(shot, "reader_options.png");
  g_object_unref(shot);
  EXPECT_EQ("D-Pad Right", options->ButtonText(1014));
  // Pressing the key button puts the dialog in a waiting state, in which the next key is taken as
  // the new binding instead of as a command. Control 1014 belongs to the next article action, as
  // the map shows at the end.
  options->OnKeyButton(1014);
  EXPECT_EQ("[ Press The Button ]", options->ButtonText(1014));
  options->OnKey(0xFFC0);  // F3 plays the Mail button
  EXPECT_EQ("Mail", options->ButtonText(1014));
  EXPECT_EQ(0, options->Waiting());
  options->SetCheck(1000, true);
  options->OnCommand(kOkCommand);
  ASSERT_TRUE(WaitFor([&] { return Frame().ActiveDialog() == nullptr; }));
  EXPECT_EQ(1u, ThePreferences().NewsStackStart);
  // Both are stored: the next start reads them back.
  ThePreferences() = ReaderPreferences{};
  LoadReaderPreferences();
  EXPECT_EQ(1u, ThePreferences().NewsStackStart);
  EXPECT_EQ(vk::kMail, TheKeyMap().GetKey(kNextArticle));
  ThePreferences().NewsStackStart = 0;
  SaveReaderPreferences();
}

TEST_F(ReaderGuiTest, TurningTheScreenRelaysTheOptionsDialog) {
  Frame().OnCommand(kOptionsCommand);
  auto* options = dynamic_cast<CReaderOptionsDialog*>(Frame().ActiveDialog());
  ASSERT_NE(nullptr, options);
  // 140 is the portrait layout and 142 the landscape one; which is in force depends on the
  // screen's shape.
  EXPECT_EQ(140, options->LayoutInForce());
  // Allocations are set when GTK lays the window out, after the dialog has opened, so the first
  // wait is for a position above 0.
  auto x = [&](int id) {
    GtkAllocation a;
    gtk_widget_get_allocation(options->Control(id), &a);
    return a.x;
  };
  ASSERT_TRUE(WaitFor([&] { return x(1014) > 0; }));
  const int portraitX = x(1014);
  TheApp().Screen().SetSize(320, 240);
  ASSERT_TRUE(WaitFor([&] { return options->LayoutInForce() == 142 && x(1014) > portraitX + 100; }));
  EXPECT_STREQ("Save in storage card", gtk_button_get_label(GTK_BUTTON(options->Control(1006))));
  GtkAllocation hide;
  gtk_widget_get_allocation(options->Control(1038), &hide);
  EXPECT_LE(hide.x + hide.width, x(1019)) << "the long option text stays left of the key group";
  GdkWindow* window = gtk_widget_get_window(TheApp().Screen().Window());
  ASSERT_TRUE(cv::test::WaitDrawn(TheApp().Screen().Window()));
  // Capture reads 240 x 320, which does not fit the turned screen, so this one is taken directly
  // at 320 x 240.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, 320, 240);
  SaveScreenshot(shot, "reader_options_landscape.png");
  g_object_unref(shot);
  TheApp().Screen().SetSize(240, 320);
  ASSERT_TRUE(WaitFor([&] { return options->LayoutInForce() == 140 && x(1014) == portraitX; }));
  EXPECT_STREQ("Keep data in storage card", gtk_button_get_label(GTK_BUTTON(options->Control(1006))));
  options->OnCommand(kOkCommand);
  // The screen has been turned twice by now; neither turn may count as a change by the user.
  EXPECT_FALSE(options->Changed()) << "nothing changed: nothing to save or move";
}

TEST_F(ReaderGuiTest, AboutDialogShowsTheVersion) {
  Frame().OnCommand(kAboutCommand);
  ASSERT_NE(nullptr, Frame().ActiveDialog());
  GdkPixbuf* shot = Capture();
  SaveScreenshot(shot, "reader_about.png");
  g_object_unref(shot);
  Frame().ActiveDialog()->OnCommand(kOkCommand);
  ASSERT_TRUE(WaitFor([&] { return Frame().ActiveDialog() == nullptr; }));
}

TEST(ReaderProgram, AnswersHelpAndRefusesAMissingFolder) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  ASSERT_NE(nullptr, bin);
  const std::string program = (fs::path(bin) / "Corvane").string();
  // The program runs as its own process, without the fixture's reader. std::system returns 0 only
  // when the command exits with status 0: help must succeed, and a missing folder or an unknown
  // option must not.
  EXPECT_EQ(0, std::system((program + " --help > /dev/null").c_str()));
  EXPECT_NE(0, std::system((program + " --root /nonexistent/handheld 2> /dev/null").c_str()));
  EXPECT_NE(0, std::system((program + " --bogus 2> /dev/null").c_str()));
}

}  // namespace
