// The news update in the program's window as a user runs it from the toolbar: the panel that lists the new
// articles, the notice that stands in for a missing balloon service, and a read-only articles folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/desktop/TrayService.h"
#include "shell/frame/MainFrame.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/NoFileOverride.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::HttpRoute;
using test::WaitFor;

bool HasXdotool() { return std::system("command -v xdotool > /dev/null 2>&1") == 0; }

// One story of the loopback site: its title and how long the site takes to send it.
struct Story {
  std::string title;
  std::chrono::milliseconds delay{0};
};

// A section of the loopback site and the script that reads it (its source named), in the articles
// folder's scripts.
void ServeSection(test::LoopbackHttpServer& server, const fs::path& articles, const std::string& section,
                  const std::string& source, const std::vector<Story>& stories) {
  std::string index = "<html><body>\n";
  for (size_t i = 0; i < stories.size(); ++i) {
    const std::string path = "/" + section + "/story" + std::to_string(i) + ".html";
    index += "<a href=\"" + path + "\">" + stories[i].title + "</a>\n";
    server.AddRoute(path, HttpRoute{200, "", {{"Content-Type", "text/html"}},
                                    "<html><body>\n<!--STORY-->\n<h1>" + stories[i].title + "</h1>\n<p>The story of " +
                                        stories[i].title + ".</p>\n<!--/STORY-->\n</body></html>\n",
                                    stories[i].delay});
  }
  server.AddRoute("/" + section + "/index.html",
                  HttpRoute{200, "", {{"Content-Type", "text/html"}}, index + "</body></html>\n"});
  fs::create_directories(articles / "scripts");
  test::WriteAll(articles / "scripts" / (section + "[01]harvo.txt"),
                 "BEGIN_DEF\r\n    HS_VERSION 1.008\r\n    Start_URL \"" + server.BaseUrl() +
                     "/" + section + "/index.html\"\r\n    Base_URL \"" + server.BaseUrl() +
                     "\"\r\n    source \"" + source + "\"\r\n    CALL Section\r\nEND\r\n"
                     "BEGIN_PROCESS Section\r\n    INCLUDE_LINKS \"/" + section + "/story\"\r\n    DOWNLOAD_PAGE\r\n"
                     "    GET_LINKS LIST_1\r\n    REPEAT_FOR_ALL_LINKS LIST_1 Story\r\nEND\r\n"
                     "BEGIN_PROCESS Story\r\n    DOWNLOAD_CV_PAGE\r\n    ARTICLE_FROM \"<p>\" TO \"<!--/STORY-->\"\r\n"
                     "    FIND_LINE \"<h1>\"\r\n    VAR LINE\r\n    VAR_REMOVE \"<h1>\"\r\n    VAR_REMOVE \"</h1>\"\r\n"
                     "    TITLE VAR\r\n    WRITE_ARTICLE\r\nEND\r\n");
}

// The site's section "news" and its script.
void ServeNews(test::LoopbackHttpServer& server, const fs::path& articles, const std::vector<Story>& stories) {
  ServeSection(server, articles, "news", "News", stories);
}

// Every folder below root (root too) and every file in them to the given permissions.
void SetTreePermissions(const fs::path& root, fs::perms folders, fs::perms files) {
  for (const auto& entry : fs::recursive_directory_iterator(root))
    fs::permissions(entry.path(), entry.is_directory() ? folders : files);
  fs::permissions(root, folders);
}

class FrameUpdateGui : public test::FrameWindowGui {
 protected:
  void SetUp() override {
    FrameWindowGui::SetUp();
    if (HasFatalFailure()) return;
    if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NE(server_.Start(), 0);
  }
  void Start(FrameServices services = FrameServices::Absent()) {
    StartFrame(std::move(services));
    if (HasFatalFailure()) return;
    PlaceWindow({0, 0, 1100, 760});
    if (HasFatalFailure()) return;
    Settle();
  }
  int Updates() const {
    const auto& t = frame_->StartupTrace();
    return static_cast<int>(std::count(t.begin(), t.end(), std::string("update ended")));
  }
  // A press of the first button in the middle of the element the selector finds, as the user makes it.
  void ClickOn(const std::string& selector) {
    const std::string xy = Page("const r = document.querySelector('" + selector +
                                "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ' ' + "
                                "Math.round(r.top + r.height / 2);");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(xy.c_str(), "%d %d", &x, &y), 2) << selector << ": " << xy;
    gint wx = 0, wy = 0;
    gdk_window_get_origin(gtk_widget_get_window(host_->Widget()), &wx, &wy);
    ASSERT_EQ(test::RunWhileLooping("xdotool mousemove " + std::to_string(wx + x) + " " + std::to_string(wy + y) +
                                    " sleep 0.1 click 1"),
              0);
  }
  // The rows of the news-updating panel as the user reads them, joined with "|".
  std::string PanelRows() { return Page("return Array.from(document.querySelectorAll('#UpdatingNewsRows td'))"
                                        ".map((c) => c.textContent).join('|');"); }
  // The panel is shown, has come to rest inside the window and nothing lies over its rows.
  bool PanelInSight() {
    return Page("const p = document.getElementById('UpdatingNewsDIV'); const r = p.getBoundingClientRect();"
                "if (getComputedStyle(p).display === 'none' || p.style.left !== '300px') return 'false';"
                "const rows = document.querySelectorAll('#UpdatingNewsRows td'); if (!rows.length) return 'false';"
                "const c = rows[rows.length - 1].getBoundingClientRect();"
                "const top = document.elementFromPoint(c.left + 10, c.top + c.height / 2);"
                "return String(r.right <= innerWidth && r.bottom <= innerHeight && p.contains(top));") == "true";
  }
  std::string Notice() { return Page("const n = document.getElementById('PageNotice');"
                                     "return getComputedStyle(n).display === 'none' ? '' : n.textContent;"); }
  std::string MessageBox() {
    return Page("if (document.getElementById('MsgBox').style.display !== 'block') return '';"
                "return document.getElementById('MsgBoxHeading').textContent + ': ' + "
                "document.getElementById('MsgBoxText').textContent;");
  }

  test::LoopbackHttpServer server_;
};

// The update the user starts lists each article in the panel as it arrives, while the update
// runs; the panel empties and goes when the update is done. The desktop has no notification
// service here: what the balloons say comes as a notice in the window.
TEST_F(FrameUpdateGui, ThePanelListsEachArticleAsItArrivesAndTheNoticeSaysWhatTheBalloonWould) {
  // No session bus answers: a balloon cannot be shown.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (roots_.Home() / "no-bus").string()).c_str(), 1);
  ServeNews(server_, roots_.Articles(),
            {{"Harbour reopens", {}}, {"Council budget agreed", {}}, {"Cup final tonight", std::chrono::seconds(3)}});
  FrameServices services = FrameServices::Absent();
  auto tray = std::make_shared<CTrayService>([this] { return window_->Window(); });
  services.systemTray = tray;
  Start(services);

  ClickOn("a.tb[data-cmd=\"300\"]");
  // The first two stories are in while the site still takes its time over the third.
  ASSERT_TRUE(WaitFor([&] {
    const std::string rows = PanelRows();
    return rows.find("Harbour reopens") != std::string::npos &&
           rows.find("Council budget agreed") != std::string::npos && PanelInSight();
  }, 15)) << PanelRows();
  EXPECT_EQ(Updates(), 0) << "seen while the update runs";
  EXPECT_EQ(PanelRows().find("Cup final tonight"), std::string::npos);
  EXPECT_NE(Notice().find_first_of("HC"), std::string::npos) << "a new article's title: " << Notice();
  test::ScreenshotForPeople("update-panel-running");

  ASSERT_TRUE(WaitFor([&] { return Updates() == 1; }));
  EXPECT_EQ(frame_->GetArticleStore()->GetArticleCount(), 3);
  EXPECT_TRUE(WaitFor([&] { return Page("return getComputedStyle(document.getElementById('UpdatingNewsDIV'))"
                                        ".display;") == "none"; }, 5)) << "the panel goes with the update";
  EXPECT_EQ(PanelRows(), "");
  EXPECT_EQ(Notice(), "3 new news added");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// An update of several scripts at once, their threads registering stories side by side: the panel
// lists every title in the order the update registered it (its article number), whatever batch of
// the hand-over to the window carried it.
TEST_F(FrameUpdateGui, ThePanelListsTheTitlesInTheOrderTheUpdateRegisteredThem) {
  constexpr int kScripts = 6;
  constexpr int kStories = 50;
  for (int s = 0; s < kScripts; ++s) {
    // The site takes its time over some stories, so that the hand-over runs in many batches.
    std::vector<Story> stories;
    for (int i = 0; i < kStories; ++i)
      stories.push_back({"Desk" + std::to_string(s) + " story " + std::to_string(i),
                         std::chrono::milliseconds((i * 7 + s * 13) % 40)});
    ServeSection(server_, roots_.Articles(), "desk" + std::to_string(s), "Desk" + std::to_string(s), stories);
  }
  Start();
  ASSERT_FALSE(HasFatalFailure());
  // Every row the page is given, kept past the end of the update, which empties the panel.
  ASSERT_EQ(Page("const add = window.CV_AddNewsUpdatingRow; window.cvTestRows = [];"
                 "window.CV_AddNewsUpdatingRow = (...rows) => { cvTestRows.push(...rows); return add(...rows); };"
                 "return 'kept';"),
            "kept");
  ClickOn("a.tb[data-cmd=\"300\"]");
  ASSERT_TRUE(WaitFor([&] { return Updates() == 1; }, 120));

  std::vector<std::pair<uint32_t, std::string>> byNumber;
  {
    CArticleStore& store = *frame_->GetArticleStore();
    auto lock = store.Lock();
    for (const CArticleRecord* r : store.GetAllArticles()) byNumber.emplace_back(r->articleId, r->title.str());
  }
  ASSERT_EQ(byNumber.size(), static_cast<size_t>(kScripts * kStories));
  std::sort(byNumber.begin(), byNumber.end());
  std::vector<std::string> registered;
  for (const auto& [number, title] : byNumber) registered.push_back(title);
  std::vector<std::string> shown;
  const std::string rows = Page("return cvTestRows.join('\\n');");
  for (size_t at = 0; at <= rows.size();) {
    const size_t end = std::min(rows.find('\n', at), rows.size());
    const std::string row = rows.substr(at, end - at);
    if (row.find(" story ") != std::string::npos) shown.push_back(row);
    at = end + 1;
  }
  EXPECT_EQ(shown, registered);
}

// The first update in a wide window: the panel's slide in ends inside the page, whatever the
// titles' length (one has no place to break), with its close button where the user sees and
// reaches it.
TEST_F(FrameUpdateGui, TheUpdatePanelEndsInsideAWideWindowWithItsCloseButton) {
  ServeNews(server_, roots_.Articles(),
            {{"Harbour reopens after the long winter storm closed every quay of the old town for weeks", {}},
             {"Council_budget_agreed_after_a_night_of_talks_between_every_party_of_the_town_hall_and_the_mayor_"
              "and_every_ward_of_the_town_and_its_villages_with_the_harbour_board_the_schools_the_hospital_and_"
              "the_bus_company_all_asking_for_more", {}},
             {"Cup final tonight", std::chrono::seconds(3)}});
  StartFrame(FrameServices::Absent());
  ASSERT_FALSE(HasFatalFailure());
  PlaceWindow({0, 0, 1600, 1000});
  ASSERT_FALSE(HasFatalFailure());
  Settle();
  ClickOn("a.tb[data-cmd=\"300\"]");
  // At rest: shown, the rows in, and its place no longer moving.
  const auto atRest = [&] {
    return Page("const p = document.getElementById('UpdatingNewsDIV');"
                "if (getComputedStyle(p).display === 'none') return 'false';"
                "if (document.querySelectorAll('#UpdatingNewsRows td').length < 2) return 'false';"
                "return String(p.getAnimations().length === 0);") == "true";
  };
  ASSERT_TRUE(WaitFor(atRest, 15)) << PanelRows();
  Settle();
  const std::string where =
      Page("const p = document.getElementById('UpdatingNewsDIV').getBoundingClientRect();"
           "const c = document.getElementById('UpdatingNewsClose'); const b = c.getBoundingClientRect();"
           "const top = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);"
           "return [p.left >= 0 && p.right <= innerWidth && p.top >= 0 && p.bottom <= innerHeight,"
           "        b.width > 0 && top === c, Math.round(p.left), Math.round(p.right), innerWidth].join(' ');");
  EXPECT_EQ(where.substr(0, where.find(' ', where.find(' ') + 1)), "true true")
      << "inside the page, close button in sight (inside, close, left, right, page width): " << where;
  test::ScreenshotForPeople("update-panel-1600x1000");
  ClickOn("#UpdatingNewsClose");
  EXPECT_TRUE(WaitFor([&] {
    return Page("return getComputedStyle(document.getElementById('UpdatingNewsDIV')).display;") == "none";
  })) << "the close button closes it";
}

// A read-only articles folder: the update keeps nothing and says so in the window. Once the folder
// can be written, the next update fetches the article the first could not keep.
TEST_F(FrameUpdateGui, AReadOnlyArticlesFolderIsSaidInTheWindowAndTheArticleComesLater) {
  ServeNews(server_, roots_.Articles(), {{"Mill fire", {}}});
  Start();
  CArticleStore& store = *frame_->GetArticleStore();
  SetTreePermissions(roots_.Articles(), fs::perms(0555), fs::perms(0444));
  {
    // The update's threads start while root, too, must respect the folder's permissions.
    test::ScopedNoFileOverride asAUser;
    ClickOn("a.tb[data-cmd=\"300\"]");
    ASSERT_TRUE(WaitFor([&] { return Updates() == 1; }));
  }
  SetTreePermissions(roots_.Articles(), fs::perms(0755), fs::perms(0644));
  EXPECT_EQ(store.GetArticleCount(), 0);
  ASSERT_TRUE(WaitFor([&] { return !MessageBox().empty(); }));
  EXPECT_EQ(MessageBox(), "Articles Not Saved: 1 article could not be written to the articles folder " +
                              roots_.Articles().string() +
                              ". The next update fetches it again once the folder can be written.");
  test::ScreenshotForPeople("articles-not-saved");

  ClickOn("#MsgBoxOK");
  ASSERT_TRUE(WaitFor([&] { return MessageBox().empty(); }));
  ClickOn("a.tb[data-cmd=\"300\"]");
  ASSERT_TRUE(WaitFor([&] { return Updates() == 2; }));
  ASSERT_EQ(store.GetArticleCount(), 1);
  {
    auto lock = store.Lock();
    for (const CArticleRecord* r : store.GetAllArticles()) EXPECT_EQ(r->title, "Mill fire");
  }
  EXPECT_TRUE(fs::exists(roots_.Articles() / "urlData.dat"));
  Settle();
  EXPECT_EQ(MessageBox(), "") << "nothing to say this time";
}

// With "Show script errors" on, a button update is kept for its messages. The user who closes its
// panel while it runs has read them: the update ends as any other, and the timer's next tick
// starts the next update.
TEST_F(FrameUpdateGui, ClosingThePanelOfAButtonUpdateLetsTheTimedUpdatesRunAgain) {
  CRegistryKey(HKEY_LOCAL_MACHINE, std::string(store::kSettingsKeyPath)).WriteDWord("ScriptErrors", 1);
  ServeNews(server_, roots_.Articles(), {{"Ferry timetable", {}}, {"Bridge works", std::chrono::seconds(3)}});
  Start();
  ClickOn("a.tb[data-cmd=\"300\"]");
  ASSERT_TRUE(WaitFor([&] { return PanelRows().find("Ferry timetable") != std::string::npos && PanelInSight(); }, 15))
      << PanelRows();
  // The panel has ended its slide in: its close button is where the user sees it.
  ASSERT_TRUE(WaitFor([&] { return Page("return String(Math.round(document.getElementById('UpdatingNewsDIV')"
                                        ".getBoundingClientRect().left));") == "300"; }));
  ASSERT_EQ(Updates(), 0) << "closed while the update runs";
  test::ScreenshotForPeople("update-panel-before-close");
  ClickOn("#UpdatingNewsClose");
  EXPECT_TRUE(WaitFor([&] { return Page("return getComputedStyle(document.getElementById('UpdatingNewsDIV'))"
                                        ".display;") == "none"; }));
  ASSERT_TRUE(WaitFor([&] { return Updates() == 1; }, 30)) << "the closed update ends";
  EXPECT_EQ(frame_->GetArticleStore()->GetArticleCount(), 2);

  frame_->OnTimer(kTimerAutoUpdate);
  EXPECT_TRUE(Traced("update started (timer)"));
  ASSERT_TRUE(WaitFor([&] { return Updates() == 2; }));
}

}  // namespace
}  // namespace cv::shell
