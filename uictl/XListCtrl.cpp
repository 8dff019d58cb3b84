// CXListCtrl: drawing, clicks and tooltips of the cell list widget.
#include "uictl/XListCtrl.h"

#include <algorithm>

namespace cv::uictl {

CXListCtrl::CXListCtrl() {
  area_ = gtk_drawing_area_new();
  // A new widget has a floating reference; sinking it makes this object an owner, so the widget's
  // memory outlasts its removal from a container.
  g_object_ref_sink(area_);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK);
  gtk_widget_set_has_tooltip(area_, TRUE);
  // The plus turns the lambda into a plain function pointer, which the callback cast needs. The
  // object itself travels as data, so it must stay at the same address while connected.
  g_signal_connect(area_, "draw", G_CALLBACK((+[](GtkWidget* w, cairo_t* cr, gpointer data) -> gboolean {
                     static_cast<CXListCtrl*>(data)->Draw(cr, gtk_widget_get_allocated_width(w),
                                                          gtk_widget_get_allocated_height(w));
                     return TRUE;
                   })),
                   this);
  // A theme change is this desktop's change of system colours.
  g_signal_connect(area_, "style-updated", G_CALLBACK((+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<CXListCtrl*>(data);
                     self->header_.OnSysColorChange();
                     self->Refresh();
                   })),
                   this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK((+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     // A double click also sends its two ordinary presses; refusing the extra
                     // double-click event keeps a check box from toggling a third time.
                     if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
                     static_cast<CXListCtrl*>(data)->OnLButtonDown(static_cast<int>(e->x), static_cast<int>(e->y));
                     return TRUE;
                   })),
                   this);
  g_signal_connect(area_, "query-tooltip",
                   G_CALLBACK((+[](GtkWidget*, gint x, gint y, gboolean, GtkTooltip* tip, gpointer data) -> gboolean {
                     auto* self = static_cast<CXListCtrl*>(data);
                     int row = 0, column = 0;
                     // Returning FALSE shows no tooltip, both outside the cells and for a cell
                     // without tooltip text.
                     if (!XListHitTest(self->model_, self->view_, x, y, &row, &column)) return FALSE;
                     const std::string text = self->model_.TooltipText(row, column);
                     if (text.empty()) return FALSE;
                     gtk_tooltip_set_text(tip, text.c_str());
                     return TRUE;
                   })),
                   this);
}

CXListCtrl::~CXListCtrl() {
  // The handlers go first, so that destroying the widget cannot call back into an object being
  // torn down. The own reference is dropped last, as it keeps area_ valid until then.
  g_signal_handlers_disconnect_by_data(area_, this);
  gtk_widget_destroy(area_);
  g_object_unref(area_);
}

void CXListCtrl::Draw(cairo_t* cr, int width, int height) {
  // The header is synced on each draw, so after a change to the model's columns a Refresh is
  // enough.
  SyncXHeader(header_, model_, width, view_.headerHeight);
  GdkRectangle clip{};
  if (gdk_cairo_get_clip_rectangle(cr, &clip)) {
    // Only the part of the header that needs painting goes through the header's bitmap.
    const Rect box{std::max(clip.x, 0), std::max(clip.y, 0), std::min(clip.x + clip.width, width),
                   std::min(clip.y + clip.height, view_.headerHeight)};
    if (box.Width() > 0 && box.Height() > 0) header_.OnPaint(cr, box);
  }
  DrawXListRows(cr, model_, view_, width, height);
}

void CXListCtrl::OnLButtonDown(int x, int y) {
  int row = 0, column = 0;
  if (y < view_.headerHeight) {
    // Right of the last column the hit test gives -1, which OnColumnClick refuses, so nothing is
    // redrawn.
    if (model_.OnColumnClick(XHeaderHitTest(model_, x))) Refresh();
    return;
  }
  if (!XListHitTest(model_, view_, x, y, &row, &column)) return;
  // Selection moves even when the cell has no check box, hence the Refresh whatever OnClick
  // answers. A disabled row is not selected.
  if (model_.RowEnabled(row)) view_.selectedRow = row;
  model_.OnClick(row, column);
  Refresh();
}

}  // namespace cv::uictl
