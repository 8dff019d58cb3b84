// The first form of the main frame: a window that hosts the page, routes its messages and logs them.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/pagehost/WebKitPageHost.h"
#include "shell/ElementEventSink.h"
#include "shell/MyHtmlCtrl.h"
#include "shell/WindowPlacement.h"

namespace cv::shell {

// Owns the window, the page host, the page control and the element sinks. It handles what a
// window must (close, maximise, minimise, find, placement) and logs every other page message it
// receives; the full frame with its settings, store and dialogs takes its place later.
class BasicFrame : public MessageTarget, public IPlacementWindow {
 public:
  BasicFrame();
  ~BasicFrame() override;

  // Creates the window (hidden) and starts loading the page; the window shows itself once the
  // page has loaded.
  bool Create(bool startMinimized);
  // A later start of the program asked for the window.
  void BringToFront();
  GtkWindow* Window() const { return window_; }

  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // IPlacementWindow
  WindowPlacementData GetPlacement() override;
  void SetPlacement(const WindowPlacementData& placement) override;
  bool IsMinimized() override;
  CvRect WorkArea() override;

 private:
  void OnPageLoaded(const std::string& url);
  void OnPageCommand(unsigned command);
  void SaveAndClose();
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);

  // Declared in this order so that the sinks go before the control and the control before its host.
  std::unique_ptr<pagehost::WebKitPageHost> host_;
  CMyHtmlCtrl page_;
  std::vector<std::unique_ptr<CElementClickSink>> clickSinks_;
  std::vector<std::unique_ptr<CElementKeyUpSink>> keyUpSinks_;
  GtkWindow* window_ = nullptr;
  bool startMinimized_ = false;
  bool shown_ = false;
  GdkWindowState state_ = GdkWindowState(0);
  CvRect normal_{0, 0, 1024, 700};
};

}  // namespace cv::shell
