// The main frame on the real page with device transfer plugged in: the Pocket PC preferences
// opened from the Devices menu show and store the limits of the next synchronisation, and a
// compiled book goes to the transfer panel, whose button copies it to a handheld's card.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/RegistryKey.h"
#include "shell/desktop/DeviceTransferService.h"
#include "shell/frame/MainFrame.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/TestEnv.h"

using cv::store::PpcTransferSettings;
using cv::store::kSettingsKeyPath;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

class FrameDeviceTransferGui : public test::FramePageGui {
 protected:
  void SetUp() override {
    FramePageGui::SetUp();
    if (HasFatalFailure()) return;
    // Stored limits the panel must show: 50 articles, a week, no pictures.
    CRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath));
    key.WriteDWord("ppcArticleCount", 50);
    key.WriteDWord("ppcSyncRange", 7);
    key.WriteDWord("ppcSyncImages", 0);
    socket_ = roots_.Dir() / "hh.sock";
    FrameServices services = FrameServices::Absent();
    services.deviceTransfer = MakeDeviceTransfer({socket_.string(), test::BinDir(), nullptr});
    Open(services);
  }

  bool Shown(const std::string& id) {
    return Page("const e = document.getElementById(cvId); return e && getComputedStyle(e).display !== 'none' "
                "? 'yes' : 'no';",
                {{"cvId", id}}) == "yes";
  }
  // A press of the element as the page's own click would make it.
  void Click(const std::string& id) {
    Page("document.getElementById(cvId).click(); return '';", {{"cvId", id}});
  }

  fs::path socket_;
};

TEST_F(FrameDeviceTransferGui, PocketPCPreferencesShowTheStoredLimitsAndOkStoresTheNewOnes) {
  // The handheld host's watcher stands in for the connection manager: the Sync button works.
  EXPECT_EQ(Page("return String(document.querySelector('a.tb[data-cmd=\"309\"]').classList.contains('disabled'));"),
            "false");
  EXPECT_FALSE(Shown("PPCPrefsDiv"));
  Page("document.querySelector('a[data-menu=\"14\"]').click(); return '';");
  ASSERT_TRUE(WaitFor([&] { return Shown("PPCPrefsDiv"); }));
  Settle();
  EXPECT_EQ(Page("return String(document.getElementById('PPCPrefsArticleCount').selectedIndex);"), "2");
  EXPECT_EQ(Page("return String(document.getElementById('PPCPrefsUpdateTimer').selectedIndex);"), "3");
  EXPECT_EQ(Page("return String(document.getElementById('PPCPrefsSyncImages').checked);"), "false");
  Screenshot("frame-pocketpc-preferences");

  // The user picks "All", "Today" and pictures, and presses OK.
  Page("document.getElementById('PPCPrefsArticleCount').selectedIndex = 6;"
       "document.getElementById('PPCPrefsUpdateTimer').selectedIndex = 1;"
       "document.getElementById('PPCPrefsSyncImages').checked = true; return '';");
  Click("PPCPrefsOK");
  ASSERT_TRUE(WaitFor([&] { return !Shown("PPCPrefsDiv"); }));
  const PpcTransferSettings stored = frame_->GetArticleStore()->GetPpcTransferSettings();
  EXPECT_EQ(stored.articleCount, 0u);
  EXPECT_EQ(stored.syncRange, 1u);
  EXPECT_EQ(stored.syncImages, 1u);
  EXPECT_EQ(frame_->Settings().ppc.articleCount, 0u);
  CRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath));
  EXPECT_EQ(key.ReadDWord("ppcArticleCount", 99), 0u);
  EXPECT_EQ(key.ReadDWord("ppcSyncRange", 99), 1u);
  EXPECT_EQ(key.ReadDWord("ppcSyncImages", 99), 1u);

  // Opened again, the panel shows what was stored.
  Page("document.querySelector('a[data-menu=\"14\"]').click(); return '';");
  ASSERT_TRUE(WaitFor([&] { return Shown("PPCPrefsDiv"); }));
  Settle();
  EXPECT_EQ(Page("return String(document.getElementById('PPCPrefsArticleCount').selectedIndex);"), "6");
}

TEST_F(FrameDeviceTransferGui, ACompiledBookGoesToTheTransferPanelAndOntoTheHandheldsCard) {
  const fs::path handheldRoot = roots_.Dir() / "hh";
  test::Handheld handheld(handheldRoot, socket_, {"--card", "Storage Card"});
  ASSERT_TRUE(handheld.Ready());
  const fs::path book = articles_ / "Bv3News.BV3";
  const std::string bytes(40000, 'b');
  test::WriteAll(book, bytes);

  // What the Pocket PC book export does once its compile succeeded.
  frame_->Services().deviceTransfer->ShowPocketPCTransfer(frame_.get(), book.string());
  ASSERT_TRUE(WaitFor([&] { return Shown("TransferToPPCDIV"); }));
  Page("document.getElementById('IDPPCScanExpansion').checked = true; return '';");
  Screenshot("frame-pocketpc-transfer-panel");

  Click("IDPPCTransfer");
  const fs::path copied = handheldRoot / "Storage Card" / "My Documents" / "Bv3News.BV3";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(copied) && Shown("MsgBox"); }));
  EXPECT_EQ(test::ReadAll(copied), bytes);
  // The user is told how the copy ended.
  EXPECT_EQ(Page("return document.getElementById('MsgBoxHeading').textContent;"), "Corvane");
  EXPECT_NE(Page("return document.getElementById('MsgBox').textContent;").find("Done."), std::string::npos);
  Screenshot("frame-pocketpc-transfer-done");

  // Again without overwriting: the handheld keeps its file and the user reads why.
  Page("document.getElementById('MsgBox').style.display = 'none'; return '';");
  Click("IDPPCTransfer");
  ASSERT_TRUE(WaitFor([&] { return Shown("MsgBox"); }));
  EXPECT_NE(Page("return document.getElementById('MsgBox').textContent;").find("File already exists."),
            std::string::npos);
}

}  // namespace
}  // namespace cv::shell
