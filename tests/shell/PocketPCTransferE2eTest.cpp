// The Pocket PC transfer panel copying a book to a real cvdevice: a second press while the copy runs
// cancels it, the next press copies the book, and each time the user is told how the copy ended.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/panels/PocketPCPanels.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/devxfer/RecordingFrame.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;

TEST(PocketPCTransferPanel, ASecondPressCancelsTheCopyAndTheNextPressCopiesTheBook) {
  test::TempDir dir;
  const fs::path socket = dir.Path() / "hh.sock";
  test::Handheld handheld(dir.Path() / "hh", socket);
  ASSERT_TRUE(handheld.Ready());
  std::string bytes;
  for (size_t i = 0; i < 16384 * 3 + 10; ++i) bytes += char('a' + i % 23);
  const fs::path book = dir.Path() / "News.bv3";
  test::WriteAll(book, bytes);

  test::RecordingFrame frame;
  frame.answers["CV_GetCheckSelection IDPPCOverWriteExisting"] = "true";
  CPocketPCTransferController panel(socket.string());
  panel.SetBook(&frame, book.string());
  int pumps = 0;
  frame.onPump = [&] {
    if (panel.Installer().IsBusy() && ++pumps == 1) panel.OnTransfer();
  };
  panel.OnTransfer();
  EXPECT_FALSE(fs::exists(dir.Path() / "hh" / "My Documents" / "News.bv3"));
  EXPECT_EQ((std::vector<std::string>{"Corvane|16|Transfer cancled."}), frame.boxes);

  frame.onPump = nullptr;
  panel.OnTransfer();
  EXPECT_EQ("Corvane|64|Done.", frame.boxes.back());
  EXPECT_EQ(bytes, test::ReadAll(dir.Path() / "hh" / "My Documents" / "News.bv3"));
}

}  // namespace
}  // namespace cv::shell
