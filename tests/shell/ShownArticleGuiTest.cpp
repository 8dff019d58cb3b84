// The shown article in the program's window as the list around it changes, driven with real keys and
// pointer: a news update that brings an article, a category filter and its removal, a quick find and a
// filtering search each leave the shown article's row highlighted and counted in the header, and the
// blank key steps on from it; a handheld sync's deletions reach the list at once; the purge dialog.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/desktop/UiControlsService.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MainLoopWait.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::HttpRoute;
using test::WaitFor;

bool HasXdotool() { return std::system("command -v xdotool > /dev/null 2>&1") == 0; }
int Shell(const std::string& command) { return test::RunWhileLooping(command); }

// The list draws a selected row on this background (listctl's kSelectedBackground as red, green, blue).
constexpr uint32_t kHighlight = 0xDDDDFF;
constexpr int kRowHeight = 20;

struct Sample {
  const char* name;  // after the date, which is yesterday's
  const char* title;
};

// Newest first as the list shows them: two sources, "harbour" in three titles.
const Sample kSamples[] = {
    {"0905_Weekly_55555555555555555555555555555555" "0.aml", "Weekly harbour five"},
    {"0904_Daily_44444444444444444444444444444444" "0.aml", "Daily bridge four"},
    {"0903_Weekly_33333333333333333333333333333333" "0.aml", "Weekly harbour three"},
    {"0902_Daily_22222222222222222222222222222222" "0.aml", "Daily harbour two"},
    {"0901_Weekly_11111111111111111111111111111111" "0.aml", "Weekly bridge one"},
    {"0900_Daily_00000000000000000000000000000000" "0.aml", "Daily bridge zero"},
};

struct Article {
  std::string name;
  std::string title;
};

// The samples dated yesterday: newer than any purge proposal's end.
std::vector<Article> Articles() {
  const std::time_t yesterday = std::time(nullptr) - 86400;
  std::tm tm{};
  localtime_r(&yesterday, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &tm);
  std::vector<Article> out;
  for (const Sample& s : kSamples) out.push_back({day + std::string(s.name), s.title});
  return out;
}

class ShownArticleGui : public test::FrameWindowGui {
 protected:
  void SetUp() override {
    FrameWindowGui::SetUp();
    if (HasFatalFailure()) return;
    if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
    fs::create_directories(roots_.Articles() / "aml");
    for (const Article& a : kArticles)
      test::WriteAll(roots_.Articles() / "aml" / a.name,
                     "<new>" + a.title + "\r\n<catset>Source=x</catset>\r\n\r\n<p>The story of " + a.title + ".</p>");
  }
  void Start() {
    FrameServices services = FrameServices::Absent();
    services.uiControls = MakeUiControls();
    StartFrame(std::move(services));
    if (HasFatalFailure()) return;
    window_->MoveWindow({0, 0, 1100, 760});
    CArticleStore& store = Store();
    // Old arrivals: an update's articles arrive now and come first.
    uint32_t id = 0;
    for (auto it = kArticles.rbegin(); it != kArticles.rend(); ++it) {
      auto r = storetest::MakeRecord(it->name, it->title, 1000 + id);
      r->articleId = ++id;
      store.AddArticle(std::move(r));
    }
    for (const char* s : {"Daily", "Weekly"}) store.AddCategoryValue(kCategoryNewsSource, s);
    store.ClearFilters(FALSE);
    frame_->RefreshSubjectList();
    ASSERT_TRUE(WaitFor([&] { return Requested("res://lists/SubjectList.png"); }));
    Settle();
  }
  CArticleStore& Store() { return *frame_->GetArticleStore(); }
  bool Requested(const std::string& part, size_t from = 0) const {
    for (size_t i = from; i < requests_.size(); ++i)
      if (requests_[i].find(part) != std::string::npos) return true;
    return false;
  }
  // The screen point of an element's point (x, y from its top-left corner).
  std::pair<int, int> ScreenOf(const std::string& selector, int x, int y) {
    const std::string xy = Page("const r = document.querySelector('" + selector +
                                "').getBoundingClientRect(); return Math.round(r.left) + ' ' + Math.round(r.top);");
    int left = 0, top = 0;
    std::sscanf(xy.c_str(), "%d %d", &left, &top);
    gint ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(host_->View())), &ox, &oy);
    return {ox + left + x, oy + top + y};
  }
  void Click(const std::string& selector, int x, int y) {
    const auto [sx, sy] = ScreenOf(selector, x, y);
    ASSERT_EQ(Shell("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.1 click 1"), 0)
        << selector;
  }
  void ClickMiddle(const std::string& selector) {
    const std::string wh = Page("const r = document.querySelector('" + selector +
                                "').getBoundingClientRect(); return Math.round(r.width / 2) + ' ' + "
                                "Math.round(r.height / 2);");
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(wh.c_str(), "%d %d", &w, &h), 2) << selector << ": " << wh;
    Click(selector, w, h);
  }
  std::string Header() { return Page("return document.getElementById('HeaderText').textContent;"); }
  // The rows of the list drawn on the highlight's background, as the screen shows them.
  std::set<int> HighlightedRows() {
    const auto [sx, sy] = ScreenOf("#SubjectList", 0, 0);
    const int width = std::atoi(Page("return String(Math.round(document.getElementById('SubjectList')"
                                     ".getBoundingClientRect().width));").c_str());
    const CvRect w = window_->GetWindowRect();
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_->Window()));
    std::set<int> rows;
    const int count = Store().GetViewCount();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gw, sx - w.left, sy - w.top, width, count * kRowHeight);
    if (shot == nullptr) return {-1};
    const int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    for (int row = 0; row < count; ++row) {
      // Near the row's right end, past its text.
      const guchar* p = gdk_pixbuf_get_pixels(shot) + (row * kRowHeight + kRowHeight / 2) * stride + (width - 30) * n;
      if ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) == kHighlight) rows.insert(row);
    }
    g_object_unref(shot);
    return rows;
  }
  int RowOf(const std::string& fileName) {
    for (int i = 0; i < Store().GetViewCount(); ++i)
      if (Store().GetViewFileName(i) == fileName) return i;
    return -1;
  }
  // The shown article is at its row in the view: the frame's index, the header and the highlight.
  void ExpectShownAt(const std::string& what, const std::string& file, int row) {
    SCOPED_TRACE(what);
    ASSERT_EQ(RowOf(file), row) << "the test's own expectation of the view";
    ASSERT_TRUE(WaitFor([&] { return Store().GetCurrentViewIndex() == row; })) << Store().GetCurrentViewIndex();
    const std::string header = std::to_string(row + 1) + "/" + std::to_string(Store().GetViewCount());
    ASSERT_TRUE(WaitFor([&] { return Header() == header; })) << Header() << ", expected " << header;
    ASSERT_TRUE(WaitFor([&] { return HighlightedRows() == std::set<int>{row}; }))
        << HighlightedRows().size() << " rows highlighted, the first " << *HighlightedRows().begin();
  }
  int Updates() const {
    const auto& t = frame_->StartupTrace();
    return static_cast<int>(std::count(t.begin(), t.end(), std::string("update ended")));
  }
  // One story on the loopback site and the script that reads it.
  void ServeOneStory(const std::string& title) {
    server_.AddRoute("/news/story0.html", HttpRoute{200, "", {{"Content-Type", "text/html"}},
                                                    "<html><body>\n<!--STORY-->\n<h1>" + title + "</h1>\n<p>" +
                                                        title + " today.</p>\n<!--/STORY-->\n</body></html>\n"});
    server_.AddRoute("/news/index.html", HttpRoute{200, "", {{"Content-Type", "text/html"}},
                                                   "<html><body>\n<a href=\"/news/story0.html\">" + title +
                                                       "</a>\n</body></html>\n"});
    fs::create_directories(roots_.Articles() / "scripts");
    test::WriteAll(roots_.Articles() / "scripts" / "news[01]harvo.txt",
                   "BEGIN_DEF\r\n    HS_VERSION 1.008\r\n    Start_URL \"" + server_.BaseUrl() +
                       "/news/index.html\"\r\n    Base_URL \"" + server_.BaseUrl() +
                       "\"\r\n    source \"News\"\r\n    CALL Section\r\nEND\r\n"
                       "BEGIN_PROCESS Section\r\n    INCLUDE_LINKS \"/news/story\"\r\n    DOWNLOAD_PAGE\r\n"
                       "    GET_LINKS LIST_1\r\n    REPEAT_FOR_ALL_LINKS LIST_1 Story\r\nEND\r\n"
                       "BEGIN_PROCESS Story\r\n    DOWNLOAD_CV_PAGE\r\n    ARTICLE_FROM \"<p>\" TO \"<!--/STORY-->\"\r\n"
                       "    FIND_LINE \"<h1>\"\r\n    VAR LINE\r\n    VAR_REMOVE \"<h1>\"\r\n    VAR_REMOVE \"</h1>\"\r\n"
                       "    TITLE VAR\r\n    WRITE_ARTICLE\r\nEND\r\n");
  }

  const std::vector<Article> kArticles = Articles();
  test::LoopbackHttpServer server_;
};

// An update brings one article while the third row is shown: the shown article moves to the fourth
// row, and so do the header and the highlight; the blank key then shows the article after it, not
// the same one again. A category filter, its removal, a quick find (and its text erased) and a
// filtering search each find the shown article at its new row in the same way.
TEST_F(ShownArticleGui, TheShownArticleKeepsItsHighlightAndHeaderThroughEveryChangeOfTheView) {
  ASSERT_NE(server_.Start(), 0);
  ServeOneStory("Mill fire");
  Start();
  const std::string shown = kArticles[2].name;  // Weekly harbour three
  Click("#SubjectList", 80, 2 * kRowHeight + 8);
  ExpectShownAt("clicked", shown, 2);

  ClickMiddle("a.tb[data-cmd=\"300\"]");
  ASSERT_TRUE(WaitFor([&] { return Updates() == 1; }));
  ASSERT_EQ(Store().GetViewCount(), 7);
  ExpectShownAt("after the update", shown, 3);
  Settle();
  test::ScreenshotForPeople("shown-article-after-update");

  // The blank key steps on from the shown article.
  const std::string next = kArticles[3].name;  // Daily harbour two
  const size_t before = requests_.size();
  ASSERT_EQ(Shell("xdotool key space"), 0);
  ASSERT_TRUE(WaitFor([&] { return Requested("res://articles/temp.html", before); }));
  ExpectShownAt("the blank key", next, 4);
  Settle();

  // The category panel: News Source, "Daily" typed into its find field.
  ClickMiddle("a.tb[data-cmd=\"308\"]");
  ASSERT_TRUE(WaitFor([&] { return Page("return document.getElementById('CatTabDiv').dataset.shown;") == "1"; }));
  Settle();
  Page("document.querySelector('#CatTabTbl td[data-tab=\"1\"]').id = 'cvTestSourceTab'; return '';");
  ClickMiddle("#cvTestSourceTab");
  Settle();
  ASSERT_EQ(Shell("xdotool type --delay 60 dai"), 0);
  ASSERT_TRUE(WaitFor([&] { return Store().GetViewCount() == 3; })) << Store().GetViewCount();
  ASSERT_EQ(Shell("xdotool key Escape"), 0);
  ASSERT_TRUE(WaitFor([&] {
    return Page("return getComputedStyle(document.getElementById('CatTabDiv')).display;") == "none";
  }));
  ExpectShownAt("filtered to Daily", next, 1);

  ClickMiddle("#IDButtonAll");
  ASSERT_TRUE(WaitFor([&] { return Store().GetViewCount() == 7; }));
  ExpectShownAt("the filter removed", next, 4);

  Click("#QuickFindEdit", 20, 10);
  ASSERT_EQ(Shell("xdotool type --delay 60 harbour"), 0);
  ASSERT_TRUE(WaitFor([&] { return Store().GetViewCount() == 3; })) << Store().GetViewCount();
  ExpectShownAt("quick find", next, 2);
  ASSERT_EQ(Shell("xdotool key --delay 40 BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace"), 0);
  ASSERT_TRUE(WaitFor([&] { return Store().GetViewCount() == 7; }));
  ExpectShownAt("quick find erased", next, 4);

  ClickMiddle("a.tb[data-cmd=\"304\"]");
  ASSERT_TRUE(WaitFor([&] {
    return Page("return getComputedStyle(document.getElementById('SearchDIV')).display;") != "none";
  }));
  Settle();
  ClickMiddle("#SearchStr1");
  ASSERT_EQ(Shell("xdotool type --delay 40 harbour"), 0);
  ClickMiddle("#IDSearchFilter");
  ASSERT_TRUE(WaitFor([&] { return Page("return String(document.getElementById('IDSearchFilter').checked);") == "true"; }));
  ClickMiddle("#IDSearch");
  ASSERT_TRUE(WaitFor([&] { return Store().GetViewCount() == 3; })) << Store().GetViewCount();
  ExpectShownAt("a filtering search", next, 2);
}

// A handheld sync deletes on its own thread: the list, its header and its highlight follow at
// once, without a click; a click then opens the article of the row clicked. When the sync deletes
// the shown article itself, no row stays highlighted.
TEST_F(ShownArticleGui, ASyncsDeletionsReachTheListWithoutAClick) {
  Start();
  const std::string shown = kArticles[3].name;  // Daily harbour two
  Click("#SubjectList", 80, 3 * kRowHeight + 8);
  ExpectShownAt("clicked", shown, 3);

  const auto deleteOnAnotherThread = [&](std::vector<std::string> names) {
    std::thread sync([&] {
      CArticleStore& store = Store();
      auto lock = store.Lock();
      std::vector<CArticleRecord*> records;
      for (const std::string& name : names) records.push_back(store.FindArticleByFileName(name));
      store.DeleteArticles(records);
    });
    sync.join();
  };
  deleteOnAnotherThread({kArticles[0].name, kArticles[2].name});
  ASSERT_TRUE(WaitFor([&] { return Header() == "2/4"; })) << Header();
  ExpectShownAt("two rows above it deleted", shown, 1);

  const size_t before = requests_.size();
  Click("#SubjectList", 80, 2 * kRowHeight + 8);
  ASSERT_TRUE(WaitFor([&] { return Requested("res://articles/temp.html", before); }));
  ExpectShownAt("the third row clicked", kArticles[4].name, 2);
  EXPECT_NE(test::ReadAll(roots_.Articles() / "temp.html").find("Weekly bridge one"), std::string::npos);

  deleteOnAnotherThread({kArticles[4].name});
  ASSERT_TRUE(WaitFor([&] { return Header() == "0/3"; })) << Header();
  EXPECT_TRUE(WaitFor([&] { return HighlightedRows().empty(); })) << "a highlight on another article";
  EXPECT_EQ(Store().GetCurrentViewIndex(), -1);
}

// Articles of one arrival come in the reverse of the order they were registered in, and the list
// keeps that order through the read-order toggle (the articles read there do not stay at the
// bottom), a category filter and its removal and a filtering search.
TEST_F(ShownArticleGui, TheListKeepsArrivalThenNumberOrderAfterReadOrderAFilterAndASearch) {
  Start();
  CArticleStore& store = Store();
  {
    // One update's arrival second for all of them; the numbers say the order they came in.
    auto lock = store.Lock();
    for (CArticleRecord* r : store.GetAllArticles()) r->receivedTime = 5000;
  }
  store.SetSortMode(1);
  frame_->RefreshSubjectList();
  const auto titles = [&] {
    std::string out;
    for (int i = 0; i < store.GetViewCount(); ++i) {
      if (!out.empty()) out += '|';
      out += store.GetViewTitle(i);
    }
    return out;
  };
  const auto inOrder = [&](const std::vector<int>& samples) {
    std::string out;
    for (int i : samples) out += (out.empty() ? "" : "|") + kArticles[static_cast<size_t>(i)].title;
    return out;
  };
  ASSERT_EQ(titles(), inOrder({0, 1, 2, 3, 4, 5}));

  ClickMiddle("a.tb[data-cmd=\"307\"]");  // read order on
  Settle();
  // Read order: the unread ones by title (one arrival time), then the read ones, the one read last
  // at the end. The second and third rows are read.
  ASSERT_TRUE(WaitFor([&] { return titles() == inOrder({1, 5, 3, 4, 0, 2}); })) << titles();
  for (int row : {1, 2}) {
    const size_t before = requests_.size();
    Click("#SubjectList", 80, row * kRowHeight + 8);
    ASSERT_TRUE(WaitFor([&] { return Requested("res://articles/temp.html", before); }));
    Settle();
  }
  ASSERT_EQ(titles(), inOrder({1, 3, 0, 2, 5, 4})) << "read order: the two read at the end";
  ClickMiddle("a.tb[data-cmd=\"307\"]");  // read order off
  ASSERT_TRUE(WaitFor([&] { return titles() == inOrder({0, 1, 2, 3, 4, 5}); })) << titles();

  ClickMiddle("a.tb[data-cmd=\"308\"]");
  ASSERT_TRUE(WaitFor([&] { return Page("return document.getElementById('CatTabDiv').dataset.shown;") == "1"; }));
  Settle();
  Page("document.querySelector('#CatTabTbl td[data-tab=\"1\"]').id = 'cvTestSourceTab'; return '';");
  ClickMiddle("#cvTestSourceTab");
  Settle();
  ASSERT_EQ(Shell("xdotool type --delay 60 wee"), 0);
  ASSERT_TRUE(WaitFor([&] { return titles() == inOrder({0, 2, 4}); })) << titles();
  ASSERT_EQ(Shell("xdotool key Escape"), 0);
  ASSERT_TRUE(WaitFor([&] {
    return Page("return getComputedStyle(document.getElementById('CatTabDiv')).display;") == "none";
  }));
  ClickMiddle("#IDButtonAll");
  ASSERT_TRUE(WaitFor([&] { return titles() == inOrder({0, 1, 2, 3, 4, 5}); })) << titles();

  ClickMiddle("a.tb[data-cmd=\"304\"]");
  ASSERT_TRUE(WaitFor([&] {
    return Page("return getComputedStyle(document.getElementById('SearchDIV')).display;") != "none";
  }));
  Settle();
  ClickMiddle("#SearchStr1");
  ASSERT_EQ(Shell("xdotool type --delay 40 bridge"), 0);
  ClickMiddle("#IDSearchFilter");
  ClickMiddle("#IDSearch");
  ASSERT_TRUE(WaitFor([&] { return titles() == inOrder({1, 4, 5}); })) << titles();
}

// An article deleted after the search corpus took it in is never a search's hit: a search for a
// word only it held says that nothing was found, and Next Hit stays off.
TEST_F(ShownArticleGui, ASearchNeverShowsADeletedArticle) {
  Start();
  const auto search = [&](const std::string& word) {
    ClickMiddle("a.tb[data-cmd=\"304\"]");
    ASSERT_TRUE(WaitFor([&] {
      return Page("return getComputedStyle(document.getElementById('SearchDIV')).display;") != "none";
    }));
    Settle();
    Page("document.getElementById('SearchStr1').value = ''; return '';");
    ClickMiddle("#SearchStr1");
    ASSERT_EQ(Shell("xdotool type --delay 40 " + word), 0);
    ASSERT_TRUE(WaitFor([&] { return Page("return document.getElementById('SearchStr1').value;") == word; }));
    ClickMiddle("#IDSearch");
  };
  const auto messageBox = [&] {
    return Page("if (document.getElementById('MsgBox').style.display !== 'block') return '';"
                "return document.getElementById('MsgBoxText').textContent;");
  };
  const auto nextHitOn = [&] {
    return Page("return String(!document.querySelector('a.tb[data-cmd=\"306\"]').classList.contains('disabled'));") ==
           "true";
  };
  size_t before = requests_.size();
  search("bridge");  // the corpus takes every article in; the first hit is shown
  ASSERT_TRUE(WaitFor([&] { return Requested("res://articles/temp.html", before); }));
  EXPECT_TRUE(WaitFor(nextHitOn, 5));

  // The articles whose text holds "bridge" go (as a purge or a handheld's deletions take them).
  {
    CArticleStore& store = Store();
    auto lock = store.Lock();
    std::vector<CArticleRecord*> bridges;
    for (CArticleRecord* r : store.GetAllArticles())
      if (r->title.str().find("bridge") != std::string::npos) bridges.push_back(r);
    ASSERT_EQ(bridges.size(), 3u);
    store.DeleteArticles(bridges);
  }
  before = requests_.size();
  search("bridge");
  ASSERT_TRUE(WaitFor([&] { return messageBox() == "No articles found for your search query"; })) << messageBox();
  EXPECT_FALSE(nextHitOn());
  EXPECT_FALSE(Requested("res://articles/temp.html", before)) << "no article shown";
  test::ScreenshotForPeople("search-deleted-article");
}

// The keypad's + and - are characters in a text field of the page: typed into the quick find they
// stand in it where they were typed. Outside a field they keep the frame's command, the text size.
TEST_F(ShownArticleGui, KeypadPlusAndMinusReachAFocusedFieldAndSizeTheTextElsewhere) {
  Start();
  Click("#SubjectList", 80, 1 * kRowHeight + 8);
  ExpectShownAt("clicked", kArticles[1].name, 1);
  const int size = frame_->ArticleTextSize();
  ASSERT_EQ(Shell("xdotool key KP_Add"), 0);
  ASSERT_TRUE(WaitFor([&] { return frame_->ArticleTextSize() > size; })) << "the list has the keys: larger text";
  const int larger = frame_->ArticleTextSize();

  Click("#QuickFindEdit", 20, 10);
  ASSERT_TRUE(WaitFor([&] { return Page("return document.activeElement.id;") == "QuickFindEdit"; }));
  ASSERT_EQ(Shell("xdotool type --delay 60 wor"), 0);
  ASSERT_EQ(Shell("xdotool key KP_Subtract"), 0);
  ASSERT_EQ(Shell("xdotool type --delay 60 ld"), 0);
  ASSERT_EQ(Shell("xdotool key KP_Add"), 0);
  ASSERT_EQ(Shell("xdotool type --delay 60 x"), 0);
  const auto field = [&] { return Page("return document.getElementById('QuickFindEdit').value;"); };
  ASSERT_TRUE(WaitFor([&] { return !field().empty() && field().back() == 'x'; })) << field();
  EXPECT_EQ(field(), "wor-ld+x");
  Settle();
  test::ScreenshotForPeople("quick-find-keypad");
  EXPECT_EQ(frame_->ArticleTextSize(), larger) << "the field's keys size no text";
}

// The header's n is the number of the highlighted row, 0 when no row is: with no article shown
// through a category filter and its removal, and with one shown when read order moves it.
TEST_F(ShownArticleGui, TheHeaderCountsTheHighlightedRow) {
  Start();
  const auto expectHeaderOf = [&](const std::string& what, int row) {
    SCOPED_TRACE(what);
    const std::string header = std::to_string(row + 1) + "/" + std::to_string(Store().GetViewCount());
    ASSERT_TRUE(WaitFor([&] { return Header() == header; })) << Header() << ", expected " << header;
    const std::set<int> highlighted = row < 0 ? std::set<int>{} : std::set<int>{row};
    ASSERT_TRUE(WaitFor([&] { return HighlightedRows() == highlighted; }))
        << HighlightedRows().size() << " rows highlighted";
  };
  expectHeaderOf("at the start", -1);

  ClickMiddle("a.tb[data-cmd=\"308\"]");
  ASSERT_TRUE(WaitFor([&] { return Page("return document.getElementById('CatTabDiv').dataset.shown;") == "1"; }));
  Settle();
  Page("document.querySelector('#CatTabTbl td[data-tab=\"1\"]').id = 'cvTestSourceTab'; return '';");
  ClickMiddle("#cvTestSourceTab");
  Settle();
  ASSERT_EQ(Shell("xdotool type --delay 60 dai"), 0);
  ASSERT_TRUE(WaitFor([&] { return Store().GetViewCount() == 3; })) << Store().GetViewCount();
  expectHeaderOf("filtered to Daily, nothing shown", -1);
  ASSERT_EQ(Shell("xdotool key Escape"), 0);
  ASSERT_TRUE(WaitFor([&] {
    return Page("return getComputedStyle(document.getElementById('CatTabDiv')).display;") == "none";
  }));
  ClickMiddle("#IDButtonAll");
  ASSERT_TRUE(WaitFor([&] { return Store().GetViewCount() == 6; }));
  expectHeaderOf("all articles again", -1);

  Click("#SubjectList", 80, 2 * kRowHeight + 8);
  ExpectShownAt("clicked", kArticles[2].name, 2);
  ClickMiddle("a.tb[data-cmd=\"307\"]");  // read order on: the article read goes to the end
  ASSERT_TRUE(WaitFor([&] { return RowOf(kArticles[2].name) == 5; })) << RowOf(kArticles[2].name);
  expectHeaderOf("read order on", 5);
  Settle();
  test::ScreenshotForPeople("header-read-order");
  ClickMiddle("a.tb[data-cmd=\"307\"]");  // and off
  ASSERT_TRUE(WaitFor([&] { return RowOf(kArticles[2].name) == 2; })) << RowOf(kArticles[2].name);
  expectHeaderOf("read order off", 2);
}

// Filter by Search lists the articles whose text holds the words, as the search without it finds
// them: a word once in one article's body, a word once in each of two bodies. The list's way back
// to all articles is shown with the hits, and after a search that found nothing too.
TEST_F(ShownArticleGui, FilterBySearchListsTheArticlesWhoseTextHoldsTheWordAndTheListReturnsToAll) {
  const auto addToBody = [&](size_t i, const std::string& text) {
    test::WriteAll(roots_.Articles() / "aml" / kArticles[i].name,
                   "<new>" + kArticles[i].title + "\r\n<catset>Source=x</catset>\r\n\r\n<p>The story of " +
                       kArticles[i].title + ".</p>\r\n<p>" + text + "</p>");
  };
  addToBody(4, "A storm closed the airport.");
  addToBody(1, "Trains to the airport ran late.");
  Start();
  const auto messageBox = [&] {
    return Page("if (document.getElementById('MsgBox').style.display !== 'block') return '';"
                "return document.getElementById('MsgBoxText').textContent;");
  };
  const auto shown = [&](const std::string& id) {
    return Page("return getComputedStyle(document.getElementById('" + id + "')).display;") != "none";
  };
  const auto filteredSearch = [&](const std::string& word) {
    ClickMiddle("a.tb[data-cmd=\"304\"]");
    ASSERT_TRUE(WaitFor([&] { return shown("SearchDIV"); }));
    Settle();
    Page("document.getElementById('SearchStr1').value = ''; return '';");
    ClickMiddle("#SearchStr1");
    ASSERT_EQ(Shell("xdotool type --delay 40 " + word), 0);
    ASSERT_TRUE(WaitFor([&] { return Page("return document.getElementById('SearchStr1').value;") == word; }));
    if (Page("return String(document.getElementById('IDSearchFilter').checked);") != "true")
      ClickMiddle("#IDSearchFilter");
    ASSERT_TRUE(
        WaitFor([&] { return Page("return String(document.getElementById('IDSearchFilter').checked);") == "true"; }));
    ClickMiddle("#IDSearch");
  };
  const auto titles = [&] {
    std::string out;
    for (int i = 0; i < Store().GetViewCount(); ++i) {
      if (!out.empty()) out += '|';
      out += Store().GetViewTitle(i);
    }
    return out;
  };
  const auto backToAll = [&](const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(WaitFor([&] { return shown("IDCellButtonAll"); })) << "the way back to all articles is hidden";
    ClickMiddle("#IDButtonAll");
    ASSERT_TRUE(WaitFor([&] { return Store().GetViewCount() == static_cast<int>(kArticles.size()); }));
  };

  filteredSearch("storm");
  ASSERT_TRUE(WaitFor([&] { return titles() == kArticles[4].title; })) << titles();
  EXPECT_EQ(messageBox(), "");
  Settle();
  test::ScreenshotForPeople("filter-by-search-storm");
  backToAll("after storm");

  filteredSearch("airport");
  ASSERT_TRUE(WaitFor([&] { return titles() == kArticles[1].title + "|" + kArticles[4].title; })) << titles();
  EXPECT_EQ(messageBox(), "");
  backToAll("after airport");

  filteredSearch("hurricane");
  ASSERT_TRUE(WaitFor([&] { return messageBox() == "No articles found for your search query"; })) << messageBox();
  EXPECT_EQ(Store().GetViewCount(), 0);
  ClickMiddle("#MsgBoxOK");
  ASSERT_TRUE(WaitFor([&] { return messageBox().empty(); }));
  backToAll("after a search that found nothing");
}

// "Delete Old Articles" says what its box does ("Purge All Read") and proposes a range that runs
// forwards though every article is newer than three days; with the box ticked every read article
// goes, whatever the range, and the unread ones stay.
TEST_F(ShownArticleGui, ThePurgeDialogSaysPurgeAllReadAndProposesAForwardRange) {
  Start();
  Click("#SubjectList", 80, 1 * kRowHeight + 8);  // read: Daily bridge four
  ASSERT_TRUE(WaitFor([&] { return Store().IsRead(1); }));
  frame_->OnPageCommand(kCmdPurge);
  ASSERT_TRUE(WaitFor([&] {
    return Page("return getComputedStyle(document.getElementById('IDPurgeDIV')).display;") != "none";
  }));
  Settle();
  test::ScreenshotForPeople("purge-dialog");
  EXPECT_EQ(Page("return document.getElementById('IDPurgeRead').parentElement.textContent.trim();"), "Purge All Read");
  const auto date = [&](const std::string& kind) {
    return Page("const v = (id) => String(document.getElementById(id).selectedIndex).padStart(2, '0');"
                "return v('Purge" + kind + "Year') + v('Purge" + kind + "Month') + v('Purge" + kind + "Date');");
  };
  EXPECT_LE(date("From"), date("To")) << "the range runs forwards";

  ClickMiddle("#IDPurgeRead");
  ASSERT_TRUE(WaitFor([&] { return Page("return String(document.getElementById('IDPurgeRead').checked);") == "true"; }));
  ClickMiddle("#IDButtonPurge");
  ASSERT_TRUE(WaitFor([&] { return Store().GetArticleCount() == 5; })) << Store().GetArticleCount();
  EXPECT_EQ(Store().FindArticleByFileName(kArticles[1].name), nullptr);
  EXPECT_TRUE(WaitFor([&] { return Header() == "0/5"; })) << Header();
}

}  // namespace
}  // namespace cv::shell
