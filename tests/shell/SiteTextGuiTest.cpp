// Text as sites write it, in the program's window: a news update from the toolbar over a loopback
// site in German, Russian and Japanese, with pages in UTF-8 and in Windows-1252 and titles full of
// character references. The news-updating panel, the shown article, the quick find and the
// category values read as the site meant them; so does an older folder's Windows-1252 article.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "engine/Md5Digest.h"
#include "publish/FtpUploader.h"
#include "shell/frame/MainFrame.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/MultilingualSite.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kCategoryAuthor;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

bool HasXdotool() { return std::system("command -v xdotool > /dev/null 2>&1") == 0; }

// The text of the article page as the user reads it (its body's rendered text, after the browser
// read its bytes in the character set it declares). The content frame is sealed from the main
// page, so a script of the test's own, in a world of its own, reports it from inside the frame.
class ShownText {
 public:
  explicit ShownText(WebKitWebView* view)
      : manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)))) {
    g_signal_connect(manager_, "script-message-received::cvtestShownText", G_CALLBACK(&ShownText::OnMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(manager_, "cvtestShownText", kWorld);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        "if (location.href.indexOf('temp.html') >= 0 || location.href.indexOf('UploadData') >= 0)"
        "  window.webkit.messageHandlers.cvtestShownText.postMessage(document.body ? document.body.innerText : '');",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
  }
  ~ShownText() {
    g_signal_handlers_disconnect_by_data(manager_, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, "cvtestShownText", kWorld);
    g_object_unref(manager_);
  }
  int Count() const { return count_; }
  const std::string& Text() const { return text_; }

 private:
  static constexpr const char* kWorld = "cvtest";
  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* me = static_cast<ShownText*>(self);
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    me->text_ = text ? text : "";
    g_free(text);
    ++me->count_;
  }
  WebKitUserContentManager* manager_;
  std::string text_;
  int count_ = 0;
};

class SiteTextGui : public test::FrameWindowGui {
 protected:
  void SetUp() override {
    FrameWindowGui::SetUp();
    if (HasFatalFailure()) return;
    if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NE(server_.Start(), 0);
  }
  void TearDown() override {
    Release();
    shown_.reset();  // before the view it listens to
    FrameWindowGui::TearDown();
  }
  void Start() {
    StartFrame();
    if (HasFatalFailure()) return;
    PlaceWindow({0, 0, 1100, 760});
    if (HasFatalFailure()) return;
    shown_ = std::make_unique<ShownText>(host_->View());
    Settle();
  }
  void Release() {
    if (!released_) held_.set_value();
    released_ = true;
  }
  int Updates() const {
    const auto& t = frame_->StartupTrace();
    return static_cast<int>(std::count(t.begin(), t.end(), std::string("update ended")));
  }
  std::pair<int, int> MiddleOf(const std::string& selector) {
    const std::string xy = Page("const r = document.querySelector('" + selector +
                                "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ' ' + "
                                "Math.round(r.top + r.height / 2);");
    int x = 0, y = 0;
    std::sscanf(xy.c_str(), "%d %d", &x, &y);
    gint wx = 0, wy = 0;
    gdk_window_get_origin(gtk_widget_get_window(host_->Widget()), &wx, &wy);
    return {wx + x, wy + y};
  }
  void ClickOn(const std::string& selector) {
    const auto [x, y] = MiddleOf(selector);
    ASSERT_EQ(test::RunWhileLooping("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                    " sleep 0.1 click 1"),
              0);
  }
  std::string PanelRows() {
    return Page("return Array.from(document.querySelectorAll('#UpdatingNewsRows td')).map((c) => c.textContent).join('|');");
  }
  // Shows the article and waits for its page's text.
  std::string ShowAndRead(const std::string& file) {
    const int before = shown_->Count();
    frame_->ShowArticleFile(file, TRUE, FALSE);
    EXPECT_TRUE(WaitFor([&] { return shown_->Count() > before; })) << "no article page for " << file;
    return shown_->Text();
  }
  std::string FileOfUrl(const std::string& url) {
    CArticleStore& store = *frame_->GetArticleStore();
    const std::string digest = engine::Md5HexOfString(url);
    for (int i = 0; i < store.GetViewCount(); ++i)
      if (store.GetViewFileName(i).find(digest) != std::string::npos) return store.GetViewFileName(i);
    return {};
  }
  std::string FileOfTitle(const std::string& title) {
    CArticleStore& store = *frame_->GetArticleStore();
    for (int i = 0; i < store.GetViewCount(); ++i)
      if (store.GetViewTitle(i) == title) return store.GetViewFileName(i);
    return {};
  }
  void Screenshot(const std::string& name) {
    if (std::getenv("CORVANE_SCREENSHOTS") == nullptr) return;
    Settle();
    test::ScreenshotForPeople(name);
  }

  test::LoopbackHttpServer server_;
  std::promise<void> held_;
  bool released_ = false;
  std::unique_ptr<ShownText> shown_;
};

// Every article of the site reads as its site wrote it, in every script and character set: the
// heading and the text of the shown article page.
TEST_F(SiteTextGui, EachArticleReadsAsItsSiteWroteItWhateverItsCharacterSet) {
  test::ServeMultilingualSite(server_, roots_.Articles() / "scripts");
  Start();
  ClickOn("a.tb[data-cmd=\"300\"]");
  ASSERT_TRUE(WaitFor([&] { return Updates() == 1; }));
  CArticleStore& store = *frame_->GetArticleStore();
  ASSERT_EQ(store.GetArticleCount(), 4);
  for (const test::SiteStory& story : test::MultilingualStories()) {
    const std::string file = FileOfUrl(server_.BaseUrl() + story.path);
    ASSERT_FALSE(file.empty()) << "no article of " << story.path;
    const std::string text = ShowAndRead(file);
    EXPECT_EQ(text.rfind(story.title + "\n", 0), 0u) << "the heading: " << text;
    EXPECT_NE(text.find(story.bodyText), std::string::npos) << text;
    if (&story == &test::MultilingualStories().front()) Screenshot("site-text-article-de");
  }
}

// Titles and authors whose pages wrote character references read as text: in the update's panel
// while it runs, in the category values, and to the quick find, which finds "café" where the page
// wrote "Caf&eacute;".
TEST_F(SiteTextGui, TitlesAndAuthorsWrittenWithCharacterReferencesReadAsText) {
  std::shared_future<void> hold = held_.get_future().share();
  test::ServeMultilingualSite(server_, roots_.Articles() / "scripts", [hold] { hold.wait(); });
  Start();
  ClickOn("a.tb[data-cmd=\"300\"]");
  // The panel while the update waits for the site's last story.
  const auto& stories = test::MultilingualStories();
  ASSERT_TRUE(WaitFor([&] {
    const std::string rows = PanelRows();
    return rows.find(stories[0].title) != std::string::npos && rows.find(stories[1].title) != std::string::npos &&
           rows.find(stories[2].title) != std::string::npos;
  })) << PanelRows();
  EXPECT_EQ(PanelRows().find('&'), std::string::npos) << PanelRows();
  Screenshot("site-text-update-panel");
  Release();
  ASSERT_TRUE(WaitFor([&] { return Updates() == 1; }));

  CArticleStore& store = *frame_->GetArticleStore();
  ASSERT_EQ(store.GetArticleCount(), 4);
  for (const test::SiteStory& story : stories) EXPECT_FALSE(FileOfTitle(story.title).empty()) << story.title;
  std::vector<std::string> authors;
  for (int i = 0; i < store.GetValueCount(kCategoryAuthor); ++i) authors.push_back(store.GetValue(kCategoryAuthor, i));
  for (const test::SiteStory& story : stories)
    EXPECT_NE(std::find(authors.begin(), authors.end(), story.author), authors.end()) << story.author;

  // The list with the category panel on its Author tab, for a person to look at.
  frame_->OnPageCommand(308);
  Settle();
  Page("document.querySelector('#CatTabTbl td[data-tab=\"0\"]').click(); return '';");
  Screenshot("site-text-list-and-authors");
  frame_->OnPageCommand(308);
  Settle();

  ClickOn("#QuickFindEdit");
  // xdotool reads its text in the locale's encoding; the tests run in the C locale.
  ASSERT_EQ(test::RunWhileLooping("LC_ALL=C.UTF-8 xdotool type --delay 80 'café'"), 0);
  ASSERT_TRUE(WaitFor([&] { return store.GetViewCount() == 1; })) << store.GetViewCount();
  EXPECT_EQ(store.GetViewTitle(0), stories[1].title);

  // The day page the program publishes for these articles, as a visitor's browser shows it.
  std::vector<const CArticleRecord*> records;
  {
    auto lock = store.Lock();
    for (const CArticleRecord* r : store.GetAllArticles()) records.push_back(r);
  }
  const std::string day = publish::BuildDayPage("20240305__.html", records, "http://me.example/cv", "");
  test::WriteAll(roots_.Articles() / "UploadData" / "20240305__.html", day);
  const int before = shown_->Count();
  host_->NavigateFrame("Bv3PageFrame", "res://articles/UploadData/20240305__.html");
  ASSERT_TRUE(WaitFor([&] { return shown_->Count() > before; }));
  for (const test::SiteStory& story : stories)
    EXPECT_NE(shown_->Text().find(story.title), std::string::npos) << shown_->Text();
  Screenshot("site-text-published-day-page");
}

// An article file of an older folder, written in the Windows-1252 code page, reads as it did.
TEST_F(SiteTextGui, AnOlderFoldersWindows1252ArticleReadsRight) {
  Start();
  const std::string name = "200501311530_Old_0123456789abcdef0123456789abcdef0.aml";
  test::WriteAll(roots_.Articles() / "aml" / name,
                 test::ToWindows1252("<new>Grüße aus Köln – “Straße”\r\n<catset>Source=Old</catset>\r\n\r\n"
                                     "<base href=\"http://old.example/a\">\r\n<p>Die Bürger grüßen: 5 €.</p>"));
  frame_->GetArticleStore()->AddArticle(storetest::MakeRecord(name, "Grüße aus Köln", 1));
  const std::string text = ShowAndRead(name);
  EXPECT_EQ(text.rfind("Grüße aus Köln – “Straße”\n", 0), 0u) << text;
  EXPECT_NE(text.find("Die Bürger grüßen: 5 €."), std::string::npos) << text;
}

}  // namespace
}  // namespace cv::shell
