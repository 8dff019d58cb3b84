// CColorLogWnd: pango text runs in the palette's colours, rows wrapped at paint time.
#include "uictl/ColorLogWnd.h"

#include <algorithm>

namespace cv::uictl {

namespace {

void SetColor(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

constexpr uint32_t kWindowBackground = 0xFFFFFF;

}  // namespace

CColorLogWnd::CColorLogWnd() {
  area_ = gtk_drawing_area_new();
  g_object_ref_sink(area_);
  gtk_widget_add_events(area_, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(area_, "draw", G_CALLBACK(&CColorLogWnd::OnDraw), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(&CColorLogWnd::OnScroll), this);
  gtk_widget_show(area_);
}

CColorLogWnd::~CColorLogWnd() {
  g_signal_handlers_disconnect_by_data(area_, this);
  gtk_widget_destroy(area_);
  g_object_unref(area_);
}

void CColorLogWnd::AddLine(const std::string& text) {
  log_.AddLine(text);
  gtk_widget_queue_draw(area_);
}

void CColorLogWnd::SetCurrentLine(int index) {
  log_.SetCurrentLine(index);
  gtk_widget_queue_draw(area_);
}

void CColorLogWnd::SetWordWrap(bool on) {
  wordWrap_ = on;
  gtk_widget_queue_draw(area_);
}

int CColorLogWnd::LineHeight() {
  PangoLayout* layout = gtk_widget_create_pango_layout(area_, "Xg");
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return std::max(1, h);
}

int CColorLogWnd::GetLinesPerPage() { return gtk_widget_get_allocated_height(area_) / LineHeight(); }

gboolean CColorLogWnd::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  static_cast<CColorLogWnd*>(self)->Paint(cr, gtk_widget_get_allocated_width(widget),
                                          gtk_widget_get_allocated_height(widget));
  return TRUE;
}

gboolean CColorLogWnd::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
  auto* wnd = static_cast<CColorLogWnd*>(self);
  double dx = 0, dy = 0;
  const bool up = event->direction == GDK_SCROLL_UP ||
                  (event->direction == GDK_SCROLL_SMOOTH && gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy) && dy < 0);
  wnd->log_.ScrollVertical(up ? CColorLog::Scroll::LineUp : CColorLog::Scroll::LineDown);
  gtk_widget_queue_draw(wnd->area_);
  return TRUE;
}

void CColorLogWnd::Paint(cairo_t* cr, int width, int height) {
  SetColor(cr, kWindowBackground);
  cairo_paint(cr);
  if (log_.GetCurrentLine() < 0) return;
  const int lineHeight = LineHeight();
  PangoLayout* layout = gtk_widget_create_pango_layout(area_, "");
  auto measure = [layout](std::string_view s) {
    pango_layout_set_text(layout, s.data(), static_cast<int>(s.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    return w;
  };
  const int left = -log_.GetHorizontalOffset();
  int y = height;
  for (int line = log_.GetCurrentLine(); line >= 0 && y > 0; --line) {
    const std::string& text = log_.GetLine(line);
    const std::vector<std::string> rows =
        wordWrap_ ? WrapColorLine(text, width, measure) : std::vector<std::string>{text};
    y -= static_cast<int>(rows.size()) * lineHeight;
    int rowY = y;
    int fg = 1, bg = -1;
    for (const std::string& row : rows) {
      int x = left;
      // Colours carry on from row to row of one line; every line starts in the defaults.
      for (const ColorRun& run : SplitColorRuns(row, fg, bg)) {
        const int w = measure(run.text);
        SetColor(cr, run.bg >= 0 ? kLogPalette[run.bg] : kWindowBackground);
        cairo_rectangle(cr, x, rowY, w, lineHeight);
        cairo_fill(cr);
        SetColor(cr, kLogPalette[run.fg]);
        cairo_move_to(cr, x, rowY);
        pango_layout_set_text(layout, run.text.c_str(), -1);
        pango_cairo_show_layout(cr, layout);
        x += w;
        fg = run.fg;
        bg = run.bg;
      }
      widestRow_ = std::max(widestRow_, x - left);
      rowY += lineHeight;
    }
  }
  g_object_unref(layout);
}

}  // namespace cv::uictl
