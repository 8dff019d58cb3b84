// The cairo and pango backend of the list surface, and icons loaded with gdk-pixbuf.
#pragma once

#include <cairo.h>

#include <memory>

#include "listctl/ListSurface.h"

typedef struct _PangoLayout PangoLayout;

namespace cv::listctl {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

class CairoIcon : public ListIcon {
 public:
  explicit CairoIcon(CairoSurfacePtr image) : image(std::move(image)) {}
  CairoSurfacePtr image;
};

// Loads any picture gdk-pixbuf reads (.ico included) and scales it to 16 x 16.
class CairoIconLoader : public ListIconLoader {
 public:
  std::unique_ptr<ListIcon> Load(const std::string& path) override;
};

// Draws on a cairo context in device pixels. The list font is a sans-serif face sized so that one
// line, accents above capitals included, is 20 pixels tall: the cell height the list was designed
// around.
class CairoListSurface : public ListSurface {
 public:
  explicit CairoListSurface(cairo_t* cr);
  ~CairoListSurface() override;
  CairoListSurface(const CairoListSurface&) = delete;
  CairoListSurface& operator=(const CairoListSurface&) = delete;

  TextExtent MeasureText(std::string_view text) override;
  void FillRect(const ListRect& rect, ColorRef color) override;
  void DottedLine(int x1, int x2, int y, ColorRef color) override;
  void DrawText(const ListRect& rect, std::string_view text, ColorRef color) override;
  void DrawIcon(const ListIcon& icon, int x, int y) override;
  void CopySkinRows(const SkinBitmap& skin, int srcRow, int rows, int x, int y) override;

 private:
  void SetText(std::string_view text);
  void SetColor(ColorRef color);

  cairo_t* cr_;
  PangoLayout* layout_ = nullptr;
  int lead_ = 0;
  const SkinBitmap* skinFor_ = nullptr;
  CairoSurfacePtr skin_;
};

}  // namespace cv::listctl
