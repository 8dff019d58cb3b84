// The Pocket PC preferences panel: the page shows the stored settings, OK maps the page back, stores and hands them on.
#include <gtest/gtest.h>

#include "platform/RegistryKey.h"
#include "shell/panels/PocketPCPanels.h"
#include "tests/devxfer/RecordingFrame.h"
#include "tests/support/TestEnv.h"

using cv::store::PpcTransferSettings;
using cv::store::kSettingsKeyPath;

namespace cv::shell {
namespace {

TEST(PocketPCPrefsTest, ShowSelectsByTableAndApplyStoresWhatThePageSays) {
  cv::test::TempRoots roots;
  cv::test::RecordingFrame frame;
  CPocketPCPrefsController prefs;
  // The count 500 is entry 4 of the article table and the range 7 is entry 3 of the timer table,
  // which gives the two selections expected below.
  PpcTransferSettings stored{1, 1, 500, 7};
  prefs.Show(&frame, stored);
  EXPECT_EQ((std::vector<std::string>{"CV_CheckSelection PPCPrefsSyncImages 1",
                                      "CV_SetDropDownSelection PPCPrefsArticleCount 4",
                                      "CV_SetDropDownSelection PPCPrefsUpdateTimer 3"}),
            frame.calls);

  frame.calls.clear();
  // These are table positions, not values: article index 6 becomes the count 0 and timer index 1
  // becomes the range 1.
  frame.answers = {{"CV_GetDropDownSelection PPCPrefsArticleCount", "6"},
                   {"CV_GetDropDownSelection PPCPrefsUpdateTimer", "1"},
                   {"CV_GetCheckSelection PPCPrefsSyncImages", "false"}};
  prefs.Apply();
  EXPECT_EQ("CVGUIMaster_ShowDlg PPCPrefsDiv hide", frame.calls.back());
  // One Apply hands the settings to the frame exactly once, after which the frame's copy can be
  // compared.
  ASSERT_EQ(1, frame.settingsGiven);
  EXPECT_EQ(0u, frame.settings.articleCount);  // index 6: all articles
  EXPECT_EQ(1u, frame.settings.syncRange);
  EXPECT_EQ(0u, frame.settings.syncImages);
  // No answer is set up for this field, and it comes through Apply with the 1 it had in the stored
  // settings.
  EXPECT_EQ(1u, frame.settings.inMemory);
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  EXPECT_EQ(0u, key.ReadDWord("ppcArticleCount", 99));
  EXPECT_EQ(1u, key.ReadDWord("ppcSyncRange", 99));
  EXPECT_EQ(0u, key.ReadDWord("ppcSyncImages", 99));

  // An index outside the table keeps the old value.
  frame.answers["CV_GetDropDownSelection PPCPrefsArticleCount"] = std::string("9");
  // One index lies above the table and one below it. The values kept are the 0 and 1 of the
  // previous Apply, not the 500 and 7 first shown, so each Apply has to become the base for the
  // next one.
  frame.answers["CV_GetDropDownSelection PPCPrefsUpdateTimer"] = std::string("-1");
  prefs.Apply();
  EXPECT_EQ(0u, frame.settings.articleCount);
  EXPECT_EQ(1u, frame.settings.syncRange);
}

TEST(PocketPCPrefsTest, DropDownTables) {
  struct Case {
    DWORD count;
    int index;
  } counts[] = {{10, 0}, {20, 1}, {50, 2}, {100, 3}, {500, 4}, {1000, 5}, {0, 6}, {77, 1}};
  // 77 is not in the table and falls back to index 1, the entry for 20, so a strange stored count
  // still selects a valid row.
  for (const Case& c : counts) EXPECT_EQ(c.index, CPocketPCPrefsController::ArticleCountIndex(c.count)) << c.count;
  struct Range {
    DWORD range;
    int index;
  } ranges[] = {{0, 0}, {1, 1}, {2, 2}, {7, 3}, {5, 0}};
  // A range without an entry, here 5, falls back to index 0. That differs from the article table,
  // whose fallback is index 1.
  for (const Range& r : ranges) EXPECT_EQ(r.index, CPocketPCPrefsController::SyncRangeIndex(r.range)) << r.range;
}

}  // namespace
}  // namespace cv::shell
