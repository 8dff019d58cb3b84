// Page state: the page box, toolbar and menu enabling, text size, tool tips, next article and hot keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pagehost/FakePageHost.h"
#include "shell/view/PageState.h"
#include "store/ArticleStore.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;
using cv::update::ScriptRecord;

namespace cv::shell {
namespace {

using pagehost::FakePageHost;

// The page tests attach a CHtmlCtrl to a FakePageHost, which records script calls as text in the
// order they are made, and compare that trace; the tests further down check plain functions by
// their return values. For the message box, the icon flags become the third argument and the
// buttons the fourth, and an empty string stands for a style the page is not told about.
TEST(PageState, MessageBoxIconAndButtonsFollowTheStyleFlags) {
  // The icon has to be compared as a whole field, not bit by bit: MB_ICONEXCLAMATION is 0x30,
  // which contains the bits of both MB_ICONSTOP (0x10) and MB_ICONQUESTION (0x20). In the same way
  // MB_DEFBUTTON2 must not hide the yes/no buttons.
  struct Case {
    UINT flags;
    const char* call;
  } cases[] = {
      {MB_OK, R"(call CV_ShowMessageBox("H", "M", "", ""))"},
      {MB_ICONSTOP, R"(call CV_ShowMessageBox("H", "M", "stop", ""))"},
      {MB_ICONQUESTION | MB_YESNO, R"(call CV_ShowMessageBox("H", "M", "quest", "yesno"))"},
      {MB_ICONEXCLAMATION, R"(call CV_ShowMessageBox("H", "M", "excl", ""))"},
      {MB_ICONINFORMATION, R"(call CV_ShowMessageBox("H", "M", "info", ""))"},
      {MB_YESNO | MB_DEFBUTTON2, R"(call CV_ShowMessageBox("H", "M", "", "yesno"))"},
      {0x50 | 0x3, R"(call CV_ShowMessageBox("H", "M", "", ""))"},  // no such icon, yes/no/cancel is not yes/no
  };
  for (const Case& c : cases) {
    // A new host for each case keeps the trace down to the one call being checked.
    FakePageHost host;
    CHtmlCtrl ctrl;
    ctrl.Create(&host, nullptr);
    host.DefineFunction("CV_ShowMessageBox", "");
    // The result is 1 for the yes/no styles too, so it does not tell which button was pressed.
    EXPECT_EQ(ShowPageMessageBox(ctrl, "H", c.flags, "M"), 1);
    ASSERT_EQ(host.Trace().size(), 1u);
    EXPECT_EQ(host.Trace()[0], c.call) << std::hex << c.flags;
  }
}

TEST(PageState, MessageBoxReturnsAtOnceEvenWithoutThePageFunction) {
  FakePageHost host;
  CHtmlCtrl ctrl;
  ctrl.Create(&host, nullptr);
  EXPECT_EQ(ShowPageMessageBox(ctrl, "H", MB_ICONSTOP, "M"), 1);
}

TEST(PageState, PageControlsAfterLoadDependOnInstalledDirAndTheView) {
  // The trace is returned by value, because the host ends with the lambda.
  const auto run = [](PageControlState state) {
    FakePageHost host;
    CHtmlCtrl ctrl;
    ctrl.Create(&host, nullptr);
    EnablePageControls(ctrl, state);
    return host.Trace();
  };
  const std::vector<std::string> bare = run({FALSE, FALSE, 0});
  const std::vector<std::string> expectedBare = {
      R"(call BV3GUIMaster_EnableToolbarComponent("302", "e"))",
      R"(call BV3GUIMaster_EnableToolbarComponent("306", "e"))",
      R"(call BV3GUIMaster_EnableToolbarComponent("305", "e"))",
      R"(call BV3GUIMaster_EnableToolbarComponent("308", "e"))",
      R"(call BV3GUIMaster_AnimateMenu("false"))",
      R"(call BV3GUIMaster_EnableMenuComponent("1", "e"))",
  };
  // Without this assert, a shorter trace would make begin() + 6 below run past the end.
  ASSERT_GE(bare.size(), expectedBare.size());
  EXPECT_EQ(std::vector<std::string>(bare.begin(), bare.begin() + 6), expectedBare);
  // The 5 are four toolbar calls and AnimateMenu; the 13 are the menu entries, 11 + 2.
  EXPECT_EQ(bare.size(), 5u + 13u) << "entries 1-11, 13 and 16";
  EXPECT_EQ(bare.back(), R"(call BV3GUIMaster_EnableMenuComponent("16", "e"))");

  // AnimateMenu moves from index 4 to index 6, so two more toolbar calls come before it than in
  // the bare state.
  const std::vector<std::string> full = run({TRUE, TRUE, 1});
  EXPECT_EQ(full[3], R"(call BV3GUIMaster_EnableToolbarComponent("307", "e"))") << "sync with a handheld installed";
  EXPECT_EQ(full[5], R"(call BV3GUIMaster_EnableToolbarComponent("301", "e"))") << "next article with articles";
  EXPECT_EQ(full[6], R"(call BV3GUIMaster_AnimateMenu("true"))");
}

TEST(PageState, AutoPurgePanelIsPlacedAtOnceAndShowsTotalThenDone) {
  FakePageHost host;
  CHtmlCtrl ctrl;
  ctrl.Create(&host, nullptr);
  ShowAutoPurgePanel(ctrl);
  // Done comes before total in this call, but the page gets them the other way round: 3 and 40
  // become "40:3".
  SetPanelProgress(ctrl, "AutoPurge_Progress", 3, 40);
  HideAutoPurgePanel(ctrl);
  EXPECT_EQ(host.Trace(), (std::vector<std::string>{
                              R"(call CVGUIMaster_ShowDlg("IDPurgeDIV", "hide", "true"))",
                              R"(call CVGUIMaster_ShowDlg("AutoPurgeDiv", "show", "true"))",
                              R"(call CV_SetDlgProgress("AutoPurge_Progress", "40:3"))",
                              R"(call CVGUIMaster_ShowDlg("AutoPurgeDiv", "hide", "true"))",
                          }));
}

// An empty result means there is no step to take, either at the ends (8 down, 72 up) or because
// the current size is not in the table, such as 13. Steps are uneven, so 12 goes up to 14 but down
// to 11.
TEST(PageState, TextSizeStepsStopAtBothEndsAndOutsideTheTable) {
  struct Case {
    int points;
    bool larger;
    std::optional<int> next;
  } cases[] = {
      {12, true, 14}, {12, false, 11}, {28, true, 36}, {48, true, 72},
      {72, true, std::nullopt}, {72, false, 48}, {8, false, std::nullopt}, {8, true, 9},
      {13, true, std::nullopt}, {13, false, std::nullopt}, {0, true, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TextSizeStep(c.points, c.larger), c.next) << c.points << " " << c.larger;
}

// The second argument picks the button: 0 uses the first value, 1 uses the last two, and 2 gives
// no call at all. A zero time is still passed on for sync, but suppresses the FTP tool tip.
TEST(PageState, ToolTipsOfSyncAndFtp) {
  const auto sync = TooltipCall(1700000000, 0, 0, 0);
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->function, "fnTTSetToolTip");
  EXPECT_EQ(sync->args, std::vector<std::string>{"1700000000"});
  EXPECT_EQ(TooltipCall(0, 0, 0, 0)->args, std::vector<std::string>{"0"}) << "never synchronised";
  EXPECT_FALSE(TooltipCall(0, 1, 0, 5)) << "no FTP upload yet: the tool tip stays unset";
  const auto ftp = TooltipCall(0, 1, 1690000000, 12);
  ASSERT_TRUE(ftp);
  EXPECT_EQ(ftp->function, "fnTTSetFTPToolTip");
  EXPECT_EQ(ftp->args, (std::vector<std::string>{"1690000000", "12"}));
  EXPECT_FALSE(TooltipCall(5, 2, 1690000000, 12));
}

// In plain order the next row is current + 1, so 3 of 5 gives 4, and 4 or anything beyond gives 0.
// In read order the row number stays, so 2 of 5 gives 2, until the last row wraps to 0. A current
// of -1 starts at 0, and an empty list gives 0 as well, so a caller must check the size before
// using the result as a row.
TEST(PageState, NextArticleWrapsAtTheLastRowInBothOrders) {
  struct Case {
    int current, size;
    bool readOrder;
    int next;
  } cases[] = {
      {-1, 5, false, 0}, {0, 5, false, 1}, {3, 5, false, 4}, {4, 5, false, 0}, {9, 5, false, 0}, {-1, 0, false, 0},
      {2, 5, true, 2},   {3, 5, true, 3},  {4, 5, true, 0},  {7, 5, true, 0},  {-1, 5, true, 0}, {0, 1, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextArticleIndex(c.current, c.size, c.readOrder), c.next)
        << c.current << " of " << c.size << (c.readOrder ? " read order" : "");
}

TEST(PageState, HotKeyFindsTheBoundSourceWithoutRegardToCase) {
  CArticleStore store;
  store.AddCategoryValue(kCategoryNewsSource, "Alpha News");
  store.AddCategoryValue(kCategoryNewsSource, "Daily News");
  // Record 1 differs from the stored source only in case, record 2 has a key but no name, and
  // record 3 names a source that was never added to the store.
  std::vector<ScriptRecord> scripts(4);
  scripts[0].name = "Unbound";
  scripts[1].name = "daily NEWS";
  scripts[1].hotKey = 3;
  scripts[2].name = "";
  scripts[2].hotKey = 4;
  scripts[3].name = "Gone";
  scripts[3].hotKey = 5;
  // The expected index is asked of the store, so the test does not depend on how the store orders
  // its sources.
  EXPECT_EQ(HotKeySourceIndex(scripts, store, 3), store.FindSourceIndex("Daily News", nullptr));
  EXPECT_EQ(HotKeySourceIndex(scripts, store, 1), -1) << "no record bound to F1";
  EXPECT_EQ(HotKeySourceIndex(scripts, store, 4), -1) << "bound, but without a name";
  EXPECT_EQ(HotKeySourceIndex(scripts, store, 5), -1) << "no article of that source";
  EXPECT_EQ(HotKeySourceIndex(scripts, store, 0), -1) << "0 is no hot key";
}

}  // namespace
}  // namespace cv::shell
