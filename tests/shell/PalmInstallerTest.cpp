// The Palm installer with the page's user chooser on a HotSync folder of the Palm Desktop stand-in: users, queued
// client files, the conduit registration around HotSync, and a registration that is there already.
#include <gtest/gtest.h>

#include "devxfer/palm/PalmInstaller.h"
#include "platform/RegistryKey.h"
#include "shell/panels/PalmPanels.h"
#include "store/BigLog.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/devxfer/RecordingFrame.h"

using cv::store::BigLogPath;
using cv::store::SetBigLogArticlesFolder;
using cv::store::kSettingsKeyPath;

namespace dx = cv::devxfer;
namespace fs = std::filesystem;

namespace {

class PalmInstallerTest : public ::testing::Test {
 protected:
  PalmInstallerTest() {
    fs::create_directories(Program());
    fs::create_directories(roots_.Dir() / "articles" / "logs");
    SetBigLogArticlesFolder(roots_.Dir() / "articles");
    cv::test::MakePalmDesktop(Desk(), "Alice|1|\nBob|2|\n");
    for (const char* name : {"SyncCnd.dll", "CvPalm.prc", "Jpegdata.prc"}) cv::test::WriteAll(Program() / name, name);
  }
  ~PalmInstallerTest() override { SetBigLogArticlesFolder({}); }
  fs::path Desk() const { return roots_.Dir() / "PalmDesktop"; }
  fs::path Program() const { return roots_.Dir() / "program"; }
  std::string Conduit() const { return cv::test::ReadAll(Desk() / "conduits" / "CVPM.txt"); }
  std::string BigLog() const { return cv::test::ReadAll(BigLogPath()); }
  std::unique_ptr<dx::CPalmInstaller> Installer() {
    auto i = std::make_unique<dx::CPalmInstaller>(Program(), Desk());
    i->SetPollWait([] {});
    i->SetUserChooser(&chooser_);
    return i;
  }
  void State(const char* s) { cv::test::WriteAll(Desk() / "state", s); }
  std::string StateNow() const { return cv::test::ReadAll(Desk() / "state"); }

  cv::test::TempRoots roots_;
  cv::test::RecordingFrame frame_;
  cv::shell::CPalmUserChooser chooser_;
};

TEST_F(PalmInstallerTest, AChosenUserGetsTheClientFilesAndTheConduitIsRegisteredAroundHotSync) {
  State("idle\n");
  auto installer = Installer();
  // No user stored yet: the chooser comes first, nothing is queued.
  ASSERT_TRUE(installer->InstallPalmClient(&frame_, 0, FALSE));
  EXPECT_EQ("CV_AddDropDownValue ConfigurePalmUserSelect Bob", frame_.calls.back());
  EXPECT_FALSE(fs::exists(Desk() / "users"));
  frame_.answers["CV_GetDropDownSelection ConfigurePalmUserSelect"] = "1";
  ASSERT_TRUE(installer->ConfigurePalm());
  EXPECT_EQ("Bob", CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("PalmUserName", ""));
  EXPECT_EQ("CvPalm.prc", cv::test::ReadAll(Desk() / "users" / "Bob" / "install" / "CvPalm.prc"));
  EXPECT_TRUE(fs::exists(Desk() / "users" / "Bob" / "install" / "Jpegdata.prc"));
  std::string conduit = Conduit();
  for (const std::string& line : std::vector<std::string>{"module=Test", "title=Corvane palm 5.0", "priority=2", "integrate=0",
                                 "name=" + (Program() / "SyncCnd.dll").string(), "directory=" + Program().string()})
    EXPECT_NE(std::string::npos, conduit.find(line + "\n")) << line << "\n" << conduit;
  EXPECT_EQ("idle\n", StateNow());  // stopped for the change and started again
  for (const char* line : {"cnd init start", "cnd init end", "cnd install palm start"})
    EXPECT_NE(std::string::npos, BigLog().find(line)) << line;

  // With the user stored the next start queues and registers again at once; the old
  // registration is replaced, the manager's -1012 for it bringing a second pass without the
  // data file.
  fs::remove_all(Desk() / "users");
  ASSERT_TRUE(installer->InstallPalmClient(&frame_, 0, FALSE));
  EXPECT_TRUE(fs::exists(Desk() / "users" / "Bob" / "install" / "CvPalm.prc"));
  EXPECT_NE(std::string::npos, Conduit().find("file=\n")) << Conduit();
  EXPECT_NE(std::string::npos, Conduit().find("module=Test\n")) << Conduit();

  // Choosing again shows the chooser and queues nothing.
  fs::remove_all(Desk() / "users");
  ASSERT_TRUE(installer->InstallPalmClient(&frame_, 0, TRUE));
  EXPECT_FALSE(fs::exists(Desk() / "users"));
}

// Without a chooser no user can be chosen: a stored user still gets the client, and nothing else happens.
TEST_F(PalmInstallerTest, WithoutAChooserOnlyAStoredUserGetsTheClient) {
  State("idle\n");
  dx::CPalmInstaller installer(Program(), Desk());
  installer.SetPollWait([] {});
  EXPECT_TRUE(installer.InstallPalmClient(&frame_, 0, FALSE));
  EXPECT_TRUE(frame_.calls.empty());
  EXPECT_FALSE(installer.ConfigurePalm());
  EXPECT_FALSE(fs::exists(Desk() / "users"));
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("PalmUserName", "Alice");
  EXPECT_TRUE(installer.InstallPalmClient(&frame_, 0, FALSE));
  EXPECT_EQ("CvPalm.prc", cv::test::ReadAll(Desk() / "users" / "Alice" / "install" / "CvPalm.prc"));
  EXPECT_TRUE(frame_.calls.empty());
}

TEST_F(PalmInstallerTest, BusyHotSyncNoUsersAndNoPalmDesktop) {
  State("syncing\n");
  auto installer = Installer();
  ASSERT_EQ(1, installer->Init());
  EXPECT_EQ(dx::kPalmHotSyncBusy, installer->RegisterConduit());
  EXPECT_EQ("syncing\n", StateNow());
  EXPECT_FALSE(fs::exists(Desk() / "conduits"));

  fs::remove(Program() / "SyncCnd.dll");
  EXPECT_EQ(dx::kPalmNoModule, installer->RegisterConduit());

  cv::test::WriteAll(Desk() / "users.txt", "");
  EXPECT_FALSE(installer->InstallPalmClient(&frame_, 0, FALSE));
  EXPECT_NE(std::string::npos, BigLog().find("cnd No users"));

  dx::CPalmInstaller none(Program(), roots_.Dir() / "nowhere");
  EXPECT_EQ(0, none.Init());
  dx::CPalmInstaller noProgram({}, Desk());
  EXPECT_EQ(-1, noProgram.Init());
}

}  // namespace
