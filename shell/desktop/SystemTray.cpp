// The tray icon on GtkStatusIcon and its balloons on libnotify.
#include "shell/desktop/SystemTray.h"

#include <libnotify/notify.h>

#include <algorithm>

#include "platform/pagehost/GObjectPtr.h"
#include "shell/view/PageResources.h"

// GtkStatusIcon is deprecated in GTK 3 but is the XEmbed tray icon that desktops with a tray
// still host; nothing in GTK 3 replaces it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace cv::shell {

namespace {

constexpr size_t kBalloonTextMax = 255;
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

BOOL CSystemTray::SetIcon(int iconResource) {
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
  if (!icon_ || removed_) return;
  if (!hidden_) gtk_status_icon_set_visible(icon_, FALSE);
  removed_ = true;
  hidden_ = true;
}

bool CSystemTray::IconArea(GdkRectangle* area) const {
  return icon_ && gtk_status_icon_get_geometry(icon_, nullptr, area, nullptr);
}

bool CSystemTray::IsEmbedded() const { return icon_ && !hidden_ && gtk_status_icon_is_embedded(icon_); }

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
  auto* tray = static_cast<CSystemTray*>(self);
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

void CSystemTray::ShowTrayMenu(guint button, guint32 time) {
  if (beforeMenu_) beforeMenu_();
  recent_ = recentSource_ ? recentSource_() : std::vector<TrayArticle>{};
  if (recent_.size() > kTrayRecentCount) recent_.resize(kTrayRecentCount);
  if (menu_) gtk_widget_destroy(menu_);
  menu_ = gtk_menu_new();
  for (const TrayMenuItem& item : BuildTrayMenu(recent_)) {
    GtkWidget* w = item.id == 0 ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
    if (item.id != 0) {
      g_object_set_data(G_OBJECT(w), "cv-command", GUINT_TO_POINTER(item.id));
      g_signal_connect(w, "activate", G_CALLBACK(OnMenuItem), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
  }
  gtk_widget_show_all(menu_);
  g_message("TRAY menu: %zu articles", recent_.size());
  gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, icon_ ? gtk_status_icon_position_menu : nullptr, icon_, button,
                 time);
}

void CSystemTray::OnMenuItem(GtkMenuItem* item, gpointer self) {
  const auto id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "cv-command"));
  static_cast<CSystemTray*>(self)->Command(id);
}

}  // namespace cv::shell
