// The Palm Desktop stand-in through CPalmDesktop: users (a long name too), install queues in memory and on a card.
// The Palm panels on it: tests/shell/PalmPanelsTest.cpp.
#include <gtest/gtest.h>

#include "devxfer/DeviceBookInstaller.h"
#include "devxfer/palm/PalmDesktop.h"
#include "tests/devxfer/DeviceFixture.h"

namespace dx = cv::devxfer;
namespace fs = std::filesystem;

namespace {

const std::string kLongUser = "Bartholomew " + std::string(60, 'x');

class PalmDesktopTest : public ::testing::Test {
 protected:
  PalmDesktopTest() {
    cv::test::MakePalmDesktop(Desk(), "Alice|1|\n" + kLongUser + "|2|7,8\n");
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

}  // namespace
