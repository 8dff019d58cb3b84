// Publishing's parts of the main frame on the real page (WebKit under Xvfb), with the store's
// services plugged in as in the program: the FTP preferences panel and its wizard tested against
// an FTP server on 127.0.0.1 and pressed with the mouse, and the news stand after the home command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "publish/FtpSettings.h"
#include "shell/desktop/StoreServices.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "tests/publish/PyFtpServer.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"

using cv::store::kSettingsKeyPath;
using cv::update::CScriptRegistry;
using cv::publish::FtpSettings;
using cv::publish::LoadFtpSettings;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

class StoreFrameGui : public test::FramePageGui {
 protected:
  void SetUp() override {
    FramePageGui::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(articles_ / "scripts");
  }
  // The frame with the store's services, as the program has it; the tests prepare what it finds
  // first.
  void Open() {
    FrameServices services = FrameServices::Absent();
    AddStoreServices(services, [] { cv::PumpWaitingMessages(); });
    FramePageGui::Open(
        services,
        [this](CMainFrame& frame) { frame.SetNoticeShower([this](const std::string& text) { told_.push_back(text); }); });
  }

  void Picture(const std::string& name) {
    Settle();
    EXPECT_FALSE(test::SaveScreenshot(window_, name).empty());
  }
  // Waits until the panel has slid in (or out) and the page is still.
  bool WaitShown(const std::string& id, bool shown) {
    const bool ok = WaitFor([&] { return (Display(id) != "none") == shown; });
    Settle();
    return ok && !HasFatalFailure();
  }

  std::vector<std::string> told_;
};

TEST_F(StoreFrameGui, FtpPreferencesTestedStoredAndTheWizardAgainstAServerOnLoopback) {
  storetest::PyFtpServer ftp(roots_.Dir() / "ftp");
  ASSERT_GT(ftp.Port(), 0) << "python3-pyftpdlib is needed";
  fs::create_directories(ftp.Root() / "public");  // the site's folder; the news folder is made by the program
  test::LoopbackHttpServer site;
  site.AddRoute("/", test::HttpRoute{200, "", {}, "<html>my site</html>", {}, false});
  ASSERT_GT(site.Start(), 0);
  Open();

  frame_->OnPageCommand(kCmdFtpPreferences);
  ASSERT_TRUE(WaitShown("FTPPrefsDiv", true));
  EXPECT_EQ(Page("return document.getElementById('FTPPrefsRemoteCVDirectory').value;"), "cv");
  EXPECT_EQ(Page("return document.getElementById('FTPPrefsPassword').value;"), "") << "no password stored yet";
  Type("FTPPrefsHomeUrl", site.BaseUrl() + "/");
  Type("FTPPrefsHostName", ftp.Host());
  Type("FTPPrefsRemoteDirectory", "/public///");
  Type("FTPPrefsUserName", "u");
  Type("FTPPrefsPassword", "p");
  Picture("store_ftp_preferences");

  // Test: the home address opens and the server takes the login; nothing is stored yet.
  Click("FTPPrefsTest");
  ASSERT_TRUE(WaitFor([&] { return !told_.empty(); }));
  EXPECT_EQ(told_, std::vector<std::string>{"Testing Successfully Completed"});
  EXPECT_TRUE(fs::is_directory(ftp.Root() / "public" / "cv" / "images"));
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("ftpHostName", "?"), "");

  // OK: the changed connection is tried, and the settings are stored with the password sealed.
  Click("FTPPrefsOK");
  ASSERT_TRUE(WaitFor([&] { return told_.size() == 2; }));
  EXPECT_EQ(told_[1], "Connection initiated successfuly");
  EXPECT_TRUE(WaitShown("FTPPrefsDiv", false));
  FtpSettings stored = LoadFtpSettings();
  EXPECT_EQ(stored.homeUrl, site.BaseUrl());
  EXPECT_EQ(stored.hostName, ftp.Host());
  EXPECT_EQ(stored.remoteRoot, "/public");
  EXPECT_EQ(stored.password, "p");
  EXPECT_EQ(stored.isValid, 1u);
  const std::string sealed = CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("ftpPass", "");
  EXPECT_EQ(sealed.rfind("cvp1:", 0), 0u);

  // The wizard: four pages in turn, each with its own button; a wrong password at the end.
  frame_->OnPageCommand(kCmdFtpPreferences);
  ASSERT_TRUE(WaitShown("FTPPrefsDiv", true));
  EXPECT_EQ(Page("return document.getElementById('FTPPrefsPassword').value;"), "Not Displayed");
  Click("FTPPrefsWizard");
  ASSERT_TRUE(WaitShown("FTPW1Div", true));
  EXPECT_TRUE(WaitShown("FTPPrefsDiv", false)) << "the preferences slide out for the wizard";
  EXPECT_EQ(Page("return document.getElementById('FTPW1HomeUrl').value;"), site.BaseUrl());
  Picture("store_ftp_wizard_1");
  Click("FTPW1OK");
  ASSERT_TRUE(WaitShown("FTPW2Div", true));
  EXPECT_EQ(Page("return document.getElementById('FTPW2Pass').value;"), "Not Displayed");
  Type("FTPW2Pass", "wrong");
  Picture("store_ftp_wizard_2");
  Click("FTPW2OK");
  ASSERT_TRUE(WaitShown("FTPW3Div", true));
  EXPECT_EQ(Page("return document.getElementById('FTPW3RemoteRoot').value;"), "/public");
  Type("FTPW3RemoteCVFolder", "daily");
  Click("FTPW3OK");
  ASSERT_TRUE(WaitShown("FTPW4Div", true));
  Picture("store_ftp_wizard_4");
  Click("FTPW4Finish");
  ASSERT_TRUE(WaitFor([&] { return told_.size() == 3; }));
  EXPECT_EQ(told_[2], "There was an error initiating connection, please retry");
  EXPECT_TRUE(WaitShown("FTPW4Div", false));
  stored = LoadFtpSettings();
  EXPECT_EQ(stored.newsFolder, "daily");
  EXPECT_EQ(stored.password, "wrong");
  EXPECT_EQ(stored.isValid, 0u) << "the update publishes nothing until a connection with them worked";
}

TEST_F(StoreFrameGui, NewsStandInTheContentFrameAfterTheHomeCommand) {
  Open();
  CScriptRegistry* registry = frame_->GetScriptRegistry();
  ASSERT_NE(registry, nullptr);
  *registry->Categories() = storetest::NewsStandCategories();
  *registry->Scripts() = storetest::NewsStandScripts("O'Reilly <Radar>");

  frame_->OnPageCommand(kCmdHome);
  PumpWaitingMessages();
  ASSERT_TRUE(fs::is_regular_file(articles_ / "newHome.html"));
  // The content frame shows the stand; its document is the program's, of the frame's size.
  ASSERT_TRUE(WaitFor([&] {
    return Page("const f = document.querySelector('iframe[name=Bv3PageFrame]') || document.getElementById('Bv3PageFrame');"
                "return f ? f.getAttribute('src') || '' : '';").find("newHome.html") !=
           std::string::npos;
  }));
  Settle();
  Picture("store_news_stand");
  const std::string page = test::ReadAll(articles_ / "newHome.html");
  EXPECT_NE(page.find(">O&#39;Reilly &lt;Radar&gt;</a>"), std::string::npos) << "names are escaped in the page";
  EXPECT_EQ(page.find("<Radar>"), std::string::npos);
}

}  // namespace
}  // namespace cv::shell
