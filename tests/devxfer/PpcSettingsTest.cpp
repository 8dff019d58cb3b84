// The Pocket PC transfer settings as stored, and where the handheld host is found.
#include <gtest/gtest.h>

#include "devxfer/DeviceSync.h"
#include "devxfer/PpcSettings.h"
#include "tests/support/TestEnv.h"

using cv::store::PpcTransferSettings;

namespace dx = cv::devxfer;

namespace {

TEST(PpcSettingsTest, DefaultsAndTheHandheldsPlace) {
  cv::test::TempRoots roots;
  PpcTransferSettings s = dx::LoadPpcTransferSettings();
  EXPECT_EQ(1u, s.syncImages);
  EXPECT_EQ(1u, s.inMemory);
  EXPECT_EQ(20u, s.articleCount);
  EXPECT_EQ(0u, s.syncRange);
  EXPECT_EQ((roots.Home() / "handheld.sock").string(), dx::HandheldSocketPath());
  // The store's orders as the handheld lists them.
  const DWORD expected[] = {1, 2, 0, 3, 4, 5, 3, 1};
  for (int mode = 0; mode < 8; ++mode) EXPECT_EQ(expected[mode], dx::DeviceSortMode(mode)) << mode;
}

}  // namespace
