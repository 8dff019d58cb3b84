// The cell list: check-box clicks and header boxes, tooltips, and its drawing checked by pixel.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "uictl/PaletteDraw.h"
#include "uictl/SystemColors.h"
#include "uictl/XListDraw.h"
#include "uictl/XListModel.h"

namespace cv::uictl {
namespace {

CXListModel ScriptList() {
  CXListModel model;
  model.SetColumns({{"Enabled", 80, XAlign::Left, 1}, {"Script", 160, XAlign::Left, 0}, {"Progress", 120, XAlign::Center, 0}});
  for (int i = 0; i < 3; ++i) {
    XListCell check;
    check.check = 0;
    if (i < 2) check.text = "On";  // the last row's box has no text: it is centred
    XListCell name;
    name.text = "Script " + std::to_string(i);
    name.tooltip = std::string(100, 'x');
    XListCell progress;
    progress.progress = true;
    progress.percent = i * 50;
    model.AddRow({check, name, progress});
  }
  return model;
}

TEST(XList, ClickTogglesEnabledRowsAndTheHeaderBoxFollowsTheColumn) {
  CXListModel model = ScriptList();
  std::vector<std::pair<int, int>> clicked;
  model.SetOnCheckboxClicked([&](int row, int column) { clicked.emplace_back(row, column); });
  model.Cell(2, 0).enabled = false;  // the row's first record greys it
  EXPECT_FALSE(model.OnClick(2, 0));
  EXPECT_EQ(model.Cell(2, 0).check, 0);
  EXPECT_FALSE(model.OnClick(0, 1));  // no check box there
  EXPECT_TRUE(model.OnClick(0, 0));
  EXPECT_EQ(model.Columns()[0].headerCheck, 1);
  model.Cell(2, 0).check = 1;
  EXPECT_TRUE(model.OnClick(1, 0));  // the last unchecked cell: the header box shows checked
  EXPECT_EQ(model.Columns()[0].headerCheck, 2);
  EXPECT_EQ(clicked, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));

  EXPECT_TRUE(model.OnColumnClick(0));  // unchecks the whole column, disabled rows too
  EXPECT_EQ(model.Columns()[0].headerCheck, 1);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(model.Cell(row, 0).check, 0);
  EXPECT_FALSE(model.OnColumnClick(1));
}

TEST(XList, TooltipsAreCutAtEightyAndNamedByRowAndColumn) {
  CXListModel model = ScriptList();
  EXPECT_EQ(model.TooltipText(1, 1).size(), 80u);
  EXPECT_EQ(model.TooltipText(9, 1), "");
  EXPECT_EQ(CXListModel::ToolId(2, 1), 2002);
}

Rgb Pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

bool Has(cairo_surface_t* s, const Rect& r, Rgb colour) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (Pixel(s, x, y) == colour) return true;
  return false;
}

struct Canvas {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 360, 120);
  cairo_t* cr = cairo_create(surface);
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

TEST(XList, CheckBoxesAndProgressCellsAreDrawnFromTheirRecords) {
  CXListModel model = ScriptList();
  model.Cell(0, 0).check = 1;
  model.Cell(1, 0).enabled = false;
  model.Cell(1, 0).check = 1;
  XListView view;
  Canvas c;
  DrawXList(c.cr, model, view, 360, 120);
  const CSystemColorTable& sys = CSystemColorTable::Get();
  const int row0 = view.headerHeight, row1 = row0 + view.rowHeight, row2 = row1 + view.rowHeight;
  // Row 0: a box 9 pixels in, sunken, with a black tick; row 1 (disabled): a grey tick.
  EXPECT_EQ(Pixel(c.surface, 9, row0), sys.shadow3d);
  EXPECT_TRUE(Has(c.surface, {12, row0 + 2, 24, row0 + 16}, 0x000000));
  EXPECT_FALSE(Has(c.surface, {12, row1 + 2, 24, row1 + 16}, 0x000000));
  EXPECT_TRUE(Has(c.surface, {12, row1 + 2, 24, row1 + 16}, sys.grayText));
  const int side = view.rowHeight - 1, centred = (80 - side) / 2;
  EXPECT_EQ(Pixel(c.surface, centred, row2), sys.shadow3d);
  EXPECT_FALSE(Has(c.surface, {centred + 2, row2 + 2, centred + side - 1, row2 + side - 1}, 0x000000));  // unchecked
  // Progress: 0 % nothing filled, 50 % half, 100 % across; the interior is light grey.
  const int left = 80 + 160;
  EXPECT_FALSE(Has(c.surface, {left + 3, row0 + 3, left + 118, row0 + 5}, sys.highlight));
  EXPECT_EQ(Pixel(c.surface, left + 10, row0 + 3), 0xE0E0E0u);
  EXPECT_EQ(Pixel(c.surface, left + 10, row1 + 3), sys.highlight);
  EXPECT_EQ(Pixel(c.surface, left + 100, row1 + 3), 0xE0E0E0u);
  EXPECT_EQ(Pixel(c.surface, left + 110, row2 + 3), sys.highlight);
  EXPECT_EQ(Pixel(c.surface, left + 1, row1 + 1), sys.shadow3d);  // the bar's frame
  EXPECT_EQ(Pixel(c.surface, left + 2, row1 + 2), 0x000000u);      // its inner top-left line
  // The header: button face, a checked-or-not box in the first column.
  EXPECT_EQ(Pixel(c.surface, 200, 3), sys.buttonFace);
}

TEST(XList, CellImageSitsSixPixelsInAndTheTextFollowsIt) {
  CXListModel model;
  model.SetColumns({{"Script", 200, XAlign::Left, 0}});
  XListImage image;
  image.width = image.height = 10;
  image.pixels.assign(100, 0xFF00A000);
  model.SetSmallImages({image});
  XListCell cell;
  cell.text = "Daily News";
  cell.image = 0;
  model.AddRow({cell});
  cell.image = 3;  // no such image: none is drawn
  model.AddRow({cell});
  XListView view;
  Canvas c;
  DrawXList(c.cr, model, view, 360, 120);
  const int row0 = view.headerHeight, row1 = row0 + view.rowHeight;
  EXPECT_EQ(Pixel(c.surface, 5, row0 + 8), 0xFFFFFFu);
  EXPECT_EQ(Pixel(c.surface, 6, row0 + 8), 0x00A000u);
  EXPECT_EQ(Pixel(c.surface, 15, row0 + 8), 0x00A000u);
  EXPECT_FALSE(Has(c.surface, {0, row0, 16, row0 + view.rowHeight}, 0x000000));  // text starts after the image
  EXPECT_TRUE(Has(c.surface, {16, row0, 80, row0 + view.rowHeight}, 0x000000));
  EXPECT_FALSE(Has(c.surface, {0, row1, 360, row1 + view.rowHeight}, 0x00A000));
  EXPECT_TRUE(Has(c.surface, {2, row1, 12, row1 + view.rowHeight}, 0x000000));  // text at the left edge
}

// The selected row's colours: highlight with the focus (the whole row with full-row select, else
// column 0 only); without the focus button face when the list always shows its selection, else
// the cells' own colours.
TEST(XList, SelectedRowColoursFollowTheFocusAndTheListStyle) {
  const CSystemColorTable& sys = CSystemColorTable::Get();
  const Rgb own = 0xFFFFE0;
  CXListModel model;
  model.SetColumns({{"Script", 100, XAlign::Left, 0}, {"Site", 100, XAlign::Left, 0}});
  XListCell cell;
  cell.text = "x";
  cell.background = own;
  model.AddRow({cell, cell});
  model.AddRow({cell, cell});
  struct Case {
    bool focused, fullRow, always;
    Rgb column0, column1;
  };
  const Case cases[] = {
      {true, true, false, sys.highlight, sys.highlight},
      {true, false, false, sys.highlight, own},
      {false, true, true, sys.buttonFace, sys.buttonFace},
      {false, true, false, own, own},
  };
  for (const Case& k : cases) {
    XListView view;
    view.selectedRow = 1;
    view.focused = k.focused;
    view.fullRowSelect = k.fullRow;
    view.showSelectionAlways = k.always;
    Canvas c;
    DrawXList(c.cr, model, view, 360, 120);
    const int selected = view.headerHeight + view.rowHeight + view.rowHeight / 2;
    const int other = view.headerHeight + view.rowHeight / 2;
    SCOPED_TRACE(std::to_string(k.focused) + std::to_string(k.fullRow) + std::to_string(k.always));
    EXPECT_EQ(Pixel(c.surface, 90, selected), k.column0);
    EXPECT_EQ(Pixel(c.surface, 190, selected), k.column1);
    EXPECT_EQ(Pixel(c.surface, 90, other), own);  // the other row keeps its own colours
  }
}

TEST(XList, EmptyListShowsItsTextBelowTheHeader) {
  CXListModel model;
  model.SetColumns({{"Script", 200, XAlign::Left, 0}});
  XListView view;
  Canvas c;
  DrawXList(c.cr, model, view, 360, 120);
  const CSystemColorTable& sys = CSystemColorTable::Get();
  EXPECT_FALSE(Has(c.surface, {0, view.headerHeight, 360, view.headerHeight + 10}, sys.windowText));
  EXPECT_TRUE(Has(c.surface, {0, view.headerHeight + 10, 360, view.headerHeight + 30}, sys.windowText));
  EXPECT_FALSE(Has(c.surface, {0, view.headerHeight + 40, 360, 120}, sys.windowText));  // one line at this width
}

TEST(XList, HeaderBitmapSitsAtTheItemsRightEndWhenItFits) {
  XListImage arrow;
  arrow.width = 8;
  arrow.height = 10;
  arrow.pixels.assign(80, 0xFFC00000);
  CXListModel model;
  XListColumn fits{"Script", 160, XAlign::Left, 0};
  fits.bitmap = arrow;
  XListColumn narrow{"", 16, XAlign::Left, 0};  // 4 pixels between the spacings: no room
  narrow.bitmap = arrow;
  model.SetColumns({fits, narrow});
  Canvas c;
  DrawXHeader(c.cr, model, 360, 22);
  // 6 pixels of spacing at the right, vertically centred: columns 146-153, rows 6-15.
  EXPECT_EQ(Pixel(c.surface, 146, 6), 0xC00000u);
  EXPECT_EQ(Pixel(c.surface, 153, 15), 0xC00000u);
  EXPECT_NE(Pixel(c.surface, 154, 10), 0xC00000u);
  EXPECT_NE(Pixel(c.surface, 145, 10), 0xC00000u);
  EXPECT_TRUE(Has(c.surface, {6, 0, 140, 22}, 0x0000FF));  // the title, centred in what is left
  EXPECT_FALSE(Has(c.surface, {160, 0, 176, 22}, 0xC00000));
}

// A title too wide for its column ends in an ellipsis: the text starts at the column's left and its
// last pixels are the low dots, not the tall strokes of the letters cut off; nothing reaches past
// the column's spacing.
TEST(XList, HeaderTitleTooWideEndsInAnEllipsis) {
  CXListModel model;
  model.SetColumns({{std::string(80, 'l'), 80, XAlign::Left, 0}, {"", 100, XAlign::Left, 0}});
  Canvas c;
  DrawXHeader(c.cr, model, 360, 22);
  auto blue = [&](int x, int y) {
    const Rgb p = Pixel(c.surface, x, y);
    const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
    return b - std::max(r, g) > 60;
  };
  auto inkHeight = [&](int x) {
    int top = -1, bottom = -1;
    for (int y = 0; y < 22; ++y)
      if (blue(x, y)) {
        if (top < 0) top = y;
        bottom = y;
      }
    return top < 0 ? 0 : bottom - top + 1;
  };
  int first = -1, last = -1;
  for (int x = 0; x < 360; ++x)
    if (inkHeight(x) > 0) {
      if (first < 0) first = x;
      last = x;
    }
  ASSERT_GE(first, 0);
  EXPECT_GE(first, 6);
  EXPECT_LE(first, 8);            // the whole width is used: the text starts at the spacing
  EXPECT_LT(last, 80 - 6);        // and ends before the spacing at the right
  EXPECT_GE(inkHeight(first), 7);  // an 'l'
  EXPECT_LE(inkHeight(last), 3);   // a dot of the ellipsis
}

TEST(XList, HeaderWithoutColumnsIsOnlyButtonFace) {
  CXListModel model;
  Canvas c;
  DrawXHeader(c.cr, model, 360, 22);
  const CSystemColorTable& sys = CSystemColorTable::Get();
  for (int x = 0; x < 360; x += 7)
    for (int y = 0; y < 22; y += 3) ASSERT_EQ(Pixel(c.surface, x, y), sys.buttonFace);
}

// Fonts are cached for the life of the process; handing the font map back at exit keeps the leak
// check about this program's own memory. Cairo's and fontconfig's own tables are left alone:
// pango may still hold a scaled font from its loader thread then, and resetting them aborts.
class FontCaches : public ::testing::Environment {
 public:
  void TearDown() override { pango_cairo_font_map_set_default(nullptr); }
};
const auto* const kFontCaches = ::testing::AddGlobalTestEnvironment(std::make_unique<FontCaches>().release());  // gtest owns it

}  // namespace
}  // namespace cv::uictl
