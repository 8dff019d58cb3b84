// The tray icon on a StatusNotifier item or a GtkStatusIcon, and its balloons on libnotify.
#include "shell/desktop/SystemTray.h"

#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <filesystem>

#include "platform/pagehost/GObjectPtr.h"
#include "platform/paths.h"
#include "shell/view/PageResources.h"

// GtkStatusIcon is deprecated in GTK 3 but is the XEmbed tray icon that desktops with a tray
// still host; nothing in GTK 3 replaces it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace cv::shell {

namespace {

constexpr size_t kBalloonTextMax = 255;
constexpr int kTrayIconPicture = 152;  // the program's tray picture when nothing else is asked
constexpr guint kTrayWaitMs = 3000;  // how long a window waits for a tray host to embed the icon

GdkPixbuf* LoadTrayPicture(int iconResource) {
  const auto file = LoadPageResource("res://CVNewUI.exe/tray-" + std::to_string(iconResource) + ".svg", {});
  if (!file) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, 22, 22);
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(file->data.data()), file->data.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Cuts at a UTF-8 character boundary, never inside a character.
std::string CutUtf8(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// A StatusNotifier host on the session bus: a watcher that has a host registered (a panel that
// shows the items). Asked once, when the icon is made; no bus or no watcher is no host.
bool StatusNotifierHostPresent() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
  bool present = false;
  if (reply != nullptr) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  } else {
    g_clear_error(&error);
  }
  g_object_unref(bus);
  return present;
}

std::string IndicatorIconName(int iconResource) { return "corvane-tray-" + std::to_string(iconResource); }

// The host loads the item's pictures by name from a folder: the program's own pictures are put
// there (the user's runtime folder, private to the user) the first time each is shown.
bool WriteIndicatorIcon(const std::string& folder, int iconResource) {
  const std::filesystem::path file = std::filesystem::path(folder) / (IndicatorIconName(iconResource) + ".svg");
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return true;
  const auto picture = LoadPageResource("res://CVNewUI.exe/tray-" + std::to_string(iconResource) + ".svg", {});
  if (!picture) return false;
  std::string error;
  if (!cv::paths::WriteFileAtomic(file, picture->data, &error)) {
    g_message("TRAY picture not written: %s", error.c_str());
    return false;
  }
  return true;
}

const char* BalloonIconName(DWORD flags) {
  switch (flags & 0xF) {
    case NIIF_WARNING: return "dialog-warning";
    case NIIF_ERROR: return "dialog-error";
    default: return "dialog-information";
  }
}

}  // namespace

CSystemTray::CSystemTray() = default;

CSystemTray::~CSystemTray() {
  if (waitTimer_ != 0) g_source_remove(waitTimer_);
  RemoveIcon();
  for (NotifyNotification* n : balloons_) {
    g_signal_handlers_disconnect_by_data(n, this);
    g_object_unref(n);
  }
  if (indicator_) {
    g_signal_handlers_disconnect_by_data(indicator_, this);
    g_object_unref(indicator_);
  }
  if (menu_) gtk_widget_destroy(menu_);
  if (icon_) {
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
  }
}

BOOL CSystemTray::Create(GtkWindow* /*parent*/, UINT /*callbackMessage*/, const std::string& tip, int iconResource,
                         UINT id, BOOL hidden, const std::string& balloonText, const std::string& balloonTitle,
                         DWORD balloonFlags, unsigned balloonSeconds) {
  if (created_) return TRUE;
  id_ = id;
  tip_ = tip;
  balloonsSupported_ = notify_is_initted() || notify_init("Corvane");
  if (StatusNotifierHostPresent()) {
    CreateIndicator();
    created_ = true;
    SetIcon(iconResource != 0 ? iconResource : kTrayIconPicture);
    hidden_ = hidden != FALSE;
    app_indicator_set_status(indicator_, hidden_ ? APP_INDICATOR_STATUS_PASSIVE : APP_INDICATOR_STATUS_ACTIVE);
    if (!balloonText.empty()) ShowBalloon(balloonText, balloonTitle, balloonFlags, balloonSeconds, TRUE);
    return TRUE;
  }
  icon_ = gtk_status_icon_new();
  gtk_status_icon_set_tooltip_text(icon_, tip_.c_str());
  gtk_status_icon_set_title(icon_, tip_.c_str());
  gtk_status_icon_set_name(icon_, "corvane");
  g_signal_connect(icon_, "activate", G_CALLBACK(OnActivate), this);
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(OnPopupMenu), this);
  g_signal_connect(icon_, "notify::embedded", G_CALLBACK(OnEmbeddedChanged), this);
  balloonsSupported_ = notify_is_initted() || notify_init("Corvane");
  created_ = true;
  if (iconResource != 0) SetIcon(iconResource);
  hidden_ = hidden != FALSE;
  gtk_status_icon_set_visible(icon_, hidden_ ? FALSE : TRUE);
  if (!balloonText.empty()) ShowBalloon(balloonText, balloonTitle, balloonFlags, balloonSeconds, TRUE);
  return TRUE;
}

void CSystemTray::CreateIndicator() {
  iconFolder_ = (std::filesystem::path(g_get_user_runtime_dir()) / "corvane-tray").string();
  g_mkdir_with_parents(iconFolder_.c_str(), 0700);
  WriteIndicatorIcon(iconFolder_, kTrayIconPicture);
  indicator_ = app_indicator_new("corvane", IndicatorIconName(kTrayIconPicture).c_str(),
                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_icon_theme_path(indicator_, iconFolder_.c_str());
  app_indicator_set_title(indicator_, tip_.c_str());
  g_signal_connect(indicator_, "connection-changed", G_CALLBACK(OnIndicatorConnection), this);
  // The host asks for the menu as soon as it takes the item.
  RefreshIndicatorMenu(true);
  g_message("TRAY StatusNotifier item");
}

BOOL CSystemTray::SetIcon(int iconResource) {
  if (indicator_) {
    if (!WriteIndicatorIcon(iconFolder_, iconResource)) return FALSE;
    const bool changed = iconResource != iconResource_;
    iconResource_ = iconResource;
    app_indicator_set_icon_full(indicator_, IndicatorIconName(iconResource).c_str(), tip_.c_str());
    // The picture changes when an update starts and ends, when new articles may have come: the
    // host shows the menu without asking the program, so it is kept current here.
    if (changed) RefreshIndicatorMenu(false);
    return TRUE;
  }
  if (!icon_) return FALSE;
  GdkPixbuf* picture = LoadTrayPicture(iconResource);
  if (!picture) return FALSE;
  iconResource_ = iconResource;
  gtk_status_icon_set_from_pixbuf(icon_, picture);
  g_object_unref(picture);
  return TRUE;
}

BOOL CSystemTray::ShowBalloon(const std::string& text, const std::string& /*title*/, DWORD infoFlags,
                              unsigned seconds, BOOL useFlags) {
  if (!balloonsSupported_ || !balloonsEnabled_ || removed_ || serviceMissing_) return FALSE;
  const DWORD flags = useFlags ? infoFlags : (NIIF_INFO | NIIF_NOSOUND);
  const std::string shown = CutUtf8(text, kBalloonTextMax);
  // The balloon has no title of its own: its text is the notification's one line.
  NotifyNotification* n = notify_notification_new(shown.c_str(), nullptr, BalloonIconName(flags));
  notify_notification_set_app_name(n, "Corvane");
  notify_notification_set_timeout(n, static_cast<gint>(seconds * 1000));
  if (flags & NIIF_NOSOUND) notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
  notify_notification_add_action(n, "default", "Show", OnBalloonAction, this, nullptr);
  g_signal_connect(n, "closed", G_CALLBACK(OnBalloonClosed), this);
  GError* error = nullptr;
  if (!notify_notification_show(n, &error)) {
    g_message("balloon not shown: %s", error ? error->message : "?");
    g_clear_error(&error);
    serviceMissing_ = true;
    g_signal_handlers_disconnect_by_data(n, this);
    g_object_unref(n);
    return FALSE;
  }
  balloons_.push_back(n);
  return TRUE;
}

void CSystemTray::OnBalloonClicked() { balloonsEnabled_ = false; }

void CSystemTray::OnBalloonAction(NotifyNotification*, char*, gpointer self) {
  static_cast<CSystemTray*>(self)->OnBalloonClicked();
}

void CSystemTray::OnBalloonClosed(NotifyNotification* n, gpointer self) {
  auto* tray = static_cast<CSystemTray*>(self);
  const auto it = std::find(tray->balloons_.begin(), tray->balloons_.end(), n);
  if (it == tray->balloons_.end()) return;
  tray->balloons_.erase(it);
  g_signal_handlers_disconnect_by_data(n, tray);
  // Not from inside the signal's own emission: the notification still delivers it.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer p) -> gboolean { g_object_unref(p); return G_SOURCE_REMOVE; },
                  n, nullptr);
}

void CSystemTray::RemoveIcon() {
  if ((!icon_ && !indicator_) || removed_) return;
  if (indicator_) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
  if (icon_ && !hidden_) gtk_status_icon_set_visible(icon_, FALSE);
  removed_ = true;
  hidden_ = true;
}

bool CSystemTray::IconArea(GdkRectangle* area) const {
  return icon_ && gtk_status_icon_get_geometry(icon_, nullptr, area, nullptr);
}

bool CSystemTray::IsEmbedded() const {
  if (indicator_) return indicatorConnected_ && !hidden_;
  return icon_ && !hidden_ && gtk_status_icon_is_embedded(icon_);
}

void CSystemTray::MinimiseToTray(GtkWindow* window, BOOL restoreMaximised, BOOL /*force*/) {
  if (!window) return;
  const GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const bool maximised = gdk && (gdk_window_get_state(const_cast<GdkWindow*>(gdk)) & GDK_WINDOW_STATE_MAXIMIZED);
  restoreMaximised_ = maximised || restoreMaximised;
  trayWindow_ = window;
  if (IsEmbedded()) {
    gtk_widget_hide(GTK_WIDGET(window));
    windowInTray_ = true;
    waitingForTray_ = false;
    return;
  }
  // No tray shows the icon (yet): a hidden window could never be found again. Keep it on the
  // task bar, iconified, and move it into the tray if a tray host embeds the icon soon.
  g_message("TRAY not embedded yet -> window iconified until the icon embeds");
  windowInTray_ = false;
  waitingForTray_ = true;
  gtk_window_iconify(window);
  if (waitTimer_ != 0) g_source_remove(waitTimer_);
  waitTimer_ = g_timeout_add(kTrayWaitMs, [](gpointer self) -> gboolean {
    auto* tray = static_cast<CSystemTray*>(self);
    tray->waitingForTray_ = false;
    tray->waitTimer_ = 0;
    return G_SOURCE_REMOVE;
  }, this);
}

void CSystemTray::MaximiseFromTray(GtkWindow* window, BOOL maximise, BOOL /*force*/) {
  if (!window) return;
  windowInTray_ = false;
  waitingForTray_ = false;
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  if (restoreMaximised_ || maximise) gtk_window_maximize(window);
  gtk_widget_queue_draw(GTK_WIDGET(window));
  gtk_window_present(window);
}

void CSystemTray::OnEmbeddedChanged(GObject*, GParamSpec*, gpointer self) {
  static_cast<CSystemTray*>(self)->EmbeddingChanged();
}

void CSystemTray::OnIndicatorConnection(AppIndicator*, gboolean connected, gpointer self) {
  auto* tray = static_cast<CSystemTray*>(self);
  tray->indicatorConnected_ = connected != FALSE;
  tray->EmbeddingChanged();
}

void CSystemTray::EmbeddingChanged() {
  CSystemTray* tray = this;
  const bool embedded = tray->IsEmbedded();
  g_message("TRAY %s", embedded ? "embedded" : "not-embedded");
  if (!tray->trayWindow_) return;
  if (embedded && tray->waitingForTray_) {
    tray->waitingForTray_ = false;
    gtk_widget_hide(GTK_WIDGET(tray->trayWindow_));
    tray->windowInTray_ = true;
  } else if (!embedded && tray->windowInTray_) {
    // The tray went away with the window in it: bring the window back rather than lose it.
    tray->windowInTray_ = false;
    gtk_widget_show(GTK_WIDGET(tray->trayWindow_));
    gtk_window_present(tray->trayWindow_);
    tray->Command(kTrayRestore);
  }
}

void CSystemTray::Command(UINT id) {
  if (commandHandler_) commandHandler_(id);
}

void CSystemTray::OnActivate(GtkStatusIcon*, gpointer self) { static_cast<CSystemTray*>(self)->Command(kTrayRestore); }

void CSystemTray::OnPopupMenu(GtkStatusIcon*, guint button, guint32 time, gpointer self) {
  static_cast<CSystemTray*>(self)->ShowTrayMenu(button, time);
}

GtkWidget* CSystemTray::NewMenu() {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuItem& item : BuildTrayMenu(recent_)) {
    GtkWidget* w = item.id == 0 ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
    if (item.id != 0) {
      g_object_set_data(G_OBJECT(w), "cv-command", GUINT_TO_POINTER(item.id));
      g_signal_connect(w, "activate", G_CALLBACK(OnMenuItem), this);
    }
    // A middle click on a StatusNotifier item restores the window, as the left click on the
    // XEmbed icon does.
    if (item.id == kTrayRestore && indicator_) app_indicator_set_secondary_activate_target(indicator_, w);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  gtk_widget_show_all(menu);
  return menu;
}

std::vector<TrayArticle> CSystemTray::MenuArticles() {
  if (beforeMenu_) beforeMenu_();
  std::vector<TrayArticle> recent = recentSource_ ? recentSource_() : std::vector<TrayArticle>{};
  if (recent.size() > kTrayRecentCount) recent.resize(kTrayRecentCount);
  return recent;
}

void CSystemTray::RefreshIndicatorMenu(bool always) {
  if (!indicator_) return;
  std::vector<TrayArticle> recent = MenuArticles();
  const bool same = recent.size() == recent_.size() &&
                    std::equal(recent.begin(), recent.end(), recent_.begin(), [](const TrayArticle& a, const TrayArticle& b) {
                      return a.fileName == b.fileName && a.title == b.title;
                    });
  if (same && !always && menu_) return;
  recent_ = std::move(recent);
  GtkWidget* old = menu_;
  menu_ = NewMenu();
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  if (old) gtk_widget_destroy(old);
  g_message("TRAY menu: %zu articles", recent_.size());
}

void CSystemTray::ShowTrayMenu(guint button, guint32 time) {
  if (indicator_) {
    RefreshIndicatorMenu(true);
    return;
  }
  recent_ = MenuArticles();
  if (menu_) gtk_widget_destroy(menu_);
  menu_ = NewMenu();
  g_message("TRAY menu: %zu articles", recent_.size());
  gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, icon_ ? gtk_status_icon_position_menu : nullptr, icon_, button,
                 time);
}

void CSystemTray::OnMenuItem(GtkMenuItem* item, gpointer self) {
  const auto id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "cv-command"));
  static_cast<CSystemTray*>(self)->Command(id);
}

}  // namespace cv::shell
