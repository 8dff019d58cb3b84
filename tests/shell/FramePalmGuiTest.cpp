// The Palm panels on the real page: the preferences, the HotSync user chooser and the book transfer, clicked as a
// user would, with the device transfer on a HotSync folder of the Palm Desktop stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/RegistryKey.h"
#include "shell/desktop/DeviceTransferService.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/support/FramePageGui.h"

using cv::store::kSettingsKeyPath;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

// Fixture with five stored articles and a Palm Desktop folder made of plain files. SetUp completes
// the folder and the registry value before Open starts the frame.
class FramePalmGui : public test::FramePageGui {
 protected:
  void SetUp() override {
    FramePageGui::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it is checked here
    // before the page and its folders are used.
    if (HasFatalFailure()) return;
    cv::test::WriteArticles(articles_, 5, 700, 1765900800);
    const fs::path desk = Desk(), program = roots_.Dir() / "program";
    fs::create_directories(desk);
    fs::create_directories(program);
    for (const char* name : {"CondMgr.dll", "HsApi.dll", "InstAide.dll", "UserData.dll"})
      fs::copy_file(cv::test::BinDir() / "libpalmdesk.so", desk / name);
    cv::test::WriteAll(desk / "HotSync.exe", "");
    cv::test::WriteAll(desk / "state", "idle\n");
    // One user a line. Bob's last field is 4, which comes back as the card-4 folder his book lands
    // in; Alice has none.
    cv::test::WriteAll(desk / "users.txt", "Alice Palmer|1|\nBob Hand|2|4\n");
    for (const char* name : {"SyncCnd.dll", "CvPalm.prc", "Jpegdata.prc"}) cv::test::WriteAll(program / name, name);
    CRegistryKey(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath)).WriteString("PalmDesktopFolder", desk.string());
    FrameServices services = FrameServices::Absent();
    services.deviceTransfer = MakeDeviceTransfer({(roots_.Dir() / "hh.sock").string(), program, nullptr});
    Open(services);
  }

  fs::path Desk() const { return roots_.Dir() / "PalmDesktop"; }
};

TEST_F(FramePalmGui, PreferencesTakeTheChosenLimitAndFillThePalmList) {
  frame_->OnPageCommand(kCmdPalmPrefs);
  Settle();  // the panel slides in
  ASSERT_EQ(Display("PalmPrefsDiv"), "table");
  Select("PalmPrefsArticleCount", 2);  // 50
  Screenshot("palm-preferences");
  Click("PalmPrefsOK");
  // The click reaches the frame through the live page, so the new setting is polled for instead of
  // read at once.
  ASSERT_TRUE(WaitFor([this] { return frame_->Settings().palm.articleCount == 50; }));
  EXPECT_EQ(1u, frame_->Settings().palm.enabled);
  CRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath));
  // The fallback of 0 differs from the expected value, so a value that was not written fails the
  // check.
  EXPECT_EQ(50u, key.ReadDWord("palmArticleCount", 0));
  EXPECT_EQ(1u, key.ReadDWord("palmIsEnabled", 0));
  // All five articles wait for the conduit, converted for the Palm.
  EXPECT_EQ(8u + 5 * 1128, fs::file_size(roots_.Home() / "palm" / "urlData.dat"));
  // One converted file per article: the limit of 50 exceeds the five in the store, so none is left
  // out.
  EXPECT_EQ(5, std::distance(fs::directory_iterator(articles_ / "PalmData"), fs::directory_iterator()));
  Settle();
  EXPECT_EQ(Display("PalmPrefsDiv"), "none");

  // Ticking "Disable Synchronizing" turns the Palm off.
  frame_->OnPageCommand(kCmdPalmPrefs);
  Settle();
  Click("PalmPrefsDisable");
  Click("PalmPrefsOK");
  ASSERT_TRUE(WaitFor([this] { return frame_->Settings().palm.enabled == 0; }));
  // Here the fallback is 1, since a missing value must not pass for off.
  EXPECT_EQ(0u, key.ReadDWord("palmIsEnabled", 1));
}

TEST_F(FramePalmGui, TheChosenHotSyncUserGetsTheClientAndTheBook) {
  frame_->OnPageCommand(kCmdInstallPalmClient);
  Settle();
  ASSERT_EQ(Display("ConfigurePalmDIV"), "table");
  EXPECT_EQ(Options("ConfigurePalmUserSelect"), "Alice Palmer|Bob Hand");
  Select("ConfigurePalmUserSelect", 1);
  Screenshot("palm-user");
  Click("ConfigurePalm");
  const fs::path bob = Desk() / "users" / "Bob Hand" / "install";
  // The wait ends when Jpegdata.prc appears and the next line checks CvPalm.prc without waiting,
  // so that file must already be queued by then.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(bob / "Jpegdata.prc"); }));
  EXPECT_TRUE(fs::exists(bob / "CvPalm.prc"));
  EXPECT_NE(cv::test::ReadAll(Desk() / "conduits" / "CVPM.txt").find("title=Corvane palm 5.0"), std::string::npos);
  Settle();
  EXPECT_EQ(Display("ConfigurePalmDIV"), "none");

  cv::test::WriteAll(articles_ / "Bv3News.BV3", "book");
  frame_->Services().deviceTransfer->ShowPalmTransfer(frame_.get(), (articles_ / "Bv3News.BV3").string());
  Settle();
  ASSERT_EQ(Display("TransferToPalmDIV"), "table");
  EXPECT_EQ(Options("IDPalmUsers"), "Alice Palmer|Bob Hand");
  Select("IDPalmUsers", 1);
  Click("IDPlaceOnExpansion");
  Screenshot("palm-transfer");
  Click("IDTransfer");
  // The .BV3 file arrives under the same stem with the extension .pdb, in the card folder because
  // the expansion box was ticked.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(bob / "card-4" / "Bv3News.pdb"); }));
  Settle();
  EXPECT_EQ(Display("MsgBox"), "block");
  EXPECT_EQ(Page("return document.getElementById('MsgBoxHeading').textContent;"), "Transfer to Palm");
  Screenshot("palm-transfer-done");
}

}  // namespace
}  // namespace cv::shell
