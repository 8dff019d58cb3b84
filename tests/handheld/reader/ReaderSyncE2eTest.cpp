// End to end: the desktop's real synchronisation (cvxfer against cvdevice) fills the handheld folder, the reader shows,
// pages and deletes what came over, and the desktop's next synchronisation takes back the deletion and the read marks.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "devxfer/PpcSettings.h"
#include "handheld/host/DeviceWindows.h"
#include "handheld/reader/ArticleViewDialog.h"
#include "handheld/reader/MainFrame.h"
#include "handheld/reader/ReaderApp.h"
#include "handheld/reader/ReaderPainting.h"
#include "platform/RegistryKey.h"
#include "platform/rapi/TextCodec.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/handheld/reader/ReaderDriving.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/Screenshot.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kIndexFileName;
using cv::store::kSettingsKeyPath;

namespace fs = std::filesystem;
using namespace cv::reader;
using cv::test::ReadAll;

using cv::test::WaitFor;

namespace {

constexpr std::time_t kBase = 1765900800;  // 2025-12-16 16:00 UTC
constexpr uint32_t kFirstId = 3000;
constexpr int kArticles = 5;

// The screen window's pixels as the X server shows them once it has drawn what it holds now, also
// kept beside the build for a look.
GdkPixbuf* Shot(const std::string& name) {
  GtkWidget* window = TheApp().Screen().Window();
  EXPECT_TRUE(cv::test::WaitDrawn(window)) << "the screen was never drawn";
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0, 240, 320);
  cv::test::SaveScreenshot(shot, name);
  return shot;
}

std::string Evaluate(WebKitWebView* view, const char* script) {
  struct Wait {
    std::string result;
    bool done = false;
  } wait;
  webkit_web_view_evaluate_javascript(
      view, script, -1, "cvreader-test", nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr)) {
          gchar* text = jsc_value_to_string(value);
          w->result = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        w->done = true;
      },
      &wait);
  WaitFor([&] { return wait.done; });
  return wait.result;
}

class ReaderSyncE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }

  void SetUp() override {
    fs::create_directories(HandheldRoot());
    // Every article goes over with its pictures.
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("ppcArticleCount", 0);
    settings.WriteDWord("ppcSyncImages", 1);
    cv::test::WriteArticles(Articles(), kArticles, kFirstId, kBase);
    // Long bodies, so that paging has somewhere to go inside an article.
    for (const auto& entry : fs::directory_iterator(Articles() / "aml")) {
      std::string text = ReadAll(entry.path());
      std::string more;
      for (int k = 0; k < 40; ++k) more += "<p>Paragraph " + std::to_string(k) + " of the story.</p>";
      const size_t at = text.find("\r\n<BR><HR>Original URL");
      ASSERT_NE(std::string::npos, at) << entry.path();
      text.insert(at, more);
      cv::test::WriteAll(entry.path(), text);
    }
    TheApp().SetMessageBoxHandler([this](const std::string& text, const std::string&, int flags) {
      boxes_.push_back(text);
      return (flags & 0xF) == kMbYesNo ? int(kIdYes) : int(kIdOk);
    });
    TheApp().SetQuitHandler([] {});
  }
  void TearDown() override {
    if (started_) TheApp().ExitInstance();
    cv::test::DrainMainLoop();
  }

  fs::path Articles() const { return roots_.Dir() / "articles"; }
  fs::path HandheldRoot() const { return roots_.Dir() / "hh"; }
  fs::path Socket() const { return roots_.Dir() / "hh.sock"; }

  int Cvxfer(const std::string& verb, std::string* out) {
    return cv::test::RunCvxfer({verb, Articles().string(), "--socket", Socket().string()},
                               roots_.Dir() / (verb + ".out"), out);
  }
  bool StartReader() {
    started_ = TheApp().InitInstance(HandheldRoot());
    return started_ && WaitFor([] { return gtk_widget_get_mapped(TheApp().Screen().Window()); });
  }
  // The desktop's store as the program finds it after a restart: id -> read.
  std::map<uint32_t, bool> DesktopArticles() {
    CArticleStore store;
    store.SetArticlesFolder(Articles());
    store.LoadIndex(Articles() / kIndexFileName);
    auto lock = store.Lock();
    std::map<uint32_t, bool> out;
    for (int i = 0; i < store.GetAllArticles().GetSize(); ++i) {
      const CArticleRecord* r = store.GetAllArticles().GetAt(i);
      out[r->articleId] = r->IsRead();
    }
    return out;
  }

  CMainFrame& Frame() { return TheApp().Frame(); }
  CArticleViewDialog* View() { return cv::test::ShownArticleView(); }
  void Tap(int row) { cv::test::TapListRow(row); }
  CReaderArticleStore::Article Row(uint32_t row) {
    CReaderArticleStore::Article a;
    EXPECT_TRUE(Frame().Store().ReadArticleAt(row, a)) << row;
    return a;
  }
  int ScrollPosition() { return cv::test::ShownArticleScroll().position; }

  cv::test::TempRoots roots_;
  std::vector<std::string> boxes_;
  bool started_ = false;
};

TEST_F(ReaderSyncE2eTest, TheReaderShowsARealSyncAndTheNextSyncTakesBackItsChanges) {
  cv::test::Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  std::string out;
  ASSERT_EQ(0, Cvxfer("sync", &out)) << out;
  ASSERT_NE(std::string::npos, out.find("RESULT 1")) << out;

  ASSERT_TRUE(StartReader());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();

  // The list: every synced title, each with its source's icon.
  ASSERT_EQ(uint32_t(kArticles), Frame().List().ItemCount());
  std::set<std::string> titles, expected;
  std::map<uint32_t, uint32_t> idAt;  // list row -> article id
  for (uint32_t row = 0; row < uint32_t(kArticles); ++row) {
    const auto a = Row(row);
    titles.insert(cv::rapi::Utf16ToUtf8(a.title));
    idAt[row] = a.articleId;
    expected.insert("Article " + std::to_string(kFirstId + row));
  }
  EXPECT_EQ(expected, titles);
  GdkPixbuf* list = Shot("reader_sync_list.png");
  ASSERT_NE(nullptr, list);
  const int rowTop = TheApp().Screen().BarHeight() + Frame().Skin().BorderWidth();
  EXPECT_EQ(kUnreadColour, cv::test::PixelAt(list, 120, rowTop + 2));
  EXPECT_EQ(0xFF0000u, cv::test::PixelAt(list, Frame().Skin().BorderWidth() + 8, rowTop + 8)) << "the source's red icon";
  g_object_unref(list);

  // The first row opens with its own picture, as big as the desktop's, and the source's logo.
  Tap(0);
  ASSERT_NE(nullptr, View());
  ASSERT_TRUE(WaitFor([&] { return View()->PagesLoaded() >= 1 && View()->PicturesServed() >= 2; }));
  EXPECT_EQ(0, View()->PicturesFailed());
  const std::string& page = View()->PageBytes();
  EXPECT_NE(std::string::npos, page.find("<h3>Article " + std::to_string(idAt[0]) + "</h3>")) << page;
  const int index = int(idAt[0] - kFirstId);
  EXPECT_EQ(std::to_string(24 + index),
            Evaluate(View()->Viewer(), "String(document.querySelector('img[src=\"0\"]').naturalWidth)"));
  EXPECT_EQ("true", Evaluate(View()->Viewer(),
                             "Array.from(document.images).filter(i => !i.src.startsWith('http'))"
                             ".every(i => i.complete && i.naturalWidth > 0)"));
  GdkPixbuf* article = Shot("reader_sync_article.png");
  g_object_unref(article);
  const std::string source = "Src" + std::to_string(index % 3);
  EXPECT_NE(std::string::npos, TheApp().Screen().Title().find(source + "( ")) << TheApp().Screen().Title();

  // Paging: down within the article, on to the next one, and back to where the first was left.
  View()->PageScroll(true);
  ASSERT_TRUE(WaitFor([&] { return ScrollPosition() > 0; }));
  const int scrolled = ScrollPosition();
  View()->OnCommand(kNextArticleCommand);
  ASSERT_TRUE(WaitFor([&] { return View()->PagesLoaded() >= 2; }));
  EXPECT_EQ(1, View()->Position());
  EXPECT_NE(std::string::npos, View()->PageBytes().find("<h3>Article " + std::to_string(idAt[1]) + "</h3>"));
  View()->OnCommand(kPrevArticleCommand);
  ASSERT_TRUE(WaitFor([&] { return View()->PagesLoaded() >= 3; }));
  EXPECT_EQ(0, View()->Position());
  ASSERT_TRUE(WaitFor([&] { return ScrollPosition() > 0; }));
  EXPECT_NEAR(scrolled, ScrollPosition(), 2);

  // Delete the shown article; the second one was read on the way.
  View()->OnCommand(kDeleteCommand);
  EXPECT_EQ("Are you sure you want to delete this article?", boxes_.back());
  ASSERT_TRUE(WaitFor([&] { return View() == nullptr; }));
  ASSERT_EQ(uint32_t(kArticles - 1), Frame().List().ItemCount());
  const uint32_t deleted = idAt[0], read = idAt[1];

  // The desktop's next synchronisation while the reader still runs.
  ASSERT_EQ(0, Cvxfer("sync", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("RESULT 1")) << out;
  EXPECT_NE(std::string::npos, out.find("deleted size - 1")) << out;
  EXPECT_EQ(std::string::npos, out.find("InstallDeviceCab")) << "installed once: " << out;
  const auto desktop = DesktopArticles();
  EXPECT_EQ(size_t(kArticles - 1), desktop.size());
  EXPECT_EQ(0u, desktop.count(deleted));
  for (const auto& [id, isRead] : desktop) EXPECT_EQ(id == read, isRead) << id;
  char digest[33];
  std::snprintf(digest, sizeof digest, "%032x", deleted);
  EXPECT_FALSE(fs::exists(Articles() / "images" / (std::string(digest) + "_1")));

  // The reader's list still shows the same four, the read one no longer unread.
  ASSERT_TRUE(WaitFor([&] { return Frame().List().ItemCount() == uint32_t(kArticles - 1); }))
      << Frame().List().ItemCount();
  std::set<uint32_t> shown;
  for (uint32_t row = 0; row < uint32_t(kArticles - 1); ++row) {
    const auto a = Row(row);
    shown.insert(a.articleId);
    const CDibSection* icon = nullptr;
    bool isRead = false;
    ASSERT_NE(nullptr, Frame().Store().GetRowTitle(row, icon, isRead));
    EXPECT_EQ(a.articleId == read, isRead) << a.articleId;
  }
  std::set<uint32_t> kept;
  for (const auto& entry : desktop) kept.insert(entry.first);
  EXPECT_EQ(kept, shown);
  TheApp().ExitInstance();
  started_ = false;

  // A further run has nothing left to apply.
  ASSERT_EQ(0, Cvxfer("sync", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("deleted size - 0")) << out;
  EXPECT_EQ(desktop, DesktopArticles());
}

// The package the desktop installs carries the reader: it lands in the handheld's Windows
// folder as a program, the same build, and answers there.
TEST_F(ReaderSyncE2eTest, InstallingThePackagePutsTheReaderOnTheHandheld) {
  cv::test::Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  std::string out;
  ASSERT_EQ(0, Cvxfer("install", &out)) << out;
  const fs::path reader = HandheldRoot() / "Windows" / "Corvane";
  ASSERT_TRUE(fs::is_regular_file(reader)) << out;
  struct stat st {};
  ASSERT_EQ(0, ::stat(reader.c_str(), &st));
  EXPECT_NE(0u, st.st_mode & S_IXUSR);
  EXPECT_EQ(ReadAll(cv::test::BinDir() / "Corvane"), ReadAll(reader));
  cv::test::Process help({reader.string(), "--help"}, roots_.Dir() / "help.out");
  EXPECT_EQ(0, help.Wait());
  EXPECT_EQ(0u, ReadAll(roots_.Dir() / "help.out").find("usage: Corvane")) << ReadAll(roots_.Dir() / "help.out");
}

// The reader program running on the handheld closes when the desktop installs the package, before
// the package goes in; a reader on another handheld folder runs on. The first shows its list (its
// main loop runs), the other the message of an empty handheld (still starting).
TEST_F(ReaderSyncE2eTest, InstallingClosesTheReaderRunningOnThatHandheld) {
  cv::test::Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  std::string out;
  ASSERT_EQ(0, Cvxfer("sync", &out)) << out;
  const fs::path elsewhere = roots_.Dir() / "other-hh";
  fs::create_directories(elsewhere);
  const std::string program = (cv::test::BinDir() / "Corvane").string();
  cv::test::Process reader({program, "--root", HandheldRoot().string()}, roots_.Dir() / "reader.out");
  cv::test::Process other({program, "--root", elsewhere.string()}, roots_.Dir() / "other.out");
  const cv::handheld::DeviceRoot device(HandheldRoot()), otherDevice(elsewhere);
  // Announced, a reader takes the messages sent to it once its main loop runs, however late.
  auto shown = [](const cv::handheld::DeviceRoot& d) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(cv::test::kGuardSeconds);
    while (cv::handheld::FindDeviceWindow(d, "Corvane").empty()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  ASSERT_TRUE(shown(device)) << ReadAll(roots_.Dir() / "reader.out.err");
  ASSERT_TRUE(shown(otherDevice)) << ReadAll(roots_.Dir() / "other.out.err");

  ASSERT_EQ(0, Cvxfer("install", &out)) << out;
  ASSERT_TRUE(reader.WaitFor(std::chrono::seconds(cv::test::kGuardSeconds))) << "the reader did not close";
  EXPECT_EQ(0, reader.ExitCode()) << ReadAll(roots_.Dir() / "reader.out.err");
  EXPECT_TRUE(cv::handheld::FindDeviceWindow(device, "Corvane").empty());
  EXPECT_TRUE(fs::is_regular_file(HandheldRoot() / "Windows" / "Corvane")) << out;

  // The other handheld's reader still runs (its window is still announced: a close destroys it
  // first), and closes the same way when asked.
  EXPECT_FALSE(cv::handheld::FindDeviceWindow(otherDevice, "Corvane").empty());
  EXPECT_FALSE(other.WaitFor(std::chrono::milliseconds(0)));
  ASSERT_TRUE(cv::handheld::PostDeviceMessage(cv::handheld::FindDeviceWindow(otherDevice, "Corvane"),
                                              cv::handheld::WM_CLOSE));
  ASSERT_TRUE(other.WaitFor(std::chrono::seconds(cv::test::kGuardSeconds)));
  EXPECT_EQ(0, other.ExitCode());
}

}  // namespace
