// The article list: rows from the store drawn on demand, taps, selection and delete mode.
#include "handheld/reader/ArticleListCtrl.h"

#include "handheld/reader/ReaderApp.h"

namespace cv::reader {

// Builds a scroller around one canvas as tall as all rows together. New widgets carry a floating
// reference; sinking it makes this object an owner, so both pointers stay valid whatever the
// parent window does, until the destructor gives them up.
CBufferedListCtrl::CBufferedListCtrl() {
  scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
  g_object_ref_sink(scroller_);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller_), FALSE);
  canvas_ = gtk_drawing_area_new();
  g_object_ref_sink(canvas_);
  gtk_widget_add_events(canvas_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(canvas_, "draw", G_CALLBACK(&CBufferedListCtrl::OnDraw), this);
  g_signal_connect(canvas_, "button-press-event", G_CALLBACK(&CBufferedListCtrl::OnButton), this);
  g_signal_connect(canvas_, "button-release-event", G_CALLBACK(&CBufferedListCtrl::OnButton), this);
  gtk_container_add(GTK_CONTAINER(scroller_), canvas_);
}

CBufferedListCtrl::~CBufferedListCtrl() {
  // The canvas may outlive this object if a container still holds it, so the handlers that carry
  // this as their data must go first.
  g_signal_handlers_disconnect_by_data(canvas_, this);
  g_object_unref(canvas_);
  g_object_unref(scroller_);
}

// The requested height is what gives the scroller its range. OnCountChanged runs after count_ is
// set and before the canvas is resized.
void CBufferedListCtrl::SetItemCount(uint32_t count) {
  count_ = count;
  OnCountChanged(count);
  gtk_widget_set_size_request(canvas_, -1, int(count) * kRowHeight);
  gtk_widget_queue_resize(canvas_);
  gtk_widget_queue_draw(canvas_);
}

int CBufferedListCtrl::HitTest(int, int y) const {
  // Needed because integer division rounds towards zero: a y just above the canvas, as when a
  // press is dragged out and released, would otherwise count as row 0.
  if (y < 0) return -1;
  const int row = y / kRowHeight;
  return row < int(count_) ? row : -1;
}

void CBufferedListCtrl::ScrollToRow(int row) {
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller_));
  // Scrolls just far enough to show the whole row, and not at all when it is already in view.
  gtk_adjustment_clamp_page(adj, row * kRowHeight, (row + 1) * kRowHeight);
}

gboolean CBufferedListCtrl::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<CBufferedListCtrl*>(data);
  const int width = gtk_widget_get_allocated_width(widget);
  SetColour(cr, kListBackground);
  cairo_paint(cr);
  if (self->count_ == 0) {
    // "Empty" centred in the visible part of the list.
    GtkAllocation view;
    gtk_widget_get_allocation(self->scroller_, &view);
    PaintEmptyList(cr, {0, 0, width, view.height});
    return TRUE;
  }
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  // Only rows touching the clip are drawn, so a long list costs no more than a short one. With
  // rows 20 high, a clip from 30 to 70 draws rows 1 to 3. The bound by count_ matters when the
  // canvas is taller than its rows.
  const int first = std::max(0, int(y1) / kRowHeight);
  const int last = std::min(int(self->count_) - 1, int(y2) / kRowHeight);
  const int columnWidth = self->columnWidth_ > 0 ? self->columnWidth_ : width;
  for (int row = first; row <= last; ++row) {
    cairo_save(cr);
    self->DrawItem(cr, row, {0, row * kRowHeight, columnWidth, (row + 1) * kRowHeight});
    cairo_restore(cr);
  }
  return TRUE;
}

gboolean CBufferedListCtrl::OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<CBufferedListCtrl*>(data);
  if (event->button != 1) return FALSE;
  const int row = self->HitTest(int(event->x), int(event->y));
  // GTK reports a double click as an extra event besides the two ordinary presses; that one
  // matches neither test and is swallowed, so a row is not toggled a third time.
  if (event->type == GDK_BUTTON_PRESS)
    self->OnPress(row);
  else if (event->type == GDK_BUTTON_RELEASE)
    self->OnRelease(row);
  return TRUE;  // the press is not passed on: no selection or gesture handling of the toolkit
}

CArticleListCtrl::CArticleListCtrl(CReaderArticleStore& store) : store_(store) {}

// Called for each visible row on each repaint, so the title is fetched anew while the converted
// icon is cached. The cache key is the icon's address: rows sharing an icon share one surface.
void CArticleListCtrl::DrawItem(cairo_t* cr, int row, const Rect& rect) {
  const CDibSection* icon = nullptr;
  bool read = false;
  const char* title = store_.GetRowTitle(uint32_t(row), icon, read);
  cairo_surface_t* picture = nullptr;
  if (icon) {
    auto it = icons_.find(icon);
    if (it == icons_.end()) it = icons_.emplace(icon, DibSurface(*icon)).first;
    picture = it->second.get();
  }
  const auto& art = ArtworkFor(TheApp().Scale());
  PaintArticleRow(cr, rect, title, picture, read, IsSelected(uint32_t(row)), deleteMode_, art.defaultIcon.get());
}

// Tapping a selected row deselects it. In delete mode taps add up: 2, 5, 2 leaves only row 5
// selected. A press outside the rows keeps the selection but sets pressed_ to -1, so its release
// opens nothing.
void CArticleListCtrl::OnPress(int row) {
  if (row >= 0) {
    const uint32_t r = uint32_t(row);
    if (IsSelected(r)) {
      selected_.erase(r);
    } else {
      // The list allows one selected row outside delete mode.
      if (!deleteMode_) selected_.clear();
      selected_.insert(r);
    }
    Repaint();
  }
  pressed_ = row;
}

void CArticleListCtrl::OnRelease(int row) {
  // A tap counts only if it ends on the row where it began; sliding to another row cancels the
  // opening but not the selection made by the press. Delete mode is not checked here.
  if (pressed_ >= 0 && pressed_ == row && openSink_) openSink_(row);
}

// Switching the mode on keeps the current selection, so a row chosen before is already marked.
// Rows are painted differently by mode, hence the repaint.
void CArticleListCtrl::SetDeleteMode(bool on) {
  deleteMode_ = on;
  if (!on) {
    if (pressed_ >= 0) {
      selected_.clear();
      selected_.insert(uint32_t(pressed_));
    }
    ClearSelection();
  }
  Repaint();
}

// Leaves pressed_ alone, so clearing between a press and its release does not stop the row from
// opening.
void CArticleListCtrl::ClearSelection() {
  selected_.clear();
  Repaint();
}

}  // namespace cv::reader
