// The colour palette: its colours, geometry, keyboard and mouse rules, pop-up placement and drawing.
#include <gtest/gtest.h>

#include <cairo.h>

#include <utility>
#include <vector>

#include "uictl/ColorPalette.h"
#include "uictl/PaletteDraw.h"
#include "uictl/SystemColors.h"

namespace cv::uictl {
namespace {

using Notices = std::vector<std::pair<PaletteNotice, Rgb>>;

// Records each notice the control sends, in order, so a test can compare the whole sequence and
// catch an extra notice as well as a missing one. The fixed coordinates in the tests rest on the
// default 200 by 150 rectangle.
struct Palette {
  CFODropColorPaletteControl control;
  Notices notices;
  explicit Palette(Rgb colour, bool popup = true, Rect rect = {0, 0, 200, 150}) {
    // The callback keeps the address of this object, so a Palette must stay where it was built; a
    // copied callback would still write to the old object's notices.
    control.Initialize(colour, rect, popup, [this](PaletteNotice n, Rgb c) { notices.emplace_back(n, c); });
  }
  int Cell() const { return control.SelectedCell(); }
};

// Cells are numbered along the rows: index = column + 8 * row, both from 0. Pure red is column 1,
// row 2, so 1 + 8 * 2 = 17.
TEST(ColorPalette, ColumnsAreHuesAndRowsGoFromLightToDark) {
  EXPECT_EQ(kPaletteColors[0], 0xFFFFFFu);   // grey, row 1
  EXPECT_EQ(kPaletteColors[40], 0x000000u);  // grey, row 6
  EXPECT_EQ(kPaletteColors[1 + 8 * 2], 0xFF0000u);
  EXPECT_EQ(kPaletteColors[2 + 8 * 5], 0x804040u);
  EXPECT_EQ(kPaletteColors[7 + 8 * 3], 0xC000C0u);
  EXPECT_EQ(kPaletteColors[47], 0x400040u);
}

// The grid is 184 wide, so its 8 columns take 23 each. A pop-up's 104 of height does not divide by
// 6: row 0 gets 17 (14 to 31) and row 5 gets 18 (100 to 118), which leaves no gap at the bottom.
TEST(ColorPalette, GeometryLeavesMarginsTheEntryAndTheSeparator) {
  Palette popup(0xFF0000);
  EXPECT_EQ(popup.control.CustomRect(), (Rect{8, 124, 192, 142}));
  EXPECT_EQ(popup.control.SeparatorRect(), (Rect{8, 120, 192, 124}));
  EXPECT_EQ(popup.control.GridRect(), (Rect{8, 14, 192, 118}));  // 10 lower in a pop-up
  EXPECT_EQ(popup.control.CellRect(0), (Rect{8, 14, 31, 31}));
  EXPECT_EQ(popup.control.CellRect(47), (Rect{169, 100, 192, 118}));
  Palette plain(0xFF0000, false);
  EXPECT_EQ(plain.control.GridRect().top, 4);
  EXPECT_EQ(plain.control.HitTest(10, 130), CFODropColorPaletteControl::kCustomHit);
  EXPECT_EQ(plain.control.HitTest(9, 5), 0);
  EXPECT_EQ(plain.control.HitTest(2, 2), -1);
}

// Right runs on to the next row and from the last cell to the first, but Left stops at cell 0. Up
// and Down keep their column: Up from 3 gives 3 + 40 = 43.
TEST(ColorPalette, ArrowKeysWrapAsTheGridDoes) {
  struct Case {
    int from;
    PaletteKey key;
    int to;
  };
  const Case cases[] = {
      {0, PaletteKey::Left, 0},    {8, PaletteKey::Left, 7},   {47, PaletteKey::Right, 0},
      {7, PaletteKey::Right, 8},   {3, PaletteKey::Up, 43},    {43, PaletteKey::Down, 3},
      {10, PaletteKey::Down, 18},  {18, PaletteKey::Up, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from));
    Palette p(kPaletteColors[static_cast<size_t>(c.from)]);
    EXPECT_TRUE(p.control.OnKey(c.key));
    EXPECT_EQ(p.Cell(), c.to);
    // One Moved is expected for each key, even for Left in cell 0, where the selection stays put.
    EXPECT_EQ(p.notices, (Notices{{PaletteNotice::Moved, kPaletteColors[static_cast<size_t>(c.to)]}}));
  }
  Palette outside(0x123456);  // a colour of no cell moves from cell 0
  EXPECT_EQ(outside.Cell(), -1);
  outside.control.OnKey(PaletteKey::Right);
  EXPECT_EQ(outside.Cell(), 1);
}

TEST(ColorPalette, EnterAndEscapeOnlyInAPopupTabAsksForCustom) {
  Palette popup(0xFF0000);
  popup.control.OnKey(PaletteKey::Enter);
  popup.control.OnKey(PaletteKey::Escape);
  popup.control.OnKey(PaletteKey::Tab);
  EXPECT_EQ(popup.notices, (Notices{{PaletteNotice::Selected, 0xFF0000},
                                    {PaletteNotice::Cancelled, 0xFF0000},
                                    {PaletteNotice::Custom, 0xFF0000}}));
  Palette plain(0xFF0000, false);
  EXPECT_FALSE(plain.control.OnKey(PaletteKey::Enter));
  EXPECT_FALSE(plain.control.OnKey(PaletteKey::Escape));
  EXPECT_FALSE(plain.control.OnKey(PaletteKey::ShiftTab));
  EXPECT_TRUE(plain.notices.empty());
}

TEST(ColorPalette, MouseTracksWhilePressedAndChoosesOnRelease) {
  Palette p(0xFFFFFF);
  p.control.OnMouseMove(40, 20);  // not pressed: nothing follows
  EXPECT_EQ(p.Cell(), 0);
  const Rect red = p.control.CellRect(17);
  // A press in the margin, on no cell, is enough to start tracking.
  p.control.OnMouseDown(1, 1);
  p.control.OnMouseMove(red.left + 2, red.top + 2);
  EXPECT_EQ(p.Cell(), 17);
  p.control.OnMouseMove(20, 130);
  EXPECT_TRUE(p.control.CustomHot());
  p.control.OnMouseUp(20, 130);
  // The single notice shows that dragging sends no Moved, unlike the arrow keys. Its colour is
  // that of cell 17, the last cell passed: hovering over the custom entry leaves the colour alone.
  EXPECT_EQ(p.notices, (Notices{{PaletteNotice::Custom, 0xFF0000}}));
  p.control.OnMouseDown(red.left + 2, red.top + 2);
  p.control.OnMouseUp(red.left + 2, red.top + 2);
  EXPECT_EQ(p.notices.back(), std::make_pair(PaletteNotice::Selected, Rgb(0xFF0000)));
}

TEST(ColorPalette, PopupOpensBelowElseAboveAndRightAlignsAtTheEdge) {
  const Rect work{0, 0, 1024, 768};
  EXPECT_EQ(PlacePopup({100, 100, 160, 120}, 200, 150, work), (Rect{100, 120, 300, 270}));
  // Below, it would end at 720 + 150 = 870, past 768, so it goes above. To the right it would
  // reach 900 + 200 = 1100, past 1024, so its right edge lines up with the anchor's 960.
  EXPECT_EQ(PlacePopup({900, 700, 960, 720}, 200, 150, work), (Rect{760, 550, 960, 700}));
  // With false it opens beside the anchor with the bottoms level, and a top of -30 is not pushed
  // back into the work area.
  EXPECT_EQ(PlacePopup({100, 100, 160, 120}, 200, 150, work, false), (Rect{160, -30, 360, 120}));
}

TEST(ColorPalette, LightenAndDarkenMoveChannelsAndIgnoreFactorsOutsideOne) {
  EXPECT_EQ(Lighten(0x000000, 0.5), 0x7F7F7Fu);
  EXPECT_EQ(Lighten(0x0A246A, 0.7), 0xB5BDD2u);
  // The step is cut to a whole number before it is subtracted: 255 * 0.02 = 5.1 becomes 5, which
  // gives 250 (0xFA).
  EXPECT_EQ(Darken(0xFFFFFF, 0.02), 0xFAFAFAu);
  EXPECT_EQ(Lighten(0x123456, 1.5), 0x123456u);
  EXPECT_EQ(Darken(0x123456, -0.1), 0x123456u);
}

// The colour of one pixel of an image surface.
Rgb Pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

TEST(ColorPalette, DrawingShowsTheCellsTheSelectionAndTheCustomSwatch) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 150);
  cairo_t* cr = cairo_create(surface);
  Palette p(0xFF0000);
  DrawPalette(cr, p.control);
  const Rect red = p.control.CellRect(17), blue = p.control.CellRect(22);
  EXPECT_EQ(Pixel(surface, (blue.left + blue.right) / 2, (blue.top + blue.bottom) / 2), 0x0000FFu);
  EXPECT_EQ(Pixel(surface, blue.left + 1, blue.top + 1), CSystemColorTable::Get().shadow3d);  // the cell's frame
  EXPECT_EQ(Pixel(surface, red.left + 1, red.top + 1), 0xFFFFFFu);   // selection: white inside
  EXPECT_EQ(Pixel(surface, red.left - 1, red.top - 1), 0x000000u);   // and black around
  EXPECT_EQ(Pixel(surface, 20, 6), CSystemColorTable::Get().activeCaption);  // the pop-up's strip
  const Rect custom = p.control.CustomRect();
  EXPECT_EQ(Pixel(surface, custom.left + 6, custom.top + 6), CSystemColorTable::Get().buttonFace);  // no swatch

  // Drawn over the first picture, so the old selection frame must be painted away.
  Palette other(0x123456);
  DrawPalette(cr, other.control);
  EXPECT_EQ(Pixel(surface, custom.left + 6, custom.top + 6), 0x123456u);  // "Custom..." shows the colour
  EXPECT_EQ(Pixel(surface, red.left + 1, red.top + 1), CSystemColorTable::Get().shadow3d);  // no cell selected
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace cv::uictl
