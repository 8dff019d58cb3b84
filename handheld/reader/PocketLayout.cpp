// The dialogs' screen placement, their two control layouts and the progress bar's place and steps.
#include "handheld/reader/PocketLayout.h"

#include <map>

namespace cv::reader {

// Full screen wins over hideTaskBar. With a screen height of 320 and m of 26, the results are top
// 0 and height 320 in full screen, top 0 and height 294 with the task bar hidden, and otherwise
// top 26 and height 268, which leaves 26 free at both ends.
ScreenPlacement PlaceDialog(bool fullScreen, bool hideTaskBar, int screenHeight, int m) {
  if (fullScreen) return {0, screenHeight, false};
  if (hideTaskBar) return {0, screenHeight - m, false};
  return {m, screenHeight - 2 * m, true};
}

namespace {

using K = ControlKind;

// Portrait 240 wide: the six options in one column, the key buttons in a group below.
const std::vector<ControlPlace> kOptionsPortrait{
    {1000, K::kCheckBox, "Show News Stand", {6, 2, 234, 20}},
    {1006, K::kCheckBox, "Keep data in storage card", {6, 20, 234, 38}},
    {1038, K::kCheckBox, "Hide Task Bar in the article view", {6, 38, 234, 56}},
    {1039, K::kCheckBox, "Show Full Screen exit", {6, 56, 234, 74}},
    {1041, K::kCheckBox, "Scroll when tapped", {6, 74, 234, 92}},
    {1046, K::kCheckBox, "Enable page dragging", {6, 92, 234, 110}},
    {1019, K::kGroupBox, "Hardware Keys", {2, 112, 232, 260}},
    {1020, K::kLabel, "Next article", {10, 130, 100, 152}},
    {1014, K::kButton, "", {100, 130, 226, 152}},
    {1022, K::kLabel, "Prev article", {10, 156, 100, 178}},
    {1015, K::kButton, "", {100, 156, 226, 178}},
    {1021, K::kLabel, "Page up", {10, 182, 100, 204}},
    {1016, K::kButton, "", {100, 182, 226, 204}},
    {1023, K::kLabel, "Page down", {10, 208, 100, 230}},
    {1017, K::kButton, "", {100, 208, 226, 230}},
    {1024, K::kLabel, "Fullscreen", {10, 234, 100, 256}},
    {1018, K::kButton, "", {100, 234, 226, 256}},
};

// Landscape 320 wide: the options on the left, the key buttons on the right.
const std::vector<ControlPlace> kOptionsLandscape{
    {1000, K::kCheckBox, "Show News Stand", {4, 6, 158, 24}},
    {1006, K::kCheckBox, "Save in storage card", {4, 26, 158, 44}},
    {1038, K::kCheckBox, "Hide Task Bar in the article view", {4, 46, 158, 64}},
    {1039, K::kCheckBox, "Show Full Screen exit", {4, 66, 158, 84}},
    {1041, K::kCheckBox, "Scroll when tapped", {4, 86, 158, 104}},
    {1046, K::kCheckBox, "Enable page dragging", {4, 106, 158, 124}},
    {1019, K::kGroupBox, "Hardware Keys", {160, 2, 312, 160}},
    {1020, K::kLabel, "Next article", {166, 20, 236, 38}},
    {1014, K::kButton, "", {234, 18, 308, 40}},
    {1022, K::kLabel, "Prev article", {166, 46, 236, 64}},
    {1015, K::kButton, "", {234, 44, 308, 66}},
    {1021, K::kLabel, "Page up", {166, 72, 236, 90}},
    {1016, K::kButton, "", {234, 70, 308, 92}},
    {1023, K::kLabel, "Page down", {166, 98, 236, 116}},
    {1017, K::kButton, "", {234, 96, 308, 118}},
    {1024, K::kLabel, "Fullscreen", {166, 124, 236, 142}},
    {1018, K::kButton, "", {234, 122, 308, 144}},
};

// The picture is 128 by 96 and centred: 56 pixels remain on either side of a 240 wide page. The
// labels run below it.
const std::vector<ControlPlace> kAboutPortrait{
    {141, K::kPicture, "", {56, 16, 184, 112}},
    {1001, K::kLabel, "Corvane PPC Version 1.17", {8, 124, 232, 144}},
    {1002, K::kLabel, "Veltrane Ltd.", {8, 150, 232, 168}},
    {1003, K::kLabel, "www.veltrane.example", {8, 170, 232, 188}},
};

// The picture keeps its 128 by 96 size at the left, and the labels start at 140, just past its
// right edge at 136. Ids must match the portrait table, because the controls are made from that
// one and looked up by id here.
const std::vector<ControlPlace> kAboutLandscape{
    {141, K::kPicture, "", {8, 16, 136, 112}},
    {1001, K::kLabel, "Corvane PPC Version 1.17", {140, 30, 312, 50}},
    {1002, K::kLabel, "Veltrane Ltd.", {140, 56, 312, 74}},
    {1003, K::kLabel, "www.veltrane.example", {140, 76, 312, 94}},
};

}  // namespace

// Returns references to static tables, so callers may keep them. An unknown id yields an empty
// table, and a loop over it does nothing.
const std::vector<ControlPlace>& DialogTemplate(int templateId) {
  static const std::vector<ControlPlace> none;
  switch (templateId) {
    case 140: return kOptionsPortrait;
    case 142: return kOptionsLandscape;
    case 100: return kAboutPortrait;
    case 143: return kAboutLandscape;
    default: return none;
  }
}

// A square screen counts as portrait, since the width must be strictly greater.
int WantedTemplate(int portraitId, int landscapeId, int screenWidth, int screenHeight) {
  return screenWidth > screenHeight ? landscapeId : portraitId;
}

// The inset applies on both sides, which keeps the bar centred. For r of {0, 0, 240, 268} and a
// scroll bar of 8, the inset is 10 and the centre 134, giving {10, 129, 230, 139}. A very narrow r
// can produce a negative width, which the caller has to handle.
Rect ProgressRect(const Rect& r, int scrollBarWidth) {
  const int centre = (r.top + r.bottom) / 2;
  const int inset = 2 + scrollBarWidth;
  return {r.left + inset, centre - 5, r.right - inset, centre + 5};
}

int ProgressState::Step() {
  ++steps_;
  if (total_ == 0) return -1;
  // The product is widened to 64 bits because steps_ * 100 would overflow 32 bits beyond about
  // 42.9 million steps. Division rounds down: with a total of 300, steps 1 and 2 give 0, equal to
  // the starting last_, so they return -1, and step 3 returns 1.
  const int percent = int(uint64_t(steps_) * 100 / total_);
  if (percent == last_) return -1;
  last_ = percent;
  return percent;
}

}  // namespace cv::reader
