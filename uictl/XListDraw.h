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

// The header of the model's columns, painted by a CXHeaderCtrl: button face, each column's
// centred blue title (with an ellipsis when it does not fit), its check box when it has one,
// etched separators and a frame around the columns.
void DrawXHeader(cairo_t* cr, const CXListModel& model, int width, int height);
// The header and the rows below it.
void DrawXList(cairo_t* cr, const CXListModel& model, const XListView& view, int width, int height);
// The rows below the header, each cell by its record; an empty list shows its empty text.
void DrawXListRows(cairo_t* cr, const CXListModel& model, const XListView& view, int width, int height);
// One cell of the list at r (column alignment align, row greyed when disabled).
void DrawXListCell(cairo_t* cr, const XListCell& cell, const Rect& r, XAlign align, bool rowEnabled, bool selected,
                   const XListView& view, const XListImage* image = nullptr);

// One line of text vertically centred in r, aligned inside it, clipped to it; with ellipsis a
// text wider than r ends in "...".
void DrawXText(cairo_t* cr, const std::string& text, const Rect& r, XAlign align, Rgb colour, bool bold,
               bool ellipsis = false);
// A sunken check box, ticked for state 1 (grey when not enabled).
void DrawXCheckBox(cairo_t* cr, const Rect& box, int state, bool enabled);
// An image with its top-left at x, y, clipped to clip; its transparent pixels are not drawn.
void DrawXImage(cairo_t* cr, const XListImage& image, int x, int y, const Rect& clip);

// The cell under a point of the list area, false when there is none.
bool XListHitTest(const CXListModel& model, const XListView& view, int x, int y, int* row, int* column);
int XHeaderHitTest(const CXListModel& model, int x);

}  // namespace cv::uictl
