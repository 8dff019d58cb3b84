// GtkFrameWindow: the undecorated window, its grey frame, its drags and the routing of mouse and keys to the frame.
#include "shell/desktop/GtkFrameWindow.h"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "shell/desktop/ProgramIcon.h"
#include "shell/frame/MainFrame.h"

namespace cv::shell {

namespace {
// The grey frame around the page: the window's border, of which the inner 5 pixels inset by 2
// are drawn grey (192, 192, 192).
constexpr int kBorder = 7;
constexpr int kMinClientWidth = 240;
constexpr int kMinClientHeight = 320;

GdkWindowEdge GdkEdge(FrameEdge edge) {
  switch (edge) {
    case kEdgeRight: return GDK_WINDOW_EDGE_EAST;
    case kEdgeLeft: return GDK_WINDOW_EDGE_WEST;
    case kEdgeBottom: return GDK_WINDOW_EDGE_SOUTH;
    default: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
}

// A text field of the page has the keyboard: the page's view has the focus and could paste where
// its caret is. WebKit keeps that state on this side, so nothing waits for the page to answer.
bool PageFieldHasFocus(GtkWindow* window, GtkWidget* page) {
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus == nullptr || page == nullptr || !WEBKIT_IS_WEB_VIEW(focus)) return false;
  if (focus != page && !gtk_widget_is_ancestor(focus, page)) return false;
  WebKitEditorState* state = webkit_web_view_get_editor_state(WEBKIT_WEB_VIEW(focus));
  return state != nullptr && webkit_editor_state_is_paste_available(state);
}

UINT VirtualKey(guint keyval) {
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F11) return VK_F1 + (keyval - GDK_KEY_F1);
  if (keyval == GDK_KEY_KP_Add) return VK_ADD;
  if (keyval == GDK_KEY_KP_Subtract) return VK_SUBTRACT;
  return 0;
}
}  // namespace

GtkFrameWindow::GtkFrameWindow(GtkWidget* page) : page_(page) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, "Corvane");
  gtk_window_set_decorated(window_, FALSE);
  // The main window's icon is the program's, and so is every dialog's that comes after it.
  WearProgramIcon(window_);
  MakeProgramIconTheDefault();
  gtk_window_set_default_size(window_, normal_.Width(), normal_.Height());
  gtk_container_set_border_width(GTK_CONTAINER(window_), kBorder);
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  gtk_container_add(GTK_CONTAINER(window_), page_);
  gtk_widget_add_events(GTK_WIDGET(window_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkFrameWindow::OnDelete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkFrameWindow::OnWindowState), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkFrameWindow::OnConfigure), this);
  g_signal_connect(window_, "draw", G_CALLBACK(&GtkFrameWindow::OnDraw), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkFrameWindow::OnKey), this);
  // The page covers nearly the whole window: its presses are seen here first, so that its top
  // strip moves the window and its edges size it.
  g_signal_connect(window_, "button-press-event", G_CALLBACK(&GtkFrameWindow::OnButton), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(&GtkFrameWindow::OnButton), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(&GtkFrameWindow::OnMotion), this);
  gtk_widget_realize(GTK_WIDGET(window_));
  UpdateSizeLimits(true);
}

GtkFrameWindow::~GtkFrameWindow() {
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (watched_ != nullptr) g_signal_handlers_disconnect_by_data(watched_, this);
    if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }
}

void GtkFrameWindow::WatchMouse(GtkWidget* widget) {
  if (watched_ != nullptr) g_signal_handlers_disconnect_by_data(watched_, this);
  watched_ = widget;
  // Connected before the view's own handlers run: a press on the page's top strip or edges
  // moves or sizes the window and never reaches the page.
  g_signal_connect(widget, "button-press-event", G_CALLBACK(&GtkFrameWindow::OnButton), this);
  g_signal_connect(widget, "button-release-event", G_CALLBACK(&GtkFrameWindow::OnButton), this);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(&GtkFrameWindow::OnMotion), this);
}

gboolean GtkFrameWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<GtkFrameWindow*>(data);
  if (self->frame_ == nullptr || (event->state & GDK_BUTTON1_MASK) == 0) return FALSE;
  FrameMouseEvent e;
  e.kind = FrameMouseEvent::Move;
  e.x = static_cast<int>(event->x_root);
  e.y = static_cast<int>(event->y_root);
  e.time = event->time;
  return self->frame_->OnMouseEvent(e) ? TRUE : FALSE;
}

void GtkFrameWindow::UpdateSizeLimits(bool byHand) {
  // Smallest: a client area of 240 x 320 with the frame around it. Largest when sized by hand:
  // the work area; otherwise the screen with the frame beyond it (maximised, full screen).
  CvRect work = byHand ? WorkArea() : DesktopRect();
  if (!byHand) work.right += 8, work.bottom += 8;
  GdkGeometry g{};
  g.min_width = kMinClientWidth + 2 * kBorder;
  g.min_height = kMinClientHeight + 2 * kBorder;
  g.max_width = std::max(work.Width(), g.min_width);
  g.max_height = std::max(work.Height(), g.min_height);
  gtk_window_set_geometry_hints(window_, nullptr, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

gboolean GtkFrameWindow::OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkFrameWindow*>(data);
  if (self->frame_ == nullptr) return FALSE;
  FrameMouseEvent e;
  switch (event->type) {
    case GDK_BUTTON_PRESS: e.kind = FrameMouseEvent::ButtonDown; break;
    case GDK_2BUTTON_PRESS: e.kind = FrameMouseEvent::DoubleClick; break;
    case GDK_BUTTON_RELEASE: e.kind = FrameMouseEvent::ButtonUp; break;
    default: return FALSE;
  }
  e.button = static_cast<int>(event->button);
  e.x = static_cast<int>(event->x_root);
  e.y = static_cast<int>(event->y_root);
  e.time = event->time;
  return self->frame_->OnMouseEvent(e) ? TRUE : FALSE;
}

void GtkFrameWindow::SetFrame(CMainFrame* frame) {
  frame_ = frame;
  if (frame == nullptr) return;
  frame->SetCursorSource([] {
    CvPoint at{-1, -1};
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (seat != nullptr) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &at.x, &at.y);
    return at;
  });
  frame->SetPageFocusSource([this] {
    GtkWidget* focus = gtk_window_get_focus(window_);
    return gtk_window_is_active(window_) && focus != nullptr && page_ != nullptr &&
           (focus == page_ || gtk_widget_is_ancestor(focus, page_));
  });
}

gboolean GtkFrameWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkFrameWindow*>(data);
  if (self->frame_ == nullptr) return FALSE;
  const UINT vk = VirtualKey(event->keyval);
  if (vk != 0) {
    const bool field = PageFieldHasFocus(self->window_, self->page_);
    // The keypad's + and - are characters in a text field: the field has them, not the text size.
    if (field && (vk == VK_ADD || vk == VK_SUBTRACT)) return FALSE;
    const bool taken = self->frame_->OnKeyDown(vk);
    // A function key keeps its command of the frame and still reaches the field's page.
    return taken && !field ? TRUE : FALSE;
  }
  if ((event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0) return FALSE;
  const guint32 c = gdk_keyval_to_unicode(event->keyval);
  if (c < 0x20) return FALSE;
  if (event->time != 0 && event->time == self->lastCharTime_ && event->keyval == self->lastCharKeyval_) return FALSE;
  self->lastCharTime_ = event->time;
  self->lastCharKeyval_ = event->keyval;
  return self->frame_->OnChar(c) ? TRUE : FALSE;
}

gboolean GtkFrameWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkFrameWindow*>(data);
  if (self->frame_ != nullptr) self->frame_->SaveAndClose();
  return TRUE;  // the frame destroys the window when the close goes ahead
}

gboolean GtkFrameWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<GtkFrameWindow*>(data)->state_ = event->new_window_state;
  return FALSE;
}

gboolean GtkFrameWindow::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkFrameWindow*>(data);
  // The normal rectangle is what the window has while it is neither maximised nor minimised.
  if (!self->maximized_ && !self->fullScreen_ &&
      (self->state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN)) == 0)
    self->normal_ = self->GetWindowRect();
  return FALSE;
}

gboolean GtkFrameWindow::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 192 / 255.0, 192 / 255.0, 192 / 255.0);
  cairo_set_line_width(cr, 5);
  cairo_rectangle(cr, 2 + 2.5, 2 + 2.5, w - 4 - 5, h - 4 - 5);
  cairo_stroke(cr);
  return FALSE;  // the page draws itself over the rest
}

void GtkFrameWindow::Show() { gtk_widget_show(GTK_WIDGET(window_)); }
void GtkFrameWindow::Hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
bool GtkFrameWindow::IsVisible() { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
void GtkFrameWindow::Iconify() { gtk_window_iconify(window_); }

void GtkFrameWindow::Present() {
  if (!IsVisible()) Show();
  if (IsMinimized()) gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

CvRect GtkFrameWindow::GetWindowRect() {
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  return CvRect{x, y, x + w, y + h};
}

void GtkFrameWindow::MoveWindow(const CvRect& r) {
  gtk_window_move(window_, r.left, r.top);
  gtk_window_resize(window_, std::max(r.Width(), kMinClientWidth), std::max(r.Height(), kMinClientHeight));
}

// Maximised is a rectangle of our own, not the window manager's state: the work area with the
// 4 pixels of the frame beyond it on every side. It works the same with any window manager, or
// with none.
bool GtkFrameWindow::IsMaximized() { return maximized_; }

void GtkFrameWindow::Maximize() {
  if (maximized_) return;
  normal_ = GetWindowRect();
  const CvRect work = WorkArea();
  maximized_ = true;
  UpdateSizeLimits(false);
  gtk_window_move(window_, work.left - 4, work.top - 4);
  gtk_window_resize(window_, work.Width() + 8, work.Height() + 8);
}

void GtkFrameWindow::Restore() {
  if (!maximized_) return;
  maximized_ = false;
  MoveWindow(normal_);
}

GdkMonitor* GtkFrameWindow::Monitor() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = w != nullptr ? gdk_display_get_monitor_at_window(display, w) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

CvRect GtkFrameWindow::DesktopRect() {
  GdkMonitor* monitor = Monitor();
  GdkRectangle r{0, 0, 1024, 768};
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &r);
  return CvRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

void GtkFrameWindow::SetFullScreen(bool on) {
  fullScreen_ = on;
  if (on) {
    gtk_container_set_border_width(GTK_CONTAINER(window_), 0);
    const CvRect desk = DesktopRect();
    UpdateSizeLimits(false);
    gtk_window_set_keep_above(window_, TRUE);
    gtk_window_move(window_, desk.left, desk.top);
    gtk_window_resize(window_, desk.Width(), desk.Height());
  } else {
    gtk_window_set_keep_above(window_, FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(window_), kBorder);
    if (maximized_) {
      maximized_ = false;
      Maximize();
    }
  }
}

void GtkFrameWindow::BeginDrag(FrameEdge edge, int button, int rootX, int rootY, uint32_t time) {
  UpdateSizeLimits(true);
  if (edge == kEdgeMove)
    gtk_window_begin_move_drag(window_, button, rootX, rootY, time);
  else
    gtk_window_begin_resize_drag(window_, GdkEdge(edge), button, rootX, rootY, time);
}

void GtkFrameWindow::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  gtk_widget_hide(GTK_WIDGET(window_));
  if (gtk_main_level() > 0) gtk_main_quit();
}

WindowPlacementData GtkFrameWindow::GetPlacement() {
  WindowPlacementData p;
  p.normal = normal_;
  if (state_ & GDK_WINDOW_STATE_ICONIFIED)
    p.showCmd = SW_SHOWMINIMIZED;
  else if (IsMaximized())
    p.showCmd = SW_SHOWMAXIMIZED;
  else
    p.showCmd = SW_SHOWNORMAL;
  return p;
}

void GtkFrameWindow::SetPlacement(const WindowPlacementData& p) {
  normal_ = p.normal;
  MoveWindow(p.normal);
  if (p.showCmd == SW_SHOWMAXIMIZED) Maximize();
  if (p.showCmd == SW_SHOWMINIMIZED) gtk_window_iconify(window_);
}

bool GtkFrameWindow::IsMinimized() { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }

CvRect GtkFrameWindow::WorkArea() {
  GdkMonitor* monitor = Monitor();
  GdkRectangle r{0, 0, 1024, 768};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &r);
  return CvRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

}  // namespace cv::shell
