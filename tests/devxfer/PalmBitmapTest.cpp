// Palm bitmaps: the BMP layouts read pixel by pixel, damaged BMPs refused, logos and icons sized and never replaced.
#include <gtest/gtest.h>

#include "devxfer/palm/PalmBitmapConverter.h"
#include "devxfer/palm/PalmDataStore.h"
#include "tests/devxfer/DeviceFixture.h"

namespace dx = cv::devxfer;
namespace fs = std::filesystem;

namespace {

// Feeds hand-built BMP bytes to the converter and checks the 16-bit pixels it gives, then drives
// the data store over picture files on disk and checks the Palm copies down to their headers. Le
// writes the little-endian fields from which Bmp assembles a file, and Hex turns the resulting
// pixels into text, so that a mismatch prints readably. The two BMP tests take a fresh converter
// and descriptor per case, so no result carries over. The logo test keeps one store and one folder
// throughout, because its later refusals depend on the copies made before them.
void Le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
}

// A 2 x 2 BMP of the given bit count: palette (when any) and rows as given, bottom row first.
std::string Bmp(uint16_t bits, const std::string& palette, const std::string& rows, int32_t height = 2,
                uint32_t compression = 0) {
  std::string s = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header that starts with the 40 below.
  Le(s, uint32_t(54 + palette.size() + rows.size()), 4);
  Le(s, 0, 4);
  Le(s, 0, 4);  // the pixel offset, which the reader does not use
  Le(s, 40, 4);
  Le(s, 2, 4);
  // The cast keeps the two's complement bits, so a height of -2 is written as FE FF FF FF and
  // still reads as negative.
  Le(s, uint32_t(height), 4);
  Le(s, 1, 2);
  Le(s, bits, 2);
  Le(s, compression, 4);
  Le(s, 0, 4);
  Le(s, 0, 4);
  Le(s, 0, 4);
  // A palette entry takes four bytes: the 16-byte palette counts as 4 colours, an empty one as 0.
  Le(s, uint32_t(palette.size() / 4), 4);
  Le(s, 0, 4);
  return s + palette + rows;
}

std::string Hex(const std::vector<uint8_t>& p) {
  std::string out;
  char b[4];
  for (uint8_t v : p) {
    std::snprintf(b, sizeof b, "%02X", v);
    out += b;
  }
  return out;
}

TEST(PalmBitmapTest, EachLayoutGivesTheSamePixels) {
  // Top row red, white; bottom row black, 0x7FFF-white (16 bits) or blue.
  std::string palette = std::string("\x00\x00\xFF\x00", 4) + std::string("\xFF\xFF\xFF\x00", 4) +
                        std::string("\x00\x00\x00\x00", 4) + std::string("\xFF\x00\x00\x00", 4);
  // Rows are padded to four bytes and colours stored blue first, so a 24-bit row is 6 bytes and 2
  // zeros. With 4 bits the high half is the left pixel: 0x23 is entries 2 and 3, black and blue.
  // With 1 bit 0x40 is 01, so both rows are red, white. With 16 bits 0x7C00 is red in five bits a
  // channel and becomes F800. The explicit lengths keep the zero bytes, at which a plain literal
  // would end.
  struct Case {
    uint16_t bits;
    std::string palette, rows, pixels;
  } cases[] = {
      {24, "", std::string("\x00\x00\x00\xFF\x00\x00\0\0", 8) + std::string("\x00\x00\xFF\xFF\xFF\xFF\0\0", 8),
       "F800FFFF0000001F"},
      {32, "", std::string("\x00\x00\x00\x00\xFF\x00\x00\x00", 8) + std::string("\x00\x00\xFF\x00\xFF\xFF\xFF\x00", 8),
       "F800FFFF0000001F"},
      {8, palette, std::string("\x02\x03\0\0", 4) + std::string("\x00\x01\0\0", 4), "F800FFFF0000001F"},
      {4, palette, std::string("\x23\0\0\0", 4) + std::string("\x01\0\0\0", 4), "F800FFFF0000001F"},
      {1, palette.substr(0, 8), std::string("\x40\0\0\0", 4) + std::string("\x40\0\0\0", 4), "F800FFFFF800FFFF"},
      {16, "", std::string("\x00\x00\xFF\x7F", 4) + std::string("\x00\x7C\xFF\x7F", 4), "F800FFFF0000FFFF"},
  };
  for (const Case& c : cases) {
    dx::CPalmBitmapConverter converter;
    dx::PalmBitmapDescriptor out;
    ASSERT_TRUE(converter.Convert(out, Bmp(c.bits, c.palette, c.rows))) << c.bits << " " << converter.Error();
    EXPECT_EQ(2u, out.width);
    // The pixels come top row first and high byte first, so red reads F800 and not 00F8.
    EXPECT_EQ(c.pixels, Hex(out.pixels)) << c.bits;
  }
  EXPECT_EQ(0xF800, dx::PalmPixel(255, 0, 0));
  EXPECT_EQ(0xFFFF, dx::PalmPixel(255, 255, 255));
}

TEST(PalmBitmapTest, DamagedBmpsGiveNoBitmap) {
  std::string rows = std::string(8, '\0') + std::string(8, '\0');
  // The intact file is 70 bytes, 54 of headers and two rows of 8; the cases below are this picture
  // with one thing wrong.
  std::string good = Bmp(24, "", rows);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {{"cut short", good.substr(0, good.size() - 1)},
               {"top-down", Bmp(24, "", rows, -2)},
               {"compressed", Bmp(24, "", rows, 2, 1)},
               {"bit count 2", Bmp(2, "", rows)},
               {"not a BMP", "XX" + good.substr(2)},
               {"header only", good.substr(0, 30)},
               {"huge", Bmp(24, "", rows, 100000)}};
  // The 30 bytes of "header only" end just after the bit count, and "huge" announces 100000 rows
  // of 8 bytes but brings 16 bytes.
  for (const Case& c : cases) {
    dx::CPalmBitmapConverter converter;
    dx::PalmBitmapDescriptor out;
    EXPECT_FALSE(converter.Convert(out, c.bytes)) << c.what;
    EXPECT_EQ(0u, out.width) << c.what;
    EXPECT_TRUE(out.pixels.empty()) << c.what;
  }
  dx::CPalmBitmapConverter converter;
  dx::PalmBitmapDescriptor out;
  EXPECT_FALSE(converter.ConvertFile(out, "/nonexistent/x.bmp"));
  EXPECT_EQ("Could not find Resource /nonexistent/x.bmp.", converter.Error());
}

TEST(PalmBitmapTest, LogosAndIconsAreSizedAndNeverReplaced) {
  cv::test::TempDir dir;
  fs::path articles = dir.Path() / "articles", palm = dir.Path() / "palm";
  fs::create_directories(articles / "logos");
  fs::create_directories(articles / "Lozenge");
  cv::test::WritePicture(articles / "logos" / "Small", 100, 30, 0xFF0000FFu);
  cv::test::WritePicture(articles / "logos" / "Wide", 480, 120, 0xFFFFFFFFu);
  cv::test::WritePicture(articles / "Lozenge" / "Wideloz.ico", 48, 48, 0x0000FFFFu, "ico");
  cv::test::WriteAll(articles / "logos" / "Broken", "not a picture");
  dx::CPalmDataStore store(articles, palm);
  // Small fits and keeps its size, Wide is halved to 240 x 60, and the icon goes from 48 x 48 to
  // 16 x 16. The first pixel shows that the colour survived: opaque red gives F8 00, blue 00 1F.
  struct Case {
    std::string name, from, to;
    int w, h;
    std::string firstPixel;
  } cases[] = {{"Small", "logos", "PalmLogos", 100, 30, std::string("\xF8\x00", 2)},
               {"Wide", "logos", "PalmLogos", 240, 60, "\xFF\xFF"},
               {"Wideloz.ico", "Lozenge", "PalmLozenge", 16, 16, std::string("\x00\x1F", 2)}};
  for (const Case& c : cases) {
    ASSERT_TRUE(store.CopyForPalm(c.name, c.from, c.to)) << c.name;
    std::string file = cv::test::ReadAll(articles / c.to / c.name);
    // A 16-byte header, then two bytes a pixel: Small takes 16 + 2 * 100 * 30 = 6016 bytes.
    ASSERT_EQ(16u + 2u * c.w * c.h, file.size()) << c.name;
    std::string header;
    // Width, height, bytes per row and a zero, each high byte first: Wide starts 00 F0 00 3C 01 E0
    // 00 00.
    for (int v : {c.w, c.h, 2 * c.w, 0}) {
      header += char(v >> 8);
      header += char(v & 0xFF);
    }
    header += std::string("\x10\x02\0\0\0\0\0\0", 8);
    EXPECT_EQ(header, file.substr(0, 16)) << c.name;
    EXPECT_EQ(c.firstPixel, file.substr(16, 2)) << c.name;
  }
  // The source changes to a 10 x 10 picture, but the copy already made stays: the call returns
  // false and the file keeps its 6016 bytes.
  cv::test::WritePicture(articles / "logos" / "Small", 10, 10, 0x00FF00FFu);
  EXPECT_FALSE(store.CopyForPalm("Small", "logos", "PalmLogos"));
  EXPECT_EQ(16u + 6000u, cv::test::ReadAll(articles / "PalmLogos" / "Small").size());
  EXPECT_FALSE(store.CopyForPalm("Broken", "logos", "PalmLogos"));
  // A picture that cannot be read must not leave a file behind, since an existing copy is never
  // replaced.
  EXPECT_FALSE(fs::exists(articles / "PalmLogos" / "Broken"));
  EXPECT_FALSE(store.CopyForPalm("../Small", "logos", "PalmLogos"));

  int w = 0, h = 0;
  // A square over the bound does not stay square: 250 x 250 gives 239 x 240. The picture escapes
  // in PalmTextTest.cpp carry the same numbers, so a change in rounding shows in both.
  dx::PalmScale(250, 250, &w, &h);
  EXPECT_EQ(239, w);
  EXPECT_EQ(240, h);
  dx::PalmScale(640, 480, &w, &h);
  EXPECT_EQ(240, w);
  EXPECT_EQ(180, h);
}

}  // namespace
