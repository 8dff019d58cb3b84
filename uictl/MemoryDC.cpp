// CMemoryDC: the off-screen bitmap, its coordinates and the one copy to the target.
#include "uictl/MemoryDC.h"

namespace cv::uictl {

namespace {

bool IsPrinting(cairo_t* target) {
  switch (cairo_surface_get_type(cairo_get_target(target))) {
    case CAIRO_SURFACE_TYPE_PDF:
    case CAIRO_SURFACE_TYPE_PS:
    case CAIRO_SURFACE_TYPE_SVG:
      return true;
    default:
      return false;
  }
}

}  // namespace

CMemoryDC::CMemoryDC(cairo_t* target, const Rect& rect) : target_(target), rect_(rect) {
  const bool empty = rect.Width() <= 0 || rect.Height() <= 0;
  if (!empty && !IsPrinting(target)) {
    cairo_surface_t* bitmap = cairo_surface_create_similar(cairo_get_target(target), CAIRO_CONTENT_COLOR_ALPHA,
                                                           rect.Width(), rect.Height());
    if (cairo_surface_status(bitmap) == CAIRO_STATUS_SUCCESS) {
      bitmap_ = bitmap;
      dc_ = cairo_create(bitmap_);
      cairo_translate(dc_, -rect.left, -rect.top);
      return;
    }
    cairo_surface_destroy(bitmap);
  }
  // Shared: the target itself, its state given back at the end. An empty rectangle takes no
  // drawing at all, as the copy of an empty bitmap would show nothing.
  dc_ = target;
  cairo_save(target);
  if (empty) {
    cairo_rectangle(target, rect.left, rect.top, 0, 0);
    cairo_clip(target);
  }
}

CMemoryDC::~CMemoryDC() {
  if (bitmap_ == nullptr) {
    cairo_restore(target_);
    return;
  }
  cairo_destroy(dc_);
  cairo_surface_flush(bitmap_);
  cairo_save(target_);
  cairo_set_operator(target_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(target_, bitmap_, rect_.left, rect_.top);
  cairo_rectangle(target_, rect_.left, rect_.top, rect_.Width(), rect_.Height());
  cairo_fill(target_);
  cairo_restore(target_);
  cairo_surface_destroy(bitmap_);
}

}  // namespace cv::uictl
