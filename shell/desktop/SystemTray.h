// CSystemTray: the program's icon in the desktop's tray, its balloons, its menu and minimise-to-tray.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/wintypes.h"
#include "shell/view/TrayMenu.h"

typedef struct _NotifyNotification NotifyNotification;
typedef struct _AppIndicator AppIndicator;

namespace cv::shell {

// Balloon flags as the update passes them: the icon in the low bits, 0x10 for no sound.
inline constexpr DWORD NIIF_INFO = 0x1;
inline constexpr DWORD NIIF_WARNING = 0x2;
inline constexpr DWORD NIIF_ERROR = 0x3;
inline constexpr DWORD NIIF_NOSOUND = 0x10;

// The tray icon is a StatusNotifier item (libayatana-appindicator) where the desktop's panel
// hosts such items, otherwise a GtkStatusIcon (an XEmbed tray icon); the balloons are desktop
// notifications. A desktop with neither never shows the icon: the window then stays reachable,
// because MinimiseToTray only hides it into an icon the user can see, and shows it again when the
// icon leaves the tray. One object lives for the program's whole run.
class CSystemTray {
 public:
  CSystemTray();
  ~CSystemTray();
  CSystemTray(const CSystemTray&) = delete;
  CSystemTray& operator=(const CSystemTray&) = delete;

  // The frame's call: no parent, WM_TRAY_NOTIFY, "Corvane", no icon, id 145, not hidden, no
  // balloon, flags 0, 10 seconds. A balloon text shows that balloon at once.
  BOOL Create(GtkWindow* parent, UINT callbackMessage, const std::string& tip, int iconResource, UINT id,
              BOOL hidden, const std::string& balloonText, const std::string& balloonTitle, DWORD balloonFlags,
              unsigned balloonSeconds);
  // Shows a picture of the program's tray icons (152 normal, 149 and 153 while updating).
  BOOL SetIcon(int iconResource);
  int IconResource() const { return iconResource_; }
  // Only while balloons are supported and enabled. The title is not shown (as ever); the text
  // is cut to 255 bytes at a character boundary. FALSE when it was not shown.
  BOOL ShowBalloon(const std::string& text, const std::string& title, DWORD infoFlags, unsigned seconds,
                   BOOL useFlags);
  void RemoveIcon();
  // A click on a balloon disables balloons until the next update enables them again. Enabling
  // also tries the notification service again after it was found missing.
  void EnableBalloons(bool enable) {
    balloonsEnabled_ = enable;
    if (enable) serviceMissing_ = false;
  }
  bool BalloonsEnabled() const { return balloonsEnabled_; }
  bool BalloonsSupported() const { return balloonsSupported_; }
  // The desktop could not show the last balloon (no notification service answers): further ones
  // are not tried until balloons are enabled again, because each try blocks the main thread.
  bool BalloonServiceMissing() const { return serviceMissing_ || !balloonsSupported_; }
  // As if the user clicked the balloon (the notification's default action).
  void OnBalloonClicked();

  // The window leaves the task bar when the icon sits in a tray; with no tray host it is
  // iconified instead and goes into the tray as soon as the icon embeds.
  void MinimiseToTray(GtkWindow* window, BOOL restoreMaximised, BOOL force);
  void MaximiseFromTray(GtkWindow* window, BOOL maximise, BOOL force);
  // The desktop shows the icon: embedded in an XEmbed tray, or the StatusNotifier host took it.
  bool IsEmbedded() const;
  // The icon is a StatusNotifier item (a host was found when the icon was created).
  bool UsesIndicator() const { return indicator_ != nullptr; }
  bool IsHidden() const { return hidden_; }
  bool WindowInTray() const { return windowInTray_; }

  // Who receives the menu's commands (55001-55250) and the left click (55248).
  void SetCommandHandler(std::function<void(UINT command)> handler) { commandHandler_ = std::move(handler); }
  // Called before the menu is built (the frame's recent-article snapshot), and the source of the
  // menu's articles.
  void SetMenuHooks(std::function<void()> beforeMenu, std::function<std::vector<TrayArticle>()> recent) {
    beforeMenu_ = std::move(beforeMenu);
    recentSource_ = std::move(recent);
  }
  const std::vector<TrayArticle>& RecentArticles() const { return recent_; }
  // Builds and pops up the tray menu (the right click); the menu stays until chosen or dismissed.
  // With a StatusNotifier item the host shows the menu itself: it is built again instead.
  void ShowTrayMenu(guint button, guint32 time);
  GtkWidget* Menu() const { return menu_; }
  GtkStatusIcon* StatusIcon() const { return icon_; }
  // Where the tray shows the icon, in screen coordinates; false while it is not shown.
  bool IconArea(GdkRectangle* area) const;

 private:
  static void OnActivate(GtkStatusIcon*, gpointer self);
  static void OnPopupMenu(GtkStatusIcon*, guint button, guint32 time, gpointer self);
  static void OnEmbeddedChanged(GObject*, GParamSpec*, gpointer self);
  static void OnMenuItem(GtkMenuItem* item, gpointer self);
  static void OnIndicatorConnection(AppIndicator*, gboolean connected, gpointer self);
  void CreateIndicator();
  // The StatusNotifier item's menu, built again when its articles changed.
  void RefreshIndicatorMenu(bool always);
  GtkWidget* NewMenu();
  // The articles the menu lists, newest first and at most kTrayRecentCount, read afresh.
  std::vector<TrayArticle> MenuArticles();
  void EmbeddingChanged();
  static void OnBalloonAction(NotifyNotification*, char* action, gpointer self);
  static void OnBalloonClosed(NotifyNotification* n, gpointer self);
  void Command(UINT id);

  GtkStatusIcon* icon_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  bool indicatorConnected_ = false;
  std::string iconFolder_;  // where the StatusNotifier host finds the icon pictures
  GtkWidget* menu_ = nullptr;
  std::vector<NotifyNotification*> balloons_;  // shown and not yet closed: their clicks still count
  std::function<void(UINT)> commandHandler_;
  std::function<void()> beforeMenu_;
  std::function<std::vector<TrayArticle>()> recentSource_;
  std::vector<TrayArticle> recent_;
  GtkWindow* trayWindow_ = nullptr;  // the window while it is (or is about to be) in the tray
  std::string tip_;
  UINT id_ = kTrayIconId;
  int iconResource_ = 0;
  bool created_ = false;
  bool hidden_ = false;
  bool removed_ = false;
  bool balloonsEnabled_ = true;
  bool balloonsSupported_ = false;
  bool serviceMissing_ = false;
  bool restoreMaximised_ = false;
  bool windowInTray_ = false;
  bool waitingForTray_ = false;
  guint waitTimer_ = 0;  // ends the wait for a tray host to embed the icon
};

}  // namespace cv::shell
