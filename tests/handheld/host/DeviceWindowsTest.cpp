// The handheld's windows: found by title only on their own handheld, messages arrive in order,
// a window of an ended program is no window, and a silent finder never holds the owner up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "handheld/host/DeviceWindows.h"
#include "tests/support/TestEnv.h"

namespace cv::handheld {
namespace {

TEST(DeviceWindowsTest, FoundByTitleOnItsOwnHandheldAndGoneWithItsObject) {
  cv::test::TempDir dir;
  fs::create_directories(dir.Path() / "a");
  fs::create_directories(dir.Path() / "b");
  DeviceRoot a(dir.Path() / "a"), b(dir.Path() / "b");
  EXPECT_EQ("", FindDeviceWindow(a, "Corvane"));
  auto window = DeviceWindow::Create(a, "Corvane");
  ASSERT_NE(nullptr, window);
  const std::string found = FindDeviceWindow(a, "Corvane");
  EXPECT_NE("", found);
  EXPECT_EQ("", FindDeviceWindow(b, "Corvane")) << "another handheld";
  EXPECT_EQ("", FindDeviceWindow(a, "Corvan")) << "another title";
  EXPECT_EQ("", FindDeviceWindow(a, "Corvane.1"));

  EXPECT_TRUE(PostDeviceMessage(found, WM_CLOSE));
  EXPECT_TRUE(PostDeviceMessage(found, 0x8001));
  EXPECT_EQ((std::vector<uint32_t>{WM_CLOSE, 0x8001}), window->TakeMessages());
  EXPECT_TRUE(window->TakeMessages().empty());
  EXPECT_FALSE(PostDeviceMessage("", WM_CLOSE));

  window.reset();
  EXPECT_EQ("", FindDeviceWindow(a, "Corvane"));
  EXPECT_FALSE(PostDeviceMessage(found, WM_CLOSE));
  EXPECT_TRUE(fs::is_empty(a.Folder() / ".windows"));

  for (const char* title : {"", "..", "a/b"}) EXPECT_EQ(nullptr, DeviceWindow::Create(a, title)) << title;
}

// A socket file nobody listens on, as a program that was killed leaves it.
void LeaveDeadWindow(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.string().size() + 1);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ::close(fd);
}

TEST(DeviceWindowsTest, AWindowOfAnEndedProgramIsNoneAndIsClearedAway) {
  cv::test::TempDir dir;
  DeviceRoot root(dir.Path());
  fs::create_directories(root.Folder() / ".windows");
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const fs::path dead = root.Folder() / ".windows" / ("Corvane." + std::to_string(child));
  const fs::path mine = root.Folder() / ".windows" / ("Corvane." + std::to_string(::getpid()));
  LeaveDeadWindow(dead);
  LeaveDeadWindow(mine);
  EXPECT_EQ("", FindDeviceWindow(root, "Corvane"));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(mine)) << "its program still runs: it may be about to listen";

  // A window made by this process takes the place of what it left.
  auto window = DeviceWindow::Create(root, "Corvane");
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(mine.string(), FindDeviceWindow(root, "Corvane"));
}

TEST(DeviceWindowsTest, ALongHandheldPathAndASilentFinderDoNotStopIt) {
  cv::test::TempDir dir;
  const fs::path deep = dir.Path() / std::string(90, 'h') / std::string(60, 'd');
  fs::create_directories(deep);
  DeviceRoot root(deep);
  auto window = DeviceWindow::Create(root, "Corvane");
  ASSERT_NE(nullptr, window);
  const std::string found = FindDeviceWindow(root, "Corvane");
  ASSERT_NE("", found);
  EXPECT_GT(found.size(), sizeof(sockaddr_un{}.sun_path));

  // Connected and silent: the owner gives up on it after a short wait, and still reads the rest.
  const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const int dirFd = ::open(fs::path(found).parent_path().c_str(), O_PATH | O_DIRECTORY);
  const std::string via = "/proc/self/fd/" + std::to_string(dirFd) + "/" + fs::path(found).filename().string();
  std::memcpy(addr.sun_path, via.c_str(), via.size() + 1);
  ASSERT_EQ(0, ::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  EXPECT_TRUE(PostDeviceMessage(found, WM_CLOSE));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(std::vector<uint32_t>{WM_CLOSE}, window->TakeMessages());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ::close(silent);
  ::close(dirFd);
}

}  // namespace
}  // namespace cv::handheld
