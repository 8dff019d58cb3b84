// The classic menu look: background, etched separators, selection, check boxes, images, embossed grey text.
#include "uictl/MenuDraw.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "uictl/PaletteDraw.h"
#include "uictl/SystemColors.h"

namespace cv::uictl {

namespace {

// Measures and paints a classic menu with cairo and Pango. LayOutMenu stacks the items into
// rectangles, MenuItemAt finds the one under a point, and DrawMenu paints the frame and passes
// each rectangle to DrawMenuItem. PangoMenuMetrics measures with the same TextLayout and font that
// the drawing uses, so the widths match the painted text. Colours come from the shared
// CSystemColorTable.
PangoFontDescription* MenuFont() {
  static PangoFontDescription* font = pango_font_description_from_string("Sans 10");
  return font;
}

// The caller owns the returned layout and must unref it.
PangoLayout* TextLayout(cairo_t* cr, const std::string& text) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, MenuFont());
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

// Draws text vertically centred in r: left-aligned at r.left, or right-aligned at r.right.
void DrawText(cairo_t* cr, const std::string& text, const Rect& r, Rgb colour, bool right) {
  if (text.empty()) return;
  PangoLayout* layout = TextLayout(cr, text);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  SetSourceRgb(cr, colour);
  // Centres by integer halves: text 15 pixels high in a 20-pixel rectangle starts 2 pixels down.
  cairo_move_to(cr, right ? r.right - w : r.left, r.top + (r.Height() - h) / 2);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// Draws a one-pixel frame. The bottom and right sides come last, so bottomRight owns the top-right
// and bottom-left corners.
void Edge(cairo_t* cr, const Rect& r, Rgb topLeft, Rgb bottomRight) {
  FillRect(cr, {r.left, r.top, r.right, r.top + 1}, topLeft);
  FillRect(cr, {r.left, r.top, r.left + 1, r.bottom}, topLeft);
  FillRect(cr, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  FillRect(cr, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

void DrawImage(cairo_t* cr, const MenuImage& image, int x, int y, bool disabled) {
  const CSystemColorTable& sys = CSystemColorTable::Get();
  for (int j = 0; j < kMenuImageHeight; ++j) {
    for (int i = 0; i < kMenuImageWidth; ++i) {
      const uint32_t p = image.pixels[static_cast<size_t>(j * kMenuImageWidth + i)];
      // The top byte is alpha, used as a plain mask: from 0x80 up a pixel is painted solid,
      // without blending.
      if ((p >> 24) < 0x80) continue;  // transparent
      if (disabled) {
        // Embossed: the highlight one pixel down-right, the shadow in place.
        FillRect(cr, {x + i + 1, y + j + 1, x + i + 2, y + j + 2}, sys.highlight3d);
        // Painted after the highlight, and the scan runs right and down, so a later pixel's shadow
        // covers the highlight an earlier one left there. Only the image's shape counts here, not
        // its colours.
        FillRect(cr, {x + i, y + j, x + i + 1, y + j + 1}, sys.shadow3d);
      } else {
        FillRect(cr, {x + i, y + j, x + i + 1, y + j + 1}, p & 0xFFFFFF);
      }
    }
  }
}

void DrawTick(cairo_t* cr, int x, int y, Rgb colour, bool radio) {
  SetSourceRgb(cr, colour);
  if (radio) {
    // An end angle of 6.3 is just over a full turn, which closes the dot.
    cairo_arc(cr, x + 3.5, y + 3.5, 3, 0, 6.3);
    cairo_fill(cr);
    return;
  }
  // Seven columns of three pixels: down by one for three columns, then up.
  for (int i = 0; i < 7; ++i) {
    // Gives offsets 0, 1, 2, 3, 2, 1, 0 across the seven columns.
    const int dy = i < 3 ? i : 4 - (i - 2);
    cairo_rectangle(cr, x + i, y + 2 + dy, 1, 3);
  }
  cairo_fill(cr);
}

}  // namespace

int PangoMenuMetrics::TextWidth(const std::string& text) const {
  // Pango needs a cairo context to lay text out; nothing is painted, so one pixel is enough.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = TextLayout(cr, text);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return w;
}

MenuLayout LayOutMenu(const COwnerDrawMenu& menu, const IMenuMetrics& metrics) {
  MenuLayout layout;
  int widest = 0, y = kMenuBorder;
  for (const auto& item : menu.Items()) {
    int w = 0, h = 0;
    COwnerDrawMenu::MeasureItem(*item, metrics, &w, &h);
    // The accelerator sits 16 pixels inside the right edge, after a gap from the label.
    const MenuText text = SplitMenuText(item->text);
    // Replaces the measured width. A label of 40 and an accelerator of 30 need 40 + 33 + 24 + 30 =
    // 127, and a sub-menu makes it 143.
    if (!text.accelerator.empty()) w = metrics.TextWidth(text.label) + 33 + 24 + metrics.TextWidth(text.accelerator);
    // Room for a sub-menu's arrow beyond what the item measured, as the system's menus add it.
    if (item->subMenu) w += 16;
    widest = std::max(widest, w);
    // The right edge stays 0 until the widest item is known; the loop below fills it in for all
    // items.
    layout.items.push_back({kMenuBorder, y, 0, y + h});
    y += h;
  }
  for (Rect& r : layout.items) r.right = kMenuBorder + widest;
  layout.width = widest + 2 * kMenuBorder;
  layout.height = y + kMenuBorder;
  return layout;
}

// Items touch without overlapping, and Contains leaves out the bottom edge, so a point on a shared
// edge belongs to the lower item. Separators and greyed items are found as well; the border gives
// -1.
int MenuItemAt(const MenuLayout& layout, int x, int y) {
  for (size_t i = 0; i < layout.items.size(); ++i)
    if (layout.items[i].Contains(x, y)) return static_cast<int>(i);
  return -1;
}

void DrawMenuItem(cairo_t* cr, const OwnerDrawMenuItem& item, const Rect& r, bool selected) {
  const CSystemColorTable& sys = CSystemColorTable::Get();
  const Rgb background = sys.menu;
  cairo_save(cr);
  // The text rectangle starts one pixel above the item, and the clip keeps such overhang out of
  // the neighbours.
  cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
  cairo_clip(cr);
  if (item.IsSeparator()) {
    FillRect(cr, r, background);
    const int y = r.top + r.Height() / 2;
    FillRect(cr, {r.left, y, r.right, y + 1}, sys.shadow3d);
    FillRect(cr, {r.left, y + 1, r.right, y + 2}, sys.highlight3d);
    cairo_restore(cr);
    return;
  }
  const MenuImage* image = CMenuImageList::Get().Image(item.imageIndex);
  const bool boxed = image || item.IsChecked();
  FillRect(cr, r, background);
  // With an image or check box the highlight starts to the right of it, so the box keeps the menu
  // background.
  if (selected) FillRect(cr, {r.left + (boxed ? kMenuImageWidth + 5 : 0), r.top, r.right, r.bottom}, sys.highlight);

  // Centres a box of the image height plus 4, and stays at the top when the item is lower than
  // that.
  const int dy = std::max((r.Height() - kMenuImageHeight - 4) / 2, 0);
  if (image) {
    const Rect box{r.left, r.top + dy, r.left + 20, r.top + dy + 19};
    if (item.IsChecked()) {
      // A checked image looks pressed in: lighter fill, shadow at top left. The selected branch
      // below swaps the edge colours, which makes the image look raised.
      FillRect(cr, box, Lighten(background, 0.6));
      Edge(cr, box, sys.shadow3d, sys.highlight3d);
    } else if (selected && !item.IsGrayed()) {
      Edge(cr, box, sys.highlight3d, sys.shadow3d);
    }
    DrawImage(cr, *image, r.left + 2, r.top + dy + 2, item.IsGrayed());
  } else if (item.IsChecked()) {
    const Rect box{r.left + 1, r.top + dy + 2, r.left + 1 + kMenuImageWidth, r.top + dy + 2 + kMenuImageHeight};
    FillRect(cr, box, selected ? background : Lighten(background, 0.6));
    Edge(cr, box, sys.shadow3d, sys.highlight3d);
    DrawTick(cr, box.left + 4, box.top + 4, sys.menuText, (item.flags & MF_RADIOCHECK) != 0);
  }

  const MenuText text = SplitMenuText(item.text);
  const Rect textRect{r.left + kMenuImageWidth + 9, r.top - 1, r.right - 16, r.bottom - 1};
  auto draw = [&](const Rect& at, Rgb colour) {
    DrawText(cr, text.label, at, colour, false);
    DrawText(cr, text.accelerator, at, colour, true);
  };
  if (!item.IsGrayed()) {
    draw(textRect, selected ? sys.highlightText : sys.menuText);
  } else if (selected) {
    draw(textRect, background);
  } else {
    // The light copy one pixel down-right goes first, so the grey text lies over it and looks
    // engraved. On a selected item the single copy in the background colour stands out from the
    // highlight by itself.
    draw({textRect.left + 1, textRect.top + 1, textRect.right + 1, textRect.bottom + 1}, sys.highlight3d);
    draw(textRect, sys.grayText);
  }
  if (item.subMenu) {
    // The sub-menu arrow, in the text's colour, in the 16 pixels the accelerator leaves free.
    const Rgb colour = item.IsGrayed() ? sys.grayText : selected ? sys.highlightText : sys.menuText;
    // With a right edge of 200 the arrow runs from x 189 to 193, inside the strip from 184 that
    // textRect leaves out.
    const int cx = r.right - 9, cy = r.top + r.Height() / 2;
    SetSourceRgb(cr, colour);
    cairo_move_to(cr, cx - 2, cy - 4);
    cairo_line_to(cr, cx + 2, cy);
    cairo_line_to(cr, cx - 2, cy + 4);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// Expects the menu's top-left corner at the context's origin. A selected of -1 highlights nothing.
void DrawMenu(cairo_t* cr, const COwnerDrawMenu& menu, const MenuLayout& layout, int selected) {
  const CSystemColorTable& sys = CSystemColorTable::Get();
  const Rect all{0, 0, layout.width, layout.height};
  FillRect(cr, all, sys.menu);
  Edge(cr, all, sys.light3d, sys.darkShadow3d);
  Edge(cr, {1, 1, all.right - 1, all.bottom - 1}, sys.highlight3d, sys.shadow3d);
  // Bounded by both counts, so a layout made before the menu changed cannot index past either
  // list.
  for (size_t i = 0; i < layout.items.size() && i < menu.ItemCount(); ++i)
    DrawMenuItem(cr, *menu.Items()[i], layout.items[i], static_cast<int>(i) == selected);
}

}  // namespace cv::uictl
