// The cell list's cells (text, check box, progress bar) and its empty text; its header by CXHeaderCtrl.
#include "uictl/XListDraw.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>

#include "uictl/PaletteDraw.h"
#include "uictl/SystemColors.h"
#include "uictl/XHeaderCtrl.h"

namespace cv::uictl {

namespace {

// The caller owns the returned layout and must unref it. The font description is copied by the
// layout, so it can be freed here.
PangoLayout* Layout(cairo_t* cr, const std::string& text, bool bold) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(bold ? "Sans Bold 9" : "Sans 9");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

// Two lines at the top and left, one at the bottom and right, make the box look pressed in. The
// highlight is drawn last and takes the top-right and bottom-left corner pixels.
void Sunken(cairo_t* cr, const Rect& r) {
  const CSystemColorTable& sys = CSystemColorTable::Get();
  FillRect(cr, {r.left, r.top, r.right, r.top + 1}, sys.shadow3d);
  FillRect(cr, {r.left, r.top, r.left + 1, r.bottom}, sys.shadow3d);
  FillRect(cr, {r.left + 1, r.top + 1, r.right - 1, r.top + 2}, sys.darkShadow3d);
  FillRect(cr, {r.left + 1, r.top + 1, r.left + 2, r.bottom - 1}, sys.darkShadow3d);
  FillRect(cr, {r.left, r.bottom - 1, r.right, r.bottom}, sys.highlight3d);
  FillRect(cr, {r.right - 1, r.top, r.right, r.bottom}, sys.highlight3d);
}

// Seven 3-pixel strokes ending at right: from the right four step down, then three step up.
void Tick(cairo_t* cr, int right, int top, Rgb colour) {
  static const int kDrop[7] = {0, 1, 2, 3, 2, 1, 0};  // left to right
  // right is exclusive. With right 10 and top 3, the first stroke fills column 3, rows 3 to 5, and
  // the lowest fills column 6, rows 6 to 8.
  for (int i = 0; i < 7; ++i) FillRect(cr, {right - 7 + i, top + kDrop[i], right - 6 + i, top + kDrop[i] + 3}, colour);
}

}  // namespace

void DrawXText(cairo_t* cr, const std::string& text, const Rect& r, XAlign align, Rgb colour, bool bold,
               bool ellipsis) {
  if (text.empty() || r.Width() <= 0) return;
  PangoLayout* layout = Layout(cr, text, bold);
  // The width limit must be set before measuring, because the ellipsis changes the size that the
  // alignment below uses. Pango takes it in its own units, hence PANGO_SCALE.
  if (ellipsis) {
    pango_layout_set_width(layout, r.Width() * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // Without ellipsis a text may be wider than r: 60 pixels centred in 0..40 start at -10, and the
  // clip cuts both ends evenly.
  const int x = align == XAlign::Left ? r.left : align == XAlign::Right ? r.right - w : r.left + (r.Width() - w) / 2;
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
  cairo_clip(cr);
  SetSourceRgb(cr, colour);
  cairo_move_to(cr, x, r.top + (r.Height() - h) / 2);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

void DrawXCheckBox(cairo_t* cr, const Rect& box, int state, bool enabled) {
  FillRect(cr, box, CSystemColorTable::Get().window);
  Sunken(cr, box);
  // The offsets centre the 7-pixel tick: in a 13-pixel box at 0 its right edge is 6 + 4 = 10, so
  // it fills columns 3 to 9 around the middle column 6. A state other than 1 leaves the box empty.
  if (state == 1)
    Tick(cr, box.left + box.Width() / 2 + 4, box.top + box.Height() / 2 - 3,
         enabled ? 0x000000 : CSystemColorTable::Get().grayText);
}

void DrawXImage(cairo_t* cr, const XListImage& image, int x, int y, const Rect& clip) {
  if (image.width <= 0 || image.height <= 0) return;
  // Too few pixels for the stated size draws nothing, which keeps the loop below from reading past
  // the end.
  if (static_cast<int>(image.pixels.size()) < image.width * image.height) return;
  cairo_save(cr);
  cairo_rectangle(cr, clip.left, clip.top, clip.Width(), clip.Height());
  cairo_clip(cr);
  // Transparent pixels show what lies below.
  for (int j = 0; j < image.height; ++j)
    for (int i = 0; i < image.width; ++i) {
      const uint32_t p = image.pixels[static_cast<size_t>(j * image.width + i)];
      // There is no blending: a pixel with alpha of 0x80 or more is painted solid and the others
      // are skipped. Each painted pixel is a fill of its own, so the cost grows with the image's
      // area.
      if ((p >> 24) >= 0x80) FillRect(cr, {x + i, y + j, x + i + 1, y + j + 1}, p & 0xFFFFFF);
    }
  cairo_restore(cr);
}

void DrawXListCell(cairo_t* cr, const XListCell& cell, const Rect& r, XAlign align, bool rowEnabled, bool selected,
                   const XListView& view, const XListImage* image) {
  const CSystemColorTable& sys = CSystemColorTable::Get();
  // The grey of a disabled row replaces the cell's own text colour; a selection shown further down
  // replaces both.
  Rgb text = rowEnabled ? cell.textColour : sys.grayText;
  Rgb back = cell.background;
  // A cell is drawn as one kind only: progress bar first, then check box, then plain text with an
  // image. The first two return early, so they never show the selection colours.
  if (cell.progress) {
    const Rect bar{r.left + 1, r.top, r.right - 2, r.bottom - 1};
    FrameRect(cr, bar, sys.shadow3d);
    FillRect(cr, {bar.left + 1, bar.top + 1, bar.right - 1, bar.top + 2}, 0x000000);
    FillRect(cr, {bar.left + 1, bar.top + 1, bar.left + 2, bar.bottom - 1}, 0x000000);
    // What remains inside the frame and the black lines at the top and left. A cell at 0..100
    // gives a bar of 1..98 and an inside of 3..97.
    const Rect inside{bar.left + 2, bar.top + 2, bar.right - 1, bar.bottom - 1};
    FillRect(cr, inside, 0xE0E0E0);
    // Integer share of the inner width, limited to 0..100 percent: 50 percent of 94 pixels fills
    // 47.
    const int filled = cell.percent > 0 ? inside.Width() * std::min(cell.percent, 100) / 100 : 0;
    if (filled > 0) FillRect(cr, {inside.left, inside.top, inside.left + filled, inside.bottom}, sys.highlight);
    if (cell.showProgressText) {
      // The longest int takes 11 characters, so with the percent sign and the terminator 16 bytes
      // are enough.
      char percent[16];
      std::snprintf(percent, sizeof percent, "%d%%", cell.percent);
      const std::string label = cell.progressText.empty() ? percent : cell.progressText;
      // Twice: in the cell's background over the filled part, in its text colour over the rest.
      cairo_save(cr);
      // Both passes lay the label out in the same rectangle and only the clip differs, so the
      // letters line up where the colour changes. With nothing filled, this clip is empty and only
      // the second pass shows.
      cairo_rectangle(cr, inside.left, inside.top, filled, inside.Height());
      cairo_clip(cr);
      DrawXText(cr, label, inside, XAlign::Center, back, false);
      cairo_restore(cr);
      cairo_save(cr);
      cairo_rectangle(cr, inside.left + filled, inside.top, inside.Width() - filled, inside.Height());
      cairo_clip(cr);
      DrawXText(cr, label, inside, XAlign::Center, text, false);
      cairo_restore(cr);
    }
    return;
  }
  if (cell.check >= 0) {
    FillRect(cr, r, back);
    // The box is one pixel smaller than the row, 17 for a row of 18. Beside a text it starts 9
    // pixels in, so it covers 9..26 and the text begins at 30; without a text it is centred.
    const int side = r.Height() - 1;
    const int left = cell.text.empty() ? r.left + (r.Width() - side) / 2 : r.left + 9;
    DrawXCheckBox(cr, {left, r.top, left + side, r.top + side}, cell.check, rowEnabled);
    DrawXText(cr, cell.text, {left + side + 4, r.top, r.right, r.bottom}, XAlign::Left, text, cell.bold);
    return;
  }
  // A selected row without focus, and without showSelectionAlways, keeps the cell's own colours.
  if (selected) {
    if (view.focused) {
      text = sys.highlightText;
      back = sys.highlight;
    } else if (view.showSelectionAlways) {
      text = sys.windowText;
      back = sys.buttonFace;
    }
  }
  FillRect(cr, r, back);
  int textLeft = r.left + 2;
  if (image && static_cast<int>(image->pixels.size()) >= image->width * image->height) {
    // 6 pixels in, vertically centred, clipped to the cell.
    DrawXImage(cr, *image, r.left + 6, r.top + (r.Height() - image->height) / 2, r);
    // The text begins right at the image's edge: a 16-pixel image covers 6..22 and the text starts
    // at 22 instead of 2.
    textLeft = r.left + image->width + 6;
  }
  DrawXText(cr, cell.text, {textLeft, r.top, r.right - 2, r.bottom}, align, text, cell.bold);
}

void DrawXHeader(cairo_t* cr, const CXListModel& model, int width, int height) {
  // A fresh header for each call, so its columns are in index order and the check pictures are
  // built anew; CXListCtrl keeps one header instead.
  CXHeaderCtrl header;
  SyncXHeader(header, model, width, height);
  header.OnPaint(cr, {0, 0, width, height});
}

void DrawXList(cairo_t* cr, const CXListModel& model, const XListView& view, int width, int height) {
  DrawXHeader(cr, model, width, view.headerHeight);
  DrawXListRows(cr, model, view, width, height);
}

void DrawXListRows(cairo_t* cr, const CXListModel& model, const XListView& view, int width, int height) {
  const CSystemColorTable& sys = CSystemColorTable::Get();
  // Covers the area right of the columns and below the last row too, and starts under the header
  // so that the painted header stays.
  FillRect(cr, {0, view.headerHeight, width, height}, sys.window);
  if (model.Rows().empty()) {
    PangoLayout* layout = Layout(cr, kEmptyListText, false);
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    SetSourceRgb(cr, sys.windowText);
    cairo_move_to(cr, 0, view.headerHeight + 10);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return;
  }
  const auto& columns = model.Columns();
  for (size_t row = 0; row < model.Rows().size(); ++row) {
    const int top = view.headerHeight + static_cast<int>(row) * view.rowHeight;
    // Rows are laid out from the first one down, so the first that starts below the bottom ends
    // the work. A row that is partly visible is still drawn.
    if (top >= height) break;
    const bool enabled = model.RowEnabled(static_cast<int>(row));
    int x = 0;
    for (size_t col = 0; col < columns.size(); ++col) {
      const Rect r{x, top, x + columns[col].width, top + view.rowHeight};
      // Without fullRowSelect only the first column shows the selection.
      const bool selected = static_cast<int>(row) == view.selectedRow && (view.fullRowSelect || col == 0);
      // No bounds check here: each row must have a cell for each column, which AddRow arranges for
      // the columns set at that time.
      const XListCell& cell = model.Rows()[row][col];
      DrawXListCell(cr, cell, r, columns[col].align, enabled, selected, view, model.SmallImage(cell.image));
      x += columns[col].width;
    }
  }
}

// Columns are half-open: with widths 50 and 30, x = 50 hits column 1 and x = 80 gives -1. A column
// of zero width can never be hit.
int XHeaderHitTest(const CXListModel& model, int x) {
  int left = 0;
  for (size_t i = 0; i < model.Columns().size(); ++i) {
    const int right = left + model.Columns()[i].width;
    if (x >= left && x < right) return static_cast<int>(i);
    left = right;
  }
  return -1;
}

bool XListHitTest(const CXListModel& model, const XListView& view, int x, int y, int* row, int* column) {
  if (y < view.headerHeight) return false;
  // rowHeight must not be 0. With a header of 22 and rows of 18, y = 39 is 17 / 18 = row 0 and y =
  // 40 is row 1.
  const int r = (y - view.headerHeight) / view.rowHeight;
  const int c = XHeaderHitTest(model, x);
  // row and column are written only on a hit; after false they keep the caller's values.
  if (r < 0 || r >= static_cast<int>(model.Rows().size()) || c < 0) return false;
  *row = r;
  *column = c;
  return true;
}

}  // namespace cv::uictl
