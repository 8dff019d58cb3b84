// The main frame on the real page: purge panel, search panel, and a script added from the clipboard.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "shell/desktop/ShellDesktopGtk.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;
using cv::update::kAnswerYes;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

// Drives the main frame through its page as a user would: commands open panels, selections and
// clicks fill them in, and the results are read back from the store, the disk, the page and the
// screen. The fixture opens the frame before each test, and AddArticle puts an article both on
// disk and in the store. Page work finishes later than the call that starts it, so the tests
// settle or wait before they look. The highlight is judged by the pixels drawn.
class StorePanelsGui : public test::FramePageGui {
 protected:
  void SetUp() override {
    FramePageGui::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // Open would run on a half-built fixture.
    if (HasFatalFailure()) return;
    Open();
  }

  void AddArticle(const std::string& name, const std::string& title, const std::string& body) {
    // The file has to exist as well as the record, because the purge test checks that deleting an
    // article removes its file too.
    test::WriteAll(articles_ / "aml" / name, "<new>" + title + "\r\n<catset>Source=x</catset>\r\n\r\n<p>" + body + "</p>");
    CArticleStore& store = *frame_->GetArticleStore();
    const std::string source = store.AddArticle(storetest::MakeRecord(name, title, 1))->source;
    BOOL found = FALSE;
    store.FindSourceIndex(source, &found);
    // Two articles may share a source, as both Daily News ones do, so the category value is added
    // only the first time.
    if (!found) store.AddCategoryValue(kCategoryNewsSource, source);
    store.ClearFilters(FALSE);
  }
  // Marked words (black on yellow) within the element's box on the screen.
  int YellowPixels(const std::string& id) {
    // The page's rounded viewport coordinates are used directly as window coordinates below, which
    // holds while one CSS pixel is one window unit and the page starts at the widget's corner.
    const std::string box = Page(
        "const r = document.getElementById(cvId).getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height].map(Math.round).join(' ');",
        {{"cvId", id}});
    int x = 0, y = 0, w = 0, h = 0;
    // A missing or empty box gives -1, which can't pass a "more than 50" test, so a waiting caller
    // simply tries again.
    if (std::sscanf(box.c_str(), "%d %d %d %d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0) return -1;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(host_->Widget()), x, y, w, h);
    if (shot == nullptr) return -1;
    int yellow = 0;
    // Rows may be padded, so each pixel is reached through the row stride and not through width
    // times channels.
    const int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    for (int row = 0; row < gdk_pixbuf_get_height(shot); ++row)
      for (int col = 0; col < gdk_pixbuf_get_width(shot); ++col) {
        const guchar* p = px + row * stride + col * n;
        // Pure yellow (255, 255, 0) passes; white fails on its blue of 255 and black text on its
        // red of 0. The margins let in slightly blended edges.
        if (p[0] > 220 && p[1] > 220 && p[2] < 80) ++yellow;
      }
    g_object_unref(shot);
    return yellow;
  }
};

TEST_F(StorePanelsGui, PurgePanelDeletesTheChosenDays) {
  AddArticle("202403051200_Daily News_a.aml", "March article", "old");
  AddArticle("202403201200_Daily News_b.aml", "Later March article", "old too");
  AddArticle("202406011200_Evening Post_c.aml", "June article", "newer");
  frame_->RefreshSubjectList();

  frame_->OnPageCommand(kCmdPurge);
  Settle();  // the panel slides in
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('IDPurgeDIV')).display;"), "table");
  EXPECT_EQ(Page("const s = document.getElementById('PurgeFromYear'); return s.options[s.selectedIndex].text;"),
            "2024");
  // 1 March 2024 to 31 March 2024, every source, read or not.
  Select("PurgeFromMonth", 2);
  Select("PurgeFromDate", 0);
  // Selections are by option index, counted from zero: the year list begins at 1996, so 2024 is
  // index 28, just as March is 2 and the 31st is 30.
  Select("PurgeToYear", 2024 - 1996);
  Select("PurgeToMonth", 2);
  Select("PurgeToDate", 30);
  Screenshot("purge-panel");
  Click("IDButtonPurge");

  CArticleStore& store = *frame_->GetArticleStore();
  ASSERT_TRUE(WaitFor([&] { return store.GetArticleCount() == 1; }));
  EXPECT_NE(store.FindArticleByFileName("202406011200_Evening Post_c.aml"), nullptr);
  EXPECT_FALSE(fs::exists(articles_ / "aml" / "202403051200_Daily News_a.aml"));
  EXPECT_FALSE(fs::exists(articles_ / "aml" / "202403201200_Daily News_b.aml"));
  EXPECT_TRUE(fs::exists(articles_ / "aml" / "202406011200_Evening Post_c.aml"));
  Settle();
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('IDPurgeDIV')).display;"), "none");
  // The header counts from the current article: none is shown.
  EXPECT_EQ(Page("return document.getElementById('HeaderText').textContent;"), "0/1");
}

TEST_F(StorePanelsGui, SearchPanelFindsTheArticleAndHighlightsTheHit) {
  AddArticle("202403051200_Daily News_a.aml", "Harbour news", "the ferry left the harbour at dawn");
  AddArticle("202403061200_Daily News_b.aml", "Markets", "prices fell again");
  frame_->RefreshSubjectList();

  frame_->OnPageCommand(kCmdSearch);
  Settle();
  Page("document.getElementById('SearchStr1').value = 'ferry'; return '';");
  Screenshot("search-panel");
  // Remembers how many requests came before the click, so that only a Highlight.js fetched because
  // of this search counts below.
  const size_t before = requests_.size();
  Click("IDSearch");
  ASSERT_TRUE(WaitFor([&] { return !frame_->View().CurrentArticleFile().empty(); }));
  EXPECT_EQ(frame_->View().CurrentArticleFile(), "202403051200_Daily News_a.aml");
  EXPECT_EQ(frame_->Page()->GetSearchHighlight().phrase1, "ferry");
  Settle();
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('SearchDIV')).display;"), "none");
  // The hit is the article shown, its word marked in the content frame.
  ASSERT_TRUE(WaitFor([&] {
    for (size_t i = before; i < requests_.size(); ++i)
      if (requests_[i].find("Highlight.js") != std::string::npos) return true;
    return false;
  }));
  ASSERT_TRUE(WaitFor([&] { return YellowPixels("Bv3PageFrame") > 50; })) << YellowPixels("Bv3PageFrame");
  Screenshot("search-hit");
}

TEST_F(StorePanelsGui, ScriptCopiedToTheClipboardIsAddedAfterYes) {
  frame_->SetShellDesktop(std::make_shared<CShellDesktopGtk>([this] { return GTK_WINDOW(window_); }));
  std::vector<std::string> asked;
  // The handler answers yes at once and records each question, so the number asked shows whether a
  // script was recognised.
  frame_->SetQuestionAsker([&](const std::string& text, const std::string&) {
    asked.push_back(text);
    return kAnswerYes;
  });
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, "HS_VERSION 1.008\r\n\r\nsource = \"Daily News\"\r\n\r\n\r\nEND\r\n", -1);
  Settle();
  frame_->OnPageCommand(kCmdScriptFromClipboard);
  ASSERT_EQ(asked.size(), 1u);
  const fs::path file = articles_ / "scripts" / "Daily News_harvo.txt";
  // The blank lines of the copied text are gone from the saved file, whose name begins with the
  // script's source value.
  EXPECT_EQ(test::ReadAll(file), "HS_VERSION 1.008\r\nsource = \"Daily News\"\r\nEND\r\n");

  // Text that is no script must lead to the message box and not to a question, so the count of
  // questions stays at one.
  gtk_clipboard_set_text(clipboard, "nothing to see", -1);
  Settle();
  frame_->OnPageCommand(kCmdScriptFromClipboard);
  Settle();
  EXPECT_EQ(Page("return getComputedStyle(document.getElementById('MsgBox')).display;"), "block");
  EXPECT_EQ(Page("return document.getElementById('MsgBoxHeading').textContent;"), "No Harvo Script Found");
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace cv::shell
