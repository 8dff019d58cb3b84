// The main frame on the real page with device transfer plugged in: the Pocket PC preferences
// opened from the Devices menu show and store the limits of the next synchronisation, and a
// compiled book goes to the transfer panel, whose button copies it to a handheld's card.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/RegistryKey.h"
#include "platform/pagehost/WebKitPageHost.h"
#include "shell/desktop/DeviceTransferService.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageResources.h"
#include "shell/services/ProgramState.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/TestEnv.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

void Settle(int rounds = 150) { test::SettleRounds(rounds); }
using pagehost::WebKitPageHost;

class FrameDeviceTransferGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
    cv::SetMainThread();
    Program().Reset();
    CRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath));
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("SavedVersionMajor", kSettingsVersionMajor);
    key.WriteDWord("SavedVersionMinor", kSettingsVersionMinor);
    // Stored limits the panel must show: 50 articles, a week, no pictures.
    key.WriteDWord("ppcArticleCount", 50);
    key.WriteDWord("ppcSyncRange", 7);
    key.WriteDWord("ppcSyncImages", 0);
    articles_ = roots_.Home() / "articles";
    fs::create_directories(articles_ / "aml");
    socket_ = roots_.Dir() / "hh.sock";
    host_ = std::make_unique<WebKitPageHost>(
        [this](const std::string& url) { return LoadPageResource(url, articles_); });
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1024, 700);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    gtk_container_add(GTK_CONTAINER(window_), host_->Widget());
    gtk_widget_show_all(window_);
    FrameServices services = FrameServices::Absent();
    services.deviceTransfer = MakeDeviceTransfer({socket_.string(), test::BinDir(), nullptr});
    frame_ = std::make_unique<CMainFrame>(host_.get(), nullptr, services);
    ASSERT_EQ(frame_->OnCreate(), 0);
    ASSERT_TRUE(WaitFor([this] {
      const auto& t = frame_->StartupTrace();
      return std::find(t.begin(), t.end(), "page set up") != t.end();
    }));
    Settle();
  }
  void TearDown() override {
    frame_.reset();
    if (window_) gtk_widget_destroy(window_);
    host_.reset();
    Settle(20);
    Program().Reset();
  }

  std::string Page(const std::string& body, const std::map<std::string, std::string>& vars = {}) {
    const auto r = host_->RunFunction(body, vars, false);
    return r.ok && r.isString ? r.text : "<" + r.text + ">";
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
  void Screenshot(const std::string& name) {
    const char* dir = std::getenv("CORVANE_SCREENSHOTS");
    if (!dir) return;
    Settle(400);  // the web process paints on its own time
    EXPECT_EQ(std::system(("import -window root " + (fs::path(dir) / (name + ".png")).string()).c_str()), 0);
  }

  test::TempRoots roots_;
  fs::path articles_, socket_;
  std::unique_ptr<WebKitPageHost> host_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<CMainFrame> frame_;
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
  ASSERT_TRUE(WaitFor([&] { return fs::exists(copied) && Shown("MsgBox"); }, 60));
  EXPECT_EQ(test::ReadAll(copied), bytes);
  // The user is told how the copy ended.
  EXPECT_EQ(Page("return document.getElementById('MsgBoxHeading').textContent;"), "Corvane");
  EXPECT_NE(Page("return document.getElementById('MsgBox').textContent;").find("Done."), std::string::npos);
  Screenshot("frame-pocketpc-transfer-done");

  // Again without overwriting: the handheld keeps its file and the user reads why.
  Page("document.getElementById('MsgBox').style.display = 'none'; return '';");
  Click("IDPPCTransfer");
  ASSERT_TRUE(WaitFor([&] { return Shown("MsgBox"); }, 60));
  EXPECT_NE(Page("return document.getElementById('MsgBox').textContent;").find("File already exists."),
            std::string::npos);
}

}  // namespace
}  // namespace cv::shell
