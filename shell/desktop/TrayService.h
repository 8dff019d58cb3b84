// The frame's tray service on the desktop: CSystemTray for one window, its menu fed by the frame.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/services/FrameServices.h"
#include "shell/desktop/SystemTray.h"

namespace cv::shell {

// The frame asks it to minimise only when a tray really shows the icon (an XEmbed tray or a
// StatusNotifier host); otherwise it answers FALSE and the frame iconifies the window, which stays
// on the task bar.
class CTrayService final : public ISystemTray {
 public:
  // window gives the frame's window when it is needed (it may not exist yet at construction).
  explicit CTrayService(std::function<GtkWindow*()> window) : window_(std::move(window)) {}

  // Before each menu: the frame's snapshot of its recent articles; then the menu's articles.
  void SetMenuSource(std::function<void()> beforeMenu, std::function<std::vector<TrayArticle>()> articles) {
    tray_.SetMenuHooks(std::move(beforeMenu), std::move(articles));
  }
  CSystemTray& Tray() { return tray_; }

  // ISystemTray
  BOOL Create(MessageTarget* target, UINT callbackMessage, const std::string& tip, UINT id) override;
  void SetIcon(int iconId) override { tray_.SetIcon(iconId); }
  void SetTooltipText(const std::string& tip) override;
  BOOL MinimiseToTray(BOOL hide) override;
  void MaximiseFromTray(BOOL maximise) override;
  bool ShowBalloon(const std::string& text, const std::string& title, DWORD flags, unsigned seconds,
                   DWORD useFlags) override {
    // Balloons the user turned off by clicking one are not wanted anywhere else either.
    if (!tray_.BalloonsEnabled()) return true;
    return tray_.ShowBalloon(text, title, flags, seconds, useFlags ? TRUE : FALSE) != FALSE;
  }
  void RearmBalloons() override { tray_.EnableBalloons(true); }

 private:
  std::function<GtkWindow*()> window_;
  CSystemTray tray_;
};

}  // namespace cv::shell
