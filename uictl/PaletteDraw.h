// Drawing the colour palette with cairo, on a window or an image surface.
#pragma once

#include <cairo.h>

#include "uictl/ColorPalette.h"

namespace cv::uictl {

void SetSourceRgb(cairo_t* cr, Rgb colour);
void FillRect(cairo_t* cr, const Rect& r, Rgb colour);
// A one-pixel frame just inside r.
void FrameRect(cairo_t* cr, const Rect& r, Rgb colour);

// The whole palette: background, title strip (pop-up), raised border, cells, the current cell's
// selection frame, the separator and the "Custom..." entry (sunken with a swatch when no cell has
// the current colour).
void DrawPalette(cairo_t* cr, const CFODropColorPaletteControl& palette);

}  // namespace cv::uictl
