// The main frame's article view on the recording page: articles shown, the lists answered, the filters and menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/comreg/comreg.h"
#include "platform/pagehost/FakePageHost.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/ListBridge.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "tests/shell/MainFrameTestSupport.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;
using cv::update::ScriptCategory;
using cv::update::ScriptRecord;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::FakePageHost;
using pagehost::SurfaceInput;

// Menus answered by a script: the items each menu showed, and the command to choose.
class ScriptedMenus final : public IUiControls {
 public:
  bool ChooseFolder(const std::string&, const std::string&, std::string*) override { return false; }
  UINT TrackPopupMenu(const std::vector<MenuItem>& items, int x, int y) override {
    std::string line = std::to_string(x) + "," + std::to_string(y) + ":";
    for (const MenuItem& m : items) line.append(" ").append(std::to_string(m.command));
    shown.push_back(line);
    return choose;
  }
  std::vector<std::string> shown;
  UINT choose = 0;
};

std::string ArticleText(const std::string& title, const std::string& body) {
  return "<new>" + title + "\r\n<catset>Source=Daily</catset>\r\n\r\n<base href=\"http://news.example/" + title +
         "\">\r\n" + body;
}

class MainFrameView : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = roots_.Home() / "articles";
    // No automatic purge of these old fixture articles and no news update at start: a settings
    // version from before the current one would start an update as soon as the page is loaded,
    // and its rows would come into the page's trace whenever its worker gets to run.
    ASSERT_EQ(test::PrepareListFrame(page_, folder_), "");
    CRegistryKey settings(reg::Root::LocalMachine, store::kSettingsKeyPath);
    settings.WriteDWord("SavedVersionMajor", kSettingsVersionMajor);
    settings.WriteDWord("SavedVersionMinor", kSettingsVersionMinor);
    fs::create_directories(folder_ / "logos");
    FrameServices services = FrameServices::Absent();
    services.uiControls = menus_;
    frame_ = std::make_unique<CMainFrame>(&page_, nullptr, services);
    ASSERT_EQ(frame_->OnCreate(), 0);
    AddArticle("200501310000_Daily_a0.aml", "Alpha", 100);
    AddArticle("200501311530_Weekly_b0.aml", "Beta", 200);
    AddArticle("200502011200_Daily_c0.aml", "Gamma", 300);
    Store().AddCategoryValue(kCategoryNewsSource, "Daily");
    Store().AddCategoryValue(kCategoryNewsSource, "Weekly");
    Store().ClearFilters(FALSE);
    page_.SimulateDocumentComplete(kMainPageUrl);
    PumpWaitingMessages();
    page_.ClearTrace();
  }
  void TearDown() override { frame_.reset(); }

  CArticleStore& Store() { return *frame_->GetArticleStore(); }
  void AddArticle(const std::string& name, const std::string& title, uint32_t received) {
    test::WriteAll(folder_ / "aml" / name, ArticleText(title, "<p>" + title + " body</p>"));
    Store().AddArticle(storetest::MakeRecord(name, title, received));
  }
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : page_.Trace())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  void ClickRow(const std::string& list, int row, int button = 0) {
    SurfaceInput size;
    size.kind = SurfaceInput::Size;
    size.width = 300;
    size.height = 400;
    page_.FireSurface(list, size);
    std::string png;
    ASSERT_TRUE(CListControlEventSink::LoadListPicture("res://lists/" + list + ".png"));  // lays the rows out
    SurfaceInput press;
    press.kind = SurfaceInput::Down;
    press.x = 60;
    press.y = row * 20 + 5;
    press.button = button;
    page_.FireSurface(list, press);
  }

  test::TempRoots roots_;
  fs::path folder_;
  FakePageHost page_;
  std::shared_ptr<ScriptedMenus> menus_ = std::make_shared<ScriptedMenus>();
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MainFrameView, ClickOnARowShowsThatArticleAndMovesTheHeader) {
  ClickRow("SubjectList", 1);  // newest first: Gamma, Beta, Alpha
  ASSERT_EQ(Lines("frame ").size(), 1u);
  EXPECT_EQ(Lines("frame ")[0].rfind("frame Bv3PageFrame res://articles/temp.html?v=", 0), 0u);
  const std::string page = test::ReadAll(folder_ / "temp.html");
  EXPECT_NE(page.find("<h1>Beta</h1><b>2005/01/31 15:30 (GMT)</b><BR>"), std::string::npos) << page;
  EXPECT_NE(page.find("\r\n<p>Beta body</p></body></html>"), std::string::npos);
  EXPECT_EQ(Store().GetCurrentViewIndex(), 1);
  EXPECT_TRUE(Store().IsRead(1));
  EXPECT_EQ(Lines("call CV_AddHeaderText").back(), "call CV_AddHeaderText(\"2/3\")");

  page_.ClearTrace();
  ClickRow("SubjectList", 7);  // below the last row: nothing
  EXPECT_TRUE(Lines("frame ").empty());
}

TEST_F(MainFrameView, ArticleFilesOutsideTheFolderAndMissingFilesShowNothing) {
  frame_->ShowArticleFile("../../etc/passwd", TRUE, FALSE);
  frame_->ShowArticleFile("200501010000_Gone_x.aml", TRUE, FALSE);
  EXPECT_TRUE(Lines("frame ").empty());
  EXPECT_FALSE(fs::exists(folder_ / "temp.html"));
}

TEST_F(MainFrameView, LogoLinkOnlyWithLogosOnAndTheFilePresent) {
  test::WriteAll(folder_ / "logos" / "Daily", "GIF89a");
  std::string path;
  EXPECT_TRUE(frame_->GetSourceLogoPath(&path, "200501310000_Daily_a0.aml"));
  EXPECT_EQ(path, (folder_ / "logos" / "Daily").string());
  EXPECT_FALSE(frame_->GetSourceLogoPath(&path, "200501311530_Weekly_b0.aml"));  // no such logo
  EXPECT_FALSE(frame_->GetSourceLogoPath(&path, "200501311530_NoSource.aml"));
  EXPECT_EQ(frame_->GetArticleUrl("200501310000_Daily_a0.aml"), "http://news.example/Alpha");
}

// The header's n is the highlighted row's number: an index no row shows highlighted counts 0.
TEST_F(MainFrameView, HeaderCountsTheHighlightedRow) {
  frame_->SetCurrentViewIndex(2);
  frame_->RefreshSubjectList();
  EXPECT_EQ(Lines("call CV_AddHeaderText").back(), "call CV_AddHeaderText(\"0/3\")");
  EXPECT_EQ(Lines("call CV_AddOptionData").size(), 1u);  // called, and its failure ignored
  frame_->View().SelectRow(2);
  EXPECT_EQ(Lines("call CV_AddHeaderText").back(), "call CV_AddHeaderText(\"3/3\")");
  Store().QuickFilter("nothing-matches");
  frame_->RefreshSubjectList();
  EXPECT_EQ(Lines("call CV_AddHeaderText").back(), "call CV_AddHeaderText(\"No Subjects\")");
}

TEST_F(MainFrameView, CategoryTabAndValueFilterTheList) {
  SurfaceInput tab;
  tab.kind = SurfaceInput::Tab;
  tab.text = "3a";  // not a plain number: the kind stays News Source
  page_.FireSurface("IDCategoryList", tab);
  tab.text = "1";
  page_.FireSurface("IDCategoryList", tab);
  ClickRow("IDCategoryList", 1);  // "Weekly"
  EXPECT_EQ(Store().GetViewCount(), 1);
  EXPECT_EQ(Store().GetViewTitle(0), "Beta");
  EXPECT_EQ(Lines("show IDCellButtonAll").back(), "show IDCellButtonAll inline");
}

TEST_F(MainFrameView, FilterLinkBySourceNameAndUnknownSourceShowsNone) {
  page_.SimulateNavigation("res://articles/%3C3:daily%3E");  // found without regard to case
  EXPECT_EQ(Store().GetViewCount(), 2);
  EXPECT_EQ(Lines("show IDCellButtonAll").back(), "show IDCellButtonAll inline");
  page_.SimulateNavigation("res://articles/%3C3:Nobody%3E");  // no article of that source
  EXPECT_EQ(Store().GetViewCount(), 0);
  EXPECT_EQ(Lines("call CV_AddHeaderText").back(), "call CV_AddHeaderText(\"No Subjects\")");
}

TEST_F(MainFrameView, QuickFindFiltersByWords) {
  page_.AddElement("QuickFindEdit");
  page_.AddElement("CatQuickFindEdit");
  page_.SimulateDocumentComplete(kMainPageUrl);
  page_.Fire("QuickFindEdit", pagehost::ElementEvent::KeyUp, "gam");
  EXPECT_EQ(Store().GetViewCount(), 1);
  page_.Fire("CatQuickFindEdit", pagehost::ElementEvent::KeyUp, "zz");
  EXPECT_EQ(Lines("call fnMakeCatQFRed").back(), "call fnMakeCatQFRed(\"red\")");
  EXPECT_EQ(Store().GetViewCount(), 1);  // the filter stays
  page_.Fire("CatQuickFindEdit", pagehost::ElementEvent::KeyUp, "wee");
  EXPECT_EQ(Lines("call fnMakeCatQFRed").back(), "call fnMakeCatQFRed(\"normal\")");
  EXPECT_EQ(Store().GetViewCount(), 1);
  EXPECT_EQ(Store().GetViewTitle(0), "Beta");
}

// The field emptied, by its last letter or its clear button, gives back the rows shown before the
// first word, in their order; the remove-filter button stays only while another filter holds.
TEST_F(MainFrameView, EmptiedQuickFindGivesTheRowsBack) {
  page_.AddElement("QuickFindEdit");
  page_.SimulateDocumentComplete(kMainPageUrl);
  page_.ClearTrace();
  auto titles = [&] {
    std::string all;
    for (int i = 0; i < Store().GetViewCount(); ++i) all += Store().GetViewTitle(i) + " ";
    return all;
  };
  page_.Fire("QuickFindEdit", pagehost::ElementEvent::KeyUp, "");  // a key in the empty field
  EXPECT_TRUE(Lines("show IDCellButtonAll").empty());
  EXPECT_EQ(titles(), "Gamma Beta Alpha ");

  page_.Fire("QuickFindEdit", pagehost::ElementEvent::KeyUp, "a");
  page_.Fire("QuickFindEdit", pagehost::ElementEvent::KeyUp, "al");
  EXPECT_EQ(titles(), "Alpha ");
  EXPECT_EQ(Lines("show IDCellButtonAll").back(), "show IDCellButtonAll inline");
  page_.Fire("QuickFindEdit", pagehost::ElementEvent::KeyUp, "");
  EXPECT_EQ(titles(), "Gamma Beta Alpha ");
  EXPECT_EQ(Lines("show IDCellButtonAll").back(), "show IDCellButtonAll none");
  EXPECT_EQ(Lines("show IDCellButtonNormalEdge").back(), "show IDCellButtonNormalEdge inline");

  page_.SimulateNavigation("res://articles/%3C3:Daily%3E");  // the source filter first
  PumpWaitingMessages();
  ASSERT_EQ(titles(), "Gamma Alpha ");
  page_.Fire("QuickFindEdit", pagehost::ElementEvent::KeyUp, "gam");
  EXPECT_EQ(titles(), "Gamma ");
  page_.Fire("QuickFindEdit", pagehost::ElementEvent::KeyUp, "");
  EXPECT_EQ(titles(), "Gamma Alpha ");
  EXPECT_EQ(Lines("show IDCellButtonAll").back(), "show IDCellButtonAll inline");
}

// The subject list's menu opens where the pointer is, wherever the right click was.
TEST_F(MainFrameView, SubjectListMenuOpensAtThePointer) {
  CvPoint cursor{640, 480};
  frame_->SetCursorSource([&] { return cursor; });
  ClickRow("SubjectList", 1, 2);
  PumpWaitingMessages();
  ASSERT_EQ(menus_->shown.size(), 1u);
  EXPECT_EQ(menus_->shown[0].rfind("640,480: 54001 0 54002 54003", 0), 0u) << menus_->shown[0];
  cursor = {12, 700};
  ClickRow("SubjectList", 0, 2);
  PumpWaitingMessages();
  ASSERT_EQ(menus_->shown.size(), 2u);
  EXPECT_EQ(menus_->shown[1].rfind("12,700:", 0), 0u) << menus_->shown[1];
}

TEST_F(MainFrameView, ContextMenuNoneOnTheHomePageAndDismissedStepsOnce) {
  page_.SimulateContextMenu(100, 200);  // the home page is shown after start
  PumpWaitingMessages();
  EXPECT_TRUE(menus_->shown.empty());

  ClickRow("SubjectList", 0);
  CvPoint cursor{100, 200};
  frame_->SetCursorSource([&] { return cursor; });
  page_.SimulateContextMenu(100, 200);
  PumpWaitingMessages();
  ASSERT_EQ(menus_->shown.size(), 1u);
  EXPECT_EQ(menus_->shown[0], "101,201: 32784 32783 0 32778 32779 32780 0 32774 0 32777");
  EXPECT_EQ(Store().GetCurrentViewIndex(), 1);  // dismissed without moving: the next article

  cursor = {140, 200};
  page_.SimulateContextMenu(100, 200);
  PumpWaitingMessages();
  EXPECT_EQ(Store().GetCurrentViewIndex(), 1);  // moved away: no step

  cursor = {100, 200};
  menus_->choose = 32778;  // Top Article
  page_.SimulateContextMenu(100, 200);
  PumpWaitingMessages();
  EXPECT_EQ(Store().GetCurrentViewIndex(), 0);  // the command, and no extra step
}

// The article menu's "Next Article" steps one row on; on the last row it stays there: it neither
// wraps to the first article nor marks that one read. A dismissed menu steps the same way.
TEST_F(MainFrameView, NextArticleOfTheMenuStaysOnTheLastRow) {
  ClickRow("SubjectList", 1);  // Gamma, Beta, Alpha: Beta
  CvPoint cursor{100, 200};
  frame_->SetCursorSource([&] { return cursor; });
  menus_->choose = 32779;
  struct Step {
    int row;
    const char* header;
  };
  for (const Step& step : {Step{2, "3/3"}, Step{2, "3/3"}, Step{2, "3/3"}}) {
    page_.ClearTrace();
    page_.SimulateContextMenu(100, 200);
    PumpWaitingMessages();
    EXPECT_EQ(Store().GetCurrentViewIndex(), step.row);
    EXPECT_EQ(Lines("call CV_AddHeaderText").back(), std::string("call CV_AddHeaderText(\"") + step.header + "\")");
  }
  EXPECT_FALSE(Store().IsRead(0)) << "the first article was never shown";
  EXPECT_NE(test::ReadAll(folder_ / "temp.html").find("<h1>Alpha</h1>"), std::string::npos);
  menus_->choose = 0;  // dismissed where it opened: the same step
  page_.SimulateContextMenu(100, 200);
  PumpWaitingMessages();
  EXPECT_EQ(Store().GetCurrentViewIndex(), 2);
  EXPECT_FALSE(Store().IsRead(0));
}

TEST_F(MainFrameView, SourceMenusFromNewsStandLinks) {
  menus_->choose = 0;
  page_.SimulateNavigation("cvscriptprops:My%20Source|||120|||340");
  page_.SimulateNavigation("cvscriptcatprops:World|||5|||6");
  PumpWaitingMessages();
  EXPECT_EQ(menus_->shown, (std::vector<std::string>{"120,340: 56001 56002 56003", "5,6: 56051 56052"}));
}

// The news stand is built when the main page has loaded and again on every home-page event that
// changes it; each build is shown in the content frame.
TEST_F(MainFrameView, NewsStandBuiltAtLoadAndOnHomePageEvents) {
  ASSERT_TRUE(fs::is_regular_file(folder_ / "newHome.html"));
  fs::remove(folder_ / "newHome.html");
  for (const char* link : {"edbevt:Nobody", "scriptcatevt:CCC:chkWorld"}) {
    SCOPED_TRACE(link);
    page_.ClearTrace();
    page_.SimulateNavigation(link);
    PumpWaitingMessages();
    EXPECT_TRUE(fs::is_regular_file(folder_ / "newHome.html"));
    ASSERT_EQ(Lines("frame ").size(), 1u);
    EXPECT_EQ(Lines("frame ")[0].rfind("frame Bv3PageFrame res://articles/newHome.html?v=", 0), 0u);
    fs::remove(folder_ / "newHome.html");
  }
  page_.ClearTrace();
  frame_->OnHomePageEvent(3, nullptr);  // not a mode that changes the stand: no build
  EXPECT_FALSE(fs::exists(folder_ / "newHome.html"));
}

TEST_F(MainFrameView, ManualOrFaqAndReadOrder) {
  frame_->OnPageCommand(19);
  EXPECT_EQ(Lines("frame ").back(), "frame Bv3PageFrame res://articles/faq.htm");
  test::WriteAll(folder_ / "WinPPCManual.htm", "<p>manual</p>");
  frame_->OnPageCommand(19);
  EXPECT_EQ(Lines("frame ").back(), "frame Bv3PageFrame res://articles/WinPPCManual.htm");

  Store().GetAllArticles();
  ClickRow("SubjectList", 2);  // Alpha read last
  frame_->OnPageCommand(307);  // read order: unread first, then by reading time
  EXPECT_EQ(Store().GetViewTitle(2), "Alpha");
  EXPECT_EQ(Lines("call SelectAndColor").size(), 1u);
}

TEST_F(MainFrameView, HomePageEventsRebuildTheNewsStandAfterACategoryCheckOrAScriptToggle) {
  ScriptCategory world;
  world.name = "World News";
  world.group = "General";
  world.id = 1;
  world.type = 2;
  world.shown = 0;
  frame_->GetScriptRegistry()->Categories()->push_back(world);
  ScriptRecord daily;
  daily.key = "daily";
  daily.name = "Daily";
  daily.categoryId = 1;
  frame_->GetScriptRegistry()->Scripts()->push_back(daily);
  test::WriteAll(folder_ / "scripts" / "daily[03]harvo.txt", "x");

  page_.SimulateNavigation("res://articles/SCRIPTCATEvt:CCC:chkWorldNews");
  EXPECT_EQ(frame_->GetScriptRegistry()->Categories()->at(0).shown, 1);
  ASSERT_EQ(Lines("frame ").size(), 1u);
  EXPECT_EQ(Lines("frame ")[0].rfind("frame Bv3PageFrame res://articles/newHome.html?v=", 0), 0u);
  std::string stand = test::ReadAll(folder_ / "newHome.html");
  EXPECT_NE(stand.find("id=\"chkWorldNews\" onclick=\"OnClickCheckBox('chkWorldNews')\" checked"), std::string::npos)
      << stand;
  EXPECT_NE(stand.find("class=\"TextBlackLink\">Daily</a>"), std::string::npos);

  page_.SimulateNavigation("res://articles/EDBEvt:Daily");  // the source's script toggled off
  EXPECT_EQ(frame_->GetScriptRegistry()->Scripts()->at(0).enabled, 0);
  EXPECT_TRUE(fs::exists(folder_ / "scripts" / "daily[99903]harvo.txt"));
  EXPECT_EQ(Lines("frame ").size(), 2u);
  stand = test::ReadAll(folder_ / "newHome.html");
  EXPECT_NE(stand.find("class=\"TextBlackDisabledLink\">Daily</a>"), std::string::npos) << stand;

  page_.SimulateNavigation("res://articles/EDBEvt:Nobody");  // no such source: the stand is shown again
  EXPECT_EQ(frame_->GetScriptRegistry()->Scripts()->at(0).enabled, 0);
  EXPECT_EQ(Lines("frame ").size(), 3u);
}

// Every page-command number: the listed ones do their one visible thing on the page, every other
// number does nothing at all. Commands that close the window, start an update or ask for a file
// (3, 4, 7, 8, 9, 10, 50, 200-202, 300) have their own tests with the services they need.
TEST_F(MainFrameView, EveryPageCommandNumberDoesItsOneThingOrNothing) {
  ASSERT_EQ(frame_->GetNewsUpdate(), nullptr) << "an update's rows would mix into the trace";
  ClickRow("SubjectList", 1);  // an article is shown: the text-size commands act
  page_.DefineFunction("CV_GetDropDownSelection", "0");
  struct Case {
    unsigned command;
    const char* line;  // a line the command leaves in the page's trace
  };
  const Case kCases[] = {
      {1, R"(call CVGUIMaster_ShowDlg("IDArchiveDIV", "show"))"},
      {2, R"(call CVGUIMaster_ShowDlg("IDPurgeDIV", "show"))"},
      {5, R"(call CVGUIMaster_ShowDlg("IDExportTimeDIV", "show"))"},
      {6, R"(call CVGUIMaster_ShowDlg("IDExportTimeDIV", "show"))"},
      {11, R"(call CVGUIMaster_ShowDlg("ManageScriptsDIV", "show"))"},
      {13, R"(call CVGUIMaster_ShowDlg("NewsPreferencesDIV", "show"))"},
      {15, R"(call CV_ShowMessageBox("Corvane Palm", "PalmOS device support is not available in your PC", "stop", ""))"},
      {17, "frame Bv3PageFrame res://articles/temp.html?v="},
      {18, "frame Bv3PageFrame res://articles/temp.html?v="},
      {19, "frame Bv3PageFrame res://articles/faq.htm"},
      {20, "frame Bv3PageFrame res://CVNewUI.exe/About.htm"},
      {299, "find"},
      {301, "frame Bv3PageFrame res://articles/newHome.html?v="},
      {302, "frame Bv3PageFrame res://articles/temp.html?v="},
      {303, "frame Bv3PageFrame res://articles/temp.html?v="},
      {304, R"(call CVGUIMaster_ShowDlg("SearchDIV", "show"))"},
      {305, R"(call BV3GUIMaster_EnableToolbarComponent("303", "d"))"},  // the toolbar counts from 2
      {306, R"(call BV3GUIMaster_EnableToolbarComponent("304", "d"))"},
      {307, "call SelectAndColor()"},
      {308, R"(call Bv3GUIMaster_ShowCatTab("toggle"))"},
      {310, R"(call CVGUIMaster_ShowDlg("FTPPrefsDiv", "show", "true"))"},
  };
  for (const Case& c : kCases) {
    page_.ClearTrace();
    frame_->OnPageCommand(c.command);
    PumpWaitingMessages();
    const auto& trace = page_.Trace();
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [&](const std::string& l) { return l.rfind(c.line, 0) == 0; }))
        << "command " << c.command << " trace: " << ::testing::PrintToString(trace);
  }

  // 14, 16 and 309 reach services that are absent here: nothing on the page.
  const std::set<unsigned> kListed = {1,  2,  3,  4,  5,  6,  7,   8,   9,   10,  11,  13,  14,  15,  16,  17,  18,
                                      19, 20, 50, 200, 201, 202, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310};
  ClickRow("SubjectList", 0);
  const int index = Store().GetCurrentViewIndex();
  const int count = Store().GetViewCount();
  for (unsigned n = 0; n <= 1000; ++n) {
    if (kListed.count(n) != 0 && n != 14 && n != 16 && n != 309) continue;
    page_.ClearTrace();
    frame_->OnPageCommand(n);
    PumpWaitingMessages();
    EXPECT_TRUE(page_.Trace().empty()) << "command " << n << ": " << ::testing::PrintToString(page_.Trace());
    EXPECT_EQ(Store().GetCurrentViewIndex(), index) << "command " << n;
    EXPECT_EQ(Store().GetViewCount(), count) << "command " << n;
  }
}

}  // namespace
}  // namespace cv::shell
