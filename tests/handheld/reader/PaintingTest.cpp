// Tests of the .bmp loader, the row and strip painting on cairo image surfaces, and picture decoding.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <sys/resource.h>

#include "handheld/reader/DibSection.h"
#include "handheld/reader/ReaderArtwork.h"
#include "handheld/reader/ReaderPainting.h"
#include "tests/handheld/reader/HandheldFolder.h"
#include "tests/support/AnnouncedJpeg.h"
#include "tests/support/GreyPng.h"
#include "tests/support/TestEnv.h"

using namespace cv::reader;

namespace {

// The bytes go out lowest first, as the .bmp format stores numbers: Le32(54) gives 36 00 00 00 in
// hex. The braces list single characters, so zero bytes stay in the string.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

// A .bmp with a colour table: bits per pixel, colours used, the table and the pixel bytes.
std::string PalettedBmp(int width, int height, int bits, uint32_t used, const std::vector<uint32_t>& table,
                        const std::string& pixels, uint32_t sizeField = 0) {
  // The pixels start after the 14-byte file header, the 40-byte info header and four bytes for
  // each table entry: 16 entries give 54 + 64 = 118.
  const uint32_t offset = 54 + uint32_t(table.size()) * 4;
  // A sizeField of 0 writes the file's real size; another value is written as given, so that a
  // test can announce a size that disagrees with the bytes.
  std::string out = "BM" + Le32(sizeField ? sizeField : offset + uint32_t(pixels.size())) + Le32(0) + Le32(offset);
  out += Le32(40) + Le32(uint32_t(width)) + Le32(uint32_t(height)) + Le16(1) + Le16(uint16_t(bits)) + Le32(0) +
         Le32(uint32_t(pixels.size())) + Le32(0) + Le32(0) + Le32(used) + Le32(0);
  for (uint32_t c : table) out += Le32(c);
  return out + pixels;
}

class PaintingTest : public ::testing::Test {
 protected:
  cv::test::TempDir dir_;
  // Writes the bytes over the same icon.bmp each time. The result of LoadFile is dropped, so tests
  // tell a failed load by Empty().
  CDibSection Load(const std::string& bytes) {
    cv::test::WriteAll(dir_ / "icon.bmp", bytes);
    CDibSection dib;
    dib.LoadFile(dir_ / "icon.bmp");
    return dib;
  }
};

TEST_F(PaintingTest, LoadsTwentyFourAndEightBitBitmaps) {
  CDibSection solid = Load(cv::test::SolidBmp(0x336699, 3, 2));
  ASSERT_FALSE(solid.Empty());
  EXPECT_EQ(0u, solid.ColourCount()) << "24 bits: no colour table";
  EXPECT_EQ(0xFF336699u, solid.ToArgb32()[5]);

  // 8 bits with 16 colours used reads 16 entries; rows are bottom-up.
  std::vector<uint32_t> table(16, 0);
  table[1] = 0xFF0000;
  table[2] = 0x0000FF;
  // A row is two index bytes padded to four. The lengths are given because the padding zeros would
  // otherwise end the strings. The first row stored is all index 1, red, the second all index 2,
  // blue.
  const std::string pixels = std::string("\x01\x01\0\0", 4) + std::string("\x02\x02\0\0", 4);
  CDibSection paletted = Load(PalettedBmp(2, 2, 8, 16, table, pixels));
  ASSERT_FALSE(paletted.Empty());
  EXPECT_EQ(16u, paletted.ColourCount());
  const auto argb = paletted.ToArgb32();
  EXPECT_EQ(0xFF0000FFu, argb[0]) << "the top row is the last one stored";
  EXPECT_EQ(0xFFFF0000u, argb[2]);
  // With no count given, 8 bits mean 2^8 = 256 entries. Rows round up to four bytes: 3 pixels of
  // 24 bits take 9 bytes, so 12; 17 pixels of 1 bit take 3, so 4.
  EXPECT_EQ(CDibSection::ColourTableSize(8, 0), 256u);
  EXPECT_EQ(CDibSection::ColourTableSize(32, 0), 3u);
  EXPECT_EQ(CDibSection::RowLength(3, 24), 12u);
  EXPECT_EQ(CDibSection::RowLength(17, 1), 4u);
}

TEST_F(PaintingTest, TheSizeFieldBoundsThePixelsAndBadHeadersDoNotLoad) {
  // Two entries put the pixels at 54 + 8 = 62. The announced size of 66 leaves 66 - 62 = 4 bytes
  // for them, though 8 follow.
  std::vector<uint32_t> table(2, 0);
  // Two rows of 4 bytes, but the size field leaves room for one.
  CDibSection shortened = Load(PalettedBmp(1, 2, 1, 0, table, std::string(8, '\0'), 54 + 8 + 4));
  ASSERT_FALSE(shortened.Empty());
  EXPECT_EQ(4u, shortened.PixelBytes());
  std::string bmp = cv::test::SolidBmp(0xFFFFFF, 2, 2);
  const struct {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"not BM", "XM" + bmp.substr(2)},
      {"header size", bmp.substr(0, 14) + Le32(12) + bmp.substr(18)},
      {"short pixels", bmp.substr(0, bmp.size() - 3)},
      {"short header", bmp.substr(0, 30)},
      {"huge", bmp.substr(0, 18) + Le32(100000) + bmp.substr(22)},
  };
  for (const auto& b : bad) EXPECT_TRUE(Load(b.bytes).Empty()) << b.what;
  CDibSection dib = Load(bmp);
  EXPECT_FALSE(dib.LoadFile(dir_ / "missing.bmp"));
  EXPECT_TRUE(dib.Empty()) << "a failed load leaves the object empty";
}

// Flushing makes cairo finish its drawing before the memory is read directly. The mask drops the
// top byte, which RGB24 leaves undefined, so results compare with plain 0xRRGGBB. The surface must
// have four bytes a pixel and contain the point.
uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const uint32_t* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                          y * cairo_image_surface_get_stride(s));
  return row[x] & 0xFFFFFF;
}

TEST_F(PaintingTest, RowsShowReadStateSelectionAndIcon) {
  const ReaderArtwork& art = ArtworkFor(16);
  CDibSection icon = Load(cv::test::SolidBmp(0x2E8B57));
  SurfacePtr iconSurface = DibSurface(icon);
  const struct {
    bool read, selected, deleteMode;
    uint32_t background;
  } cases[] = {
      {false, false, false, kUnreadColour},
      {true, false, false, kListBackground},
      {false, true, false, kSelectionColour},
      {true, true, true, kDeleteSelectionColour},
  };
  for (const auto& c : cases) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 240, kRowHeight));
    cairo_t* cr = cairo_create(surface.get());
    SetColour(cr, kListBackground);
    cairo_paint(cr);
    PaintArticleRow(cr, {0, 0, 240, kRowHeight}, "Harbour bridge", iconSurface.get(), c.read, c.selected,
                    c.deleteMode, art.defaultIcon.get());
    cairo_destroy(cr);
    EXPECT_EQ(c.background, PixelAt(surface.get(), 230, 1)) << c.read << c.selected << c.deleteMode;
    EXPECT_EQ(0x2E8B57u, PixelAt(surface.get(), 8, 8));
    // Some of the title's pixels are in the text colour: white on a selection, else dark.
    bool text = false;
    // Where the letters fall depends on the installed font, so one matching pixel between the icon
    // and x = 120 is enough and ends both loops.
    for (int x = 18; x < 120 && !text; ++x)
      for (int y = 2; y < kRowHeight - 2 && !text; ++y) {
        const uint32_t p = PixelAt(surface.get(), x, y);
        text = c.selected ? p == 0xFFFFFF : (p & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40;
      }
    EXPECT_TRUE(text) << c.read << c.selected << c.deleteMode;
  }
  // Without an icon the default one is drawn.
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 240, kRowHeight));
  cairo_t* cr = cairo_create(surface.get());
  // Both the title and the icon may be null. A new surface starts as zeros, so the white at (8, 8)
  // can only come from this call.
  PaintArticleRow(cr, {0, 0, 240, kRowHeight}, nullptr, nullptr, true, false, false, art.defaultIcon.get());
  cairo_destroy(cr);
  EXPECT_EQ(0xFFFFFFu, PixelAt(surface.get(), 8, 8));
}

TEST_F(PaintingTest, EmptyListShowsTextInTheMiddle) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 240, 200));
  cairo_t* cr = cairo_create(surface.get());
  SetColour(cr, kListBackground);
  cairo_paint(cr);
  PaintEmptyList(cr, {0, 0, 240, 200});
  cairo_destroy(cr);
  int dark = 0, darkOutside = 0;
  // The middle box spans x 91 to 149 and y 89 to 111. Dark pixels outside it are counted apart, so
  // text that strays from the centre fails the test.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 240; ++x) {
      const bool isDark = PixelAt(surface.get(), x, y) < 0x404040;
      (std::abs(x - 120) < 30 && std::abs(y - 100) < 12 ? dark : darkOutside) += isDark;
    }
  EXPECT_GT(dark, 10);
  EXPECT_EQ(0, darkOutside);
}

TEST_F(PaintingTest, StripPaintsButtonsFromTheirSegmentsAndCheckedTogglesPressed) {
  const ReaderArtwork& art = ArtworkFor(16);
  EXPECT_EQ(463, cairo_image_surface_get_width(art.buttons.get()));
  EXPECT_EQ(26, art.stripHeight);
  EXPECT_EQ(3, CBorderPainter(art).GetWidth());
  CToolStrip strip;
  const auto& edges = StripSegmentEdges(16);
  strip.SetSegments(edges.data(), edges.size());
  strip.SetHeight(art.stripHeight);
  strip.AddButton(1, 104, true, true, true, false);   // a checked toggle
  strip.AddButton(3, 128, true, false, false, false);
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 240, 100));
  cairo_t* cr = cairo_create(surface.get());
  // Both steps draw on the same surface: the strip takes the bottom 26 pixels, and the border the
  // 100 - 26 = 74 above.
  PaintToolStrip(cr, strip, art, {0, 0, 240, 100}, true);
  CBorderPainter(art).Paint(cr, {0, 0, 240, 74});
  cairo_destroy(cr);
  const Rect r = strip.GetRect({0, 0, 240, 100});
  // The checked toggle shows the pressed face (dark), the plain button the normal one (light).
  EXPECT_LT(PixelAt(surface.get(), strip.Buttons()[0].x + 2, r.top + 2) & 0xFF, 0xA0u);
  EXPECT_GT(PixelAt(surface.get(), strip.Buttons()[1].x + 2, r.top + 2) & 0xFF, 0xC0u);
  EXPECT_EQ(0x2A4C86u, PixelAt(surface.get(), 0, 0)) << "the border's corner";
  EXPECT_EQ(kStaticColour, PixelAt(surface.get(), 120, 40));
}

TEST_F(PaintingTest, DecodingAcceptsPicturesAndRefusesAnythingElse) {
  int w = 0, h = 0;
  const std::string bmp = cv::test::SolidBmp(0x112233, 5, 4);
  PixbufPtr picture = DecodeImage(bmp.data(), bmp.size(), w, h);
  ASSERT_TRUE(picture);
  EXPECT_EQ(5, w);
  EXPECT_EQ(4, h);
  const std::string png = DecodeToPng(bmp);
  EXPECT_EQ(0, png.compare(0, 4, "\x89PNG"));
  const std::string garbage = "<html>not a picture</html>";
  EXPECT_FALSE(DecodeImage(garbage.data(), garbage.size(), w, h));
  // w held 5 from the picture above, so 0 shows that a failure resets the size.
  EXPECT_EQ(0, w);
  EXPECT_TRUE(DecodeToPng("").empty());
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives this in kilobytes. It is the highest use since the process started and does not
  // fall when memory is freed, so callers compare two readings.
  return usage.ru_maxrss;
}

TEST_F(PaintingTest, PicturesDecodeScaledForTheScreenWithinTheDesktopsBound) {
  // A few hundred bytes announcing a gigabyte of decoding: refused before any pixel is held.
  const long before = PeakKilobytes();
  int w = 0, h = 0;
  // Even at one byte a pixel, 12000 x 12000 is 144,000,000 bytes, more than twice the 64 MiB the
  // check below allows.
  for (const std::string& bytes : {cv::test::AnnouncedJpeg(12000, 12000, 3, true), cv::test::GreyPng(12000, 12000)}) {
    EXPECT_FALSE(DecodeImage(bytes.data(), bytes.size(), w, h));
    EXPECT_EQ(0, w);
  }
  EXPECT_LT(PeakKilobytes() - before, 64 * 1024) << "a refused picture was decoded";
  // A photo is decoded at the smallest scale that still fills the 240 x 320 screen.
  GdkPixbuf* photo = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2000, 1500);
  gdk_pixbuf_fill(photo, 0x336699FF);
  gchar* buffer = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(photo, &buffer, &size, "jpeg", nullptr, nullptr));
  g_object_unref(photo);
  const std::string jpeg(buffer, size);
  g_free(buffer);
  ASSERT_TRUE(DecodeImage(jpeg.data(), jpeg.size(), w, h));
  // 2000 / 8 = 250 and 1500 / 8 = 187.5, which rounds up to 188.
  EXPECT_EQ(250, w);
  EXPECT_EQ(188, h);
}

// Fonts are cached for the life of the process; handing them back at exit keeps the leak check
// about the reader's own memory.
class FontCaches : public ::testing::Environment {
 public:
  // The order matters: pango's font map holds cairo fonts, and these hold fontconfig data, so each
  // library lets go before the one beneath it is closed.
  void TearDown() override {
    pango_cairo_font_map_set_default(nullptr);
    cairo_debug_reset_static_data();
    FcFini();
  }
};
// GoogleTest takes ownership and deletes the environment, hence release(). Being a global, it is
// registered before main runs the tests.
const auto* const kFontCaches = ::testing::AddGlobalTestEnvironment(std::make_unique<FontCaches>().release());

}  // namespace
