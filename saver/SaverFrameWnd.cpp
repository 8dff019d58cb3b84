// CSaverFrameWnd: window creation (full screen or preview), input routing, the two timers, closing.
#include "saver/SaverFrameWnd.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace cv::saver {

CSaverFrameWnd::CSaverFrameWnd(SaverSettings settings)
    : show_(std::make_unique<CSaverShow>(std::move(settings), this)) {
  browser_.SetOnLinkOpened([this] { show_->OnLinkOpened(); });
}

CSaverFrameWnd::~CSaverFrameWnd() {
  if (slideTimer_) g_source_remove(slideTimer_);
  if (scrollTimer_) g_source_remove(scrollTimer_);
  if (closeIdle_) g_source_remove(closeIdle_);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(browser_.Widget(), this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
  if (previewErrorsIgnored_) gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
}

bool CSaverFrameWnd::CreateSaverWindow(unsigned long preview) {
  GdkDisplay* display = gdk_display_get_default();
  int width = 0, height = 0;
  if (preview) {
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    XWindowAttributes attributes;
    gdk_x11_display_error_trap_push(display);
    const Status known = XGetWindowAttributes(x, static_cast<::Window>(preview), &attributes);
    if (gdk_x11_display_error_trap_pop(display) != 0 || !known) return false;
    width = attributes.width;
    height = attributes.height;
    window_ = gtk_window_new(GTK_WINDOW_POPUP);
  } else {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GdkRectangle area{0, 0, 800, 600};
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display) ? gdk_display_get_primary_monitor(display)
                                                                        : gdk_display_get_monitor(display, 0))
      gdk_monitor_get_geometry(monitor, &area);
    width = area.width;
    height = area.height;
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
    gtk_window_move(GTK_WINDOW(window_), area.x, area.y);
    gtk_window_fullscreen(GTK_WINDOW(window_));
  }
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), "");
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_widget_set_size_request(window_, width, height);
  gtk_container_add(GTK_CONTAINER(window_), browser_.Widget());

  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(OnMap), this);
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](CSaverFrameWnd* self) { self->Closed(); }), this);
  GtkWidget* view = browser_.Widget();
  gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(view, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(OnMotion), this);

  gtk_widget_realize(window_);
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  // No pointer over the show, as a screen saver's window class has no cursor.
  GdkCursor* blank = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
  gdk_window_set_cursor(gdkWindow, blank);
  g_object_unref(blank);
  if (preview) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    XReparentWindow(x, GDK_WINDOW_XID(gdkWindow), static_cast<::Window>(preview), 0, 0);
    XSync(x, False);
    if (gdk_x11_display_error_trap_pop(display) != 0) return false;
    // The window now lives inside another program's window, which goes away whenever that program
    // likes (that is how a preview ends); what is still drawn into ours then fails. Such errors
    // must not end the program before it has seen its window go.
    gdk_x11_display_error_trap_push(display);
    previewErrorsIgnored_ = true;
  }
  gtk_widget_show_all(window_);
  return true;
}

gboolean CSaverFrameWnd::OnMap(GtkWidget*, GdkEvent*, gpointer data) {
  // The first mapping stands for the first activation, in preview mode too.
  auto* self = static_cast<CSaverFrameWnd*>(data);
  if (!self->activated_) {
    self->activated_ = true;
    self->show_->OnFirstActivate();
  }
  return FALSE;
}

gboolean CSaverFrameWnd::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<CSaverFrameWnd*>(data);
  SaverKey key = SaverKey::Other;
  switch (event->keyval) {
    case GDK_KEY_Left: case GDK_KEY_KP_Left: key = SaverKey::Left; break;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: key = SaverKey::Right; break;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: key = SaverKey::Up; break;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: key = SaverKey::Down; break;
    default: break;
  }
  // Up and Down go on to the browser, which scrolls the page; every other key stops here.
  return self->show_->OnKey(key) ? FALSE : TRUE;
}

gboolean CSaverFrameWnd::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  // The left button goes on to the page, so that a link click reaches it; the other buttons
  // (the page's context menu) stay here.
  if (event->button != GDK_BUTTON_PRIMARY) return TRUE;
  static_cast<CSaverFrameWnd*>(data)->show_->OnButton();
  return FALSE;
}

gboolean CSaverFrameWnd::OnScroll(GtkWidget*, GdkEventScroll*, gpointer data) {
  static_cast<CSaverFrameWnd*>(data)->show_->OnWheel();
  return TRUE;
}

gboolean CSaverFrameWnd::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  static_cast<CSaverFrameWnd*>(data)->show_->OnMouseMove(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
  return TRUE;
}

void CSaverFrameWnd::ScrollStep(int pixels) {
  browser_.ScrollStep(pixels, [this](bool ended) { show_->OnScrollStepped(ended); });
}

void CSaverFrameWnd::StartSlideTimer(uint32_t milliseconds) {
  if (slideTimer_) g_source_remove(slideTimer_);
  slideTimer_ = g_timeout_add(milliseconds, +[](gpointer data) -> gboolean {
    static_cast<CSaverFrameWnd*>(data)->show_->OnSlideTick();
    return G_SOURCE_CONTINUE;
  }, this);
}

void CSaverFrameWnd::StartScrollTimer(uint32_t milliseconds) {
  StopScrollTimer();
  scrollTimer_ = g_timeout_add(milliseconds, +[](gpointer data) -> gboolean {
    static_cast<CSaverFrameWnd*>(data)->show_->OnScrollTick();
    return G_SOURCE_CONTINUE;
  }, this);
}

void CSaverFrameWnd::StopScrollTimer() {
  if (scrollTimer_) g_source_remove(scrollTimer_);
  scrollTimer_ = 0;
}

void CSaverFrameWnd::Close() {
  // Closing happens after the event that asked for it has been handled.
  if (closeIdle_ || closed_) return;
  closeIdle_ = g_idle_add(+[](gpointer data) -> gboolean {
    auto* self = static_cast<CSaverFrameWnd*>(data);
    self->closeIdle_ = 0;
    if (self->window_) gtk_widget_hide(self->window_);
    self->Closed();
    return G_SOURCE_REMOVE;
  }, this);
}

void CSaverFrameWnd::Closed() {
  if (closed_) return;
  closed_ = true;
  if (slideTimer_) g_source_remove(slideTimer_);
  slideTimer_ = 0;
  StopScrollTimer();
  if (onClosed_) onClosed_();
}

}  // namespace cv::saver
