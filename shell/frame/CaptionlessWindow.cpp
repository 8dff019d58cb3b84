// CCaptionlessWindow: edge zones, drags, maximise, full screen, the tray and the saved placement.
#include "shell/frame/CaptionlessWindow.h"

#include <cstdlib>

#include "shell/services/WindowPlacement.h"

namespace cv::shell {

namespace {
constexpr char kPlacementSection[] = "MainWnd";
constexpr int kEdge = 12;           // width of the sizing strips and the corner square
constexpr int kMoveStrip = 20;      // height of the move strip along the top
constexpr int kMoveStripGap = 100;  // the top strip's rightmost part belongs to the close bar
constexpr int kDragThreshold = 3;   // pixels the mouse moves before a press on the strip moves the window
}  // namespace

int CCaptionlessWindow::HitTestFrameEdge(const CvRect& r, int x, int y) {
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return kEdgeNone;
  if (x >= r.right - kEdge && y >= r.bottom - kEdge) return kEdgeBottomRight;
  if (x < r.left + kEdge) return kEdgeLeft;
  if (x >= r.right - kEdge) return kEdgeRight;
  if (y < r.top + kMoveStrip && x < r.right - kMoveStripGap) return kEdgeMove;
  if (y >= r.bottom - kEdge) return kEdgeBottom;
  return kEdgeNone;
}

int CCaptionlessWindow::HitTestFrameEdge(int x, int y) {
  if (window_ == nullptr) return kEdgeNone;
  return HitTestFrameEdge(window_->GetWindowRect(), x, y);
}

bool CCaptionlessWindow::OnMouseEvent(const FrameMouseEvent& e) {
  if (window_ == nullptr) return false;
  const int zone = HitTestFrameEdge(e.x, e.y);
  if (e.kind == FrameMouseEvent::DoubleClick && e.button == 1 && zone == kEdgeMove) {
    ToggleMaximize();
    return true;
  }
  if (window_->IsMaximized() || fullScreen_) return false;
  if (e.kind == FrameMouseEvent::ButtonDown && e.button == 1) {
    dragMode_ = zone;
    if (zone == kEdgeNone) return false;
    dragPoint_ = e;
    // The move waits for the mouse to move, so that a double click on the strip only maximises.
    if (zone != kEdgeMove) {
      // The window manager sizes the window from here on, within the limits the window gives
      // it (the work area's size at most).
      window_->BeginDrag(static_cast<FrameEdge>(zone), e.button, e.x, e.y, e.time);
      dragMode_ = kEdgeNone;
    }
    return true;
  }
  if (e.kind == FrameMouseEvent::Move && dragMode_ == kEdgeMove) {
    if (std::abs(e.x - dragPoint_.x) + std::abs(e.y - dragPoint_.y) >= kDragThreshold) {
      window_->BeginDrag(kEdgeMove, dragPoint_.button, dragPoint_.x, dragPoint_.y, e.time);
      dragMode_ = kEdgeNone;
    }
    return true;
  }
  if (e.kind == FrameMouseEvent::ButtonUp && dragMode_ != kEdgeNone) {
    dragMode_ = kEdgeNone;
    return true;
  }
  return false;
}

void CCaptionlessWindow::ToggleMaximize() {
  if (window_ == nullptr) return;
  if (window_->IsMaximized()) {
    window_->Restore();
    maximized_ = false;
  } else {
    window_->Maximize();
    maximized_ = true;
  }
}

void CCaptionlessWindow::ToggleFullScreen() {
  if (window_ == nullptr) return;
  if (!fullScreen_) {
    rectBeforeFullScreen_ = window_->GetWindowRect();
    window_->SetFullScreen(true);
    page_.CallPageFunction1("CV_MakeFullScreen", "true");
    fullScreen_ = true;
  } else {
    window_->SetFullScreen(false);
    if (!window_->IsMaximized()) window_->MoveWindow(rectBeforeFullScreen_);
    page_.CallPageFunction1("CV_MakeFullScreen", "false");
    fullScreen_ = false;
  }
}

void CCaptionlessWindow::StartInTray() {
  if (!startInTray_) return;
  MinimiseToTray();
  maximized_ = false;
}

void CCaptionlessWindow::MinimiseToTray() {
  if (services_.systemTray->MinimiseToTray(TRUE)) {
    inTray_ = true;
  } else if (window_ != nullptr) {
    // Without a tray the window is minimised instead.
    window_->Iconify();
  }
}

void CCaptionlessWindow::RestoreFromTray() {
  if (!inTray_) {
    // Shown but perhaps behind other windows (or minimised without a tray): it comes to the front.
    if (window_ != nullptr) window_->Present();
    return;
  }
  services_.systemTray->MaximiseFromTray(startInTray_ && maximized_ ? TRUE : FALSE);
  inTray_ = false;
}

void CCaptionlessWindow::RestoreWindowPlacement() {
  if (window_ != nullptr) CWindowPlacement(window_, kPlacementSection).Restore();
}

void CCaptionlessWindow::SaveWindowPlacement() {
  if (window_ != nullptr) CWindowPlacement(window_, kPlacementSection).Save();
}

}  // namespace cv::shell
