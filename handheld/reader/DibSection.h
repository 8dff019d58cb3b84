// CDibSection: a .bmp file loaded into memory, checked field by field, and turned into 32-bit pixels for drawing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace cv::reader {

// The file layout read here: a 14-byte file header ("BM", file size, two reserved words, the
// offset of the pixel data), a 40-byte BITMAPINFOHEADER (size 40, width, height, planes, bits per
// pixel, compression, image size, two resolutions, colours used, colours important), the colour
// table (4 bytes per entry: blue, green, red, reserved) and the pixel rows, bottom row first
// unless the height is negative, each row padded to 4 bytes. Only uncompressed (BI_RGB) and
// bit-field (BI_BITFIELDS) files are drawn; compressed ones load as unreadable.
class CDibSection {
 public:
  CDibSection() = default;
  virtual ~CDibSection() = default;

  // Replaces what was loaded; every failure leaves the object empty.
  bool LoadFile(const std::filesystem::path& path);
  bool Empty() const { return width_ == 0; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bits_; }
  size_t ColourCount() const { return colours_.size(); }
  size_t PixelBytes() const { return pixels_.size(); }

  // Top row first, one premultiplied ARGB word per pixel (cairo's ARGB32); rows missing from a
  // short file are transparent.
  std::vector<uint32_t> ToArgb32() const;

  static size_t ColourTableSize(int bitsPerPixel, uint32_t coloursUsed);
  static size_t RowLength(int width, int bitsPerPixel);

 private:
  void Clear();
  int width_ = 0, height_ = 0, bits_ = 0;
  bool topDown_ = false;
  uint32_t compression_ = 0;
  std::vector<uint32_t> colours_;  // as stored: 0x00RRGGBB, or the three masks for 16 and 32 bits
  std::vector<uint8_t> pixels_;
};

}  // namespace cv::reader
