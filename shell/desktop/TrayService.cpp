// The frame's tray service on the desktop.
#include "shell/desktop/TrayService.h"

#include <gdk/gdkx.h>

#include "shell/view/TrayMenu.h"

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

namespace {

// True when a tray host owns the screen's system-tray selection: an icon not embedded yet will
// be soon (at start-up the icon is created just before the window goes to the tray).
bool TrayHostRunning() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  const Atom selection = gdk_x11_get_xatom_by_name_for_display(display, name.c_str());
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), selection) != None;
}

}  // namespace

BOOL CTrayService::MinimiseToTray(BOOL /*hide*/) {
  GtkWindow* window = window_ ? window_() : nullptr;
  // A StatusNotifier item is shown once its host has taken it, which may come just after the
  // start: it counts as a tray about to show the icon.
  if (!window || tray_.IsHidden() || (!tray_.IsEmbedded() && !tray_.UsesIndicator() && !TrayHostRunning())) {
    g_message("TRAY not-embedded -> window kept on the task bar");
    return FALSE;
  }
  // Embedded: hidden at once. About to embed: iconified until then, and kept on the task bar
  // should the icon never embed after all.
  tray_.MinimiseToTray(window, FALSE, FALSE);
  return TRUE;
}

void CTrayService::MaximiseFromTray(BOOL maximise) {
  if (GtkWindow* window = window_ ? window_() : nullptr) tray_.MaximiseFromTray(window, maximise, FALSE);
}

}  // namespace cv::shell
