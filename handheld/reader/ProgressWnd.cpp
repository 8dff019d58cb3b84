// The progress bar: drawn by hand so that it can be 10 pixels high, repainted at each changed percentage.
#include "handheld/reader/ProgressWnd.h"

#include "handheld/reader/ReaderApp.h"
#include "handheld/reader/ReaderPainting.h"
#include "platform/msgloop.h"

namespace cv::reader {

namespace {
// ProgressRect adds 2 to this, so the bar stands 10 pixels in from each side.
constexpr int kScrollBarWidth = 8;
}

CProgressWnd::CProgressWnd() = default;

// widget_ is null if Create never ran.
CProgressWnd::~CProgressWnd() {
  if (widget_) g_object_unref(widget_);
}

void CProgressWnd::Create(GtkOverlay* owner) {
  widget_ = gtk_drawing_area_new();
  g_object_ref_sink(widget_);
  // Showing the whole page must not reveal the bar; Start shows it and Hide removes it.
  gtk_widget_set_no_show_all(widget_, TRUE);
  gtk_widget_set_halign(widget_, GTK_ALIGN_START);
  gtk_widget_set_valign(widget_, GTK_ALIGN_START);
  g_signal_connect(widget_, "draw", G_CALLBACK(&CProgressWnd::OnDraw), this);
  gtk_overlay_add_overlay(owner, widget_);
}

void CProgressWnd::Place(const Rect& r) {
  if (!widget_) return;
  const Rect bar = ProgressRect(r, kScrollBarWidth);
  gtk_widget_set_margin_start(widget_, bar.left);
  gtk_widget_set_margin_top(widget_, bar.top);
  gtk_widget_set_size_request(widget_, std::max(bar.Width(), 1), bar.Height());
}

// The count is reset even without a widget. Pumping messages here lets the empty bar appear before
// the caller's long work begins, but it can also run other handlers, so the caller's state must be
// consistent.
void CProgressWnd::Start(uint32_t total) {
  state_.Start(total);
  if (!widget_) return;
  gtk_widget_show(widget_);
  gtk_widget_queue_draw(widget_);
  cv::PumpWaitingMessages();
}

void CProgressWnd::Step() {
  // Pumping only on a changed percentage keeps the cost low: 10,000 steps of 10,000 repaint 100
  // times.
  if (state_.Step() >= 0 && widget_) {
    gtk_widget_queue_draw(widget_);
    cv::PumpWaitingMessages();
  }
}

void CProgressWnd::Hide() {
  if (widget_) gtk_widget_hide(widget_);
}

gboolean CProgressWnd::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<CProgressWnd*>(data);
  const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  SetColour(cr, 0xFFFFFF);
  cairo_paint(cr);
  SetColour(cr, kSelectionColour);
  // The fill stays inside the one-pixel frame. At a width of 220 and 50 percent it is 218 * 50 /
  // 100 = 109 pixels wide.
  cairo_rectangle(cr, 1, 1, (w - 2) * self->state_.Percent() / 100.0, h - 2);
  cairo_fill(cr);
  SetColour(cr, 0x000000);
  cairo_set_line_width(cr, 1);
  // Half-pixel offsets centre the line on whole pixels, so it is drawn sharp rather than smeared
  // over two.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  return TRUE;
}

}  // namespace cv::reader
