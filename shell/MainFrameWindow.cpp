// CMainFrame: the caption-less window (edge zones, drags, maximise, full screen, tray, placement) and the keys.
#include <cstdlib>
#include <string>

#include "shell/FrameMessages.h"
#include "shell/MainFrame.h"

namespace cv::shell {

namespace {
constexpr char kPlacementSection[] = "MainWnd";
constexpr int kEdge = 12;          // width of the sizing strips and the corner square
constexpr int kMoveStrip = 20;     // height of the move strip along the top
constexpr int kMoveStripGap = 100; // the top strip's rightmost part belongs to the close bar
constexpr std::time_t kBlankAfterTyping = 7;
constexpr int kDragThreshold = 3;  // pixels the mouse moves before a press on the strip moves the window  // seconds: a later blank shows the next article

std::string Utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}
}  // namespace

int CMainFrame::HitTestFrameEdge(const CvRect& r, int x, int y) {
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return kEdgeNone;
  if (x >= r.right - kEdge && y >= r.bottom - kEdge) return kEdgeBottomRight;
  if (x < r.left + kEdge) return kEdgeLeft;
  if (x >= r.right - kEdge) return kEdgeRight;
  if (y < r.top + kMoveStrip && x < r.right - kMoveStripGap) return kEdgeMove;
  if (y >= r.bottom - kEdge) return kEdgeBottom;
  return kEdgeNone;
}

int CMainFrame::HitTestFrameEdge(int x, int y) {
  if (window_ == nullptr) return kEdgeNone;
  return HitTestFrameEdge(window_->GetWindowRect(), x, y);
}

BOOL CMainFrame::OnMouseEvent(const FrameMouseEvent& e) {
  if (window_ == nullptr) return FALSE;
  const int zone = HitTestFrameEdge(e.x, e.y);
  if (e.kind == FrameMouseEvent::DoubleClick && e.button == 1 && zone == kEdgeMove) {
    ToggleMaximize();
    return TRUE;
  }
  if (window_->IsMaximized() || fullScreen_) return FALSE;
  if (e.kind == FrameMouseEvent::ButtonDown && e.button == 1) {
    dragMode_ = zone;
    if (zone == kEdgeNone) return FALSE;
    dragPoint_ = e;
    // The move waits for the mouse to move, so that a double click on the strip only maximises.
    if (zone != kEdgeMove) {
      // The window manager sizes the window from here on, within the limits the window gives
      // it (the work area's size at most).
      window_->BeginDrag(static_cast<FrameEdge>(zone), e.button, e.x, e.y, e.time);
      dragMode_ = kEdgeNone;
    }
    return TRUE;
  }
  if (e.kind == FrameMouseEvent::Move && dragMode_ == kEdgeMove) {
    if (std::abs(e.x - dragPoint_.x) + std::abs(e.y - dragPoint_.y) >= kDragThreshold) {
      window_->BeginDrag(kEdgeMove, dragPoint_.button, dragPoint_.x, dragPoint_.y, e.time);
      dragMode_ = kEdgeNone;
    }
    return TRUE;
  }
  if (e.kind == FrameMouseEvent::ButtonUp && dragMode_ != kEdgeNone) {
    dragMode_ = kEdgeNone;
    return TRUE;
  }
  return FALSE;
}

void CMainFrame::ToggleMaximize() {
  if (window_ == nullptr) return;
  if (window_->IsMaximized()) {
    window_->Restore();
    maximized_ = FALSE;
  } else {
    window_->Maximize();
    maximized_ = TRUE;
  }
}

void CMainFrame::ToggleFullScreen() {
  if (window_ == nullptr) return;
  std::string result;
  if (!fullScreen_) {
    rectBeforeFullScreen_ = window_->GetWindowRect();
    window_->SetFullScreen(true);
    page_.CallPageFunction("CV_MakeFullScreen", result, {"true"});
    fullScreen_ = TRUE;
  } else {
    window_->SetFullScreen(false);
    if (!window_->IsMaximized()) window_->MoveWindow(rectBeforeFullScreen_);
    page_.CallPageFunction("CV_MakeFullScreen", result, {"false"});
    fullScreen_ = FALSE;
  }
}

void CMainFrame::MinimiseToTray() {
  if (services_.systemTray->MinimiseToTray(TRUE)) {
    inTray_ = TRUE;
  } else if (window_ != nullptr) {
    // Without a tray the window is minimised instead.
    window_->Iconify();
  }
}

void CMainFrame::RestoreFromTray() {
  if (!inTray_) return;
  services_.systemTray->MaximiseFromTray(startInTray_ && maximized_ ? TRUE : FALSE);
  inTray_ = FALSE;
}

void CMainFrame::RestoreWindowPlacement() {
  if (window_ != nullptr) CWindowPlacement(window_, kPlacementSection).Restore();
}

void CMainFrame::SaveWindowPlacement() {
  if (window_ != nullptr) CWindowPlacement(window_, kPlacementSection).Save();
}

BOOL CMainFrame::OnChar(uint32_t character) {
  if (character < 0x20 || character == 0x7F) return FALSE;
  const std::time_t now = Now();
  // The focus calls go without waiting for the page: a wait runs the main loop, where the next
  // typed key would be handled inside this one and reach the page before it (fast typing came out
  // scrambled in the quick find). Posted, they reach the page in turn, each before its own key.
  if (character == ' ' && (lastQuickFindKey_ == 0 || now - lastQuickFindKey_ >= kBlankAfterTyping)) {
    page_.PostPageFunction("CV_ResetFocusOnQF", {});
    ShowNextArticle();
    return FALSE;
  }
  page_.PostPageFunction("CV_SetFocusOnQF", {Utf8(character)});
  lastQuickFindKey_ = now;
  return FALSE;
}

BOOL CMainFrame::OnKeyDown(UINT vk) {
  if (vk >= VK_F1 && vk <= VK_F9) {
    ApplyHotKey(static_cast<int>(vk - VK_F1) + 1);
    if (vk == VK_F9) PostMessage(this, WM_POST_ARTICLE_TEXT, 1, 0);
    return TRUE;
  }
  if (vk == VK_F11) {
    ToggleFullScreen();
    return TRUE;
  }
  if (vk == VK_F10 || vk == VK_ADD || vk == VK_SUBTRACT) {
    // The text size belongs to articles: not on the home page or the manual.
    if (!homePageShown_ && !helpPageShown_) PostMessage(this, WM_TEXT_SIZE_STEP, vk == VK_SUBTRACT ? 1 : 0, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace cv::shell
