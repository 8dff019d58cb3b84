// Screen geometry of the reader's dialogs: the bar height, full-screen placement, dual layouts, the progress bar.
#pragma once

#include <cstdint>
#include <vector>

#include "handheld/reader/ToolStrip.h"

namespace cv::reader {

// The scale factor that picks the bitmaps: 16 at 96 dots per inch selects the low-resolution set.
inline int ScaleFactor(int logPixelsX) { return (logPixelsX + 3) * 16 / 96; }
// The height of the navigation bar (the task bar of the handheld): 26 at 96 dots per inch.
inline int BarHeight(int logPixelsX) { return (logPixelsX * 26 + 48) / 96; }

// Where a full-screen dialog goes in each mode and whether the navigation bar shows.
struct ScreenPlacement {
  int top = 0, height = 0;
  bool showBar = false;
};
ScreenPlacement PlaceDialog(bool fullScreen, bool hideTaskBar, int screenHeight, int barHeight);

// One control of a dialog template: its id, its text and where it sits.
enum class ControlKind { kCheckBox, kGroupBox, kButton, kLabel, kPicture };
struct ControlPlace {
  int id = 0;
  ControlKind kind = ControlKind::kLabel;
  const char* text = "";
  Rect rect;
};
// The portrait (140) and landscape (142) templates of the options dialog, and the about
// dialog's (100, 143). Both templates of a dialog carry the same ids.
const std::vector<ControlPlace>& DialogTemplate(int templateId);
// The template in force for a screen: landscape when it is wider than high.
int WantedTemplate(int portraitId, int landscapeId, int screenWidth, int screenHeight);

// The progress bar: 10 pixels high through the middle of r, inset by 2 + the scroll bar width.
Rect ProgressRect(const Rect& r, int scrollBarWidth);

// CProgressWnd's arithmetic: steps of a total as whole percentages, reported only on change.
class ProgressState {
 public:
  void Start(uint32_t total) {
    total_ = total;
    steps_ = 0;
    last_ = 0;
  }
  // The new percentage, or -1 when it did not change. With no total the bar stays at 0 rather
  // than dividing by zero.
  int Step();
  int Percent() const { return last_; }

 private:
  uint32_t total_ = 0, steps_ = 0;
  int last_ = 0;
};

}  // namespace cv::reader
