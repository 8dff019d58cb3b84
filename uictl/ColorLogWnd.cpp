// CColorLogWnd: pango text runs in the palette's colours, rows wrapped at paint time, two scroll bars.
#include "uictl/ColorLogWnd.h"

#include <algorithm>
#include <cmath>

namespace cv::uictl {

namespace {

void SetColor(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

constexpr uint32_t kWindowBackground = 0xFFFFFF;

// Measures by replacing the layout's text, so a layout shared between calls holds the last
// measured text afterwards. The length is passed along because a string_view need not end in a
// NUL.
int LayoutWidth(PangoLayout* layout, std::string_view text) {
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  return w;
}

}  // namespace

CColorLogWnd::CColorLogWnd() {
  area_ = gtk_drawing_area_new();
  g_object_ref_sink(area_);  // kept until this object goes, whatever happens to the window around it
  gtk_widget_set_hexpand(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  // A drawing area gets no wheel events unless it asks for them. Both masks are set because
  // devices report either single steps or smooth deltas, and OnScroll handles both.
  gtk_widget_add_events(area_, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(area_, "draw", G_CALLBACK(&CColorLogWnd::OnDraw), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(&CColorLogWnd::OnScroll), this);
  g_signal_connect(area_, "realize", G_CALLBACK(&CColorLogWnd::OnRealize), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(&CColorLogWnd::OnSizeAllocate), this);

  // Vertical: one step per line, the value the bottom line. Horizontal: pixels, a page the width.
  vertical_ = GTK_ADJUSTMENT(g_object_ref_sink(gtk_adjustment_new(0, 0, 1, 1, 1, 1)));
  horizontal_ = GTK_ADJUSTMENT(g_object_ref_sink(gtk_adjustment_new(0, 0, 1, 1, 1, 1)));
  g_signal_connect(vertical_, "value-changed", G_CALLBACK(&CColorLogWnd::OnVerticalMoved), this);
  g_signal_connect(horizontal_, "value-changed", G_CALLBACK(&CColorLogWnd::OnHorizontalMoved), this);
  verticalBar_ = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, vertical_);
  horizontalBar_ = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, horizontal_);

  grid_ = gtk_grid_new();
  g_object_ref_sink(grid_);
  gtk_grid_attach(GTK_GRID(grid_), area_, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid_), verticalBar_, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid_), horizontalBar_, 0, 1, 1, 1);
  gtk_widget_show(area_);
  gtk_widget_show(verticalBar_);
  // Keeps a gtk_widget_show_all on the surrounding window from revealing the bar; SyncHorizontal
  // alone decides whether it shows.
  gtk_widget_set_no_show_all(horizontalBar_, TRUE);  // shown only while rows do not wrap
  gtk_widget_show(grid_);
  // Has to come last: it measures with the text area and then calls SyncHorizontal, which uses the
  // horizontal adjustment and its bar.
  SetFont("");
}

// The handlers hold a bare pointer to this object, so they are cut before anything is torn down.
// The references taken in the constructor keep the grid, area and adjustments valid here even if
// the surrounding window has already destroyed the widgets.
CColorLogWnd::~CColorLogWnd() {
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(vertical_, this);
  g_signal_handlers_disconnect_by_data(horizontal_, this);
  gtk_widget_destroy(grid_);
  g_object_unref(grid_);
  g_object_unref(area_);
  g_object_unref(vertical_);
  g_object_unref(horizontal_);
  if (font_ != nullptr) pango_font_description_free(font_);
}

void CColorLogWnd::SetFont(const std::string& description) {
  // The widget's own description is only borrowed, so the empty case copies it: font_ is owned
  // here and freed on the next change or in the destructor.
  PangoFontDescription* font =
      description.empty()
          ? pango_font_description_copy(pango_context_get_font_description(gtk_widget_get_pango_context(area_)))
          : pango_font_description_from_string(description.c_str());
  if (font_ != nullptr) pango_font_description_free(font_);
  font_ = font;
  PangoFontMetrics* metrics = pango_context_get_metrics(gtk_widget_get_pango_context(area_), font_, nullptr);
  // Pango reports in units of 1/1024 pixel, so 7680 is 7.5 and rounds to 8. The minimum of 1 keeps
  // the sideways scroll step from becoming zero.
  charWidth_ = std::max(1, static_cast<int>(std::lround(pango_font_metrics_get_approximate_char_width(metrics) /
                                                        static_cast<double>(PANGO_SCALE))));
  pango_font_metrics_unref(metrics);
  // A capital and a letter with a descender stand in for a full line. The result is at least 1
  // because GetLinesPerPage divides by it.
  PangoLayout* layout = NewLayout("Xg");
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  lineHeight_ = std::max(1, h);
  // The rows are as wide as this font draws them.
  widestRow_ = 0;
  // Starting again from 0 lets the width shrink with a smaller font, which AddLine never does.
  for (int i = 0; i < log_.GetLineCount(); ++i) widestRow_ = std::max(widestRow_, RowWidth(log_.GetLine(i)));
  SyncHorizontal();
  gtk_widget_queue_draw(area_);
}

std::string CColorLogWnd::GetFont() const {
  // Pango allocates this text for the caller, so it is copied and then released with g_free.
  char* text = pango_font_description_to_string(font_);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// The caller owns the returned layout and must unref it.
PangoLayout* CColorLogWnd::NewLayout(const char* text) const {
  PangoLayout* layout = gtk_widget_create_pango_layout(area_, text);
  pango_layout_set_font_description(layout, font_);
  return layout;
}

// Adds up the runs one by one, the same way Paint advances x, so the scroll range agrees with what
// is drawn. Colour codes take no width, as only the text of the runs is measured.
int CColorLogWnd::RowWidth(const std::string& line) const {
  PangoLayout* layout = NewLayout("");
  int width = 0;
  for (const ColorRun& run : SplitColorRuns(line)) width += LayoutWidth(layout, run.text);
  g_object_unref(layout);
  return width;
}

void CColorLogWnd::AddLine(const std::string& text) {
  log_.AddLine(text);
  // The widest row never narrows: the range stays where the reader may have scrolled.
  const int width = RowWidth(text);
  if (width > widestRow_) {
    widestRow_ = width;
    SyncHorizontal();
  }
  SyncVertical();
  gtk_widget_queue_draw(area_);
}

void CColorLogWnd::SetCurrentLine(int index) {
  log_.SetCurrentLine(index);
  SyncVertical();
  gtk_widget_queue_draw(area_);
}

void CColorLogWnd::SetWordWrap(bool on) {
  wordWrap_ = on;
  SyncHorizontal();
  gtk_widget_queue_draw(area_);
}

// Integer division counts whole lines only: 100 pixels at 16 per line give 6.
int CColorLogWnd::GetLinesPerPage() { return gtk_widget_get_allocated_height(area_) / lineHeight_; }

// Copies the log's state into the bar. With a page of 1 the highest value is the upper bound less
// 1, so 50 lines give 0 to 49, the valid line indexes. An empty log still gets a range of 0 to 1
// with the value 0.
void CColorLogWnd::SyncVertical() {
  // Configuring the adjustment can emit value-changed; the flag makes OnVerticalMoved ignore it,
  // so the log is not scrolled by its own update.
  syncing_ = true;
  const int lines = log_.GetLineCount();
  gtk_adjustment_configure(vertical_, std::max(0, log_.GetCurrentLine()), 0, std::max(1, lines), 1, 1, 1);
  syncing_ = false;
}

// Settles the log's offset first and then copies it to the bar. For a widest row of 500 and a
// client width of 300, maximum is 200; the bar gets an upper bound of 500 and a page of 300, so
// its value runs from 0 to 200.
void CColorLogWnd::SyncHorizontal() {
  // Before the first allocation the width may be no more than a pixel, and the page size must not
  // drop to 0.
  const int client = std::max(1, gtk_widget_get_allocated_width(area_));
  // Rows that wrap never stand out at the side: no horizontal bar, no offset.
  const int maximum = wordWrap_ ? 0 : widestRow_ - client;
  // When everything fits or wraps, the offset goes back to the start. Otherwise the present offset
  // is handed in again with the new widths.
  if (maximum < 1) log_.ScrollHorizontal(CColorLog::Scroll::Top, charWidth_, widestRow_, client);
  else log_.ScrollHorizontal(CColorLog::Scroll::Thumb, charWidth_, widestRow_, client, log_.GetHorizontalOffset());
  syncing_ = true;
  gtk_adjustment_configure(horizontal_, log_.GetHorizontalOffset(), 0, std::max(client, client + std::max(0, maximum)),
                           charWidth_, charWidth_, client);
  syncing_ = false;
  gtk_widget_set_visible(horizontalBar_, !wordWrap_);
}

// The cursor belongs to the GdkWindow, which exists only once the widget is realized. The window
// keeps its own reference, so this one is released.
void CColorLogWnd::OnRealize(GtkWidget* widget, gpointer) {
  GdkCursor* ibeam = gdk_cursor_new_for_display(gtk_widget_get_display(widget), GDK_XTERM);
  gdk_window_set_cursor(gtk_widget_get_window(widget), ibeam);
  g_object_unref(ibeam);
}

// A new width changes how much of the rows is hidden. The vertical range counts lines and does not
// depend on the size.
void CColorLogWnd::OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self) {
  static_cast<CColorLogWnd*>(self)->SyncHorizontal();
}

// The way from the bar to the log: the value is rounded to a line index. The bar already stands
// there, so no sync follows.
void CColorLogWnd::OnVerticalMoved(GtkAdjustment* adjustment, gpointer self) {
  auto* wnd = static_cast<CColorLogWnd*>(self);
  if (wnd->syncing_) return;
  wnd->log_.ScrollVertical(CColorLog::Scroll::Thumb, static_cast<int>(std::lround(gtk_adjustment_get_value(adjustment))));
  gtk_widget_queue_draw(wnd->area_);
}

void CColorLogWnd::OnHorizontalMoved(GtkAdjustment* adjustment, gpointer self) {
  auto* wnd = static_cast<CColorLogWnd*>(self);
  if (wnd->syncing_) return;
  wnd->log_.ScrollHorizontal(CColorLog::Scroll::Thumb, wnd->charWidth_, wnd->widestRow_,
                             gtk_widget_get_allocated_width(wnd->area_),
                             static_cast<int>(std::lround(gtk_adjustment_get_value(adjustment))));
  gtk_widget_queue_draw(wnd->area_);
}

gboolean CColorLogWnd::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  static_cast<CColorLogWnd*>(self)->Paint(cr, gtk_widget_get_allocated_width(widget),
                                          gtk_widget_get_allocated_height(widget));
  // TRUE ends the draw signal here, as the area is completely painted.
  return TRUE;
}

gboolean CColorLogWnd::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
  auto* wnd = static_cast<CColorLogWnd*>(self);
  double dx = 0, dy = 0;
  // Only smooth events carry deltas; for the others the direction alone decides.
  if (event->direction == GDK_SCROLL_SMOOTH) gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
  // A tilted wheel or a sideways swipe scrolls the rows sideways, never the lines.
  int vertical = 0, horizontal = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP: vertical = -1; break;
    case GDK_SCROLL_DOWN: vertical = 1; break;
    case GDK_SCROLL_LEFT: horizontal = -1; break;
    case GDK_SCROLL_RIGHT: horizontal = 1; break;
    case GDK_SCROLL_SMOOTH:
      // The larger movement wins and a tie counts as vertical: dx 0.2 with dy -0.7 goes one line
      // up. Just the sign is used, so one event moves one step however large it is. In the else
      // branch dx cannot be 0, since it is larger than dy in size.
      if (std::fabs(dy) >= std::fabs(dx)) vertical = dy < 0 ? -1 : dy > 0 ? 1 : 0;
      else horizontal = dx < 0 ? -1 : 1;
      break;
  }
  // Here the log moves first and the bar follows, the reverse of a drag on the bar.
  if (vertical != 0) {
    wnd->log_.ScrollVertical(vertical < 0 ? CColorLog::Scroll::LineUp : CColorLog::Scroll::LineDown);
    wnd->SyncVertical();
  } else if (horizontal != 0 && !wnd->wordWrap_) {
    wnd->log_.ScrollHorizontal(horizontal < 0 ? CColorLog::Scroll::LineUp : CColorLog::Scroll::LineDown,
                               wnd->charWidth_, wnd->widestRow_, gtk_widget_get_allocated_width(wnd->area_));
    wnd->SyncHorizontal();
  }
  gtk_widget_queue_draw(wnd->area_);
  return TRUE;
}

// Draws from the bottom edge upwards, starting with the current line, until the top is reached or
// the lines run out. With a height of 100 and lines of 16, y goes 84, 68 and so on to 4 and then
// -12, so the seventh line is cut off at the top.
void CColorLogWnd::Paint(cairo_t* cr, int width, int height) {
  SetColor(cr, kWindowBackground);
  cairo_paint(cr);
  // A negative current line means there is nothing to show beyond the background.
  if (log_.GetCurrentLine() < 0) return;
  const int lineHeight = lineHeight_;
  PangoLayout* layout = NewLayout("");
  auto measure = [layout](std::string_view s) { return LayoutWidth(layout, s); };
  // Scrolling 24 pixels to the right starts the rows at x -24, and cairo clips what lies outside.
  const int left = -log_.GetHorizontalOffset();
  int y = height;
  for (int line = log_.GetCurrentLine(); line >= 0 && y > 0; --line) {
    const std::string& text = log_.GetLine(line);
    const std::vector<std::string> rows =
        wordWrap_ ? WrapColorLine(text, width, measure) : std::vector<std::string>{text};
    // Moves up by the whole wrapped line at once; its rows are then drawn downwards from there. A
    // line of three rows at 16 takes 48 pixels.
    y -= static_cast<int>(rows.size()) * lineHeight;
    int rowY = y;
    int fg = 1, bg = -1;
    for (const std::string& row : rows) {
      int x = left;
      // Colours carry on from row to row of one line; every line starts in the defaults.
      for (const ColorRun& run : SplitColorRuns(row, fg, bg)) {
        const int w = measure(run.text);
        // A negative background index stands for the window's own colour and must not be used to
        // index the palette.
        SetColor(cr, run.bg >= 0 ? kLogPalette[run.bg] : kWindowBackground);
        // The background is filled to the full line height before the text, so neighbouring
        // coloured rows touch without gaps.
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
      rowY += lineHeight;
    }
  }
  g_object_unref(layout);
}

}  // namespace cv::uictl
