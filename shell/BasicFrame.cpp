// BasicFrame: the window around the page and the routing of the page's messages.
#include "shell/BasicFrame.h"

#include <algorithm>

#include "platform/paths.h"
#include "shell/FrameMessages.h"
#include "shell/PageContract.h"
#include "shell/PageResources.h"

namespace cv::shell {

namespace {
// Runs a GTK window around a web page and answers the messages the page sends. Create builds the
// window hidden and starts the load; the loaded message then comes through OnMessage to
// OnPageLoaded, which connects the element sinks and, the first time, restores the placement and
// shows the window. Page commands arrive the same way. The GTK signal handlers keep state_ and
// normal_ current, and GetPlacement reports from these two.
constexpr char kPlacementSection[] = "MainWnd";
}

BasicFrame::BasicFrame() {
  host_ = std::make_unique<pagehost::WebKitPageHost>(
      [](const std::string& url) { return LoadPageResource(url, paths::ArticlesFolder()); });
}

BasicFrame::~BasicFrame() {
  // The sinks go while the window and the host still exist; host_ and page_ are destroyed only
  // after this body.
  clickSinks_.clear();
  keyUpSinks_.clear();
  if (window_ != nullptr) {
    // The handlers have this frame as their data, so they are cut off first and no signal raised
    // by the destruction can reach it.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

bool BasicFrame::Create(bool startMinimized) {
  startMinimized_ = startMinimized;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (window_ == nullptr) return false;
  gtk_window_set_title(window_, "Corvane");
  gtk_window_set_default_size(window_, normal_.Width(), normal_.Height());
  gtk_widget_set_size_request(GTK_WIDGET(window_), 240, 320);
  gtk_container_add(GTK_CONTAINER(window_), host_->Widget());
  g_signal_connect(window_, "delete-event", G_CALLBACK(&BasicFrame::OnDelete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&BasicFrame::OnWindowState), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&BasicFrame::OnConfigure), this);
  // Realizing creates the GdkWindow without showing it, so WorkArea can look up the monitor of a
  // window that is still hidden.
  gtk_widget_realize(GTK_WIDGET(window_));
  if (!page_.Create(host_.get(), this)) return false;
  host_->Navigate(kMainPageUrl);
  return true;
}

// Leaves shown_ alone: a window shown here before the first load still gets its placement restored
// by OnPageLoaded.
void BasicFrame::BringToFront() {
  if (window_ == nullptr) return;
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) gtk_widget_show(GTK_WIDGET(window_));
  if (IsMinimized()) gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

// What the parameters hold depends on msg: a number for a command, otherwise addresses to cast
// back. An unknown message is answered with 0 like the rest.
LRESULT BasicFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAGE_LOADED:
      OnPageLoaded(*reinterpret_cast<const std::string*>(lParam));
      return 0;
    case WM_PAGE_COMMAND:
      OnPageCommand(static_cast<unsigned>(wParam));
      return 0;
    case WM_PAGE_CLICK: {
      const auto* sink = reinterpret_cast<const CElementEventSink*>(wParam);
      g_message("MSG WM_PAGE_CLICK %s", sink->ElementId().c_str());
      return 0;
    }
    case WM_PAGE_KEYUP: {
      const auto* sink = reinterpret_cast<const CElementEventSink*>(wParam);
      g_message("MSG WM_PAGE_KEYUP %s \"%s\"", sink->ElementId().c_str(),
                reinterpret_cast<const std::string*>(lParam)->c_str());
      return 0;
    }
    case WM_PAGE_CONTEXT_MENU: {
      const auto* point = reinterpret_cast<const CvPoint*>(wParam);
      g_message("MSG WM_PAGE_CONTEXT_MENU %d %d", point->x, point->y);
      return 0;
    }
    default:
      return 0;
  }
}

void BasicFrame::OnPageLoaded(const std::string& url) {
  g_message("MSG WM_PAGE_LOADED %s", url.c_str());
  // Other URLs are only logged; they neither touch the sinks nor show the window.
  if (url.find("GUIMaster") == std::string::npos) return;
  // Every load of the page (the web process may have been restarted) connects the sinks anew.
  int connected = 0;
  clickSinks_.clear();
  keyUpSinks_.clear();
  for (const char* id : kClickSinkIds) {
    auto sink = std::make_unique<CElementClickSink>();
    if (sink->Connect(host_.get(), id)) {
      sink->SetOwner(this, TRUE);
      ++connected;
    }
    // A sink that did not connect is kept too, without an owner, so positions in the vector match
    // those in kClickSinkIds.
    clickSinks_.push_back(std::move(sink));
  }
  for (const char* id : kKeyUpSinkIds) {
    auto sink = std::make_unique<CElementKeyUpSink>();
    if (sink->Connect(host_.get(), id)) {
      sink->SetOwner(this);
      ++connected;
    }
    keyUpSinks_.push_back(std::move(sink));
  }
  g_message("SINKS %d/%zu connected", connected, kClickSinkIds.size() + kKeyUpSinkIds.size());
  // A repeated load ends here, so it does not move the window or minimise it again.
  if (shown_) return;
  shown_ = true;
  // The placement is set before the window is shown, and the minimised start is applied last so
  // that it wins over the restored state.
  CWindowPlacement(this, kPlacementSection).Restore();
  gtk_widget_show(GTK_WIDGET(window_));
  if (startMinimized_) gtk_window_iconify(window_);
}

void BasicFrame::OnPageCommand(unsigned command) {
  g_message("MSG WM_PAGE_COMMAND %u", command);
  switch (command) {
    case 7:
      SaveAndClose();
      break;
    case 50:
    case 200:
    case 202:
      gtk_window_iconify(window_);
      break;
    case 201:
      // The toggle goes by the state last reported to OnWindowState, not by what was last asked
      // for.
      if (state_ & GDK_WINDOW_STATE_MAXIMIZED)
        gtk_window_unmaximize(window_);
      else
        gtk_window_maximize(window_);
      break;
    case 299:
      page_.ShowFindDialog();
      break;
    default:
      break;
  }
}

void BasicFrame::SaveAndClose() {
  // The placement is saved before hiding. Quitting only ends the main loop; the window itself
  // lasts until the destructor.
  CWindowPlacement(this, kPlacementSection).Save();
  gtk_widget_hide(GTK_WIDGET(window_));
  gtk_main_quit();
}

gboolean BasicFrame::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<BasicFrame*>(self)->SaveAndClose();
  // TRUE stops GTK from destroying the window by default, which would leave window_ dangling.
  return TRUE;
}

gboolean BasicFrame::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<BasicFrame*>(self)->state_ = event->new_window_state;
  return FALSE;
}

gboolean BasicFrame::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<BasicFrame*>(data);
  // The normal rectangle is what the window has while it is neither maximised nor minimised.
  if ((self->state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN)) == 0) {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(self->window_, &x, &y);
    gtk_window_get_size(self->window_, &w, &h);
    // Stored as edges: position 100,50 with size 800x600 becomes 100,50,900,650.
    self->normal_ = CvRect{x, y, x + w, y + h};
  }
  return FALSE;
}

WindowPlacementData BasicFrame::GetPlacement() {
  WindowPlacementData p;
  p.normal = normal_;
  // Minimised is tested first, so a window that is both minimised and maximised is reported as
  // minimised.
  if (state_ & GDK_WINDOW_STATE_ICONIFIED)
    p.showCmd = SW_SHOWMINIMIZED;
  else if (state_ & GDK_WINDOW_STATE_MAXIMIZED)
    p.showCmd = SW_SHOWMAXIMIZED;
  else
    p.showCmd = SW_SHOWNORMAL;
  return p;
}

void BasicFrame::SetPlacement(const WindowPlacementData& p) {
  normal_ = p.normal;
  gtk_window_move(window_, p.normal.left, p.normal.top);
  // Small sizes are raised to the minimum set in Create: a rectangle of 100x500 is resized to
  // 240x500, while its position is used unchanged.
  gtk_window_resize(window_, std::max(p.normal.Width(), 240), std::max(p.normal.Height(), 320));
  if (p.showCmd == SW_SHOWMAXIMIZED) gtk_window_maximize(window_);
  if (p.showCmd == SW_SHOWMINIMIZED) gtk_window_iconify(window_);
}

bool BasicFrame::IsMinimized() { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }

// Tries the monitor the window is on, then the primary one, then the first; with none at all the
// answer is 0,0,1024,768.
CvRect BasicFrame::WorkArea() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = w != nullptr ? gdk_display_get_monitor_at_window(display, w) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle r{0, 0, 1024, 768};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &r);
  return CvRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

}  // namespace cv::shell
