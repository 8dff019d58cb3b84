// IFrameWindow: the main frame's top-level window as the frame logic sees it (GTK behind it, a recorder in tests).
#pragma once

#include <cstdint>

#include "shell/services/WindowPlacement.h"

namespace cv::shell {

// Edge zones of the caption-less window (CMainFrame::HitTestFrameEdge).
enum FrameEdge : int {
  kEdgeMove = 0,         // the top strip: moves the window
  kEdgeRight = 1,
  kEdgeLeft = 2,
  kEdgeBottom = 3,
  kEdgeBottomRight = 4,  // the corner: right and bottom together
  kEdgeNone = 5,
};

// The window of the frame, in screen coordinates. Only the main thread uses it.
class IFrameWindow : public IPlacementWindow {
 public:
  ~IFrameWindow() override = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() = 0;
  virtual void Iconify() = 0;
  // Shows, de-iconifies and raises the window.
  virtual void Present() = 0;
  virtual CvRect GetWindowRect() = 0;
  virtual void MoveWindow(const CvRect& rect) = 0;
  virtual bool IsMaximized() = 0;
  // Maximised, the window covers the work area (and the 4 pixels of its frame beyond it).
  virtual void Maximize() = 0;
  virtual void Restore() = 0;
  // The whole screen, for full screen.
  virtual CvRect DesktopRect() = 0;
  // Full screen covers DesktopRect without any decoration; leaving it restores the window state
  // it had before (the frame then moves it back to its saved rectangle).
  virtual void SetFullScreen(bool on) = 0;
  // Hands a move (kEdgeMove) or a size drag of that edge to the window manager, started by the
  // button press at the screen point at the event time.
  virtual void BeginDrag(FrameEdge edge, int button, int rootX, int rootY, uint32_t time) = 0;
  // Destroys the window; the program's main loop ends.
  virtual void Destroy() = 0;
};

}  // namespace cv::shell
