// CSplash: the picture window, its timer and its input; the picture is drawn here with cairo.
#include "shell/desktop/Splash.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "platform/msgloop.h"
#include "shell/desktop/ProgramIcon.h"

namespace cv::shell {

CSplash::CSplash(int pictureId, unsigned timeMs, unsigned flags, bool* flagAddress)
    : pictureId_(pictureId), timeMs_(timeMs), flags_(flags), flagAddress_(flagAddress) {}

// Closing first removes the timer and the window whose callbacks hold this object's address. The
// caller's flag is cleared only here, so it stays as it was while the object lives, even after the
// picture has gone.
CSplash::~CSplash() {
  Close();
  if (flagAddress_ != nullptr) *flagAddress_ = false;
}

BOOL CSplash::InitInstance(const std::vector<std::string>& args, const std::string& pendingFolder) {
  // Both refusals come before anything is created, so after FALSE there is no window or timer for
  // Close to undo.
  if (!ShouldShowSplash(args, pendingFolder, flags_)) return FALSE;
  if (pictureId_ != kSplashPictureId) return FALSE;  // no such picture: no window
  // A managed window that says it is a splash, not an override-redirect pop-up: the window
  // manager places it as a splash and it carries the program's icon, which a pop-up cannot.
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
  gtk_window_set_title(GTK_WINDOW(window_), "Corvane");
  WearProgramIcon(GTK_WINDOW(window_));
  gtk_widget_set_size_request(window_, kSplashWidth, kSplashHeight);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // Keeps GTK from painting the theme's background, since OnDraw covers the whole window.
  gtk_widget_set_app_paintable(window_, TRUE);
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
  // The handlers get a bare pointer to this object, so it must stay at its address for as long as
  // the window exists.
  g_signal_connect(window_, "draw", G_CALLBACK(&CSplash::OnDraw), this);
  if (flags_ & kSplashCloseOnInput) {
    g_signal_connect(window_, "button-press-event", G_CALLBACK(&CSplash::OnInput), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&CSplash::OnInput), this);
  }
  gtk_widget_show(window_);
  // Paint now: the main thread is about to be busy building the frame.
  gtk_widget_queue_draw(window_);
  // Queueing only marks the window as needing paint. Running the waiting events here lets OnDraw
  // run before the caller goes on to its long work.
  cv::PumpWaitingMessages();
  if (timeMs_ != kSplashNoTimer) Arm(timeMs_);
  g_message("SPLASH shown");
  return TRUE;
}

// Until this is called, every tick counts the main window as absent and Close brings nothing
// forward.
void CSplash::SetMainWindow(std::function<bool()> exists, std::function<void()> bringForward) {
  mainExists_ = std::move(exists);
  bringForward_ = std::move(bringForward);
}

// Replaces a pending timer, so at most one is ever outstanding and timer_ names it.
void CSplash::Arm(unsigned ms) {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = g_timeout_add(ms, &CSplash::OnTimer, this);
}

gboolean CSplash::OnTimer(gpointer data) {
  auto* self = static_cast<CSplash*>(data);
  // The return value ends this source, so its id is forgotten first. Otherwise Arm or Close below
  // would remove the same source a second time.
  self->timer_ = 0;
  const bool exists = self->mainExists_ && self->mainExists_();
  if (OnSplashTimer(exists, self->flags_) == SplashTick::WaitForMainWindow) {
    self->Arm(kSplashRecheckMs);
    // Ends only the tick that just ran; the one Arm started has its own id and goes on.
    return G_SOURCE_REMOVE;
  }
  self->Close();
  return G_SOURCE_REMOVE;
}

gboolean CSplash::OnInput(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<CSplash*>(data)->Close();
  return TRUE;
}

// May be called repeatedly, from the timer, the input or the destructor. A call without a window
// only drops the timer, so the main window is brought forward at most once for each picture shown.
void CSplash::Close() {
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  if (window_ == nullptr) return;
  gtk_widget_destroy(window_);
  window_ = nullptr;
  // Asked afresh, because a key or a click can close the picture before the main window exists.
  if (bringForward_ && mainExists_ && mainExists_()) bringForward_();
  g_message("SPLASH closed");
}

gboolean CSplash::OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  DrawPicture(cr);
  // TRUE stops GTK's own draw handler from running after the picture is painted.
  return TRUE;
}

void CSplash::DrawPicture(cairo_t* cr) {
  const double w = kSplashWidth, h = kSplashHeight;
  // Night sky to dawn.
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.08, 0.12, 0.22);
  cairo_pattern_add_color_stop_rgb(sky, 0.7, 0.16, 0.30, 0.42);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.85, 0.55, 0.30);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);

  // A rising sun behind columns of print: the day's news.
  cairo_set_source_rgba(cr, 1.0, 0.85, 0.45, 0.9);
  // Cairo's y axis points down, so the angles from pi to 2 pi trace the upper half: a dome centred
  // at (86, 215) whose top is at y 171.
  cairo_arc(cr, 86, h - 40, 44, M_PI, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  // The bars gather in one path and are filled together. Columns start at x 170, 242 and 314, the
  // last ending at 376 of 401; the fourth and eighth lines are cut to 40 wide.
  for (int col = 0; col < 3; ++col)
    for (int line = 0; line < 9; ++line)
      cairo_rectangle(cr, 170 + col * 72, 150 + line * 9, line % 4 == 3 ? 40 : 62, 4);
  cairo_fill(cr);

  // A bird in flight, the program's mark.
  cairo_set_source_rgb(cr, 0.05, 0.06, 0.09);
  cairo_move_to(cr, 60, 70);
  cairo_curve_to(cr, 80, 45, 105, 48, 118, 66);
  cairo_curve_to(cr, 132, 44, 160, 38, 182, 58);
  cairo_curve_to(cr, 160, 54, 140, 62, 124, 78);
  cairo_curve_to(cr, 116, 84, 106, 82, 100, 76);
  cairo_curve_to(cr, 88, 66, 74, 64, 60, 70);
  cairo_close_path(cr);
  cairo_fill(cr);

  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* title = pango_font_description_from_string("Sans Bold 30");
  pango_layout_set_font_description(layout, title);
  pango_layout_set_text(layout, "Corvane", -1);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, 190, 56);
  pango_cairo_show_layout(cr, layout);
  // The layout keeps its own copy of the description, so this one can go while the layout is used
  // again.
  pango_font_description_free(title);

  PangoFontDescription* small = pango_font_description_from_string("Sans 11");
  pango_layout_set_font_description(layout, small);
  pango_layout_set_text(layout, "the news, distilled", -1);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  cairo_move_to(cr, 194, 104);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(small);
  g_object_unref(layout);

  cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
  cairo_set_line_width(cr, 1);
  // The half-pixel offset centres the one-pixel line on whole pixels: the left edge fills column 0
  // and the right edge, at 400.5, fills column 400, the last.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
}

}  // namespace cv::shell
