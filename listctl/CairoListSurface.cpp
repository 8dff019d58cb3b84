// Cairo/pango drawing of the list, the font sizing and the icon loading.
#include "listctl/CairoListSurface.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>

namespace cv::listctl {

namespace {

// Draws the list's text, rules, icons and skin rows with cairo, and turns picture files into small
// cairo images. The font size that makes a line kLineHeight tall is searched once, and each
// surface sets up its pango layout from the result. That layout is shared state: measuring and
// drawing text both replace its content through SetText. Methods that set a clip, a dash or an
// operator save and restore the context, while FillRect leaves its colour behind as the current
// source.
constexpr int kLineHeight = 20;
constexpr const char* kFontFamily = "Arial";

struct GObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct FontDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontPtr = std::unique_ptr<PangoFontDescription, FontDeleter>;

struct FontFit {
  double pixels = kLineHeight;
  int lead = 0;  // pixels between the line's top and the font's ascent, for accents above capitals
};

// The cell of a line holds "Åy" whole: the ring above the capital, which some faces draw
// above their ascent, and the descender. Returns the cell height at the given size.
int CellAt(PangoLayout* layout, PangoFontDescription* font, double pixels, int* lead) {
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "\xC3\x85y", -1);
  PangoRectangle ink;
  PangoRectangle logical;
  // Ink above the logical box has a smaller y. With logical.y 0, ink.y -2 and a logical height of
  // 18, the lead is 2 and the cell 20.
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  *lead = std::max(0, logical.y - ink.y);
  return *lead + logical.height;
}

FontFit Fit() {
  // The one-pixel image exists only to obtain a layout; the layout does not need the context after
  // its creation, so that is released at once.
  CairoSurfacePtr scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  cairo_t* cr = cairo_create(scratch.get());
  GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(cr));
  cairo_destroy(cr);
  FontPtr font(pango_font_description_from_string(kFontFamily));
  FontFit fit;
  const int first = CellAt(layout.get(), font.get(), fit.pixels, &fit.lead);
  // Scales the size in proportion to get close: a cell of 25 at 20 pixels gives 20 * 20 / 25 = 16.
  // A cell height of zero would divide by zero and is skipped.
  if (first > 0) fit.pixels = fit.pixels * kLineHeight / first;
  // The two loops correct the guess in steps of 0.1, down while the cell is too tall, then up
  // while it is too short. The limit of 40 steps, 4 pixels, ends the search for a face that never
  // reaches the height. Each test also refreshes fit.lead for the size just tried.
  for (int i = 0; i < 40 && CellAt(layout.get(), font.get(), fit.pixels, &fit.lead) > kLineHeight; ++i) fit.pixels -= 0.1;
  for (int i = 0; i < 40 && CellAt(layout.get(), font.get(), fit.pixels, &fit.lead) < kLineHeight; ++i) fit.pixels += 0.1;
  // Cell heights are whole pixels and may jump from 19 to 21, so the upward loop can overshoot.
  // One step back undoes that, and the last call is there only to make lead match the final size.
  if (CellAt(layout.get(), font.get(), fit.pixels, &fit.lead) > kLineHeight) {
    fit.pixels -= 0.1;
    CellAt(layout.get(), font.get(), fit.pixels, &fit.lead);
  }
  return fit;
}

// Found once per process: the faces do not change while it runs.
const FontFit& ListFont() {
  static const FontFit fit = Fit();
  return fit;
}

}  // namespace

std::unique_ptr<ListIcon> CairoIconLoader::Load(const std::string& path) {
  GError* error = nullptr;
  GObjectPtr<GdkPixbuf> loaded(gdk_pixbuf_new_from_file_at_size(path.c_str(), 16, 16, &error));
  if (error) g_error_free(error);
  if (!loaded) return nullptr;
  GObjectPtr<GdkPixbuf> pixbuf;
  // The loader keeps the picture's proportions, so a 32 x 16 file arrives as 16 x 8 and is
  // stretched here to the full square.
  if (gdk_pixbuf_get_width(loaded.get()) != 16 || gdk_pixbuf_get_height(loaded.get()) != 16) {
    pixbuf.reset(gdk_pixbuf_scale_simple(loaded.get(), 16, 16, GDK_INTERP_BILINEAR));
  } else {
    pixbuf = std::move(loaded);
  }
  // The copy below reads one byte per channel, so other sample depths are refused.
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) return nullptr;

  CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(image.get());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf.get());
  const int srcStride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf.get());
  unsigned char* dst = cairo_image_surface_get_data(image.get());
  const int dstStride = cairo_image_surface_get_stride(image.get());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const guchar* p = src + y * srcStride + x * channels;
      // Pictures without alpha count as opaque, and 255 leaves their channels unchanged. With
      // alpha 128 a channel of 200 is stored as 200 * 128 / 255 = 100.
      const uint32_t a = alpha ? p[3] : 255;
      // cairo wants premultiplied native-endian ARGB.
      const uint32_t pixel = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
      std::memcpy(dst + y * dstStride + x * 4, &pixel, 4);
    }
  }
  // Cairo must be told that the pixels were written behind its back, just as the flush had to come
  // before the writing.
  cairo_surface_mark_dirty(image.get());
  return std::make_unique<CairoIcon>(std::move(image));
}

// The context is borrowed: the destructor releases only the layout, so the caller must keep the
// context alive while drawing.
CairoListSurface::CairoListSurface(cairo_t* cr) : cr_(cr) {
  const FontFit& fit = ListFont();
  lead_ = fit.lead;
  layout_ = pango_cairo_create_layout(cr_);
  FontPtr font(pango_font_description_from_string(kFontFamily));
  pango_font_description_set_absolute_size(font.get(), fit.pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout_, font.get());
}

CairoListSurface::~CairoListSurface() { g_object_unref(layout_); }

void CairoListSurface::SetText(std::string_view text) {
  // Row texts come from downloaded pages; pango refuses bytes that are not UTF-8.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    return;
  }
  // The repaired copy is zero-terminated, hence the length of -1, and belongs to this method until
  // it is freed.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  pango_layout_set_text(layout_, valid, -1);
  g_free(valid);
}

void CairoListSurface::SetColor(ColorRef color) {
  cairo_set_source_rgb(cr_, RedOf(color) / 255.0, GreenOf(color) / 255.0, BlueOf(color) / 255.0);
}

TextExtent CairoListSurface::MeasureText(std::string_view text) {
  SetText(text);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout_, nullptr, &logical);
  // The lead is part of the height because DrawText moves the text down by the same amount.
  return {logical.width, lead_ + logical.height};
}

void CairoListSurface::FillRect(const ListRect& rect, ColorRef color) {
  if (rect.Width() <= 0 || rect.Height() <= 0) return;
  SetColor(color);
  cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_fill(cr_);
}

void CairoListSurface::DottedLine(int x1, int x2, int y, ColorRef color) {
  if (x2 <= x1) return;
  cairo_save(cr_);
  SetColor(color);
  const double dash[] = {1.0, 1.0};
  cairo_set_dash(cr_, dash, 2, 0.0);
  cairo_set_line_width(cr_, 1.0);
  // The half pixel centres the stroke on row y, so a width of 1 covers just that row. From x1 = 4
  // to x2 = 8, pixels 4 and 6 are painted.
  cairo_move_to(cr_, x1, y + 0.5);
  cairo_line_to(cr_, x2, y + 0.5);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void CairoListSurface::DrawText(const ListRect& rect, std::string_view text, ColorRef color) {
  if (text.empty() || rect.Width() <= 0 || rect.Height() <= 0) return;
  SetText(text);
  cairo_save(cr_);
  cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_clip(cr_);
  SetColor(color);
  // Starting lead_ pixels lower keeps accents above capitals inside the clip.
  cairo_move_to(cr_, rect.left, rect.top + lead_);
  pango_cairo_show_layout(cr_, layout_);
  cairo_restore(cr_);
}

void CairoListSurface::DrawIcon(const ListIcon& icon, int x, int y) {
  // An icon made by another backend has no cairo image and is skipped.
  const auto* cairoIcon = dynamic_cast<const CairoIcon*>(&icon);
  if (!cairoIcon || !cairoIcon->image) return;
  cairo_save(cr_);
  cairo_set_source_surface(cr_, cairoIcon->image.get(), x, y);
  cairo_rectangle(cr_, x, y, 16, 16);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void CairoListSurface::CopySkinRows(const SkinBitmap& skin, int srcRow, int rows, int x, int y) {
  // A range that leaves the skin is dropped whole, not trimmed: with a height of 100, rows 90 to
  // 99 are copied, but 11 rows from 90 draw nothing.
  if (rows <= 0 || srcRow < 0 || srcRow + rows > skin.height) return;
  // The converted image is reused as long as the skin has the same address, so a skin must keep
  // its pixels while this surface is in use.
  if (skinFor_ != &skin || !skin_) {
    skin_.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, skin.width, skin.height));
    cairo_surface_flush(skin_.get());
    unsigned char* data = cairo_image_surface_get_data(skin_.get());
    const int stride = cairo_image_surface_get_stride(skin_.get());
    for (int row = 0; row < skin.height; ++row) {
      // Skin pixels are already in cairo's 32-bit layout, and RGB24 ignores the top byte. Rows are
      // copied one by one because the stride is cairo's choice.
      std::memcpy(data + row * stride, &skin.pixels[static_cast<size_t>(row) * skin.width],
                  static_cast<size_t>(skin.width) * 4);
    }
    cairo_surface_mark_dirty(skin_.get());
    skinFor_ = &skin;
  }
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  // Shifts the whole skin so that srcRow lands on y: for row 30 at y = 100 the image starts at 70,
  // and the rectangle cuts out the wanted rows.
  cairo_set_source_surface(cr_, skin_.get(), x, y - srcRow);
  cairo_rectangle(cr_, x, y, skin.width, rows);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

}  // namespace cv::listctl
