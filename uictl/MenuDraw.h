// Drawing the owner-drawn menu in the classic look with cairo and pango, and laying its items out.
#pragma once

#include <cairo.h>

#include <vector>

#include "uictl/ColorPalette.h"
#include "uictl/OwnerDrawMenu.h"

namespace cv::uictl {

// Text measured with pango in the menu font: the desktop's sans at 10 points (13 pixels, the size of
// the page's text) in rows of 24 pixels, so that the drawn menus read like the page's own.
class PangoMenuMetrics : public IMenuMetrics {
 public:
  int TextWidth(const std::string& text) const override;
  int MenuHeight() const override { return 24; }
};

inline constexpr int kMenuBorder = 3;

// Item rectangles inside the menu window (a raised border around them) and the window's size.
struct MenuLayout {
  std::vector<Rect> items;
  int width = 0;
  int height = 0;
};
MenuLayout LayOutMenu(const COwnerDrawMenu& menu, const IMenuMetrics& metrics);
// The item under a point, -1 for none.
int MenuItemAt(const MenuLayout& layout, int x, int y);

// One item: background, selection, check box or image, label and right-aligned accelerator.
void DrawMenuItem(cairo_t* cr, const OwnerDrawMenuItem& item, const Rect& r, bool selected);
// The whole menu with its raised border; selected is an item index or -1.
void DrawMenu(cairo_t* cr, const COwnerDrawMenu& menu, const MenuLayout& layout, int selected);

}  // namespace cv::uictl
