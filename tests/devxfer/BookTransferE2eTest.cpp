// Copying a book to a real cvdevice: to main memory and the card, existing files, no card and a failing handheld.
// The transfer panel on it: tests/shell/PocketPCTransferE2eTest.cpp.
#include <gtest/gtest.h>

#include "devxfer/DeviceBookInstaller.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/support/PollWait.h"

namespace dx = cv::devxfer;
namespace fs = std::filesystem;
using cv::test::ReadAll;

namespace {

class Progress : public dx::IProgressControl {
 public:
  void SetRange(uint64_t m) override { ranges.push_back(m); }
  void SetPos(uint64_t p) override { positions.push_back(p); }
  std::vector<uint64_t> ranges, positions;
};

class BookTransferTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra = {}) {
    handheld_ = std::make_unique<cv::test::Handheld>(dir_.Path() / "hh", dir_.Path() / "hh.sock", extra);
    ASSERT_TRUE(handheld_->Ready());
  }
  std::string Book(size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += char('a' + i % 23);
    cv::test::WriteAll(dir_.Path() / "News.bv3", bytes);
    return bytes;
  }
  std::string Socket() const { return (dir_.Path() / "hh.sock").string(); }

  cv::test::TempDir dir_;
  std::unique_ptr<cv::test::Handheld> handheld_;
};

TEST_F(BookTransferTest, CopiesToMemoryAndCardWithTheirOutcomes) {
  Start({"--card", "Storage Card"});
  std::string bytes = Book(32768);
  dx::CDeviceBookInstaller installer(Socket());
  Progress progress;
  std::vector<std::string> status;
  auto record = [&](const std::string& s) { status.push_back(s); };
  std::string book = (dir_.Path() / "News.bv3").string();

  EXPECT_EQ(dx::kCopyDone, installer.CopyToPocketPC(book, FALSE, FALSE, &progress, record));
  EXPECT_EQ(bytes, ReadAll(dir_.Path() / "hh" / "My Documents" / "News.bv3"));
  EXPECT_EQ((std::vector<std::string>{"Connecting with the device...", "Transfering file...", "Done."}), status);
  EXPECT_EQ((std::vector<uint64_t>{100, 32768}), progress.ranges);
  // Two full pieces, then the empty read at the maximum turns the bar back to 0, and the end does.
  EXPECT_EQ((std::vector<uint64_t>{0, 0, 16384, 32768, 0, 0}), progress.positions);

  EXPECT_EQ(dx::kCopyExists, installer.CopyToPocketPC(book, FALSE, FALSE, nullptr, record));
  EXPECT_EQ("File already exists.", status.back());
  Book(100);
  EXPECT_EQ(dx::kCopyDone, installer.CopyToPocketPC(book, FALSE, TRUE, nullptr, nullptr));
  EXPECT_EQ(100u, ReadAll(dir_.Path() / "hh" / "My Documents" / "News.bv3").size());

  EXPECT_EQ(dx::kCopyDone, installer.CopyToPocketPC(book, TRUE, FALSE, nullptr, nullptr));
  EXPECT_EQ(100u, ReadAll(dir_.Path() / "hh" / "Storage Card" / "My Documents" / "News.bv3").size());
  EXPECT_EQ(dx::kCopyFailed, installer.CopyToPocketPC((dir_.Path() / "none.bv3").string(), FALSE, TRUE, nullptr, record));
  EXPECT_EQ("Unknown error occured.", status.back());
}

// The book's name reaches the handheld as the desktop spells it: UTF-8 as this desktop writes
// names, and a name in the 8-bit code page (an older desktop's) read as such.
TEST_F(BookTransferTest, ABookKeepsItsNameOnTheHandheld) {
  Start();
  struct Case {
    const char* desktop;
    const char* handheld;
  } cases[] = {{"Nachrichten_M\xC3\xA4rz.bv3", "Nachrichten_M\xC3\xA4rz.bv3"},
               {"\xD0\x96\xD0\xB0\xD1\x80\xD0\xB0_\xE6\x97\xA5.bv3", "\xD0\x96\xD0\xB0\xD1\x80\xD0\xB0_\xE6\x97\xA5.bv3"},
               {"Alt_M\xE4rz.bv3", "Alt_M\xC3\xA4rz.bv3"}};
  dx::CDeviceBookInstaller installer(Socket());
  for (const Case& c : cases) {
    const fs::path book = dir_.Path() / c.desktop;
    cv::test::WriteAll(book, c.desktop);
    EXPECT_EQ(dx::kCopyDone, installer.CopyToPocketPC(book.string(), FALSE, FALSE, nullptr, nullptr)) << c.desktop;
    EXPECT_EQ(c.desktop, ReadAll(dir_.Path() / "hh" / "My Documents" / c.handheld)) << c.handheld;
  }
}

TEST_F(BookTransferTest, NoCardAndNoHandheldLeaveNothingBehind) {
  Start();
  Book(16384 * 3 + 10);
  std::string book = (dir_.Path() / "News.bv3").string();
  dx::CDeviceBookInstaller installer(Socket());
  EXPECT_EQ(dx::kCopyNoCard, installer.CopyToPocketPC(book, TRUE, FALSE, nullptr, nullptr));
  EXPECT_FALSE(fs::exists(dir_.Path() / "hh" / "My Documents" / "News.bv3"));

  handheld_.reset();
  installer.SetConnectTimeout(std::chrono::milliseconds(500));
  EXPECT_EQ(dx::kCopyBadConnection, installer.CopyToPocketPC(book, FALSE, TRUE, nullptr, nullptr));
}

// The handheld's disk refuses the data (the host may not write files past 20 KB): the copy says
// so and leaves no partial file.
TEST_F(BookTransferTest, AFailedWriteIsAFailureAndRemovesThePartialFile) {
  fs::create_directories(dir_.Path() / "hh");
  std::string command = "trap '' XFSZ; ulimit -f 40; exec '" + (cv::test::BinDir() / "cvdevice").string() +
                        "' --root '" + (dir_.Path() / "hh").string() + "' --socket '" + Socket() + "'";
  cv::test::Process host({"/bin/sh", "-c", command}, dir_.Path() / "host.log");
  int fd = -1;
  ASSERT_TRUE(cv::test::PollUntil([&] { return (fd = cv::rapi::ConnectUnix(Socket())) >= 0; }));
  ::close(fd);
  Book(16384 * 4);
  dx::CDeviceBookInstaller installer(Socket());
  std::vector<std::string> status;
  EXPECT_EQ(dx::kCopyFailed, installer.CopyToPocketPC((dir_.Path() / "News.bv3").string(), FALSE, TRUE, nullptr,
                                                      [&](const std::string& s) { status.push_back(s); }));
  EXPECT_EQ("Unknown error occured.", status.back());
  EXPECT_FALSE(fs::exists(dir_.Path() / "hh" / "My Documents" / "News.bv3"));
  // Small books still go.
  Book(1000);
  EXPECT_EQ(dx::kCopyDone, installer.CopyToPocketPC((dir_.Path() / "News.bv3").string(), FALSE, TRUE, nullptr, nullptr));
}

}  // namespace
