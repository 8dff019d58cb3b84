// CStatusProgressPane: the status-bar strip of the progress control on GTK widgets.
#include "uictl/ProgressBarGtk.h"

#include <algorithm>

namespace cv::uictl {

// Carries out on GTK widgets what CProgressBar decides: that class asks for the pane's rectangle
// and text widths, works out the layout, and sends back a position, a visibility and a progress
// value. The label and the bar are children of one fixed container, which this object keeps alive
// with a reference of its own. There is a single pane, so the pane numbers passed in are ignored.
CStatusProgressPane::CStatusProgressPane(int height) : height_(height) {
  fixed_ = gtk_fixed_new();
  g_object_ref_sink(fixed_);
  gtk_widget_set_size_request(fixed_, -1, height);
  label_ = gtk_label_new("");
  gtk_widget_set_size_request(label_, -1, height);
  gtk_fixed_put(GTK_FIXED(fixed_), label_, 4, 0);
  bar_ = gtk_progress_bar_new();
  // Keeps a show-all of the surrounding window from revealing an idle bar; ShowBar decides that.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_fixed_put(GTK_FIXED(fixed_), bar_, 0, 0);
  gtk_widget_show(label_);
  gtk_widget_show(fixed_);
}

CStatusProgressPane::~CStatusProgressPane() {
  if (fixed_ != nullptr) {
    // Destroying the container takes the label and bar with it; the reference from the constructor
    // keeps fixed_ valid until the unref.
    gtk_widget_destroy(fixed_);
    g_object_unref(fixed_);
  }
}

BarRect CStatusProgressPane::GetPaneRect(int) {
  GtkAllocation a;
  gtk_widget_get_allocation(fixed_, &a);
  // Before the first layout GTK reports a width of 1, so 600 stands in and the pane runs from 4 to
  // 596.
  const int width = a.width > 1 ? a.width : 600;
  // The label starts 4 pixels in; the pane is the rest of the strip.
  return BarRect{4, 0, width - 4, height_};
}

int CStatusProgressPane::MeasureText(const std::string& text) {
  // Made from the label, so the measurement uses the font the text is shown in.
  PangoLayout* layout = gtk_widget_create_pango_layout(label_, text.c_str());
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return width;
}

std::string CStatusProgressPane::GetPaneText(int) { return gtk_label_get_text(GTK_LABEL(label_)); }

void CStatusProgressPane::SetPaneText(int, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
}

void CStatusProgressPane::MoveBar(const BarRect& rect) {
  gtk_fixed_move(GTK_FIXED(fixed_), bar_, rect.left, rect.top);
  // The layout can leave no width at all for the bar; GTK still gets a size of at least 1.
  gtk_widget_set_size_request(bar_, std::max(1, rect.right - rect.left), std::max(1, rect.bottom - rect.top));
}

void CStatusProgressPane::ShowBar(bool show) {
  if (show) {
    gtk_widget_show(bar_);
  } else {
    gtk_widget_hide(bar_);
  }
}

// This is the bar's own flag, true even while the window around it is hidden.
bool CStatusProgressPane::IsBarVisible() { return gtk_widget_get_visible(bar_); }

void CStatusProgressPane::ShowProgress(int lower, int upper, int position) {
  const double span = upper - lower;
  // An empty or reversed range shows as 0 instead of dividing by zero. Range 0 to 50 at position
  // 20 gives 0.4, and positions outside the range stop at the ends.
  const double fraction = span > 0 ? std::clamp((position - lower) / span, 0.0, 1.0) : 0.0;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), fraction);
}

void CStatusProgressPane::Repaint() { gtk_widget_queue_draw(fixed_); }

}  // namespace cv::uictl
