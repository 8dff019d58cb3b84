// The frame's tray service on the desktop.
#include "shell/TrayService.h"

#include "shell/TrayMenu.h"

// The icon's tip goes through GtkStatusIcon (see SystemTray.cpp).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace cv::shell {

BOOL CTrayService::Create(MessageTarget* target, UINT callbackMessage, const std::string& tip, UINT id) {
  // The frame gets the menu's commands and the left click as WM_TRAY_COMMAND, in order with
  // its other messages.
  tray_.SetCommandHandler([target](UINT command) { PostMessage(target, WM_TRAY_COMMAND, command); });
  return tray_.Create(nullptr, callbackMessage, tip, 0, id, FALSE, "", "", 0, 10);
}

void CTrayService::SetTooltipText(const std::string& tip) {
  if (tray_.StatusIcon()) gtk_status_icon_set_tooltip_text(tray_.StatusIcon(), tip.c_str());
}

BOOL CTrayService::MinimiseToTray(BOOL /*hide*/) {
  GtkWindow* window = window_ ? window_() : nullptr;
  if (!window || !tray_.IsEmbedded()) {
    g_message("TRAY not-embedded -> window kept on the task bar");
    return FALSE;
  }
  tray_.MinimiseToTray(window, FALSE, FALSE);
  return tray_.WindowInTray() ? TRUE : FALSE;
}

void CTrayService::MaximiseFromTray(BOOL maximise) {
  if (GtkWindow* window = window_ ? window_() : nullptr) tray_.MaximiseFromTray(window, maximise, FALSE);
}

}  // namespace cv::shell
