// CXListCtrl: the cell list with its owner-drawn header as one cairo-drawn GTK widget.
#pragma once

#include <gtk/gtk.h>

#include "uictl/XHeaderCtrl.h"
#include "uictl/XListDraw.h"
#include "uictl/XListModel.h"

namespace cv::uictl {

// Clicks toggle check boxes (and header boxes), rows and cells draw from their records, and the
// pointer shows each cell's tooltip. Its header is a CXHeaderCtrl over the model's columns.
class CXListCtrl {
 public:
  CXListCtrl();
  ~CXListCtrl();
  CXListCtrl(const CXListCtrl&) = delete;
  CXListCtrl& operator=(const CXListCtrl&) = delete;

  GtkWidget* Widget() const { return area_; }
  CXListModel& Model() { return model_; }
  XListView& View() { return view_; }
  CXHeaderCtrl& Header() { return header_; }
  void Refresh() { gtk_widget_queue_draw(area_); }

  // What a left click at a point of the widget does.
  void OnLButtonDown(int x, int y);

 private:
  void Draw(cairo_t* cr, int width, int height);

  GtkWidget* area_ = nullptr;
  CXListModel model_;
  XListView view_;
  CXHeaderCtrl header_;
};

}  // namespace cv::uictl
