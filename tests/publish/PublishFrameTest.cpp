// Publishing's parts of the main frame on a recording page: the FTP preferences through the
// frame's command and buttons (settings stored at once, the password sealed, the update's
// progress never put back), the news stand on the home events, and the publishing services of the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/comreg/comreg.h"
#include "platform/pagehost/FakePageHost.h"
#include "publish/FtpPublisher.h"
#include "publish/FtpSettings.h"
#include "publish/UsageStatistics.h"
#include "shell/desktop/StoreServices.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/PageContract.h"
#include "tests/support/TestEnv.h"

using cv::store::kSettingsKeyPath;
using cv::store::kUsageKeyPath;
using cv::update::CScriptRegistry;
using cv::update::ScriptCategory;
using cv::update::ScriptRecord;
using cv::publish::CFtpPublisher;
using cv::publish::CUsageStatistics;
using cv::publish::FtpSettings;
using cv::publish::LoadFtpSettings;
using cv::publish::kNewsStandFirstRunMessage;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::ElementEvent;
using pagehost::FakePageHost;
using pagehost::PageCallResult;
using Args = std::vector<std::string>;

// Drives a real CMainFrame against a recording page and checks what publishing leaves in the
// registry, in the news stand's file and on the page. SetUp stores the settings and stocks the
// page before it creates the frame; the tests then act through page commands, clicks and window
// messages. The page's form values live in fields_, so a test edits that map to play the user and
// reads it to see what the frame displayed. Panel calls collect in shown_ and notices in told_,
// both in order, so whole sequences can be compared.
class StoreFrame : public ::testing::Test {
 protected:
  // The order counts: the registry values must be stored before OnCreate, because the first test
  // expects the old password to be sealed already when SetUp returns.
  void SetUp() override {
    const char* bin = std::getenv("CORVANE_BIN_DIR");
    comreg::RegisterServer(fs::path(bin ? bin : ".") / "libBv3VList.so");
    folder_ = roots_.Home() / "articles";
    fs::create_directories(folder_ / "aml");
    fs::create_directories(folder_ / "scripts");
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("purgeVal", 0);
    settings.WriteDWord("AutoUpdate", 0);
    settings.WriteDWord("FirstTime", 0);
    // Publishing set up earlier, with a password of the time before protection.
    settings.WriteString("ftpHomePage", "http://news.example.org");
    // The tests rely on a connection to this address failing: they expect the error notice and
    // ftpIsValid at 0 after a changed connection is tried.
    settings.WriteString("ftpHostName", "127.0.0.1:1");
    settings.WriteString("ftpUser", "reader");
    settings.WriteString("ftpPass", "old pass");
    settings.WriteDWord("ftpIsValid", 1);
    settings.WriteDWord("ftpIsEnabled", 1);
    // A marker for stale progress: one test overwrites it with 40 behind the frame's back and
    // expects 40 to stay, the wizard test expects 5 untouched.
    settings.WriteDWord("ftpLastID", 5);

    for (const char* id : kClickSinkIds) page_.AddElement(id);
    for (const char* id : {"SubjectList", "IDCategoryList"}) page_.AddElement(id);
    page_.AddFrame(kContentFrame, false);
    // The page's form functions over a table of fields.
    page_.DefineFunction("CV_SetTextField", [this](const Args& a) {
      fields_[a.at(0)] = a.at(1);
      return PageCallResult{true, ""};
    });
    // A field that was never set reads as an empty string, since operator[] adds it; a call
    // without an argument throws from at().
    page_.DefineFunction("CV_GetTextField", [this](const Args& a) { return PageCallResult{true, fields_[a.at(0)]}; });
    // Only the argument "1" ticks a box. The state is kept as the text "true" or "false", the same
    // text a test writes when it ticks a box itself.
    page_.DefineFunction("CV_CheckSelection", [this](const Args& a) {
      fields_[a.at(0)] = a.at(1) == "1" ? "true" : "false";
      return PageCallResult{true, ""};
    });
    page_.DefineFunction("CV_GetCheckSelection", [this](const Args& a) { return PageCallResult{true, fields_[a.at(0)]}; });
    // The choice is kept as index text, not as the number of articles: "0" ends up as 10 articles
    // and "2" as 50.
    page_.DefineFunction("CV_SetDropDownSelection", [this](const Args& a) {
      fields_[a.at(0)] = a.at(1);
      return PageCallResult{true, ""};
    });
    page_.DefineFunction("CV_GetDropDownSelection", [this](const Args& a) { return PageCallResult{true, fields_[a.at(0)]}; });
    // Each call is kept as panel and action, as in "FTPPrefsDiv show", so that the order of the
    // panels can be checked.
    page_.DefineFunction("CVGUIMaster_ShowDlg", [this](const Args& a) {
      shown_.push_back(a.at(0) + " " + a.at(1));
      return PageCallResult{true, ""};
    });

    FrameServices services = FrameServices::Absent();
    AddStoreServices(services);
    frame_ = std::make_unique<CMainFrame>(&page_, nullptr, services);
    frame_->SetNoticeShower([this](const std::string& text) { told_.push_back(text); });
    ASSERT_EQ(frame_->OnCreate(), 0);
    page_.SimulateDocumentComplete(kMainPageUrl);
    PumpWaitingMessages();
    // Drops what the start-up recorded, so that Navigations counts only what the test itself
    // causes.
    page_.ClearTrace();
  }
  // The frame was given a pointer to page_ and a notice callback that captures this fixture, so it
  // goes first, while both still exist.
  void TearDown() override { frame_.reset(); }

  void Click(const std::string& id) {
    // Fire must report exactly 1; an id that nothing listens to fails here by name instead of as a
    // puzzling value later.
    ASSERT_EQ(page_.Fire(id, ElementEvent::Click), 1) << id;
    PumpWaitingMessages();
  }
  // Keeps the trace lines that begin with "frame ", in order; rfind with position 0 matches at the
  // start of the line only.
  std::vector<std::string> Navigations() const {
    std::vector<std::string> out;
    for (const std::string& line : page_.Trace())
      if (line.rfind("frame ", 0) == 0) out.push_back(line);
    return out;
  }

  test::TempRoots roots_;
  fs::path folder_;
  FakePageHost page_;
  std::map<std::string, std::string> fields_;
  std::vector<std::string> shown_, told_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(StoreFrame, PreferencesAreStoredAtOnceSealedAndKeepTheUpdatesProgress) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  EXPECT_TRUE(key.ReadString("ftpPass", "").rfind("cvp1:", 0) == 0) << "an old plain password is sealed at start";
  // A news update published meanwhile and stored its progress.
  key.WriteDWord("ftpLastID", 40);
  key.WriteDWord("ftpLastDate", 1000);
  key.WriteDWord("ftpLastUpCount", 3);

  frame_->OnPageCommand(kCmdFtpPreferences);
  EXPECT_EQ(shown_, Args{"FTPPrefsDiv show"});
  EXPECT_EQ(fields_["FTPPrefsHomeUrl"], "http://news.example.org");
  EXPECT_EQ(fields_["FTPPrefsUserName"], "reader");
  // The page gets this fixed text in place of the password. Sent back unchanged it means "keep the
  // stored one", as the wizard test shows.
  EXPECT_EQ(fields_["FTPPrefsPassword"], "Not Displayed");
  // SetUp stored no remote folder, so this is the default.
  EXPECT_EQ(fields_["FTPPrefsRemoteCVDirectory"], "cv");
  // The box has the opposite sense of the setting: ftpIsEnabled 1 shows as an unticked Disable.
  EXPECT_EQ(fields_["FTPPrefsDisable"], "false");

  // OK without a change of the connection: no connection, nothing said, valid kept.
  Click("FTPPrefsOK");
  EXPECT_TRUE(told_.empty());
  // The fallback 9 is neither 0 nor 1, so a missing value cannot pass for a stored one.
  EXPECT_EQ(key.ReadDWord("ftpIsValid", 9), 1u);

  // A new password and home address: the connection (to a port where nothing listens) fails.
  frame_->OnPageCommand(kCmdFtpPreferences);
  fields_["FTPPrefsPassword"] = "n3w secret";
  fields_["FTPPrefsHomeUrl"] = "my.site.example/";
  fields_["FTPPrefsUploadCount"] = "2";
  fields_["FTPPrefsDisable"] = "true";
  Click("FTPPrefsOK");
  EXPECT_EQ(told_, Args{"There was an error initiating connection, please retry"});
  // The typed "my.site.example/" gains the scheme and loses its final slash before it is stored.
  EXPECT_EQ(key.ReadString("ftpHomePage", ""), "http://my.site.example");
  EXPECT_EQ(key.ReadDWord("ftpArticleCount", 0), 50u);
  EXPECT_EQ(key.ReadDWord("ftpIsEnabled", 9), 0u);
  EXPECT_EQ(key.ReadDWord("ftpIsValid", 9), 0u);
  const std::string stored = key.ReadString("ftpPass", "");
  EXPECT_TRUE(stored.rfind("cvp1:", 0) == 0);
  EXPECT_EQ(stored.find("n3w secret"), std::string::npos);
  // The registry holds the sealed form, while LoadFtpSettings and the frame's own settings both
  // give the plain password.
  EXPECT_EQ(LoadFtpSettings().password, "n3w secret");
  EXPECT_EQ(frame_->Settings().ftpPass, "n3w secret");

  // Neither the dialog nor the exit puts the update's progress back to what the frame read at start.
  WriteExitSettings(frame_->Settings(), false);
  // The frame read 5 at its start. Had the dialog or the exit written back all it had read, this
  // would be 5 again.
  EXPECT_EQ(key.ReadDWord("ftpLastID", 0), 40u);
  EXPECT_EQ(key.ReadDWord("ftpLastDate", 0), 1000u);
  EXPECT_EQ(key.ReadDWord("ftpLastUpCount", 0), 3u);
  // The publishing tooltip shows what the update stored.
  page_.DefineFunction("fnTTSetFTPToolTip", [this](const Args& a) {
    told_.push_back("tooltip " + a.at(0) + " " + a.at(1));
    return PageCallResult{true, ""};
  });
  frame_->OnUpdateTooltip(3, 1);
  // The test wrote 1000 to the registry only and the call passes no date, so the tooltip must have
  // read the stored value.
  EXPECT_EQ(told_.back(), "tooltip 1000 3");
}

TEST_F(StoreFrame, WizardPagesInTurnThenFinishKeepsTheStoredPassword) {
  frame_->OnPageCommand(kCmdFtpPreferences);
  // Forgets the panel's opening, so that the list compared below starts with the panel being
  // hidden.
  shown_.clear();
  Click("FTPPrefsWizard");
  EXPECT_EQ(fields_["FTPW1HomeUrl"], "http://news.example.org");
  fields_["FTPW1HomeUrl"] = "https://secure.example/";
  Click("FTPW1OK");
  EXPECT_EQ(fields_["FTPW2Pass"], "Not Displayed");
  fields_["FTPW2HostName"] = "127.0.0.1:1";
  fields_["FTPW2User"] = "editor";
  Click("FTPW2OK");
  fields_["FTPW3RemoteRoot"] = "/www///";
  fields_["FTPW3RemoteCVFolder"] = "/news/";
  Click("FTPW3OK");
  fields_["FTPW4UploadCount"] = "0";
  fields_["FTPW4Disable"] = "false";
  Click("FTPW4Finish");
  // Each step hides its own page before the next one shows, and Finish hides the last without
  // opening another.
  EXPECT_EQ(shown_, (Args{"FTPPrefsDiv hide", "FTPW1Div show", "FTPW1Div hide", "FTPW2Div show", "FTPW2Div hide",
                          "FTPW3Div show", "FTPW3Div hide", "FTPW4Div show", "FTPW4Div hide"}));
  EXPECT_EQ(told_, Args{"There was an error initiating connection, please retry"});
  const FtpSettings stored = LoadFtpSettings();
  EXPECT_EQ(stored.homeUrl, "https://secure.example");
  EXPECT_EQ(stored.userName, "editor");
  // FTPW2Pass was left at "Not Displayed", and that text must not replace the real password.
  EXPECT_EQ(stored.password, "old pass");
  // Final slashes go but the leading one stays: "/www///" becomes "/www". The news folder loses
  // both ends: "/news/" becomes "news".
  EXPECT_EQ(stored.remoteRoot, "/www");
  EXPECT_EQ(stored.newsFolder, "news");
  EXPECT_EQ(stored.articleCount, 10u);
  EXPECT_EQ(stored.isEnabled, 1u);
  EXPECT_EQ(stored.isValid, 0u);
  EXPECT_EQ(stored.lastId, 5u);
}

TEST_F(StoreFrame, NewsStandOnTheHomeEventsCategoryBoxAndToggle) {
  CScriptRegistry* registry = frame_->GetScriptRegistry();
  ASSERT_NE(registry, nullptr);
  ASSERT_NE(registry->Scripts(), nullptr);
  ASSERT_NE(registry->Categories(), nullptr);
  ScriptCategory world;
  world.name = "World News";
  world.id = 4;
  world.type = 2;
  world.shown = 1;
  *registry->Categories() = {world};
  ScriptRecord daily;
  daily.key = "daily";
  daily.name = "Daily";
  daily.enabled = 1;
  daily.categoryId = 4;
  *registry->Scripts() = {daily};
  test::WriteAll(folder_ / "scripts" / "daily[02]harvo.txt", "x");

  SendMessage(frame_.get(), WM_HOME_PAGE_EVENT, 5, 0);
  const std::string page = test::ReadAll(folder_ / "newHome.html");
  // The box's id is "chk" plus the category's name without its space; the box event further down
  // uses the same id.
  EXPECT_NE(page.find("id=\"chkWorldNews\""), std::string::npos);
  EXPECT_NE(page.find(">Daily</a>"), std::string::npos);
  // An enabled source has this class and a disabled one TextBlackDisabledLink. Neither name
  // contains the other, so the searches cannot be confused.
  EXPECT_NE(page.find("TextBlackLink"), std::string::npos);
  EXPECT_NE(page.find(kNewsStandFirstRunMessage), std::string::npos) << "no article yet";
  ASSERT_EQ(Navigations().size(), 1u);
  EXPECT_NE(Navigations()[0].find("newHome.html"), std::string::npos);

  // The source's toggle: the script file is renamed, the record follows, the stand shows it.
  const std::string name = "Daily";
  // The name travels as a pointer in the LPARAM. That works because SendMessage returns only after
  // the frame has handled it, while the local string still exists.
  SendMessage(frame_.get(), WM_HOME_PAGE_EVENT, 4, reinterpret_cast<LPARAM>(&name));
  EXPECT_EQ(registry->Scripts()->at(0).enabled, 0);
  // Disabling puts 999 in front of the bracketed number, so [02] becomes [99902]; the rest of the
  // file name stays.
  EXPECT_TRUE(fs::exists(folder_ / "scripts" / "daily[99902]harvo.txt"));
  EXPECT_NE(test::ReadAll(folder_ / "newHome.html").find("TextBlackDisabledLink"), std::string::npos);

  // The category's box cleared.
  const std::string box = "UUU:chkWorldNews";
  SendMessage(frame_.get(), WM_HOME_PAGE_EVENT, 2, reinterpret_cast<LPARAM>(&box));
  EXPECT_EQ(registry->Categories()->at(0).shown, 0);
  EXPECT_EQ(test::ReadAll(folder_ / "newHome.html").find("checked"), std::string::npos);
  // One navigation for each of the three events: the page is shown again after every change.
  EXPECT_EQ(Navigations().size(), 3u);
}

TEST_F(StoreFrame, TheStoresServicesInTheFrame) {
  FrameServices services = FrameServices::Absent();
  AddStoreServices(services);
  EXPECT_NE(dynamic_cast<CFtpPublisher*>(services.update.publisher), nullptr);
  EXPECT_NE(dynamic_cast<CUsageStatistics*>(services.update.statistics), nullptr);
  // The target lies inside the folder to be moved; 0 is the mover's answer for a refusal.
  EXPECT_EQ(services.folderMover->Move(folder_, folder_ / "aml" / "inside"), 0) << "the real mover refuses";

  // The e-mail count reaches the stored counters; a posting without a posting site says so.
  frame_->Services().usageCounters->CountEmail();
  // The count is looked up in the registry only after the end of the session has been announced to
  // the frame.
  frame_->OnQueryEndSession();
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, kUsageKeyPath).ReadDWord("EmailCount", 0), 1u);
  frame_->Dialogs().PostNewsItem("Big News", "The text", "");
  EXPECT_EQ(told_, Args{"Timout occurred while connecting"});
}

}  // namespace
}  // namespace cv::shell
