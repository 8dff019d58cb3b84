// Tests of the tool strip's layout and presses, the dialogs' screen placement and layouts, and the progress steps.
#include <gtest/gtest.h>

#include <set>

#include "handheld/reader/PocketLayout.h"
#include "handheld/reader/ToolStrip.h"

using namespace cv::reader;

namespace {

class RecordingOwner final : public IToolStripOwner {
 public:
  void PostCommand(int command) override { commands.push_back(command); }
  void RequestMenu(int x, int top, int command) override { menus.push_back({x, top, command}); }
  void RepaintStrip() override { ++repaints; }
  void ReleaseStylus() override { ++releases; }
  std::vector<int> commands;
  std::vector<std::vector<int>> menus;
  int repaints = 0, releases = 0;
};

// The frame's strip at scale 16.
CToolStrip FrameStrip(RecordingOwner& owner) {
  CToolStrip strip;
  strip.SetOwner(&owner);
  const auto& edges = StripSegmentEdges(16);
  strip.SetSegments(edges.data(), edges.size());
  strip.SetHeight(26);
  strip.AddButton(0, 101, true, false, false, false);
  strip.AddButton(1, 104, true, false, true, false);
  strip.AddButton(2, 105, false, false, false, false);
  strip.AddButton(3, 128, true, false, false, false);
  strip.AddButton(4, 112, true, true, false, false);
  strip.AddButton(5, 120, true, false, false, false);
  strip.AddButton(6, 123, true, false, false, false);
  strip.AddButton(7, 124, true, false, false, false);
  strip.AddButton(9, 122, false, false, false, false);
  strip.AddButton(14, 101, true, false, false, false);
  return strip;
}

std::vector<int> Xs(const CToolStrip& strip) {
  std::vector<int> xs;
  for (const auto& b : strip.Buttons()) xs.push_back(b.x);
  return xs;
}

TEST(ToolStrip, SegmentEdgeTablesHaveFifteenSegments) {
  EXPECT_EQ(16u, StripSegmentEdges(16).size());
  EXPECT_EQ(16u, StripSegmentEdges(32).size());
  EXPECT_EQ(463, StripSegmentEdges(16).back());
  EXPECT_EQ(789, StripSegmentEdges(21).back());
}

TEST(ToolStrip, ShownButtonsSpreadEvenlyAndHiddenOnesTakeNoRoom) {
  RecordingOwner owner;
  CToolStrip strip = FrameStrip(owner);
  strip.Layout(240);
  // Eight shown buttons of widths 26 28 25 26 26 30 25 27 (213 in all): gap (240-213)/8 = 3,
  // the i-th button moves right by i gaps.
  EXPECT_EQ((std::vector<int>{0, 29, 60, 88, 117, 146, 179, 207}), Xs(strip));
  strip.EnableButton(105, true);
  EXPECT_EQ(9u, strip.Buttons().size());
  EXPECT_EQ(1, owner.repaints);
  // Nine buttons, 240 wide: (240-240)/9 = 0, no gaps.
  EXPECT_EQ((std::vector<int>{0, 26, 54, 81, 106, 132, 158, 188, 213}), Xs(strip));
  strip.EnableButton(105, false);
  EXPECT_EQ((std::vector<int>{0, 29, 60, 88, 117, 146, 179, 207}), Xs(strip)) << "the gap closes again";
  // A turned screen lays the strip out again at the next paint.
  strip.EnsureLayout(320);
  EXPECT_EQ(26 + 13, strip.Buttons()[1].x);  // (320-213)/8 = 13
}

TEST(ToolStrip, ARightAlignedButtonEndsAtTheRightEdge) {
  RecordingOwner owner;
  CToolStrip strip;
  strip.SetOwner(&owner);
  const auto& edges = StripSegmentEdges(16);
  strip.SetSegments(edges.data(), edges.size());
  strip.SetHeight(26);
  strip.AddButton(14, 119, true, false, false, false);
  strip.AddButton(2, 105, true, false, false, false);
  strip.AddButton(12, 127, true, false, false, true);
  strip.Layout(240);
  // Left widths 27 + 27, right 29: gap (240-83)/3 = 52; the right button moves to end at 240.
  EXPECT_EQ((std::vector<int>{0, 79, 211}), Xs(strip));
  EXPECT_EQ(240, strip.Buttons()[2].x + strip.Buttons()[2].segmentWidth);
}

TEST(ToolStrip, PressesAndReleasesMakeCommandsTogglesAndMenus) {
  RecordingOwner owner;
  CToolStrip strip = FrameStrip(owner);
  strip.Layout(240);
  const Rect client{0, 0, 240, 294};
  const int y = 280;
  EXPECT_EQ((Rect{0, 268, 240, 294}).top, strip.GetRect(client).top);
  // A press and release on one button posts its command.
  EXPECT_TRUE(strip.OnPress(client, 5, y));
  EXPECT_EQ(0, strip.Pressed());
  strip.OnRelease(client, 6, y);
  EXPECT_EQ(std::vector<int>{101}, owner.commands);
  EXPECT_EQ(-1, strip.Pressed());
  // Press on one, release on another: nothing.
  strip.OnPress(client, 5, y);
  strip.OnRelease(client, 100, y);
  EXPECT_EQ(1u, owner.commands.size());
  // A toggle flips its checked state on release.
  EXPECT_FALSE(strip.IsChecked(104));
  strip.OnPress(client, 35, y);
  strip.OnRelease(client, 35, y);
  EXPECT_TRUE(strip.IsChecked(104));
  EXPECT_EQ(104, owner.commands.back());
  // A menu button asks for its menu on the press; its release sends nothing.
  strip.OnPress(client, 100, y);
  ASSERT_EQ(1u, owner.menus.size());
  EXPECT_EQ((std::vector<int>{88, 268, 112}), owner.menus[0]);
  EXPECT_EQ(1, owner.releases);
  strip.OnRelease(client, 100, y);
  EXPECT_EQ(104, owner.commands.back());
  // Above the strip, or between nothing: no hit.
  EXPECT_FALSE(strip.OnPress(client, 5, 100));
  strip.OnPress(client, 5, y);
  strip.Cancel();
  strip.OnRelease(client, 5, y);
  EXPECT_EQ(104, owner.commands.back()) << "a cancelled press sends nothing";
}

TEST(PocketLayout, ScaleBarHeightAndPlacement) {
  EXPECT_EQ(16, ScaleFactor(96));
  EXPECT_EQ(32, ScaleFactor(192));
  EXPECT_EQ(26, BarHeight(96));
  EXPECT_EQ(52, BarHeight(192));
  const struct {
    bool fullScreen, hideTaskBar;
    ScreenPlacement place;
  } cases[] = {
      {true, false, {0, 320, false}},
      {true, true, {0, 320, false}},   // the bar is hidden already; only the input button goes
      {false, true, {0, 294, false}},  // from the top down to m above the bottom
      {false, false, {26, 268, true}},
  };
  for (const auto& c : cases) {
    const ScreenPlacement p = PlaceDialog(c.fullScreen, c.hideTaskBar, 320, 26);
    EXPECT_EQ(c.place.top, p.top);
    EXPECT_EQ(c.place.height, p.height);
    EXPECT_EQ(c.place.showBar, p.showBar);
  }
}

TEST(PocketLayout, BothLayoutsOfADialogCarryTheSameControlsInsideTheirScreen) {
  for (auto [portrait, landscape] : {std::pair{140, 142}, std::pair{100, 143}}) {
    std::set<int> a, b;
    for (const auto& c : DialogTemplate(portrait)) {
      a.insert(c.id);
      EXPECT_LE(c.rect.right, 240 - 6) << c.id;
      EXPECT_LE(c.rect.bottom, 320 - 26 - 26 - 6) << c.id;
    }
    for (const auto& c : DialogTemplate(landscape)) {
      b.insert(c.id);
      EXPECT_LE(c.rect.right, 320 - 6) << c.id;
      EXPECT_LE(c.rect.bottom, 240 - 26 - 26 - 6) << c.id;
    }
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(6, std::count_if(DialogTemplate(142).begin(), DialogTemplate(142).end(),
                             [](const ControlPlace& c) { return c.kind == ControlKind::kCheckBox; }));
  EXPECT_EQ(142, WantedTemplate(140, 142, 320, 240));
  EXPECT_EQ(140, WantedTemplate(140, 142, 240, 320));
}

TEST(Progress, StepsShowWholePercentagesAndStartResets) {
  ProgressState progress;
  progress.Start(3);
  EXPECT_EQ(33, progress.Step());
  EXPECT_EQ(66, progress.Step());
  EXPECT_EQ(100, progress.Step());
  progress.Start(200);
  EXPECT_EQ(0, progress.Percent());
  EXPECT_EQ(-1, progress.Step()) << "0 percent again: nothing to show";
  EXPECT_EQ(1, progress.Step());
  // Stepping without a total leaves the bar at 0 instead of dividing by zero.
  progress.Start(0);
  EXPECT_EQ(-1, progress.Step());
  EXPECT_EQ(0, progress.Percent());
  EXPECT_EQ((Rect{12, 145, 228, 155}), ProgressRect({0, 0, 240, 300}, 10));
}

}  // namespace
