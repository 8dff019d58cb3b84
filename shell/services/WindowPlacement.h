// CWindowPlacement: the main window's placement in the application profile, fitted to the work area.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace cv::shell {

constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

struct CvRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const CvRect&) const = default;
};

struct WindowPlacementData {
  unsigned flags = 0;
  int showCmd = SW_SHOWNORMAL;
  CvRect normal;
};

// The window whose placement is kept; the GTK frame implements it, tests use a plain one.
class IPlacementWindow {
 public:
  virtual ~IPlacementWindow() = default;
  virtual WindowPlacementData GetPlacement() = 0;
  virtual void SetPlacement(const WindowPlacementData& placement) = 0;
  virtual bool IsMinimized() = 0;
  virtual CvRect WorkArea() = 0;
};

// Shrinks the rectangle (from its right and bottom) to the work area's size, then moves it
// left/up and right/down until it lies inside the work area itself, origin included.
CvRect FitRectIntoWorkArea(CvRect rect, const CvRect& workArea);

// The profile key of the program: HKCU "Software\Local AppWizard-Generated Applications\CVNewUI".
extern const char kProfileKey[];

class CWindowPlacement {
 public:
  CWindowPlacement(IPlacementWindow* window, std::string section)
      : window_(window), section_(std::move(section)) {}

  // FALSE, and nothing changed, unless all six values are stored.
  BOOL Restore(BOOL ignored = FALSE);
  void Save();

 private:
  IPlacementWindow* window_;
  std::string section_;
};

}  // namespace cv::shell
