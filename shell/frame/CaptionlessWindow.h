// CCaptionlessWindow: the frame's window without a caption: edges, drags, maximise, full screen, tray, placement.
#pragma once

#include <cstdint>

#include "shell/services/FrameServices.h"
#include "shell/services/FrameWindow.h"
#include "shell/view/HtmlCtrl.h"

namespace cv::shell {

// A mouse event of the window or the page, in screen coordinates.
struct FrameMouseEvent {
  enum Kind { ButtonDown, DoubleClick, ButtonUp, Move } kind = ButtonDown;
  int button = 1;  // 1 left
  int x = 0;
  int y = 0;
  uint32_t time = 0;
};

// The window has no caption and no frame of the window manager's: its edges and its top strip
// are drawn by the page and handled here. Without a window (tests of the frame logic) nothing
// moves. Only the main thread uses it.
class CCaptionlessWindow {
 public:
  // window may be null; services' tray is read when it is used.
  CCaptionlessWindow(IFrameWindow* window, FrameServices& services, CHtmlCtrl& page)
      : window_(window), services_(services), page_(page) {}

  // The edge zone of a screen point for the window rectangle (FrameEdge).
  static int HitTestFrameEdge(const CvRect& window, int x, int y);
  int HitTestFrameEdge(int x, int y);
  // The mouse half of the message pre-translation; true when the event is consumed.
  bool OnMouseEvent(const FrameMouseEvent& event);
  void ToggleMaximize();
  // F11: the page's own full-screen look follows.
  void ToggleFullScreen();
  bool IsFullScreen() const { return fullScreen_; }

  // The "\min" start: the window starts in the tray, and comes back from it as it was saved.
  void SetStartInTray(bool inTray) { startInTray_ = inTray; }
  bool StartsInTray() const { return startInTray_; }
  // At creation, for a start in the tray.
  void StartInTray();
  void MinimiseToTray();
  void RestoreFromTray();
  bool IsInTray() const { return inTray_; }

  void RestoreWindowPlacement();
  void SaveWindowPlacement();

 private:
  IFrameWindow* window_;
  FrameServices& services_;
  CHtmlCtrl& page_;
  bool fullScreen_ = false;
  CvRect rectBeforeFullScreen_;
  int dragMode_ = kEdgeNone;
  FrameMouseEvent dragPoint_;
  bool startInTray_ = false;
  bool inTray_ = false;
  bool maximized_ = true;
};

}  // namespace cv::shell
