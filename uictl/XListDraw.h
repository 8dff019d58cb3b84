// Drawing CXListCtrl and its CXHeaderCtrl with cairo and pango.
#pragma once

#include <cairo.h>

#include "uictl/XListModel.h"

namespace cv::uictl {

struct XListView {
  int headerHeight = 22;
  int rowHeight = 18;
  int selectedRow = -1;
  bool fullRowSelect = true;
  bool focused = true;
  bool showSelectionAlways = false;
};

// The header: button face, each column's centred blue title (with an ellipsis when it does not
// fit), its check box when it has one, etched separators and a frame around the columns.
void DrawXHeader(cairo_t* cr, const CXListModel& model, int width, int height);
// The rows below the header, each cell by its record; an empty list shows its empty text.
void DrawXList(cairo_t* cr, const CXListModel& model, const XListView& view, int width, int height);
// One cell of the list at r (column alignment align, row greyed when disabled).
void DrawXListCell(cairo_t* cr, const XListCell& cell, const Rect& r, XAlign align, bool rowEnabled, bool selected,
                   const XListView& view, const XListImage* image = nullptr);

// The cell under a point of the list area, false when there is none.
bool XListHitTest(const CXListModel& model, const XListView& view, int x, int y, int* row, int* column);
int XHeaderHitTest(const CXListModel& model, int x);

}  // namespace cv::uictl
