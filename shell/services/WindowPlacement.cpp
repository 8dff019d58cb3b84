// CWindowPlacement: save, restore and fitting of the main window's placement.
#include "shell/services/WindowPlacement.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/registry.h"

namespace cv::shell {

// Keeps a window's placement as six DWORDs under the user's profile key and a section name. Save
// writes them from the window's current placement. Restore reads all six before it changes
// anything, then fits the rectangle to the present work area, which may differ from the one at
// saving. Both go through kNames, so its order must match the array slots on each side.
const char kProfileKey[] = "Software\\Local AppWizard-Generated Applications\\CVNewUI";

namespace {
const std::array<const char*, 6> kNames = {"flags", "showCmd", "x1", "y1", "x2", "y2"};
}

CvRect FitRectIntoWorkArea(CvRect r, const CvRect& work) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  if (r.Width() > work.Width()) r.right = r.left + work.Width();
  if (r.Height() > work.Height()) r.bottom = r.top + work.Height();
  if (r.right > work.right) {
    // In a work area from 0 to 1000, a rectangle from 900 to 1300 gives d = 300 and moves to 600
    // to 1000.
    const int d = r.right - work.right;
    r.left -= d;
    r.right -= d;
  }
  if (r.bottom > work.bottom) {
    const int d = r.bottom - work.bottom;
    r.top -= d;
    r.bottom -= d;
  }
  // The size already fits, so moving right to the left edge cannot push the right edge out again.
  if (r.left < work.left) {
    const int d = work.left - r.left;
    r.left += d;
    r.right += d;
  }
  if (r.top < work.top) {
    const int d = work.top - r.top;
    r.top += d;
    r.bottom += d;
  }
  return r;
}

BOOL CWindowPlacement::Restore(BOOL /*ignored*/) {
  if (window_ == nullptr) return FALSE;
  const auto key = reg::Key::Open(reg::Root::CurrentUser, std::string(kProfileKey) + "\\" + section_, false);
  if (!key) return FALSE;
  std::array<int, 6> v{};
  for (size_t i = 0; i < kNames.size(); ++i) {
    const std::optional<uint32_t> stored = key->GetDWord(kNames[i]);
    // A stored 0xFFFFFFFF also reads as -1 and so counts as missing.
    v[i] = stored ? static_cast<int>(*stored) : -1;
    if (v[i] == -1) return FALSE;
  }
  WindowPlacementData p = window_->GetPlacement();
  p.flags = static_cast<unsigned>(v[0]);
  p.normal = FitRectIntoWorkArea(CvRect{v[2], v[3], v[4], v[5]}, window_->WorkArea());
  // The stored showCmd has to be present but is not applied: the window comes back maximized
  // unless it is minimized now.
  p.showCmd = window_->IsMinimized() ? SW_SHOWMINIMIZED : SW_SHOWMAXIMIZED;
  window_->SetPlacement(p);
  return TRUE;
}

void CWindowPlacement::Save() {
  if (window_ == nullptr) return;
  const WindowPlacementData p = window_->GetPlacement();
  const auto key = reg::Key::Open(reg::Root::CurrentUser, std::string(kProfileKey) + "\\" + section_, true);
  if (!key) return;
  const std::array<int, 6> v = {static_cast<int>(p.flags), p.showCmd,     p.normal.left,
                                p.normal.top,             p.normal.right, p.normal.bottom};
  for (size_t i = 0; i < kNames.size(); ++i) key->SetDWord(kNames[i], static_cast<uint32_t>(v[i]));
}

}  // namespace cv::shell
