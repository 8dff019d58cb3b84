// Cairo painting of the reader's chrome and list rows, the icon bitmaps as surfaces, and picture decoding.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string>

#include "handheld/reader/DibSection.h"
#include "handheld/reader/ReaderArtwork.h"
#include "handheld/reader/ToolStrip.h"

namespace cv::reader {

// Colours as red, green, blue.
constexpr uint32_t kSelectionColour = 0x316AC5;
constexpr uint32_t kDeleteSelectionColour = 0xFF0000;
constexpr uint32_t kUnreadColour = 0xFFFF80;
constexpr uint32_t kStaticColour = 0xE8ECF2;  // the dialogs' face inside the border
constexpr uint32_t kListBackground = 0xFFFFFF;
constexpr int kRowHeight = 18;

void SetColour(cairo_t* cr, uint32_t rgb);

class CBorderPainter {
 public:
  explicit CBorderPainter(const ReaderArtwork& art) : art_(art) {}
  int GetWidth() const { return art_.borderWidth; }
  // Corners are b by b; each edge is tiled with its bitmap at its own size.
  void Paint(cairo_t* cr, const Rect& r) const;

 private:
  const ReaderArtwork& art_;
};

// The strip in one off-screen pass: background tiles between buttons, each button's segment
// (a checked toggle from the pressed bitmap), then the pressed button; fillAbove paints the
// owner's area above the strip with the dialog face.
void PaintToolStrip(cairo_t* cr, CToolStrip& strip, const ReaderArtwork& art, const Rect& client, bool fillAbove);

// One list row: selected rows in the selection colour (red in delete mode) with white text,
// unread rows light yellow, read rows on the list background; the icon at the top left, the
// title 18 pixels in, on one line, centred vertically.
void PaintArticleRow(cairo_t* cr, const Rect& row, const char* title, cairo_surface_t* icon, bool read, bool selected,
                     bool deleteMode, cairo_surface_t* defaultIcon);
// "Empty" centred in the client area.
void PaintEmptyList(cairo_t* cr, const Rect& client);

SurfacePtr DibSurface(const CDibSection& dib);

struct PixbufDeleter {
  void operator()(GdkPixbuf* p) const {
    if (p) g_object_unref(p);
  }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// The bytes of a picture file to a bitmap no larger than 10000 by 10000 (larger pictures are
// reduced keeping their shape), a JPEG decoded at the smallest of its scales that still fills
// the screen; null when the bytes are no picture gdk-pixbuf reads, or one whose decoding would
// take more memory than the desktop's picture bound allows.
PixbufPtr DecodeImage(const void* data, size_t size, int& width, int& height);
// The decoded picture as PNG bytes for the viewer; empty when decoding failed.
std::string DecodeToPng(const std::string& bytes);

}  // namespace cv::reader
