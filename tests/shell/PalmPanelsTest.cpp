// The Palm panels of the page on the Palm Desktop stand-in: the book transfer queues for the chosen user and says so;
// the preferences store what the page says; the HotSync user chooser shows the users and reads the choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devxfer/palm/PalmDesktop.h"
#include "platform/RegistryKey.h"
#include "shell/panels/PalmPanels.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/devxfer/RecordingFrame.h"

using cv::store::PalmTransferSettings;
using cv::store::kSettingsKeyPath;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;

// The name is 72 characters long, 12 plus 60, and the tests expect it whole, both in the drop-down
// call and as a folder name, so a cut anywhere on the way makes the comparison fail.
const std::string kLongUser = "Bartholomew " + std::string(60, 'x');

class PalmPanelsTest : public ::testing::Test {
 protected:
  PalmPanelsTest() {
    // Alice's last field is empty, while the long user's holds 7,8. The transfer test finds the
    // book under card-7, so the first number listed is the one used.
    test::MakePalmDesktop(Desk(), "Alice|1|\n" + kLongUser + "|2|7,8\n");
    test::WriteAll(roots_.Dir() / "News.BV3", "book");
  }
  fs::path Desk() const { return roots_.Dir() / "PalmDesktop"; }
  fs::path Queue(const std::string& user) const { return Desk() / "users" / user / "install"; }
  std::string Book() const { return (roots_.Dir() / "News.BV3").string(); }

  test::TempRoots roots_;
};

TEST_F(PalmPanelsTest, TransferPanelQueuesForTheChosenUserAndSaysSo) {
  devxfer::CPalmDesktop desktop(Desk());
  test::RecordingFrame frame;
  CPalmTransferController transfer;
  // Show lists the users in the order of the users file, which is why index 1 below means the long
  // user and not Alice.
  transfer.Show(&frame, Book(), desktop);
  EXPECT_EQ((std::vector<std::string>{"CV_ResetDropDown IDPalmUsers", "CV_AddDropDownValue IDPalmUsers Alice",
                                      "CV_AddDropDownValue IDPalmUsers " + kLongUser,
                                      "CVGUIMaster_ShowDlg TransferToPalmDIV show"}),
            frame.calls);
  // Assigning the map drops all earlier answers. Index 1 picks the long user and the ticked box
  // sends the book to the card folder instead of straight into the install folder.
  frame.answers = {{"CV_GetDropDownSelection IDPalmUsers", "1"}, {"CV_GetCheckSelection IDPlaceOnExpansion", "true"}};
  transfer.OnTransfer(desktop);
  // The queued file has another extension than the source: News.BV3 arrives as News.pdb.
  EXPECT_TRUE(fs::exists(Queue(kLongUser) / "card-7" / "News.pdb"));
  // A box is recorded as title, flags and text joined by bars. 64 is the Windows information icon,
  // 16 further down the error icon.
  EXPECT_EQ("Transfer to Palm|64|Next time you perform a HotSync operation,<BR>this file will be installed on your "
            "handheld.",
            frame.boxes.back());
  EXPECT_EQ("CVGUIMaster_ShowDlg TransferToPalmDIV hide", frame.calls.back());
  // Just this answer changes. With two users listed, index 5 is past the end, and the user must be
  // told of the failure instead of a book being queued for somebody else.
  frame.answers["CV_GetDropDownSelection IDPalmUsers"] = "5";
  transfer.OnTransfer(desktop);
  EXPECT_EQ("Transfer to Palm|16|There was a problem in installing the file.<BR>Please refer to the user manual.",
            frame.boxes.back());
}

TEST_F(PalmPanelsTest, PreferencesAndChooser) {
  test::RecordingFrame frame;
  CPalmPrefsController prefs;
  prefs.Init(&frame, PalmTransferSettings{1, 10, 1, 0});
  frame.answers = {{"CV_GetDropDownSelection PalmPrefsArticleCount", "1"},
                   {"CV_GetCheckSelection PalmPrefsDisable", "true"}};
  // The block starts out equal to what Init was given, so differences after Apply come from the
  // page's answers.
  PalmTransferSettings block{1, 10, 1, 0};
  EXPECT_TRUE(prefs.Apply(&block));
  EXPECT_EQ(20u, block.articleCount);
  // The page asks whether to disable while the setting says enabled, so a ticked box is stored as
  // 0.
  EXPECT_EQ(0u, block.enabled);
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  // The default 99 differs from both expected values, so a value that was never written fails here
  // instead of passing by luck.
  EXPECT_EQ(20u, key.ReadDWord("palmArticleCount", 99));
  EXPECT_EQ(0u, key.ReadDWord("palmIsEnabled", 99));
  EXPECT_EQ("CVGUIMaster_ShowDlg PalmPrefsDiv hide", frame.calls.back());
  frame.calls.clear();
  frame.answers = {{"CV_GetDropDownSelection PalmPrefsArticleCount", "0"}};
  block = PalmTransferSettings{1, 10, 1, 0};
  // Index 0 stands for 10, the count the block already has. Apply returns false this time, yet it
  // still hides the panel and replaces the stored 20 with 10.
  EXPECT_FALSE(prefs.Apply(&block));
  EXPECT_EQ("CVGUIMaster_ShowDlg PalmPrefsDiv hide", frame.calls.back());
  EXPECT_EQ(10u, key.ReadDWord("palmArticleCount", 99));

  CPalmUserChooser chooser;
  chooser.SetUsers(&frame, {"Alice", "Bob"});
  // Calls made while the users were set are dropped, so the comparison below sees just what Show
  // sends.
  frame.calls.clear();
  chooser.Show();
  EXPECT_EQ((std::vector<std::string>{"CVGUIMaster_ShowDlg ConfigurePalmDIV show",
                                      "CV_ResetDropDown ConfigurePalmUserSelect",
                                      "CV_AddDropDownValue ConfigurePalmUserSelect Alice",
                                      "CV_AddDropDownValue ConfigurePalmUserSelect Bob"}),
            frame.calls);
  frame.answers = {{"CV_GetDropDownSelection ConfigurePalmUserSelect", "1"}};
  EXPECT_EQ("Bob", chooser.GetSelectedUser());
  // Text that is no number reads as index 0 and so yields the first user. A number past the list,
  // such as 7 for two users, yields an empty name instead.
  frame.answers = {{"CV_GetDropDownSelection ConfigurePalmUserSelect", "x"}};
  EXPECT_EQ("Alice", chooser.GetSelectedUser());
  frame.answers = {{"CV_GetDropDownSelection ConfigurePalmUserSelect", "7"}};
  EXPECT_EQ("", chooser.GetSelectedUser());
}

}  // namespace
}  // namespace cv::shell
