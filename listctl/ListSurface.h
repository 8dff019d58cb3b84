// The drawing seam of the list engine: rectangles, colours, icons, the skin bitmap and the surface it draws on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cv::listctl {

// Colours are COLORREF values, 0x00BBGGRR, as the container gives them.
using ColorRef = uint32_t;

constexpr uint8_t RedOf(ColorRef c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(ColorRef c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(ColorRef c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// Right and bottom are exclusive.
struct ListRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const ListRect&) const = default;
};

struct TextExtent {
  int width = 0;
  int height = 0;
};

// An icon that a surface can draw; made by the icon loader of the same backend.
class ListIcon {
 public:
  virtual ~ListIcon() = default;
};

class ListIconLoader {
 public:
  virtual ~ListIconLoader() = default;
  // A 16 x 16 icon from the file at path, or null when the file does not load.
  virtual std::unique_ptr<ListIcon> Load(const std::string& path) = 0;
};

// The scroll bar's skin: opaque pixels 0xAARRGGBB, row after row, width x height.
struct SkinBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Everything the engine draws goes through here. Text is UTF-8.
class ListSurface {
 public:
  virtual ~ListSurface() = default;
  // The extent of one line of text in the list's font.
  virtual TextExtent MeasureText(std::string_view text) = 0;
  virtual void FillRect(const ListRect& rect, ColorRef color) = 0;
  // A dotted one-pixel line along pixel row y from x1 up to (not including) x2.
  virtual void DottedLine(int x1, int x2, int y, ColorRef color) = 0;
  // Text from the top-left corner of rect, clipped to rect, without background.
  virtual void DrawText(const ListRect& rect, std::string_view text, ColorRef color) = 0;
  virtual void DrawIcon(const ListIcon& icon, int x, int y) = 0;
  // Copies rows [srcRow, srcRow + rows) of the skin, full width, to (x, y).
  virtual void CopySkinRows(const SkinBitmap& skin, int srcRow, int rows, int x, int y) = 0;
};

}  // namespace cv::listctl
