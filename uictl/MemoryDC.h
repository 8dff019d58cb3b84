// CMemoryDC: an off-screen drawing context that reaches its target in one copy when it ends.
#pragma once

#include <cairo.h>

#include "uictl/ColorPalette.h"

namespace cv::uictl {

// Built over a target and a rectangle of it. For a screen target it draws into a bitmap of the
// rectangle's size that takes the target's coordinates (its origin is the rectangle's top-left),
// so nothing half-drawn is ever seen; destruction copies the bitmap to the rectangle in one
// block. A printing target (PDF, PostScript, SVG) has nothing to flicker, so it is shared.
class CMemoryDC {
 public:
  CMemoryDC(cairo_t* target, const Rect& rect);
  ~CMemoryDC();
  CMemoryDC(const CMemoryDC&) = delete;
  CMemoryDC& operator=(const CMemoryDC&) = delete;

  cairo_t* Get() const { return dc_; }
  operator cairo_t*() const { return dc_; }
  // False when drawing goes straight to the target.
  bool IsMemory() const { return bitmap_ != nullptr; }
  const Rect& GetRect() const { return rect_; }

 private:
  cairo_t* target_;
  Rect rect_;
  cairo_surface_t* bitmap_ = nullptr;
  cairo_t* dc_ = nullptr;
};

}  // namespace cv::uictl
