// The palette's cells, frames, separator and "Custom..." entry in cairo.
#include "uictl/PaletteDraw.h"

#include "uictl/SystemColors.h"

namespace cv::uictl {

namespace {
// Paints the palette back to front with whole-pixel rectangle fills, so each step may cover what
// an earlier one drew. Right and bottom edges are exclusive throughout, and frames and edges are
// four thin FillRect calls. The system colours come from one static table that starts with the
// defaults at first use and is replaced as a whole by Set. DrawPalette takes layout and state from
// the control and changes neither.
CSystemColorTable& Table() {
  static CSystemColorTable table;
  return table;
}
}  // namespace

const CSystemColorTable& CSystemColorTable::Get() { return Table(); }

void CSystemColorTable::Set(const CSystemColorTable& colours) { Table() = colours; }

void SetSourceRgb(cairo_t* cr, Rgb c) {
  // The colour is 0xRRGGBB: 0x0A246A becomes 10/255, 36/255 and 106/255.
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

void FillRect(cairo_t* cr, const Rect& r, Rgb colour) {
  // Insetting a tiny rectangle can turn it inside out, and cairo would still paint a negative
  // size, so such input draws nothing.
  if (r.Width() <= 0 || r.Height() <= 0) return;
  SetSourceRgb(cr, colour);
  cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
  cairo_fill(cr);
}

void FrameRect(cairo_t* cr, const Rect& r, Rgb colour) {
  FillRect(cr, {r.left, r.top, r.right, r.top + 1}, colour);
  FillRect(cr, {r.left, r.bottom - 1, r.right, r.bottom}, colour);
  FillRect(cr, {r.left, r.top, r.left + 1, r.bottom}, colour);
  FillRect(cr, {r.right - 1, r.top, r.right, r.bottom}, colour);
}

namespace {

// A negative d grows the rectangle instead.
Rect Inset(const Rect& r, int d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

// Top-left in one colour, bottom-right in the other.
void Edge(cairo_t* cr, const Rect& r, Rgb topLeft, Rgb bottomRight) {
  FillRect(cr, {r.left, r.top, r.right, r.top + 1}, topLeft);
  FillRect(cr, {r.left, r.top, r.left + 1, r.bottom}, topLeft);
  // Drawn last, so the top-right and bottom-left corner pixels take the bottomRight colour.
  FillRect(cr, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  FillRect(cr, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

void DrawCell(cairo_t* cr, const Rect& cell, Rgb colour) {
  const CSystemColorTable& sys = CSystemColorTable::Get();
  FillRect(cr, cell, sys.buttonFace);
  // The frame then covers the outermost pixel of this fill. A cell 18 wide keeps a 1-pixel margin
  // of button face, a 16-wide frame and 14 pixels of colour.
  FillRect(cr, Inset(cell, 1), colour);
  FrameRect(cr, Inset(cell, 1), sys.shadow3d);
}

void DrawSelectionFrame(cairo_t* cr, const Rect& cell) {
  FrameRect(cr, Inset(cell, 1), 0xFFFFFF);
  FrameRect(cr, Inset(cell, 2), 0xFFFFFF);
  // This ring lies one pixel outside the cell, on ground that may belong to its neighbours, which
  // is why the selection is drawn after all the cells.
  FrameRect(cr, Inset(cell, -1), 0x000000);
}

}  // namespace

void DrawPalette(cairo_t* cr, const CFODropColorPaletteControl& palette) {
  const CSystemColorTable& sys = CSystemColorTable::Get();
  const Rect& r = palette.ControlRect();
  // The caller gets its source colour and font back at the matching restore.
  cairo_save(cr);
  FillRect(cr, r, sys.buttonFace);
  if (palette.Popup()) FillRect(cr, {r.left + 8, r.top + 4, r.right - 8, r.top + 10}, sys.activeCaption);
  Edge(cr, r, 0xFFFFFF, 0x000000);
  Edge(cr, Inset(r, 1), sys.buttonFace, sys.shadow3d);
  for (int k = 0; k < kPaletteCells; ++k) DrawCell(cr, palette.CellRect(k), kPaletteColors[static_cast<size_t>(k)]);
  const int selected = palette.SelectedCell();
  if (selected >= 0) DrawSelectionFrame(cr, palette.CellRect(selected));

  const Rect& sep = palette.SeparatorRect();
  // An etched line of two rows: with top 100 and height 7, mid is 103, so row 102 is dark and row
  // 103 white.
  const int mid = sep.top + sep.Height() / 2;
  FillRect(cr, {sep.left, mid - 1, sep.right, mid}, sys.shadow3d);
  FillRect(cr, {sep.left, mid, sep.right, mid + 1}, 0xFFFFFF);

  const Rect& custom = palette.CustomRect();
  FillRect(cr, custom, sys.buttonFace);
  if (selected < 0) {
    Edge(cr, custom, sys.shadow3d, 0xFFFFFF);
    // A square 4 pixels in from the left, top and bottom: an entry 22 high gets a 14 by 14 swatch.
    const Rect swatch{custom.left + 4, custom.top + 4, custom.left + 4 + custom.Height() - 8, custom.bottom - 4};
    FillRect(cr, swatch, palette.Colour());
    FrameRect(cr, swatch, sys.shadow3d);
  }
  if (palette.CustomHot()) DrawSelectionFrame(cr, custom);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, "Custom...", &extents);
  SetSourceRgb(cr, sys.buttonText);
  // Centres the inked area, not the text origin, hence the bearings. For a height of 22, ink 8
  // high and a y bearing of -8, the baseline is at top + 7 + 8 = 15.
  cairo_move_to(cr, custom.left + (custom.Width() - extents.width) / 2 - extents.x_bearing,
                custom.top + (custom.Height() - extents.height) / 2 - extents.y_bearing);
  cairo_show_text(cr, "Custom...");
  cairo_restore(cr);
}

}  // namespace cv::uictl
