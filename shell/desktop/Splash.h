// CSplash: the start-up picture, drawn by the program itself, shown while the main window is built.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "shell/services/SplashDecision.h"

namespace cv::shell {

// GTK has one user-interface thread, so the splash is a popup of the main thread, shown and
// painted before the frame is built; it closes by its own timer on the main loop. It keeps the
// behaviour of a splash thread otherwise: its time, the wait for the main window, the close on
// a key or a click (flag 1), and the flag at the given address cleared when it goes.
class CSplash {
 public:
  // pictureId names the picture (171, the only one); time in ms (kSplashNoTimer: no timer).
  CSplash(int pictureId, unsigned timeMs, unsigned flags, bool* flagAddress = nullptr);
  ~CSplash();
  CSplash(const CSplash&) = delete;
  CSplash& operator=(const CSplash&) = delete;

  // Decides (see ShouldShowSplash) and shows the picture; FALSE when no splash shows.
  BOOL InitInstance(const std::vector<std::string>& args, const std::string& pendingFolder);
  // The main window: whether it is there yet, and how to bring it forward.
  void SetMainWindow(std::function<bool()> exists, std::function<void()> bringForward);
  bool IsShown() const { return window_ != nullptr; }
  void Close();

  // Paints the picture into a surface of kSplashWidth x kSplashHeight.
  static void DrawPicture(cairo_t* cr);
  static constexpr int kSplashWidth = 401;
  static constexpr int kSplashHeight = 255;

 private:
  static gboolean OnTimer(gpointer self);
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer);
  static gboolean OnInput(GtkWidget*, GdkEvent*, gpointer self);
  void Arm(unsigned ms);

  int pictureId_;
  unsigned timeMs_;
  unsigned flags_;
  bool* flagAddress_;
  GtkWidget* window_ = nullptr;
  guint timer_ = 0;
  std::function<bool()> mainExists_;
  std::function<void()> bringForward_;
};

}  // namespace cv::shell
