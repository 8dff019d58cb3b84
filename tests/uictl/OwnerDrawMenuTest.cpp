// The owner-drawn menu: item flags, images by command, the TAB split, measuring, the template walk and drawing.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "uictl/MenuDraw.h"
#include "uictl/OwnerDrawMenu.h"
#include "uictl/SystemColors.h"

namespace cv::uictl {
namespace {

// Seven pixels a character, menu items 19 high: easy numbers.
struct FixedMetrics : IMenuMetrics {
  // Not const, so that a test can raise it to 24 and see which measures follow the system's menu
  // height.
  int height = 19;
  int TextWidth(const std::string& text) const override { return 7 * static_cast<int>(text.size()); }
  int MenuHeight() const override { return height; }
};

// Fills the image with one ARGB value, so that a single pixel is enough to tell which image a menu
// item got. The top byte is the alpha: 0xFF is opaque.
MenuImage Solid(uint32_t argb) {
  MenuImage image;
  std::fill(image.pixels.begin(), image.pixels.end(), argb);
  return image;
}

// An id of 0 makes a separator whatever the flags say: checked and grayed are dropped,
// MF_BYPOSITION stays, and the text is stored empty, so a null text is allowed. Other items keep
// their flags and gain MF_OWNERDRAW.
TEST(OwnerDrawMenu, AppendMakesItemsOwnerDrawnAndIdZeroASeparator) {
  struct Case {
    unsigned flags;
    uintptr_t id;
    const char* text;
    unsigned storedFlags;
    std::string storedText;
  };
  const Case cases[] = {
      {0, 32778, "Top Article", MF_OWNERDRAW, "Top Article"},
      {MF_GRAYED | MF_CHECKED, 7, "x", MF_GRAYED | MF_CHECKED | MF_OWNERDRAW, "x"},
      {0, 0, nullptr, MF_SEPARATOR | MF_OWNERDRAW, ""},
      {MF_BYPOSITION | MF_CHECKED | MF_GRAYED, 0, "ignored", MF_SEPARATOR | MF_OWNERDRAW | MF_BYPOSITION, ""},
  };
  COwnerDrawMenu menu;
  for (const Case& c : cases) EXPECT_TRUE(menu.AppendMenu(c.flags, c.id, c.text));
  // Stops the test on a wrong count, since the loop below indexes the items without a check.
  ASSERT_EQ(menu.ItemCount(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(menu.Items()[i]->flags, cases[i].storedFlags) << i;
    EXPECT_EQ(menu.Items()[i]->text, cases[i].storedText) << i;
    EXPECT_EQ(menu.Items()[i]->commandId, cases[i].id) << i;
  }
}

TEST(OwnerDrawMenu, ImagesComeByCommandFromTheListOrARegisteredToolbar) {
  // The image list is shared by the whole process, so it is emptied before and after; images left
  // by another test could otherwise match these commands.
  CMenuImageList::Get().Clear();
  const int known = CMenuImageList::Get().AddImage(500, Solid(0xFFFF0000));
  // Commands and images pair up by position: 32774 is the fourth command, so it gets the fourth
  // image, 0xFF000004.
  RegisterToolbar(101, {32789, 32773, 32790, 32774}, {Solid(0xFF000001), Solid(0xFF000002), Solid(0xFF000003), Solid(0xFF000004)});
  COwnerDrawMenu menu;
  menu.AppendMenu(0, 500, "already imaged");
  menu.AppendMenu(0, 32774, "Email This Page", 101);
  menu.AppendMenu(0, 600, "no picture");
  EXPECT_EQ(menu.Items()[0]->imageIndex, known);
  // A failed lookup gives -1, which must not reach Image() in the next line.
  ASSERT_GE(menu.Items()[1]->imageIndex, 0);
  EXPECT_EQ(CMenuImageList::Get().Image(menu.Items()[1]->imageIndex)->pixels[0], 0xFF000004u);
  EXPECT_EQ(menu.Items()[2]->imageIndex, -1);
  COwnerDrawMenu later;  // another menu finds the command's image in the process-wide list
  later.AppendMenu(0, 32774, "Email This Page");
  EXPECT_EQ(later.Items()[0]->imageIndex, menu.Items()[1]->imageIndex);
  CMenuImageList::Get().Clear();
}

// With two tabs the middle part is lost: "a\tb\tc" gives "a" and "c". Without a tab the whole text
// is the label and the accelerator is empty.
TEST(OwnerDrawMenu, TextSplitsIntoLabelBeforeTheFirstTabAndAcceleratorAfterTheLast) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Open\tCtrl+O", "Open", "Ctrl+O"}, {"a\tb\tc", "a", "c"}, {"plain", "plain", ""}, {"\tF5", "", "F5"}};
  for (const auto& [text, label, accelerator] : cases) {
    const MenuText split = SplitMenuText(text);
    EXPECT_EQ(split.label, label) << text;
    EXPECT_EQ(split.accelerator, accelerator) << text;
  }
}

// A separator has no width of its own and half the menu height, rounded down: 19 gives 9 and 24
// gives 12. An item is 33 wider than its text: 7 * 11 + 33 = 110.
TEST(OwnerDrawMenu, ClassicMeasures) {
  FixedMetrics metrics;
  OwnerDrawMenuItem separator;
  separator.flags = MF_SEPARATOR;
  OwnerDrawMenuItem item;
  item.text = "Top Article";
  // Starting at -1 makes an output that MeasureItem fails to set show up, even where 0 is the
  // right answer.
  int w = -1, h = -1;
  COwnerDrawMenu::MeasureItem(separator, metrics, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 9);
  COwnerDrawMenu::MeasureItem(item, metrics, &w, &h);
  EXPECT_EQ(w, 7 * 11 + 33);
  EXPECT_EQ(h, 19);
  metrics.height = 24;
  COwnerDrawMenu::MeasureItem(separator, metrics, &w, &h);
  EXPECT_EQ(h, 12);
  COwnerDrawMenu::MeasureItem(item, metrics, &w, &h);
  EXPECT_EQ(h, 24);
}

// An item's height is the larger of the system's menu height and 22, so 19 gives 22 but 24 stays
// 24. The width is 16 + 77 + 7 + 8 = 108, against 110 in the classic look.
TEST(OwnerDrawMenu, XpMeasuresWithItsWiderBarAndThinSeparators) {
  FixedMetrics metrics;
  OwnerDrawMenuItem separator;
  separator.flags = MF_SEPARATOR;
  OwnerDrawMenuItem item;
  item.text = "Top Article";
  int w = -1, h = -1;
  COwnerDrawMenu::MeasureItem(separator, metrics, &w, &h, MenuLook::Xp);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 3);
  COwnerDrawMenu::MeasureItem(item, metrics, &w, &h, MenuLook::Xp);
  EXPECT_EQ(w, 16 + 7 * 11 + 7 + 8);
  EXPECT_EQ(h, 22);  // image height + 7 beats the 19 of the system
  metrics.height = 24;
  COwnerDrawMenu::MeasureItem(item, metrics, &w, &h, MenuLook::Xp);
  EXPECT_EQ(h, 24);
}

TEST(OwnerDrawMenu, SystemClassAndThemeChooseTheLook) {
  struct Case {
    WindowsVersion version;
    int osClass;
  };
  const Case classes[] = {
      {{false, 3, 10, true}, 0}, {{false, 4, 0, true}, 2},  {{false, 4, 3, true}, 2}, {{false, 4, 10, true}, 3},
      {{false, 4, 90, true}, 4}, {{true, 3, 51, true}, 1},  {{true, 4, 0, true}, 5},  {{true, 5, 0, true}, 6},
      {{true, 5, 1, true}, 7},   {{true, 5, 2, true}, 1},   {{true, 6, 0, true}, 1},  {{false, 0, 0, false}, 2},
      {{true, 0, 0, false}, 1},
  };
  for (const Case& c : classes)
    EXPECT_EQ(MenuOsClass(c.version), c.osClass) << c.version.ntLine << " " << c.version.major << "." << c.version.minor;

  const std::string classic = "C:\\WINDOWS\\Resources\\Themes\\WINDOWS CLASSIC.THEME";
  const std::string blue = "C:\\WINDOWS\\Resources\\Themes\\Blue.theme";
  const std::string shortName = "Classic.theme";
  // The theme matters for class 7 alone: the same blue theme gives the classic look for class 1.
  // Within class 7 just the full classic theme name turns the Xp look off; the shorter
  // "Classic.theme" does not.
  EXPECT_EQ(SelectMenuLook(7, &blue), MenuLook::Xp);
  EXPECT_EQ(SelectMenuLook(7, nullptr), MenuLook::Xp);  // an unreadable theme counts as themed
  EXPECT_EQ(SelectMenuLook(7, &shortName), MenuLook::Xp);
  EXPECT_EQ(SelectMenuLook(7, &classic), MenuLook::Classic);
  EXPECT_EQ(SelectMenuLook(1, &blue), MenuLook::Classic);  // every NT after XP
  EXPECT_EQ(SelectMenuLook(6, nullptr), MenuLook::Classic);
  EXPECT_EQ(SelectMenuLook(kHostMenuOsClass, nullptr), MenuLook::Classic);  // this desktop
}

TEST(OwnerDrawMenu, DestroyMenuFreesItsOwnSubMenusAndLeavesOthersAlone) {
  COwnerDrawMenu outer;
  outer.AppendMenu(0, 1, "One");
  auto inner = std::make_unique<COwnerDrawMenu>();
  inner->AppendMenu(0, 11, "Inner");
  // Taken before the move, which leaves inner null. After DestroyMenu the address is dangling, so
  // it serves for comparison only.
  const COwnerDrawMenu* innerAddress = inner.get();
  outer.AppendPopup(std::move(inner), "More");
  COwnerDrawMenu other;  // a menu of its own, with an item of the same command
  other.AppendMenu(0, 11, "Inner elsewhere");
  EXPECT_EQ(outer.Items()[1]->subMenu, innerAddress);
  // A pop-up has no command number; its id is the address of its sub-menu.
  EXPECT_EQ(outer.Items()[1]->commandId, reinterpret_cast<uintptr_t>(innerAddress));
  outer.DestroyMenu();
  EXPECT_EQ(outer.ItemCount(), 0u);
  EXPECT_EQ(outer.FindCommand(1), nullptr);
  EXPECT_EQ(other.ItemCount(), 1u);
  EXPECT_NE(other.FindCommand(11), nullptr);
  // The emptied menu takes items again.
  outer.AppendMenu(0, 2, "Two");
  EXPECT_EQ(outer.ItemCount(), 1u);
}

// A standard menu template: header, then items of option word, id (not for pop-ups), UTF-16 text.
struct TemplateWriter {
  std::vector<uint8_t> bytes{0, 0, 0, 0};
  // Template words are 16 bits, low byte first.
  void Word(unsigned w) {
    bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  // The closing zero word is written for an empty text too; the reader needs it to find where the
  // next item starts.
  void Text(const std::u16string& s) {
    for (char16_t c : s) Word(c);
    Word(0);
  }
  // No id is written here. The items that follow belong to this pop-up until one of them carries
  // MF_END.
  void Popup(unsigned options, const std::u16string& text) {
    Word(MF_POPUP | options);
    Text(text);
  }
  void Item(unsigned options, unsigned id, const std::u16string& text) {
    Word(options);
    Word(id);
    Text(text);
  }
};

TEST(OwnerDrawMenu, TemplateWalkBuildsLevelsAndLinesUpAccelerators) {
  TemplateWriter t;
  t.Popup(MF_END, u"Article");
  t.Item(0, 32778, u"Top Article\tHome");
  t.Item(0, 0, u"");
  t.Item(MF_GRAYED, 32779, u"Next\tRight");
  // MF_END makes this the last item of "Article", but its own items still follow. "Deep" then ends
  // the inner level, and with it the levels above are complete as well.
  t.Popup(MF_END, u"Caf\u00e9");
  t.Item(MF_END, 32790, u"Deep");
  FixedMetrics metrics;
  COwnerDrawMenu menu;
  ASSERT_TRUE(menu.LoadMenu(t.bytes, metrics));
  EXPECT_TRUE(menu.LoadedFromResource());
  ASSERT_EQ(menu.ItemCount(), 1u);
  EXPECT_EQ(menu.Items()[0]->flags, MF_BYPOSITION | MF_POPUP);  // the top level is a plain bar again
  const COwnerDrawMenu* article = menu.Items()[0]->subMenu;
  ASSERT_NE(article, nullptr);
  ASSERT_EQ(article->ItemCount(), 4u);
  // The label is padded to 12 characters, the 11 of "Top Article" and one space, so "Next" gets 8
  // spaces and both accelerators start at the same place. "Café" has no tab and is not padded.
  EXPECT_EQ(article->Items()[0]->text, "Top Article \tHome");  // padded to the widest label and a space
  EXPECT_EQ(article->Items()[2]->text, "Next        \tRight");
  EXPECT_EQ(article->Items()[2]->flags, MF_GRAYED | MF_OWNERDRAW);
  EXPECT_TRUE(article->Items()[1]->IsSeparator());
  EXPECT_EQ(article->Items()[3]->text, "Caf\xC3\xA9");
  ASSERT_NE(article->Items()[3]->subMenu, nullptr);
  EXPECT_EQ(article->Items()[3]->subMenu->Items()[0]->commandId, 32790u);

  // A template cut short leaves the menu empty.
  std::vector<uint8_t> cut(t.bytes.begin(), t.bytes.end() - 6);
  // The missing 6 bytes take the end of "Deep" and its closing zero. The failed load also discards
  // the items of the first one, so article must not be used from here on.
  EXPECT_FALSE(menu.LoadMenu(cut, metrics));
  EXPECT_EQ(menu.ItemCount(), 0u);
}

Rgb Pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  // An RGB24 pixel is a 32-bit word whose top byte is unused, so it is masked off before
  // comparing.
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

// Whether any pixel of the rectangle differs from colour.
bool Inked(cairo_surface_t* s, const Rect& r, Rgb colour) {
  // Right and bottom are excluded, so neighbouring rectangles share no pixels.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (Pixel(s, x, y) != colour) return true;
  return false;
}

TEST(OwnerDrawMenu, ClassicDrawingOfSeparatorSelectionImageAndAccelerator) {
  CMenuImageList::Get().Clear();
  // Added before the menu is filled, because an item looks up its image when it is appended.
  CMenuImageList::Get().AddImage(2, Solid(0xFF00A000));
  COwnerDrawMenu menu;
  menu.AppendMenu(0, 1, "Top Article\tHome");
  menu.AppendMenu(0, 0, nullptr);
  menu.AppendMenu(0, 2, "With picture");
  menu.AppendMenu(MF_GRAYED, 3, "Grayed");
  PangoMenuMetrics metrics;
  const MenuLayout layout = LayOutMenu(menu, metrics);
  // The surface takes its size from the measured layout, and the checks use offsets from the item
  // rectangles, so they do not depend on the exact text widths of the font.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height);
  cairo_t* cr = cairo_create(surface);
  const CSystemColorTable& sys = CSystemColorTable::Get();

  // The last argument is the index of the selected item. Each later call paints the whole menu
  // again on the same surface.
  DrawMenu(cr, menu, layout, 0);
  const Rect top = layout.items[0];
  EXPECT_EQ(Pixel(surface, top.left + 1, top.top + 1), sys.highlight);  // no image: selected from the left
  EXPECT_FALSE(Inked(surface, {top.right - 15, top.top, top.right, top.bottom}, sys.highlight));  // 16 px clear
  EXPECT_TRUE(Inked(surface, {top.right - 40, top.top, top.right - 16, top.bottom}, sys.highlight));  // "Home"
  const Rect sep = layout.items[1];
  // The separator is an etched line: a dark row in the middle with a light one right below it.
  const int mid = sep.top + sep.Height() / 2;
  EXPECT_EQ(Pixel(surface, sep.left + 10, mid), sys.shadow3d);
  EXPECT_EQ(Pixel(surface, sep.left + 10, mid + 1), sys.highlight3d);
  EXPECT_EQ(Pixel(surface, sep.left + 10, mid - 1), sys.menu);

  DrawMenu(cr, menu, layout, 2);
  const Rect pictured = layout.items[2];
  EXPECT_EQ(Pixel(surface, pictured.left + 25, pictured.top + 1), sys.highlight);  // selection after the image
  EXPECT_EQ(Pixel(surface, pictured.left + 5, pictured.top + 8), 0x00A000u);       // the image
  // Together with the check at 25, this places the left edge of the selection between 20 and 25
  // pixels in, clear of the image.
  EXPECT_NE(Pixel(surface, pictured.left + 20, pictured.top + 1), sys.highlight);

  DrawMenu(cr, menu, layout, 3);  // a grayed item shows the selection with its text in the background colour
  const Rect grayed = layout.items[3];
  EXPECT_EQ(Pixel(surface, grayed.left + 1, grayed.top + 1), sys.highlight);
  EXPECT_TRUE(Inked(surface, {grayed.left + 25, grayed.top, grayed.left + 60, grayed.bottom}, sys.highlight));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  CMenuImageList::Get().Clear();
}

// A pop-up item shows the sub-menu arrow in the free space at its right end; a command does not.
TEST(OwnerDrawMenu, PopupItemDrawsItsSubMenuArrow) {
  COwnerDrawMenu menu;
  auto sub = std::make_unique<COwnerDrawMenu>();
  sub->AppendMenu(0, 11, "Inner");
  menu.AppendPopup(std::move(sub), "More");
  menu.AppendMenu(0, 12, "Plain");
  PangoMenuMetrics metrics;
  const MenuLayout layout = LayOutMenu(menu, metrics);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height);
  cairo_t* cr = cairo_create(surface);
  const CSystemColorTable& sys = CSystemColorTable::Get();
  // An index of -1 draws the menu with nothing selected.
  DrawMenu(cr, menu, layout, -1);
  // A box 10 pixels wide near the right edge; the arrow is probed at its centre column, right -
  // 10, at half the item's height.
  auto arrowBox = [](const Rect& r) { return Rect{r.right - 14, r.top, r.right - 4, r.bottom}; };
  const Rect more = layout.items[0], plain = layout.items[1];
  EXPECT_EQ(Pixel(surface, more.right - 10, (more.top + more.bottom) / 2), sys.menuText);
  EXPECT_FALSE(Inked(surface, arrowBox(plain), sys.menu));
  DrawMenu(cr, menu, layout, 0);  // selected: the arrow in the selection's text colour
  EXPECT_EQ(Pixel(surface, more.right - 10, (more.top + more.bottom) / 2), sys.highlightText);
  EXPECT_TRUE(Inked(surface, arrowBox(more), sys.highlight));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace cv::uictl
