// CPalmBitmapConverter: a Windows BMP decoded into the 16-bit pixels of a Palm bitmap, and the Palm bitmap file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cv::devxfer {

// The pixels of one Palm bitmap: rows from the top, each pixel a big-endian 16-bit 5-6-5 value.
// All zero (no pixels) when nothing was converted.
struct PalmBitmapDescriptor {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// The Palm bitmap file, version 2, 16 bits per pixel, big-endian:
//   u16 width, u16 height, u16 row bytes (2 x width), u16 flags 0, u8 pixel size 16,
//   u8 version 2, u16 next depth offset 0, u8 transparent index 0, u8 compression 0,
//   u16 reserved 0, then 2 x width x height bytes of pixels.
std::string PalmBitmapFile(const PalmBitmapDescriptor& bitmap);

// (R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3.
uint16_t PalmPixel(uint8_t red, uint8_t green, uint8_t blue);

// Reads uncompressed BMPs of 1, 4, 8, 16 (5-5-5), 24 and 32 bits stored bottom-up, as the
// imaging library writes them. Every header field is checked against the file before a pixel
// is read; anything else (compressed, top-down, cut short, absurd sizes) gives no bitmap.
class CPalmBitmapConverter {
 public:
  virtual ~CPalmBitmapConverter() = default;
  bool ConvertFile(PalmBitmapDescriptor& out, const std::filesystem::path& bmpPath);
  bool Convert(PalmBitmapDescriptor& out, std::string_view contents);
  const std::string& Error() const { return error_; }

 private:
  std::string error_;
};

}  // namespace cv::devxfer
