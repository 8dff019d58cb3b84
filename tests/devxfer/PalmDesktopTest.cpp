// The Palm Desktop stand-in through CPalmDesktop: users (a long name too), install queues in memory and on a card,
// books queued from the transfer panel, and the Palm preferences and user chooser panels.
#include <gtest/gtest.h>

#include "devxfer/DeviceBookInstaller.h"
#include "devxfer/palm/PalmDesktop.h"
#include "devxfer/palm/PalmPanels.h"
#include "platform/RegistryKey.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/devxfer/RecordingFrame.h"

namespace dx = cv::devxfer;
namespace fs = std::filesystem;

namespace {

const std::string kLongUser = "Bartholomew " + std::string(60, 'x');

class PalmDesktopTest : public ::testing::Test {
 protected:
  PalmDesktopTest() {
    fs::create_directories(Desk());
    for (const char* name : {"CondMgr.dll", "HsApi.dll", "InstAide.dll", "UserData.dll"})
      fs::copy_file(cv::test::BinDir() / "libpalmdesk.so", Desk() / name);
    cv::test::WriteAll(Desk() / "HotSync.exe", "");
    cv::test::WriteAll(Desk() / "users.txt", "Alice|1|\n" + kLongUser + "|2|7,8\n");
    cv::test::WriteAll(roots_.Dir() / "News.BV3", "book");
  }
  fs::path Desk() const { return roots_.Dir() / "PalmDesktop"; }
  fs::path Queue(const std::string& user) const { return Desk() / "users" / user / "install"; }
  std::string Book() const { return (roots_.Dir() / "News.BV3").string(); }

  cv::test::TempRoots roots_;
};

TEST_F(PalmDesktopTest, UsersAndQueuesInMemoryAndOnTheCard) {
  dx::CPalmDesktop desktop(Desk());
  EXPECT_EQ(Desk(), desktop.HotSyncFolder());
  EXPECT_EQ((std::vector<std::string>{"Alice", kLongUser}), desktop.Users());
  dx::CDeviceBookInstaller installer({});
  EXPECT_TRUE(installer.InstallToPalm(desktop, Book(), "Alice", FALSE));
  EXPECT_EQ("book", cv::test::ReadAll(Queue("Alice") / "News.pdb"));
  EXPECT_TRUE(installer.InstallToPalm(desktop, Book(), kLongUser, TRUE));
  EXPECT_TRUE(fs::exists(Queue(kLongUser) / "card-7" / "News.pdb"));
  fs::remove(Queue("Alice") / "News.pdb");
  EXPECT_TRUE(installer.InstallToPalm(desktop, Book(), "Alice", TRUE));  // no slot: main memory
  EXPECT_TRUE(fs::exists(Queue("Alice") / "News.pdb"));

  cv::test::WriteAll(roots_.Dir() / "News.bv2", "book");
  EXPECT_FALSE(installer.InstallToPalm(desktop, (roots_.Dir() / "News.bv2").string(), "Alice", FALSE));
  EXPECT_FALSE(installer.InstallToPalm(desktop, Book(), "Nobody", FALSE));
  EXPECT_FALSE(installer.InstallToPalm(desktop, Book(), "", FALSE));

  // Without the Palm Desktop there are no users and nothing is queued.
  dx::CPalmDesktop none(roots_.Dir() / "nowhere");
  EXPECT_EQ(0, none.GetUserCount());
  EXPECT_FALSE(installer.InstallToPalm(none, Book(), "Alice", FALSE));
}

TEST_F(PalmDesktopTest, TransferPanelQueuesForTheChosenUserAndSaysSo) {
  dx::CPalmDesktop desktop(Desk());
  cv::test::RecordingFrame frame;
  dx::CPalmTransferController transfer;
  transfer.Show(&frame, Book(), desktop);
  EXPECT_EQ((std::vector<std::string>{"CV_ResetDropDown IDPalmUsers", "CV_AddDropDownValue IDPalmUsers Alice",
                                      "CV_AddDropDownValue IDPalmUsers " + kLongUser,
                                      "CVGUIMaster_ShowDlg TransferToPalmDIV show"}),
            frame.calls);
  frame.answers = {{"CV_GetDropDownSelection IDPalmUsers", "1"}, {"CV_GetCheckSelection IDPlaceOnExpansion", "true"}};
  transfer.OnTransfer(desktop);
  EXPECT_TRUE(fs::exists(Queue(kLongUser) / "card-7" / "News.pdb"));
  EXPECT_EQ("Transfer to Palm|64|Next time you perform a HotSync operation,<BR>this file will be installed on your "
            "handheld.",
            frame.boxes.back());
  EXPECT_EQ("CVGUIMaster_ShowDlg TransferToPalmDIV hide", frame.calls.back());
  frame.answers["CV_GetDropDownSelection IDPalmUsers"] = "5";
  transfer.OnTransfer(desktop);
  EXPECT_EQ("Transfer to Palm|16|There was a problem in installing the file.<BR>Please refer to the user manual.",
            frame.boxes.back());
}

TEST_F(PalmDesktopTest, PreferencesAndChooser) {
  cv::test::RecordingFrame frame;
  dx::CPalmPrefsController prefs;
  prefs.Init(&frame, PalmTransferSettings{1, 10, 1, 0});
  frame.answers = {{"CV_GetDropDownSelection PalmPrefsArticleCount", "1"},
                   {"CV_GetCheckSelection PalmPrefsDisable", "true"}};
  PalmTransferSettings block{1, 10, 1, 0};
  EXPECT_TRUE(prefs.Apply(&block));
  EXPECT_EQ(20u, block.articleCount);
  EXPECT_EQ(0u, block.enabled);
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  EXPECT_EQ(20u, key.ReadDWord("palmArticleCount", 99));
  EXPECT_EQ(0u, key.ReadDWord("palmIsEnabled", 99));
  EXPECT_EQ("CVGUIMaster_ShowDlg PalmPrefsDiv hide", frame.calls.back());
  frame.calls.clear();
  frame.answers = {{"CV_GetDropDownSelection PalmPrefsArticleCount", "0"}};
  block = PalmTransferSettings{1, 10, 1, 0};
  EXPECT_FALSE(prefs.Apply(&block));
  EXPECT_EQ("CVGUIMaster_ShowDlg PalmPrefsDiv hide", frame.calls.back());
  EXPECT_EQ(10u, key.ReadDWord("palmArticleCount", 99));

  dx::CPalmUserChooser chooser;
  chooser.SetOwner(&frame);
  chooser.Users() = {"Alice", "Bob"};
  frame.calls.clear();
  chooser.Show();
  EXPECT_EQ((std::vector<std::string>{"CVGUIMaster_ShowDlg ConfigurePalmDIV show",
                                      "CV_ResetDropDown ConfigurePalmUserSelect",
                                      "CV_AddDropDownValue ConfigurePalmUserSelect Alice",
                                      "CV_AddDropDownValue ConfigurePalmUserSelect Bob"}),
            frame.calls);
  frame.answers = {{"CV_GetDropDownSelection ConfigurePalmUserSelect", "1"}};
  EXPECT_EQ("Bob", chooser.GetSelectedUser());
  frame.answers = {{"CV_GetDropDownSelection ConfigurePalmUserSelect", "x"}};
  EXPECT_EQ("Alice", chooser.GetSelectedUser());
  frame.answers = {{"CV_GetDropDownSelection ConfigurePalmUserSelect", "7"}};
  EXPECT_EQ("", chooser.GetSelectedUser());
}

}  // namespace
