// The Palm panels on the real page: the preferences, the HotSync user chooser and the book transfer, clicked as a
// user would, with the device transfer on a HotSync folder of the Palm Desktop stand-in.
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
#include "shell/view/PageContract.h"
#include "shell/view/PageResources.h"
#include "shell/services/ProgramState.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/support/MainLoopWait.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

void Settle(int rounds = 150) { test::SettleRounds(rounds); }
using pagehost::WebKitPageHost;

class FramePalmGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
    cv::SetMainThread();
    Program().Reset();
    articles_ = roots_.Home() / "articles";
    cv::test::WriteArticles(articles_, 5, 700, 1765900800);
    const fs::path desk = Desk(), program = roots_.Dir() / "program";
    fs::create_directories(desk);
    fs::create_directories(program);
    for (const char* name : {"CondMgr.dll", "HsApi.dll", "InstAide.dll", "UserData.dll"})
      fs::copy_file(cv::test::BinDir() / "libpalmdesk.so", desk / name);
    cv::test::WriteAll(desk / "HotSync.exe", "");
    cv::test::WriteAll(desk / "state", "idle\n");
    cv::test::WriteAll(desk / "users.txt", "Alice Palmer|1|\nBob Hand|2|4\n");
    for (const char* name : {"SyncCnd.dll", "CvPalm.prc", "Jpegdata.prc"}) cv::test::WriteAll(program / name, name);
    CRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath));
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("SavedVersionMajor", kSettingsVersionMajor);
    key.WriteDWord("SavedVersionMinor", kSettingsVersionMinor);
    key.WriteString("PalmDesktopFolder", desk.string());

    host_ = std::make_unique<WebKitPageHost>(
        [this](const std::string& url) { return LoadPageResource(url, articles_); });
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1024, 700);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    gtk_container_add(GTK_CONTAINER(window_), host_->Widget());
    gtk_widget_show_all(window_);
    FrameServices services = FrameServices::Absent();
    services.deviceTransfer = MakeDeviceTransfer({(roots_.Dir() / "hh.sock").string(), program, nullptr});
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

  fs::path Desk() const { return roots_.Dir() / "PalmDesktop"; }
  std::string Page(const std::string& body, const std::map<std::string, std::string>& vars = {}) {
    const auto r = host_->RunFunction(body, vars, false);
    return r.ok && r.isString ? r.text : "<" + r.text + ">";
  }
  std::string Display(const std::string& id) {
    return Page("return getComputedStyle(document.getElementById(cvId)).display;", {{"cvId", id}});
  }
  void Click(const std::string& id) {
    const std::string xy = Page(
        "const r = document.getElementById(cvId).getBoundingClientRect();"
        "return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2);",
        {{"cvId", id}});
    int x = 0, y = 0;
    std::sscanf(xy.c_str(), "%d %d", &x, &y);
    gint wx = 0, wy = 0;
    gdk_window_get_origin(gtk_widget_get_window(host_->Widget()), &wx, &wy);
    const std::string command =
        "xdotool mousemove " + std::to_string(wx + x) + " " + std::to_string(wy + y) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void Select(const std::string& id, int index) {
    Page("document.getElementById(cvId).selectedIndex = Number(cvIndex); return '';",
         {{"cvId", id}, {"cvIndex", std::to_string(index)}});
  }
  std::string Options(const std::string& id) {
    return Page("return Array.from(document.getElementById(cvId).options).map(o => o.text).join('|');",
                {{"cvId", id}});
  }
  void Screenshot(const std::string& name) {
    const char* dir = std::getenv("CORVANE_SCREENSHOTS");
    if (!dir) return;
    Settle(50);
    EXPECT_EQ(std::system(("import -window root " + (fs::path(dir) / (name + ".png")).string()).c_str()), 0);
  }

  cv::test::TempRoots roots_;
  fs::path articles_;
  std::unique_ptr<WebKitPageHost> host_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(FramePalmGui, PreferencesTakeTheChosenLimitAndFillThePalmList) {
  frame_->OnPageCommand(kCmdPalmPrefs);
  Settle(400);  // the panel slides in
  ASSERT_EQ(Display("PalmPrefsDiv"), "table");
  Select("PalmPrefsArticleCount", 2);  // 50
  Screenshot("palm-preferences");
  Click("PalmPrefsOK");
  ASSERT_TRUE(WaitFor([this] { return frame_->Settings().palm.articleCount == 50; }));
  EXPECT_EQ(1u, frame_->Settings().palm.enabled);
  CRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kSettingsKeyPath));
  EXPECT_EQ(50u, key.ReadDWord("palmArticleCount", 0));
  EXPECT_EQ(1u, key.ReadDWord("palmIsEnabled", 0));
  // All five articles wait for the conduit, converted for the Palm.
  EXPECT_EQ(8u + 5 * 1128, fs::file_size(roots_.Home() / "palm" / "urlData.dat"));
  EXPECT_EQ(5, std::distance(fs::directory_iterator(articles_ / "PalmData"), fs::directory_iterator()));
  Settle(400);
  EXPECT_EQ(Display("PalmPrefsDiv"), "none");

  // Ticking "Disable Synchronizing" turns the Palm off.
  frame_->OnPageCommand(kCmdPalmPrefs);
  Settle(400);
  Click("PalmPrefsDisable");
  Click("PalmPrefsOK");
  ASSERT_TRUE(WaitFor([this] { return frame_->Settings().palm.enabled == 0; }));
  EXPECT_EQ(0u, key.ReadDWord("palmIsEnabled", 1));
}

TEST_F(FramePalmGui, TheChosenHotSyncUserGetsTheClientAndTheBook) {
  frame_->OnPageCommand(kCmdInstallPalmClient);
  Settle(400);
  ASSERT_EQ(Display("ConfigurePalmDIV"), "table");
  EXPECT_EQ(Options("ConfigurePalmUserSelect"), "Alice Palmer|Bob Hand");
  Select("ConfigurePalmUserSelect", 1);
  Screenshot("palm-user");
  Click("ConfigurePalm");
  const fs::path bob = Desk() / "users" / "Bob Hand" / "install";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(bob / "Jpegdata.prc"); }));
  EXPECT_TRUE(fs::exists(bob / "CvPalm.prc"));
  EXPECT_NE(cv::test::ReadAll(Desk() / "conduits" / "CVPM.txt").find("title=Corvane palm 5.0"), std::string::npos);
  Settle(400);
  EXPECT_EQ(Display("ConfigurePalmDIV"), "none");

  cv::test::WriteAll(articles_ / "Bv3News.BV3", "book");
  frame_->Services().deviceTransfer->ShowPalmTransfer(frame_.get(), (articles_ / "Bv3News.BV3").string());
  Settle(400);
  ASSERT_EQ(Display("TransferToPalmDIV"), "table");
  EXPECT_EQ(Options("IDPalmUsers"), "Alice Palmer|Bob Hand");
  Select("IDPalmUsers", 1);
  Click("IDPlaceOnExpansion");
  Screenshot("palm-transfer");
  Click("IDTransfer");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(bob / "card-4" / "Bv3News.pdb"); }));
  Settle();
  EXPECT_EQ(Display("MsgBox"), "block");
  EXPECT_EQ(Page("return document.getElementById('MsgBoxHeading').textContent;"), "Transfer to Palm");
  Screenshot("palm-transfer-done");
}

}  // namespace
}  // namespace cv::shell
