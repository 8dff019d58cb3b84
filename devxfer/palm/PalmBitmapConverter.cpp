// The BMP reader of the Palm bitmaps: header checks, palette, the six pixel layouts, 5-6-5 output.
#include "devxfer/palm/PalmBitmapConverter.h"

#include "platform/paths.h"

namespace cv::devxfer {

namespace {

// Turns an uncompressed BMP into top-down 5-6-5 pixels, high byte first, and wraps such pixels in
// a 16-byte header for the Palm. ConvertFile only reads the file and hands its bytes to Convert,
// which checks header and sizes before it touches a pixel and packs each colour through PalmPixel.
// A failure returns false with the reason in error_ and an empty descriptor.
constexpr uint32_t kMaxSide = 4096;  // far beyond a Palm screen; a header claiming more is damage

// No bounds check: the caller ensures that at + 3 lies inside b. The uint8_t casts keep bytes from
// 0x80 up from sign-extending.
uint32_t Le32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

void PutBe16(std::string& out, uint16_t v) {
  out += char(v >> 8);
  out += char(v & 0xFF);
}

}  // namespace

// Drops the low bits of each channel: 255, 128, 8 gives 0xF800 | 0x0400 | 0x0001 = 0xFC01.
uint16_t PalmPixel(uint8_t red, uint8_t green, uint8_t blue) {
  return uint16_t((red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3);
}

std::string PalmBitmapFile(const PalmBitmapDescriptor& bitmap) {
  std::string out;
  PutBe16(out, uint16_t(bitmap.width));
  PutBe16(out, uint16_t(bitmap.height));
  // Bytes per row: two per pixel, without padding.
  PutBe16(out, uint16_t(2 * bitmap.width));
  PutBe16(out, 0);
  out += char(16);
  out += char(2);
  PutBe16(out, 0);
  out += char(0);
  out += char(0);
  PutBe16(out, 0);
  out.append(reinterpret_cast<const char*>(bitmap.pixels.data()), bitmap.pixels.size());
  return out;
}

bool CPalmBitmapConverter::ConvertFile(PalmBitmapDescriptor& out, const std::filesystem::path& bmpPath) {
  out = PalmBitmapDescriptor{};
  std::string contents;
  if (!paths::ReadFile(bmpPath, &contents)) {
    error_ = "Could not find Resource " + bmpPath.string() + ".";
    return false;
  }
  return Convert(out, contents);
}

bool CPalmBitmapConverter::Convert(PalmBitmapDescriptor& out, std::string_view b) {
  out = PalmBitmapDescriptor{};
  auto fail = [&](const char* why) {
    error_ = why;
    out = PalmBitmapDescriptor{};
    return false;
  };
  constexpr size_t kInfo = 14;
  // These 54 bytes cover every fixed header field read below.
  if (b.size() < kInfo + 40 || b[0] != 'B' || b[1] != 'M') return fail("not a BMP");
  uint32_t infoSize = Le32(b, kInfo);
  int32_t width = int32_t(Le32(b, kInfo + 4));
  int32_t height = int32_t(Le32(b, kInfo + 8));
  uint16_t bits = Le16(b, kInfo + 14);
  uint32_t compression = Le32(b, kInfo + 16);
  uint32_t used = Le32(b, kInfo + 32);
  if (infoSize < 40 || infoSize > b.size() - kInfo) return fail("bad information header");
  if (compression != 0) return fail("compressed BMP");
  // A negative height, which marks a top-down BMP, is refused too.
  if (width <= 0 || height <= 0 || uint32_t(width) > kMaxSide || uint32_t(height) > kMaxSide)
    return fail("bad size");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return fail("bad bit count");
  uint64_t entries = 0;
  if (bits <= 8) {
    // A count of 0 means the full palette, 16 entries at 4 bits.
    entries = used ? used : (1u << bits);
    if (entries > 256) entries = 0;
  }
  uint64_t palette = kInfo + infoSize;
  uint64_t pixels = palette + 4 * entries;
  // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes, stored as 16.
  uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
  // The pixel loop reads without checks and relies on this one; 64-bit sums keep it from wrapping.
  if (pixels + rowBytes * uint64_t(height) > b.size()) return fail("BMP cut short");

  auto paletteColour = [&](uint32_t index, uint8_t& r, uint8_t& g, uint8_t& bl) {
    // An index past the palette becomes black instead of reading pixel data as a colour.
    if (index >= entries) {
      r = g = bl = 0;
      return;
    }
    size_t at = size_t(palette + 4 * index);
    bl = uint8_t(b[at]);
    g = uint8_t(b[at + 1]);
    r = uint8_t(b[at + 2]);
  };
  out.width = uint32_t(width);
  out.height = uint32_t(height);
  out.pixels.resize(size_t(2) * out.width * out.height);
  for (uint32_t y = 0; y < out.height; ++y) {
    // BMP stores the bottom row first, so y = 0 reads the last stored row.
    size_t row = size_t(pixels + rowBytes * (out.height - 1 - y));
    for (uint32_t x = 0; x < out.width; ++x) {
      uint8_t r = 0, g = 0, bl = 0;
      switch (bits) {
        case 1:
          // The leftmost pixel is the highest bit: x = 10 takes byte 1, shifted by 5.
          paletteColour((uint8_t(b[row + x / 8]) >> (7 - x % 8)) & 1, r, g, bl);
          break;
        case 4: {
          uint8_t byte = uint8_t(b[row + x / 2]);
          paletteColour(x % 2 ? byte & 0x0F : byte >> 4, r, g, bl);
          break;
        }
        case 8:
          paletteColour(uint8_t(b[row + x]), r, g, bl);
          break;
        case 16: {
          uint16_t v = Le16(b, row + 2 * size_t(x));
          // Widens five bits to eight so that full stays full: 31 gives 248 + 7 = 255, 16 gives
          // 128.
          auto expand = [](unsigned c) { return uint8_t(c * 8 + (c & 7)); };
          r = expand((v >> 10) & 31);
          g = expand((v >> 5) & 31);
          bl = expand(v & 31);
          break;
        }
        default: {
          // Serves 24 and 32 bits; the fourth byte of the latter is ignored.
          size_t at = row + size_t(x) * (bits / 8);
          bl = uint8_t(b[at]);
          g = uint8_t(b[at + 1]);
          r = uint8_t(b[at + 2]);
        }
      }
      uint16_t v = PalmPixel(r, g, bl);
      size_t at = 2 * (size_t(y) * out.width + x);
      out.pixels[at] = uint8_t(v >> 8);
      out.pixels[at + 1] = uint8_t(v & 0xFF);
    }
  }
  return true;
}

}  // namespace cv::devxfer
