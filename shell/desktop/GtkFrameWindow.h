// GtkFrameWindow: the main frame's caption-less GTK window around the page, with its mouse and key routing.
#pragma once

#include <gtk/gtk.h>

#include "shell/services/FrameWindow.h"

namespace cv::shell {

class CMainFrame;

// An undecorated top-level window holding the page widget inside a thin grey frame. It hands the
// frame every button press and key press (of the page too) before GTK and WebKit see them, and
// the window manager's close request as SaveAndClose. Destroy ends the GTK main loop.
class GtkFrameWindow : public IFrameWindow {
 public:
  explicit GtkFrameWindow(GtkWidget* page);
  ~GtkFrameWindow() override;
  GtkFrameWindow(const GtkFrameWindow&) = delete;
  GtkFrameWindow& operator=(const GtkFrameWindow&) = delete;

  // Also gives the frame the pointer's screen position and whether the keyboard focus is in the page.
  void SetFrame(CMainFrame* frame);
  // The widget that receives the page's mouse events (the browser view inside the page widget):
  // its presses are seen here before the page handles them.
  void WatchMouse(GtkWidget* widget);
  GtkWindow* Window() const { return window_; }

  // IFrameWindow
  void Show() override;
  void Hide() override;
  bool IsVisible() override;
  void Iconify() override;
  void Present() override;
  CvRect GetWindowRect() override;
  void MoveWindow(const CvRect& rect) override;
  bool IsMaximized() override;
  void Maximize() override;
  void Restore() override;
  CvRect DesktopRect() override;
  void SetFullScreen(bool on) override;
  void BeginDrag(FrameEdge edge, int button, int rootX, int rootY, uint32_t time) override;
  void Destroy() override;
  // IPlacementWindow
  WindowPlacementData GetPlacement() override;
  void SetPlacement(const WindowPlacementData& placement) override;
  bool IsMinimized() override;
  CvRect WorkArea() override;

 private:
  // The monitor the window is on (the primary one, or the first, before it is shown).
  GdkMonitor* Monitor();
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  void UpdateSizeLimits(bool byHand);

  GtkWindow* window_ = nullptr;
  GtkWidget* page_ = nullptr;
  GtkWidget* watched_ = nullptr;
  CMainFrame* frame_ = nullptr;
  // The last character key passed to the frame: a key the page leaves unused comes back from the
  // browser as the same event, and must not act twice.
  guint32 lastCharTime_ = 0;
  guint lastCharKeyval_ = 0;
  GdkWindowState state_ = GdkWindowState(0);
  CvRect normal_{0, 0, 1024, 700};
  bool destroyed_ = false;
  bool maximized_ = false;
  bool fullScreen_ = false;
};

}  // namespace cv::shell
