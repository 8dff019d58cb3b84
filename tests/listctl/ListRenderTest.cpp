// Renders the list control with cairo into a PNG, without a display, and checks its pixels.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include "listctl/Bv3VListCtrl.h"
#include "listctl/CairoListSurface.h"
#include "listctl/ListImage.h"
#include "listctl/SkinArtwork.h"
#include "tests/listctl/ListFakes.h"
#include "tests/support/TestEnv.h"

namespace cv::listctl {
namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 600;

struct Rows : IBv3VListEvents {
  std::string greenIcon, missingIcon;
  void GetItemData(int32_t index, std::string& itemText, std::string&, std::string& iconPath, ColorRef& color,
                   int32_t& flag) override {
    itemText = "Row " + std::to_string(index);
    color = index == 5 ? 0x0000FF : 0x000000;  // COLORREF red
    flag = index % 3 == 0;
    if (index == 1) iconPath = greenIcon;
    if (index == 3) iconPath = missingIcon;
  }
  void OnItemClicked(int32_t) override {}
  void OnItemRightClicked(int32_t, const std::vector<int32_t>&) override {}
  void OnCustomEvent(int32_t, const EventParam&, const EventParam&) override {}
};

class Image {
 public:
  explicit Image(cairo_surface_t* s) : surface_(s) {}
  bool Ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
  uint32_t At(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) | 0xFF000000u;
  }
  cairo_surface_t* Get() const { return surface_.get(); }

 private:
  CairoSurfacePtr surface_;
};

uint32_t Rgb(ColorRef c) { return 0xFF000000u | (RedOf(c) << 16) | (GreenOf(c) << 8) | BlueOf(c); }
int R(uint32_t p) { return (p >> 16) & 0xFF; }
int G(uint32_t p) { return (p >> 8) & 0xFF; }
int B(uint32_t p) { return p & 0xFF; }

class ListRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Image icon(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16));
    cairo_t* cr = cairo_create(icon.Get());
    cairo_set_source_rgb(cr, 0, 160 / 255.0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    rows.greenIcon = (dir / "green.png").string();
    rows.missingIcon = (dir / "missing.ico").string();
    ASSERT_EQ(cairo_surface_write_to_png(icon.Get(), rows.greenIcon.c_str()), CAIRO_STATUS_SUCCESS);
  }

  // Renders the PNG as the page gets it, keeps it beside the test's files and reads it back.
  Image RenderPng() {
    std::string png;
    EXPECT_TRUE(RenderListPng(control, kWidth, kHeight, &png));
    const std::string file = (dir / "list.png").string();
    cv::test::WriteAll(file, png);
    Image read(cairo_image_surface_create_from_png(file.c_str()));
    EXPECT_TRUE(read.Ok());
    EXPECT_EQ(cairo_image_surface_get_width(read.Get()), kWidth);
    EXPECT_EQ(cairo_image_surface_get_height(read.Get()), kHeight);
    return read;
  }

  cv::test::TempDir dir;
  Rows rows;
  test::FakeSite site;
  CBv3VListCtrl control;
};

TEST_F(ListRenderTest, FiftyRowsRenderWithTheirBackgroundsIconsTextAndScrollBar) {
  site.client = {0, 0, kWidth, kHeight};
  control.SetSite(&site);
  control.SetEventSink(&rows);
  control.SetIconLoader(std::make_shared<CairoIconLoader>());
  control.SetItemCount(50);
  control.SelectItem(2);
  const Image image = RenderPng();
  ASSERT_TRUE(image.Ok());

  const int h = control.Engine().RowHeight();
  ASSERT_EQ(h, 20);
  ASSERT_TRUE(control.Engine().IsScrollBarShown());
  for (int row = 0; row < 30; ++row) {
    const ColorRef expected = row == 2 ? 0xFFDDDD : row % 3 == 0 ? 0xFFFFFF : 0xE6E6E6;
    EXPECT_EQ(image.At(250, row * h + h / 2), Rgb(expected)) << "row " << row;
  }
  // Dotted separator on the first pixel row of the next row, from the text column on.
  EXPECT_EQ(image.At(18, h), Rgb(0xD8E9EC));
  EXPECT_EQ(image.At(200, h), Rgb(0xD8E9EC));
  EXPECT_EQ(image.At(201, h), Rgb(0xFFFFFF));

  // Icons: row 1 has one; the row after it and the row whose icon does not load have none.
  EXPECT_EQ(image.At(8, h + 8), 0xFF00A000u);
  EXPECT_EQ(image.At(8, 2 * h + 8), Rgb(0xFFFFFF));
  EXPECT_EQ(image.At(8, 3 * h + 8), Rgb(0xFFFFFF));

  // Row 5 is written in red, row 4 in black.
  auto count = [&](int row, auto predicate) {
    int n = 0;
    for (int y = row * h; y < row * h + h; ++y) {
      for (int x = 18; x < 120; ++x) n += predicate(image.At(x, y)) ? 1 : 0;
    }
    return n;
  };
  auto red = [](uint32_t p) { return R(p) > 200 && G(p) < 80 && B(p) < 80; };
  auto black = [](uint32_t p) { return R(p) < 80 && G(p) < 80 && B(p) < 80; };
  EXPECT_GT(count(5, red), 10);
  EXPECT_EQ(count(4, red), 0);
  EXPECT_GT(count(4, black), 10);

  // The scroll bar is the skin's slices, pixel for pixel.
  const SkinBitmap skin = MakeScrollBarSkin();
  struct Slice {
    int y;
    int skinRow;
  };
  for (const Slice s : {Slice{0, 68}, Slice{12, 80}, Slice{19, 126}, Slice{187, 144}, Slice{500, 0},
                        Slice{578, 8}, Slice{590, 20}}) {
    for (int x = 0; x < skin.width; ++x) {
      ASSERT_EQ(image.At(kWidth - skin.width + x, s.y), skin.At(x, s.skinRow)) << "x " << x << " y " << s.y;
    }
  }
}

TEST_F(ListRenderTest, CategoryModeIsDarkWithoutIconsAndRowsStopAtTheLastOne) {
  site.client = {0, 0, kWidth, kHeight};
  control.SetSite(&site);
  control.SetEventSink(&rows);
  control.SetIconLoader(std::make_shared<CairoIconLoader>());
  control.SetCategoryMode();
  control.SetItemCount(6);
  const Image image = RenderPng();
  const int h = control.Engine().RowHeight();
  EXPECT_FALSE(control.Engine().IsScrollBarShown());
  EXPECT_EQ(image.At(8, h + 8), Rgb(0xFFFFFF));  // no icon
  // Every value reads as clearly as an article title: dark text on the row's grey, the red row's too.
  int dark = 0;
  int red = 0;
  for (int y = 5 * h; y < 6 * h; ++y) {
    for (int x = 18; x < 120; ++x) {
      const uint32_t p = image.At(x, y);
      dark += (R(p) < 0x50 && G(p) < 0x50 && B(p) < 0x50) ? 1 : 0;
      red += R(p) > G(p) + 0x40 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 10);
  EXPECT_EQ(red, 0);
  // Nothing is painted below the last row, nor where the scroll bar would be.
  EXPECT_EQ(image.At(150, 6 * h + 5), Rgb(0xFFFFFF));
  EXPECT_EQ(image.At(150, 590), Rgb(0xFFFFFF));
}

// Fonts are cached for the life of the process; handing them back at exit keeps the leak check
// about this program's own memory.
class FontCaches : public ::testing::Environment {
 public:
  void TearDown() override {
    pango_cairo_font_map_set_default(nullptr);
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const auto* const kFontCaches = ::testing::AddGlobalTestEnvironment(std::make_unique<FontCaches>().release());  // gtest owns it

}  // namespace
}  // namespace cv::listctl
