// CSaverFrameWnd: the saver's one window, full screen or inside a preview window, with its browser and timers.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "saver/HtmlCtrl.h"
#include "saver/SaverShow.h"

namespace cv::saver {

// Turns GTK events and GLib timers into the show's calls, and the show's requests into window
// and browser actions. Keys and pointer events are taken before the browser sees them, so no
// click ever reaches a link.
class CSaverFrameWnd : public ISaverView {
 public:
  explicit CSaverFrameWnd(SaverSettings settings);
  ~CSaverFrameWnd() override;
  CSaverFrameWnd(const CSaverFrameWnd&) = delete;
  CSaverFrameWnd& operator=(const CSaverFrameWnd&) = delete;

  // Full screen and above other windows without a preview window; else a child filling the X
  // window preview. False when that window does not exist.
  bool CreateSaverWindow(unsigned long preview);
  // Called once when the window has closed itself or its preview window went away.
  void SetOnClosed(std::function<void()> closed) { onClosed_ = std::move(closed); }

  CSaverShow& Show() { return *show_; }
  CHtmlCtrl& Browser() { return browser_; }
  GtkWidget* Window() const { return window_; }

  // ISaverView
  void WriteHtml(const std::string& page) override { browser_.WriteHtml(page); }
  void ScrollStep(int pixels) override;
  void StartSlideTimer(uint32_t milliseconds) override;
  void StartScrollTimer(uint32_t milliseconds) override;
  void StopScrollTimer() override;
  void FocusBrowser() override { gtk_widget_grab_focus(browser_.Widget()); }
  void Close() override;

 private:
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean OnScroll(GtkWidget*, GdkEventScroll*, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer self);
  void Closed();

  CHtmlCtrl browser_;
  std::unique_ptr<CSaverShow> show_;
  GtkWidget* window_ = nullptr;
  guint slideTimer_ = 0;
  guint scrollTimer_ = 0;
  guint closeIdle_ = 0;
  bool activated_ = false;
  bool previewErrorsIgnored_ = false;  // an X error trap is open while the preview lives
  bool closed_ = false;
  std::function<void()> onClosed_;
};

}  // namespace cv::saver
