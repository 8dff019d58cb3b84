// The colour palette's geometry, its key and mouse rules, the pop-up placement and colour arithmetic.
#include "uictl/ColorPalette.h"

namespace cv::uictl {

// Stored row by row: the table of the design lists them column by column.
const std::array<Rgb, kPaletteCells> kPaletteColors = {
    0xFFFFFF, 0xFFC0C0, 0xFFE0C0, 0xFFFFC0, 0xC0FFC0, 0xC0FFFF, 0xC0C0FF, 0xFFC0FF,  //
    0xE0E0E0, 0xFF8080, 0xFFE080, 0xFFFF80, 0x80FF80, 0x80FFFF, 0x8080FF, 0xFF80FF,  //
    0xC0C0C0, 0xFF0000, 0xFFC000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF,  //
    0x808080, 0xC00000, 0xFF8000, 0xC0C000, 0x00C000, 0x00C0C0, 0x0000C0, 0xC000C0,  //
    0x404040, 0x800000, 0x804000, 0x808000, 0x008000, 0x008080, 0x000080, 0x800080,  //
    0x000000, 0x400000, 0x804040, 0x404000, 0x004000, 0x004040, 0x000040, 0x400040,
};

namespace {
constexpr int kMargin = 8;
constexpr int kTopMargin = 4;
constexpr int kCustomHeight = 18;
// This height, the entry's 18 and 2 pixels of air make up the 24 that Layout subtracts for the
// grid, so a change here needs that number changed too.
constexpr int kSeparatorHeight = 4;
constexpr int kPopupStrip = 10;
}  // namespace

// The rectangle and the pop-up flag must be stored before Layout runs, since it reads both. The
// colour need not be in the table; SelectedCell then finds none.
void CFODropColorPaletteControl::Initialize(Rgb colour, const Rect& rect, bool popup, Notify notify) {
  colour_ = colour;
  rect_ = rect;
  popup_ = popup;
  notify_ = std::move(notify);
  Layout();
}

void CFODropColorPaletteControl::Layout() {
  // For a rectangle of 0, 0, 160, 140 the inner area is 8, 4, 152, 132. The custom entry starts at
  // 114, the separator at 110, and the grid ends at 108. The grid starts at 4, or at 14 in a
  // pop-up.
  const Rect inner{rect_.left + kMargin, rect_.top + kTopMargin, rect_.right - kMargin, rect_.bottom - kMargin};
  custom_ = {inner.left, inner.bottom - kCustomHeight, inner.right, inner.bottom};
  separator_ = {inner.left, custom_.top - kSeparatorHeight, inner.right, custom_.top};
  // The grid ends 24 pixels above the bottom: the entry, the separator and 2 pixels of air.
  grid_ = {inner.left, inner.top + (popup_ ? kPopupStrip : 0), inner.right, inner.bottom - 24};
  const int width = grid_.Width(), height = grid_.Height();
  for (int k = 0; k < kPaletteCells; ++k) {
    const int row = k / kPaletteColumns, column = k % kPaletteColumns;
    // Multiplying before dividing spreads the remainder over the cells: a width of 100 in 8
    // columns gives edges at 0, 12, 25, 37, 50 and so on to 100. A cell's right edge uses the same
    // formula as the next cell's left, so no gaps or overlaps arise.
    cells_[static_cast<size_t>(k)] = {grid_.left + column * width / kPaletteColumns, grid_.top + row * height / kPaletteRows,
                                      grid_.left + (column + 1) * width / kPaletteColumns,
                                      grid_.top + (row + 1) * height / kPaletteRows};
  }
}

// Finds the cell by colour, as no index is stored. Gives -1 for a colour outside the table, such
// as a custom one.
int CFODropColorPaletteControl::SelectedCell() const {
  for (int k = 0; k < kPaletteCells; ++k)
    if (kPaletteColors[static_cast<size_t>(k)] == colour_) return k;
  return -1;
}

// Callers take any result from 0 up as a cell index, so kCustomHit has to be negative and
// different from -1.
int CFODropColorPaletteControl::HitTest(int x, int y) const {
  for (int k = 0; k < kPaletteCells; ++k)
    if (cells_[static_cast<size_t>(k)].Contains(x, y)) return k;
  return custom_.Contains(x, y) ? kCustomHit : -1;
}

void CFODropColorPaletteControl::OnMouseDown(int x, int y) {
  // Set first, because OnMouseMove ignores positions without the capture.
  captured_ = true;
  OnMouseMove(x, y);
}

// While dragging, the colour follows the pointer without a notice to the owner. Outside the cells
// the last colour touched stays.
void CFODropColorPaletteControl::OnMouseMove(int x, int y) {
  if (!captured_) return;
  const int hit = HitTest(x, y);
  customHot_ = hit == kCustomHit;
  if (hit >= 0) colour_ = kPaletteColors[static_cast<size_t>(hit)];
}

void CFODropColorPaletteControl::OnMouseUp(int x, int y) {
  if (!captured_) return;
  // The capture and the hot mark are cleared before the owner is told, so a callback finds the
  // drag already finished.
  captured_ = false;
  const int hit = HitTest(x, y);
  customHot_ = false;
  if (hit >= 0) {
    colour_ = kPaletteColors[static_cast<size_t>(hit)];
    if (notify_) notify_(PaletteNotice::Selected, colour_);
  } else if (hit == kCustomHit) {
    if (notify_) notify_(PaletteNotice::Custom, colour_);
  }
}

bool CFODropColorPaletteControl::OnKey(PaletteKey key) {
  int cell = SelectedCell();
  // A colour outside the table counts as cell 0, so Right then lands on cell 1.
  if (cell < 0) cell = 0;
  int next = cell;
  switch (key) {
    case PaletteKey::Left: next = cell > 0 ? cell - 1 : 0; break;
    case PaletteKey::Right: next = (cell + 1) % kPaletteCells; break;
    // Up from the top row wraps to the bottom of the same column: cell 3 becomes 3 + 48 - 8 = 43.
    // Down from 43 returns to 43 % 8 = 3.
    case PaletteKey::Up: next = cell >= kPaletteColumns ? cell - kPaletteColumns : cell + kPaletteCells - kPaletteColumns; break;
    case PaletteKey::Down: next = cell + kPaletteColumns < kPaletteCells ? cell + kPaletteColumns : cell % kPaletteColumns; break;
    case PaletteKey::Enter:
      // Outside a pop-up the key is reported as unused, which leaves it to the caller. Escape does
      // the same.
      if (!popup_) return false;
      if (notify_) notify_(PaletteNotice::Selected, colour_);
      return true;
    case PaletteKey::Escape:
      if (!popup_) return false;
      if (notify_) notify_(PaletteNotice::Cancelled, colour_);
      return true;
    case PaletteKey::Tab:
      if (notify_) notify_(PaletteNotice::Custom, colour_);
      return true;
    case PaletteKey::ShiftTab:
      return false;  // the focus moves on in the owner's dialog
  }
  // Only the arrow keys get here; the other cases have returned. The notice goes out even when the
  // cell stays the same, as with Left on cell 0.
  colour_ = kPaletteColors[static_cast<size_t>(next)];
  if (notify_) notify_(PaletteNotice::Moved, colour_);
  return true;
}

// Tries the preferred side first and flips when the work area's edge is crossed. With a button
// from x 900 to 1000, a width of 160 and a work area ending at 1024, the right edge would be 1060,
// so the pop-up is aligned to the button's right edge and spans 840 to 1000.
Rect PlacePopup(const Rect& button, int width, int height, const Rect& workArea, bool below) {
  Rect r;
  if (below) {
    r = {button.left, button.bottom, button.left + width, button.bottom + height};
    if (r.bottom > workArea.bottom) r = {r.left, button.top - height, r.right, button.top};
    if (r.right > workArea.right) r = {button.right - width, r.top, button.right, r.bottom};
  } else {
    r = {button.right, button.bottom - height, button.right + width, button.bottom};
    if (r.right > workArea.right) r = {button.left - width, r.top, button.left, r.bottom};
    if (r.bottom > workArea.bottom) r = {r.left, button.top - height, r.right, button.top};
  }
  return r;
}

namespace {
Rgb MapChannels(Rgb c, double f, bool lighten) {
  // A factor outside 0 to 1 leaves the colour unchanged. Within it a channel stays between 0 and
  // 255 and cannot spill into its neighbour.
  if (f < 0 || f > 1) return c;
  Rgb out = 0;
  for (int shift : {16, 8, 0}) {
    const int v = static_cast<int>((c >> shift) & 0xFF);
    // The change is cut to a whole number: 128 at 0.5 lightens by 63 to 191 and darkens by 64 to
    // 64. A factor of 1 gives full white or black.
    const int w = lighten ? v + static_cast<int>((255 - v) * f) : v - static_cast<int>(v * f);
    out |= static_cast<Rgb>(w) << shift;
  }
  return out;
}
}  // namespace

Rgb Lighten(Rgb colour, double f) { return MapChannels(colour, f, true); }
Rgb Darken(Rgb colour, double f) { return MapChannels(colour, f, false); }

}  // namespace cv::uictl
