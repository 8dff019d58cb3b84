// The reader's own artwork, drawn with cairo: the tool strip bitmaps, the border tiles and the small pictures.
#pragma once

#include <cairo.h>

#include <memory>

namespace cv::reader {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const {
    if (s) cairo_surface_destroy(s);
  }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// One set per scale factor (16 selects the low-resolution set). The strip bitmaps are cut at the
// segment edges of that scale, one glyph per segment.
struct ReaderArtwork {
  SurfacePtr buttons, pressed, tile;   // 148/152/154, or 155/156/157
  SurfacePtr border[8];                // top-left, top-right, bottom-left, bottom-right, top, left, right, bottom
  SurfacePtr defaultIcon;              // 139, 16 by 16
  SurfacePtr exitNormal, exitPressed;  // 177, 176
  SurfacePtr aboutPicture;             // 141
  int stripHeight = 0;
  int borderWidth = 0;
  int scale = 16;
};

const ReaderArtwork& ArtworkFor(int scale);

enum BorderTile { kTopLeft, kTopRight, kBottomLeft, kBottomRight, kTopEdge, kLeftEdge, kRightEdge, kBottomEdge };

}  // namespace cv::reader
