// Small pictures for the article menu's commands: a news sheet, a calendar, arrows, an envelope, a funnel.
#include "uictl/ArticleMenuImages.h"

#include <cairo.h>

#include <functional>

#include "uictl/PageMenus.h"

namespace cv::uictl {

namespace {

using Painter = std::function<void(cairo_t*)>;

// Splits 0xRRGGBB into its three bytes and scales them to cairo's 0 to 1 range: 0xC00000 gives red
// 192/255, about 0.75, and no green or blue. The colour stays the context's source until the next
// call, so a painter sets it before the fill or stroke it is meant for.
void Colour(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// The fill covers the full w by h area, then the frame is stroked over its outermost pixels. The
// half pixel inset puts a line of width 1 onto whole pixels: a box at 3 with width 10 strokes from
// 3.5 to 12.5 and so covers columns 3 to 12. This relies on the line width of 1 that Paint sets.
void Box(cairo_t* cr, double x, double y, double w, double h, uint32_t fill, uint32_t frame) {
  Colour(cr, fill);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  Colour(cr, frame);
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  cairo_stroke(cr);
}

void Sheet(cairo_t* cr) {
  Box(cr, 3, 1, 10, 13, 0xFFFFFF, 0x404040);
  Colour(cr, 0x808080);
  // Gives four text lines, at y 4, 6, 8 and 10. The rectangles collect in one path, which the
  // single fill below paints.
  for (int y = 4; y <= 11; y += 2) cairo_rectangle(cr, 5, y, 6, 1);
  cairo_fill(cr);
}

void News(cairo_t* cr) {
  Box(cr, 1, 2, 14, 11, 0xFFFFFF, 0x404040);
  Colour(cr, 0x000080);
  cairo_rectangle(cr, 3, 4, 10, 2);
  cairo_fill(cr);
  Colour(cr, 0x808080);
  // The comma joins both rectangles into the loop body, so y 7 and 10 each get a left and a right
  // column of text.
  for (int y = 7; y <= 10; y += 3) cairo_rectangle(cr, 3, y, 4, 1), cairo_rectangle(cr, 9, y, 4, 1);
  cairo_fill(cr);
}

void Calendar(cairo_t* cr) {
  Box(cr, 1, 2, 14, 12, 0xFFFFFF, 0x404040);
  Colour(cr, 0xC00000);
  // Drawn after the box, so the red header also covers the top edge of the frame.
  cairo_rectangle(cr, 1, 2, 14, 3);
  cairo_fill(cr);
  Colour(cr, 0x404040);
  // Nine day marks: y is 7, 9 and 11, and x is 3, 6 and 9, since the next x, 12, is past the
  // limit.
  for (int y = 7; y <= 11; y += 2)
    for (int x = 3; x <= 11; x += 3) cairo_rectangle(cr, x, y, 2, 1);
  cairo_fill(cr);
}

// An arrow on the vertical middle, pointing up or down, with an optional bar at the top.
void Arrow(cairo_t* cr, bool up, bool bar) {
  Colour(cr, 0x008000);
  // The head spans y 2 to 8 when pointing up and 7 to 13 when pointing down. The shaft below
  // starts at 8 or ends at 7, so it meets the base of the head either way.
  const double tip = up ? 2 : 13, base = up ? 8 : 7;
  cairo_move_to(cr, 8, tip);
  cairo_line_to(cr, 14, base);
  cairo_line_to(cr, 2, base);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_rectangle(cr, 5, up ? 8 : 2, 6, 5);
  cairo_fill(cr);
  // The bar takes rows 0 and 1, which an upward arrow leaves free because its tip is at 2.
  if (bar) {
    Colour(cr, 0x000080);
    cairo_rectangle(cr, 1, 0, 14, 2);
    cairo_fill(cr);
  }
}

void Envelope(cairo_t* cr) {
  Box(cr, 1, 3, 14, 10, 0xFFFFE0, 0x404040);
  Colour(cr, 0x404040);
  // The flap starts and ends on the centre of the frame's line, at 1.5 and 14.5, so it joins the
  // upper corners.
  cairo_move_to(cr, 1.5, 3.5);
  cairo_line_to(cr, 8, 9);
  cairo_line_to(cr, 14.5, 3.5);
  cairo_stroke(cr);
}

void Funnel(cairo_t* cr, bool cross) {
  Colour(cr, 0x0060C0);
  cairo_move_to(cr, 1, 1);
  cairo_line_to(cr, 15, 1);
  cairo_line_to(cr, 10, 7);
  cairo_line_to(cr, 10, 13);
  cairo_line_to(cr, 6, 14);
  cairo_line_to(cr, 6, 7);
  cairo_close_path(cr);
  cairo_fill(cr);
  if (cross) {
    Colour(cr, 0xD00000);
    // The wider line stays set on the context, which does no harm because Paint makes a new
    // context for each picture.
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 9, 8);
    cairo_line_to(cr, 15, 14);
    cairo_move_to(cr, 15, 8);
    cairo_line_to(cr, 9, 14);
    cairo_stroke(cr);
  }
}

// Runs one painter on a surface of its own and copies the pixels out. A new ARGB32 surface starts
// fully clear, so whatever the painter leaves untouched stays 0, that is transparent.
MenuImage Paint(const Painter& paint) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kMenuImageWidth, kMenuImageHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1);
  paint(cr);
  cairo_destroy(cr);
  // Cairo wants pending drawing flushed before the pixel memory is read directly.
  cairo_surface_flush(surface);
  MenuImage image;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // The stride is in bytes and may be longer than the visible row, so rows are found by stride
  // while the image itself is packed. With a width of 16, pixel x 2 of row 1 goes to index 18.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kMenuImageHeight; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    // Without antialiasing every pixel is either clear or opaque, so no un-premultiplying is needed.
    for (int x = 0; x < kMenuImageWidth; ++x) image.pixels[static_cast<size_t>(y * kMenuImageWidth + x)] = row[x];
  }
  // The pixel memory belongs to the surface, so it can go only after the copy.
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace

// The order here fixes the order of the pictures: DrawArticleMenuToolbar walks this list, and
// RegisterArticleMenuToolbar pairs both by index. The list is built on the first call and the
// returned reference stays valid afterwards.
const std::vector<uintptr_t>& ArticleMenuToolbarIds() {
  static const std::vector<uintptr_t> ids = {32789, 32773, 32790, kCmdEmailThisPage, 32775, kCmdRemoveFilter,
                                             kCmdFilterBySource, kCmdArticleDay, kCmdArticleSource,
                                             kCmdPreviousArticle, kCmdNextArticle, kCmdTopArticle};
  return ids;
}

std::vector<MenuImage> DrawArticleMenuToolbar() {
  std::vector<MenuImage> strip;
  // Each pass must add exactly one picture, the default case included. Skipping a command would
  // shift all later pictures onto the wrong commands.
  for (uintptr_t id : ArticleMenuToolbarIds()) {
    switch (id) {
      case kCmdEmailThisPage: strip.push_back(Paint(Envelope)); break;
      // A painter takes just the context, so shapes with further options are wrapped in a lambda
      // that fixes them.
      case kCmdRemoveFilter: strip.push_back(Paint([](cairo_t* cr) { Funnel(cr, true); })); break;
      case kCmdFilterBySource: strip.push_back(Paint([](cairo_t* cr) { Funnel(cr, false); })); break;
      case kCmdArticleDay: strip.push_back(Paint(Calendar)); break;
      case kCmdArticleSource: strip.push_back(Paint(News)); break;
      case kCmdPreviousArticle: strip.push_back(Paint([](cairo_t* cr) { Arrow(cr, true, false); })); break;
      case kCmdNextArticle: strip.push_back(Paint([](cairo_t* cr) { Arrow(cr, false, false); })); break;
      case kCmdTopArticle: strip.push_back(Paint([](cairo_t* cr) { Arrow(cr, true, true); })); break;
      default: strip.push_back(Paint(Sheet)); break;  // commands the menu does not show
    }
  }
  return strip;
}

void RegisterArticleMenuToolbar() {
  const std::vector<MenuImage> strip = DrawArticleMenuToolbar();
  RegisterToolbar(kArticleMenuToolbar, ArticleMenuToolbarIds(), strip);
  // Index i means the same command in both lists.
  for (size_t i = 0; i < strip.size(); ++i) CMenuImageList::Get().AddImage(ArticleMenuToolbarIds()[i], strip[i]);
}

}  // namespace cv::uictl
