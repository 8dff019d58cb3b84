// The main frame's page state, frame services, tray commands and page dialogs on the recording page host.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/pagehost/FakePageHost.h"
#include "platform/RegistryKey.h"
#include "platform/msgloop.h"
#include "platform/paths.h"
#include "shell/view/ElementEventSink.h"
#include "shell/view/FrameMessages.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageState.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;
using cv::store::kSettingsKeyPath;
using cv::update::CNewsUpdateDialog;
using cv::update::ScriptRecord;
using cv::update::WM_UPDATE_TOOLTIP;
using cv::update::kAnswerYes;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::FakePageHost;

// The desktop half, scripted: a clipboard, a title dialog and a link recorder.
class FakeDesktop final : public IShellDesktop {
 public:
  // Unset means no clipboard text at all: the read then returns false and leaves the caller's
  // string untouched. A set but empty string would still count as a successful read.
  std::optional<std::string> clipboard;
  std::vector<std::string> links;
  std::vector<std::string> titles;
  // What the title dialog returns. The offered title is recorded either way and handed back
  // unedited, so with false a test can still see that the dialog was reached.
  bool titleOk = true;
  bool ReadClipboardText(std::string* text) override {
    if (!clipboard) return false;
    *text = *clipboard;
    return true;
  }
  // Declines without touching the name, as a cancelled chooser would.
  bool ChooseBookFile(std::string*) override { return false; }
  bool EditPostingTitle(std::string* title) override {
    titles.push_back(*title);
    return titleOk;
  }
  bool OpenLink(const std::string& url) override {
    links.push_back(url);
    return true;
  }
  void Tell(const std::string&, const std::string&) override {}
};

// The usage statistics' news posting, recorded: heading, news and time.
class RecordingCounters final : public IUsageCounters {
 public:
  struct Posting {
    std::string heading, news, time;
  };
  std::vector<Posting> posted;
  int emails = 0;
  void CountClick(int) override {}
  void CountEmail() override { ++emails; }
  void SaveCounters() override {}
  BOOL PostNewsItem(const std::string& news, const std::string& heading, const std::string& time,
                    const std::function<void(const std::string&)>&) override {
    // The arguments arrive as news then heading, while the record holds heading first, so the
    // order is swapped here. The callback is never run, and TRUE reports the posting as accepted.
    posted.push_back({heading, news, time});
    return TRUE;
  }
};

// Each test gets a fresh frame wired to three recorders: the page's trace, the desktop's links and
// titles, and the counters' postings. The frame keeps working on page_ and calls back into this
// object, so it must be gone before the other members are. Tests drive it through commands,
// messages or clicks and then read the recorders, the store or the composed page.
class FrameServicesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameServices services = FrameServices::Absent();
    // Everything but the usage counters keeps the value that Absent() gives.
    services.usageCounters = counters_;
    frame_ = std::make_unique<CMainFrame>(&page_, nullptr, services);
    // A fatal failure here ends the set-up and skips the test body, so no test runs on a frame
    // that was not created.
    ASSERT_EQ(frame_->OnCreate(), 0);
    desktop_ = std::make_shared<FakeDesktop>();
    frame_->SetShellDesktop(desktop_);
    // Questions are answered at once from answer_ rather than by a dialog. The text is kept so
    // that a test can tell whether anything was asked.
    frame_->SetQuestionAsker([this](const std::string& text, const std::string&) {
      questions_.push_back(text);
      return answer_;
    });
    // The start makes page calls of its own. Dropping them lets tests compare the whole trace, or
    // check that it is empty.
    page_.ClearTrace();
  }
  // The frame goes first and explicitly, while the page, the recorders and the temporary folders
  // it uses still exist.
  void TearDown() override { frame_.reset(); }

  CArticleStore& Store() { return *frame_->GetArticleStore(); }
  // An article file as the engine writes it; its address is the news site's page of that name.
  void WriteArticle(const std::string& name, const std::string& title, const std::string& body) {
    // The headers end at the blank line. The base line that follows carries the article's address,
    // which the mail command later needs.
    test::WriteAll(frame_->ArticlesFolder() / "aml" / name,
                   "<new>" + title + "\r\n<catset>Source=x</catset>\r\n\r\n<base href=\"http://news.example/" + name +
                       "\">\r\n" + body);
  }
  void AddArticles(int count) {
    // Day and source both follow from i: 0 gives 202401011200_Alpha_x0.aml and 1 gives
    // 202401021200_Beta_x1.aml. The record's number rises with i too, so the highest title is the
    // newest and comes first in the view. Day 1 + i is a real January date only up to a count of
    // 31.
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "202401%02d1200_%s_x%d.aml", 1 + i, i % 2 ? "Beta" : "Alpha", i);
      WriteArticle(name, "Title " + std::to_string(i), "<p>body " + std::to_string(i) + "</p>");
      Store().AddArticle(storetest::MakeRecord(name, "Title " + std::to_string(i), 100 + i));
    }
    Store().AddCategoryValue(kCategoryNewsSource, "Alpha");
    Store().AddCategoryValue(kCategoryNewsSource, "Beta");
    // The view is refreshed after the records and sources are in, since tests read rows straight
    // after this call.
    Store().ClearFilters(FALSE);
  }
  // A click on the page's element of that id, as its connected sink reports it.
  void Click(const std::string& id) {
    // The element has to exist in the page before the sink can connect to it. The sink lives only
    // for this one click.
    page_.AddElement(id);
    CElementClickSink sink;
    // A failure here leaves only this helper, so the calling test goes on without the click having
    // been delivered.
    ASSERT_TRUE(sink.Connect(&page_, id));
    frame_->OnPageClick(&sink);
  }
  // The title of the article page the view composed last ("" when none).
  std::string ShownTitle() const {
    // The composed page stays on disk between calls. An unchanged title therefore means either
    // that the same article was composed again or that nothing was, and a test that must tell
    // these apart removes the file first.
    const std::string page = test::ReadAll(frame_->ArticlesFolder() / "temp.html");
    const size_t open = page.find("<h1>");
    const size_t close = page.find("</h1>");
    // The 4 is the length of the opening tag. For "<h1>Snow</h1>" open is 0 and close is 8, so
    // four characters from position 4 are taken: "Snow".
    return open == std::string::npos || close == std::string::npos ? std::string()
                                                                    : page.substr(open + 4, close - open - 4);
  }
  bool Called(const std::string& prefix) const {
    // A match at position 0 is a prefix test, so callers can leave off trailing arguments they
    // don't care about.
    return std::any_of(page_.Trace().begin(), page_.Trace().end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }

  // Declared first and so destroyed last: the folders outlive everything that may still write to
  // them.
  test::TempRoots roots_;
  FakePageHost page_;
  std::unique_ptr<CMainFrame> frame_;
  std::shared_ptr<FakeDesktop> desktop_;
  std::shared_ptr<RecordingCounters> counters_ = std::make_shared<RecordingCounters>();
  std::vector<std::string> questions_;
  int answer_ = kAnswerYes;
};

TEST_F(FrameServicesFixture, DialogCommandsFillAndShowTheirPanels) {
  AddArticles(2);
  struct Case {
    unsigned command;
    const char* first;
    const char* shown;
  } cases[] = {
      {kCmdArchive, "call CV_Archive_ResetFields()", R"(call CVGUIMaster_ShowDlg("IDArchiveDIV", "show"))"},
      {kCmdPurge, "call CV_Purge_ResetFields()", R"(call CVGUIMaster_ShowDlg("IDPurgeDIV", "show"))"},
      {kCmdExportPalm, "call CV_ExportTime_ResetFields()", R"(call CVGUIMaster_ShowDlg("IDExportTimeDIV", "show"))"},
      {kCmdSearch, R"(call CVGUIMaster_ShowDlg("SearchDIV", "show"))", R"(call CVGUIMaster_ShowDlg("SearchDIV", "show"))"},
  };
  for (const Case& c : cases) {
    // Both the first and the last call are compared, so calls left from the previous command would
    // spoil the next case.
    page_.ClearTrace();
    frame_->OnPageCommand(c.command);
    // The checks below take front() and back(), which are undefined on an empty trace, hence the
    // fatal form.
    ASSERT_FALSE(page_.Trace().empty()) << c.command;
    EXPECT_EQ(page_.Trace().front(), c.first) << c.command;
    EXPECT_EQ(page_.Trace().back(), c.shown) << c.command;
  }
  page_.ClearTrace();
  frame_->OnPageCommand(kCmdExportBv3);
  EXPECT_TRUE(page_.Trace().empty()) << "the file chooser was cancelled";
}

TEST_F(FrameServicesFixture, ScriptFromTheClipboardLandsInTheScriptsFolder) {
  frame_->OnPageCommand(kCmdScriptFromClipboard);
  EXPECT_TRUE(Called("call CV_ShowMessageBox(\"No Harvo Script Found\"")) << "empty clipboard";
  EXPECT_TRUE(questions_.empty());

  // The source value names the file, and the blank line before END is expected to be gone from the
  // saved script.
  desktop_->clipboard = "DEF\r\nsource = \"Daily News\"\r\n\r\nEND\r\n";
  frame_->OnPageCommand(kCmdScriptFromClipboard);
  // One question came up, and the default yes let the script be saved. The failed first try asked
  // nothing.
  ASSERT_EQ(questions_.size(), 1u);
  const fs::path file = frame_->ArticlesFolder() / "scripts" / "Daily News_harvo.txt";
  EXPECT_EQ(test::ReadAll(file), "DEF\r\nsource = \"Daily News\"\r\nEND\r\n");
}

// The text size belongs to articles: on the home page and the manual the commands do nothing, and
// at either end of the steps nothing is posted.
TEST_F(FrameServicesFixture, TextSizeCommandsActOnlyOnArticlesAndOnlyWhenAStepExists) {
  // Runs one command and returns the size that results. The step is posted rather than applied
  // inside the command, so the queue has to be emptied before the size is read.
  const auto command = [this](unsigned c) {
    frame_->OnPageCommand(c);
    PumpWaitingMessages();
    return frame_->ArticleTextSize();
  };
  AddArticles(3);
  EXPECT_EQ(command(kCmdTextLarger), 12) << "the home page is shown after the start";
  EXPECT_EQ(command(kCmdTextSmaller), 12);

  // After an update the first article is shown: the home page is gone.
  CRegistryKey(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath)).WriteDWord("JumpToTop", 1);
  // Loaded after the registry write, so that the new JumpToTop value is in force for the jump
  // below.
  frame_->LoadSettings();
  frame_->JumpToFirstArticle();
  // Twenty presses are more than there are steps above 12, so the size reaches the top and the
  // remaining presses must leave it at 72.
  for (int i = 0; i < 20; ++i) command(kCmdTextLarger);
  EXPECT_EQ(frame_->ArticleTextSize(), 72);
  // Sent straight to the handler, so no pumping is needed. A first parameter of 1 goes one step
  // down, from 72 to 48.
  frame_->OnMessage(WM_TEXT_SIZE_STEP, 1, 0);
  EXPECT_EQ(frame_->ArticleTextSize(), 48);

  // The manual is a help page until an article is shown again.
  test::WriteAll(frame_->ArticlesFolder() / "WinPPCManual.htm", "<html>manual</html>");
  EXPECT_EQ(command(kCmdManual), 48);
  EXPECT_EQ(command(kCmdTextSmaller), 48) << "the manual is shown";
  // Showing an article ends the manual's hold on the commands, and the next press steps from 48 to
  // 36.
  frame_->ShowArticle(1, TRUE);
  EXPECT_EQ(command(kCmdTextSmaller), 36);

  // Without the manual the FAQ opens, which is no help page: the commands stay.
  fs::remove(frame_->ArticlesFolder() / "WinPPCManual.htm");
  command(kCmdManual);
  // The step from 36 to 28 proves that the commands still act after the fallback page was opened.
  EXPECT_EQ(command(kCmdTextSmaller), 28);

  EXPECT_EQ(command(kCmdHome), 28);
  EXPECT_EQ(command(kCmdTextLarger), 28) << "the home page again";
}

TEST_F(FrameServicesFixture, PurgeButtonActsOnlyWithArticlesAndLeavesTheListCounted) {
  // The panel's hide call serves as the sign that the purge went ahead, so its absence shows that
  // the click was ignored.
  Click("IDButtonPurge");
  EXPECT_FALSE(Called("call CVGUIMaster_ShowDlg(\"IDPurgeDIV\", \"hide\")")) << "an empty store";

  AddArticles(3);
  // The panel left at 2 to 3 January 2024.
  page_.DefineFunction("CV_GetDropDownSelection", [](const std::vector<std::string>& args) {
    // The values are list positions, not dates: 28 stands for 2024, and days count from zero, so
    // "1" is the 2nd and "2" the 3rd.
    const std::map<std::string, std::string> at = {{"PurgeFromYear", "28"}, {"PurgeFromDate", "1"},
                                                   {"PurgeToYear", "28"},   {"PurgeToDate", "2"}};
    // A call without arguments, or for a list not named above, answers "0", the first entry. The
    // month lists fall under this and so stand at January.
    const auto it = args.empty() ? at.end() : at.find(args[0]);
    return pagehost::PageCallResult{true, it == at.end() ? "0" : it->second};
  });
  page_.ClearTrace();
  Click("IDButtonPurge");
  EXPECT_TRUE(Called("call CVGUIMaster_ShowDlg(\"IDPurgeDIV\", \"hide\")"));
  // The articles are dated 1, 2 and 3 January. Both ends of the range are included, so only the
  // one of the 1st is left.
  EXPECT_EQ(Store().GetArticleCount(), 1);
  // The header counts what is left (from the current article, none shown here).
  EXPECT_TRUE(Called("call CV_AddHeaderText(\"0/1\")")) << ::testing::PrintToString(page_.Trace());
}

// OK of the news-source preferences opened from the script manager: the page's values reach the
// record, the manager renames the script as the record now says, and the list is drawn anew.
TEST_F(FrameServicesFixture, ScriptPreferencesFromTheManagerApplyAndRefreshTheList) {
  test::WriteAll(frame_->ArticlesFolder() / "scripts" / "daily[01]harvo.txt", "DEF\r\nEND\r\n");
  page_.DefineFunction("CV_ScriptManagementGetSelection", "0");
  page_.DefineFunction("CV_IsColorPickerShown", "false");
  page_.DefineFunction("CV_GetColor", "#000000");
  // Only the disable box is ticked; every other check box reads as off.
  page_.DefineFunction("CV_GetCheckSelection", [](const std::vector<std::string>& args) {
    return pagehost::PageCallResult{true, !args.empty() && args[0] == "ChangeScriptDisable" ? "true" : "false"};
  });
  frame_->OnPageCommand(kCmdScriptManager);
  // The dialog must be opened from the manager before its OK is clicked, because that is what ties
  // the dialog to the selected script and brings the manager's follow-up.
  Click("ManageScriptsPreferences");
  // Cleared between the two clicks, so the header text found below can only come from OK and not
  // from opening the list.
  page_.ClearTrace();
  Click("IDChangeScriptsDone");
  EXPECT_TRUE(fs::is_regular_file(frame_->ArticlesFolder() / "scripts" / "daily[99901]harvo.txt"))
      << "the script was disabled in the dialog";
  // Fatal because front() follows. The size also shows that the renamed file replaced the old
  // entry instead of adding a second one.
  ASSERT_EQ(frame_->GetScriptRegistry()->Scripts()->size(), 1u);
  EXPECT_EQ(frame_->GetScriptRegistry()->Scripts()->front().enabled, 0);
  EXPECT_TRUE(Called("call CV_AddHeaderText(")) << ::testing::PrintToString(page_.Trace());
}

TEST_F(FrameServicesFixture, FtpToolTipWaitsForTheFirstUpload) {
  // The second parameter decides: with 1 the page is not called, whatever the first one holds.
  frame_->OnMessage(WM_UPDATE_TOOLTIP, 7, 1);
  EXPECT_TRUE(page_.Trace().empty());
  // With 0 the first parameter goes to the page as decimal text.
  frame_->OnMessage(WM_UPDATE_TOOLTIP, 1700000000, 0);
  EXPECT_EQ(page_.Trace(), std::vector<std::string>{R"(call fnTTSetToolTip("1700000000"))"});
}

TEST_F(FrameServicesFixture, TrayArticleCommandShowsThatArticleWhateverTheFilter) {
  // More articles than the menu's 20 entries, so the cut is tested as well as the order.
  AddArticles(25);
  // The filter leaves only the odd titles in the view. The menu must still begin with Title 24, an
  // Alpha article, which shows that it is not built from the filtered view.
  Store().ClearFilters(TRUE);
  Store().PushFilter(kCategoryNewsSource, Store().FindSourceIndex("Beta", nullptr), 0, FALSE);
  const std::vector<TrayArticle> menu = frame_->GetTrayArticles();
  ASSERT_EQ(menu.size(), 20u);
  EXPECT_EQ(menu[0].title, "Title 24");

  frame_->OnMessage(WM_TRAY_COMMAND, kTrayFirstArticle + 1, 0);  // Title 23, a Beta article
  EXPECT_EQ(ShownTitle(), "Title 23");
  BOOL found = FALSE;
  // The row is looked up by file name, because positions in the menu and in the filtered view
  // differ.
  const int row = Store().FindViewIndex(menu[1].fileName, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(Store().GetCurrentViewIndex(), row);
  EXPECT_EQ(frame_->View().CurrentViewIndex(), row);

  // The article is displayed, but having no row it cannot become the current one, so the store
  // stays on the row of Title 23.
  frame_->OnMessage(WM_TRAY_COMMAND, kTrayFirstArticle + 2, 0);  // Title 22, Alpha: not in the view
  EXPECT_EQ(ShownTitle(), "Title 22") << "shown even when the article is not in the view";
  EXPECT_EQ(Store().GetCurrentViewIndex(), row);

  // The entries are numbered 0 to 19, so 20 is the first number past the end. It must be ignored,
  // leaving the composed page as it was.
  frame_->OnMessage(WM_TRAY_COMMAND, kTrayFirstArticle + 20, 0);
  EXPECT_EQ(ShownTitle(), "Title 22") << "beyond the menu's articles";
}

TEST_F(FrameServicesFixture, MailGoesThroughTheDesktopWithTheArticleAddress) {
  AddArticles(3);
  Store().SetSelection({0, 1});
  // Minus one stands for the selection instead of a row. With two rows selected there is no single
  // article to mail.
  frame_->EmailArticle(-1);
  EXPECT_TRUE(desktop_->links.empty()) << "two articles selected";
  frame_->EmailArticle(0);
  ASSERT_EQ(desktop_->links.size(), 1u);
  // The subject's space becomes %20, and in the body even the dots are encoded. Only the beginning
  // is compared, as the article's file name follows. Row 0 is Title 2, the newest.
  EXPECT_EQ(desktop_->links[0].rfind("mailto:?subject=Title%202 (Corvane)&body=http%3A%2F%2Fnews%2Eexample%2F", 0), 0u)
      << desktop_->links[0];
  // Both calls are counted, including the one that opened no link, so counting does not depend on
  // the mail being made.
  EXPECT_EQ(counters_->emails, 2);
  // The file is rewritten without its base line while the store's record stays the same, which
  // shows that the address is read from the file at the time of mailing.
  test::WriteAll(frame_->ArticlesFolder() / "aml" / Store().GetViewFileName(0),
                 "<new>Title 2\r\n\r\n\r\nno address\r\n");
  frame_->EmailArticle(0);
  EXPECT_EQ(desktop_->links.size(), 1u) << "an article without an address is not mailed";
}

TEST_F(FrameServicesFixture, NewsPostingOnlyWithAGoogleSourceAndACapitalisedTitle) {
  const std::string name = "202401011200_Weather_x.aml";
  WriteArticle(name, "RAIN over the city", "<p>wet</p>");
  Store().AddArticle(storetest::MakeRecord(name, "RAIN over the city", 100));
  Store().ClearFilters(FALSE);
  frame_->ShowArticle(0, TRUE);
  ASSERT_EQ(ShownTitle(), "RAIN over the city");
  frame_->OnMessage(WM_POST_ARTICLE_TEXT, 1, 0);
  PumpWaitingMessages();
  EXPECT_TRUE(desktop_->titles.empty()) << "no source key with google";

  // The key contains "google", which is what opens the way to posting. Nothing else changes
  // between the two tries.
  ScriptRecord google;
  google.key = "news.google";
  google.name = "Google News";
  frame_->GetScriptRegistry()->Scripts()->push_back(google);
  frame_->OnMessage(WM_POST_ARTICLE_TEXT, 1, 0);
  PumpWaitingMessages();
  // The dialog is offered the title with each word capitalised and the rest lowered, so "RAIN"
  // becomes "Rain". The article's own heading keeps its capitals, as the check of the posted page
  // shows.
  EXPECT_EQ(desktop_->titles, std::vector<std::string>{"Rain Over The City"});
  // The news is the article's page as composed, and its time goes with it as the article shows it.
  ASSERT_EQ(counters_->posted.size(), 1u);
  EXPECT_EQ(counters_->posted[0].heading, "Rain Over The City");
  EXPECT_NE(counters_->posted[0].news.find("<h1>RAIN over the city</h1>"), std::string::npos);
  EXPECT_NE(counters_->posted[0].news.find("<p>wet</p>"), std::string::npos);
  // Matches the digits at the start of the file name: 202401011200 gives 2024-01-01 12:00, with
  // seconds at zero.
  EXPECT_EQ(counters_->posted[0].time, "2024-01-01 12:00:00");

  // The dialog still opens and records the title, but its refusal must stop the posting, so the
  // count stays at one.
  desktop_->titleOk = false;
  frame_->OnMessage(WM_POST_ARTICLE_TEXT, 1, 0);
  PumpWaitingMessages();
  EXPECT_EQ(counters_->posted.size(), 1u) << "cancelled";

  // An article dated at midnight has no time of day: its posting goes without one.
  const std::string midnight = "202401020000_Weather_y.aml";
  WriteArticle(midnight, "Snow", "<p>cold</p>");
  Store().AddArticle(storetest::MakeRecord(midnight, "Snow", 200));
  Store().ClearFilters(FALSE);
  // Shown by file name, so the test does not depend on which row the new article received.
  frame_->ShowArticleFile(midnight, TRUE, FALSE);
  desktop_->titleOk = true;
  frame_->OnMessage(WM_POST_ARTICLE_TEXT, 1, 0);
  PumpWaitingMessages();
  // Fatal because the second posting is indexed below.
  ASSERT_EQ(counters_->posted.size(), 2u);
  EXPECT_EQ(counters_->posted[1].heading, "Snow");
  EXPECT_EQ(counters_->posted[1].time, "");
}

TEST_F(FrameServicesFixture, NextArticleAndHotKey) {
  AddArticles(3);
  std::vector<std::string> shown;
  // Four steps over three rows: 0, 1, 2 and back to 0. The first call starts at the top because no
  // article has been shown yet.
  for (int i = 0; i < 4; ++i) {
    frame_->ShowNextArticle();
    shown.push_back(ShownTitle());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{Store().GetViewTitle(0), Store().GetViewTitle(1), Store().GetViewTitle(2),
                                             Store().GetViewTitle(0)}))
      << "the last row wraps to the first";
  EXPECT_TRUE(Store().IsRead(1));

  // Removing the page composed by the steps above makes an empty title proof that the unbound key
  // showed nothing.
  fs::remove(frame_->ArticlesFolder() / "temp.html");
  frame_->ApplyHotKey(2);
  EXPECT_EQ(ShownTitle(), "") << "no source bound to F2";
  // The script is named in lower case while the store's source is "Beta", so the match must ignore
  // case. Of three articles only i = 1 is from Beta, hence a view of one row.
  ScriptRecord beta;
  beta.key = "beta";
  beta.name = "beta";
  beta.hotKey = 2;
  frame_->GetScriptRegistry()->Scripts()->push_back(beta);
  frame_->ApplyHotKey(2);
  EXPECT_EQ(Store().GetViewCount(), 1) << "Beta only";
  EXPECT_EQ(ShownTitle(), Store().GetViewTitle(0));
}

TEST_F(FrameServicesFixture, DeviceClientMessageAndPageControls) {
  frame_->OnMessage(devxfer::WM_DEVICE_CLIENT_INSTALLED, 0, 0);
  EXPECT_EQ(page_.Trace(), std::vector<std::string>{
                               R"(call CV_ShowMessageBox("Corvane PPC Client", "New version of Corvane PPC client is installed to your device", "info", ""))"});
  page_.ClearTrace();
  frame_->EnablePageControls();
  EXPECT_TRUE(Called(R"(call BV3GUIMaster_EnableMenuComponent("16", "e"))"));
  // The prefix stops before the second argument, so with an empty store the button may be neither
  // enabled nor disabled by this call.
  EXPECT_FALSE(Called("call BV3GUIMaster_EnableToolbarComponent(\"301\"")) << "no articles";
}

TEST_F(FrameServicesFixture, AFailedDeviceSyncIsShownAsAFailure) {
  frame_->OnMessage(devxfer::WM_DEVICE_SYNC_FAILED, 0, 0);
  // One call and no more: a failure must not also bring up the message of success.
  ASSERT_EQ(page_.Trace().size(), 1u);
  EXPECT_EQ(page_.Trace()[0].rfind(R"(call CV_ShowMessageBox("Corvane PPC Client", "The synchronisation with your )"
                                   R"(device failed.)", 0), 0u) << page_.Trace()[0];
  // The start and the end are compared separately, which leaves the wording between them free. The
  // end carries the "excl" icon, where the success message uses "info".
  EXPECT_NE(page_.Trace()[0].find(R"(", "excl", ""))"), std::string::npos) << page_.Trace()[0];
}

TEST_F(FrameServicesFixture, UpdateStartsOnlyWhenNoneRunsAndTheFullUpdateIsFlaggedFirst) {
  frame_->OnPageCommand(kCmdUpdateNow);
  CNewsUpdateDialog* first = frame_->GetNewsUpdate();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetState(), 1);
  EXPECT_FALSE(first->IsAutomated()) << "started by the user";

  // Both ways of starting are tried while the first run is active. The same dialog must remain,
  // and the automatic attempt must not turn a user's run into an automated one.
  frame_->OnPageCommand(kCmdUpdateNow);
  frame_->StartAutoUpdate();
  EXPECT_EQ(frame_->GetNewsUpdate(), first) << "state 1: nothing new starts";
  EXPECT_FALSE(first->IsAutomated());

  // Cancelling brings the state back to 0, which is what allows another run to start.
  first->OnCancel();
  ASSERT_EQ(first->GetState(), 0);
  // Read before the full update, to show that the ordinary run did not set the flag. A missing
  // value reads as 0 too.
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath)).ReadDWord("fstime", 0), 0u);
  frame_->OnPageCommand(kCmdFullUpdate);
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath)).ReadDWord("fstime", 0), 1u)
      << "the full update is flagged before its run";
  // The dialog is fetched again instead of using the earlier pointer, which need not be valid once
  // a new run has replaced the ended one.
  ASSERT_NE(frame_->GetNewsUpdate(), nullptr);
  EXPECT_EQ(frame_->GetNewsUpdate()->GetState(), 1) << "after an ended run a fresh one starts";

  frame_->GetNewsUpdate()->OnCancel();
  frame_->StartAutoUpdate();
  ASSERT_NE(frame_->GetNewsUpdate(), nullptr);
  EXPECT_EQ(frame_->GetNewsUpdate()->GetState(), 1);
  EXPECT_TRUE(frame_->GetNewsUpdate()->IsAutomated()) << "the timer's run";
}

// The update's rows carry titles, sources and messages from site scripts; the page inserts a row
// as HTML, so the text must arrive as text.
TEST_F(FrameServicesFixture, UpdateRowsReachThePageAsEscapedText) {
  // Rows are posted from a second thread, as they may come from outside the window's own thread.
  // They wait in the queue and reach the page only when this thread pumps.
  std::thread worker([&] {
    frame_->UpdateHost().PostAddRow("<img src=x onerror=alert(1)>");
    frame_->UpdateHost().PostAddRow("Tom & Jerry's \"Cup\"");
    frame_->UpdateHost().PostAddRow("<I>Processing News Sources...</I>");
    // Only one outer pair of italics is kept as markup. Whatever stands between the tags is
    // escaped like any other text.
    frame_->UpdateHost().PostAddRow("<I><script>x</script></I>");
    // Without the closing tag the row is no italic row, so the opening tag is escaped as well.
    frame_->UpdateHost().PostAddRow("<I>unclosed");
    // The script exchange's rows: italics in lower case around a title from the script server.
    frame_->UpdateHost().PostAddRow("<i>Daily News Added</i>");
    // The outer pair reaches the page in upper case, while the bold tags and the ampersand inside
    // are escaped.
    frame_->UpdateHost().PostAddRow("<i><b>Big</b> & Co Updated</i>");
  });
  // Joined before pumping, so all seven rows are waiting together. Pumping earlier could split
  // them over several calls and break the comparison with a single one.
  worker.join();
  PumpWaitingMessages();
  std::vector<std::string> rows;
  for (const std::string& line : page_.Trace())
    if (line.rfind("call CV_AddNewsUpdatingRow", 0) == 0) rows.push_back(line);
  // Handed over together, the rows go in one call, one argument each.
  EXPECT_EQ(rows, (std::vector<std::string>{R"(call CV_AddNewsUpdatingRow()"
                                            R"("&lt;img src=x onerror=alert(1)&gt;", )"
                                            R"("Tom &amp; Jerry&#39;s &quot;Cup&quot;", )"
                                            R"("<I>Processing News Sources...</I>", )"
                                            R"("<I>&lt;script&gt;x&lt;/script&gt;</I>", )"
                                            R"("&lt;I&gt;unclosed", )"
                                            R"("<I>Daily News Added</I>", )"
                                            R"("<I>&lt;b&gt;Big&lt;/b&gt; &amp; Co Updated</I>"))"}));
}

}  // namespace
}  // namespace cv::shell
