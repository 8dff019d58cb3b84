// The cell list's header and its off-screen drawing context, checked by pixel.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <vector>

#include "uictl/MemoryDC.h"
#include "uictl/PaletteDraw.h"
#include "uictl/SystemColors.h"
#include "uictl/XHeaderCtrl.h"

namespace cv::uictl {
namespace {

constexpr Rgb kSentinel = 0x123456;

struct Canvas {
  explicit Canvas(int w = 360, int h = 22) : width(w), height(h) {
    FillRect(cr, {0, 0, w, h}, kSentinel);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Rgb Pixel(int x, int y) const {
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
  bool Has(const Rect& r, Rgb colour) const {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (Pixel(x, y) == colour) return true;
    return false;
  }
  bool Only(const Rect& r, Rgb colour) const {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (Pixel(x, y) != colour) return false;
    return true;
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> all;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) all.push_back(Pixel(x, y));
    return all;
  }
  int width, height;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
};

XListImage Solid(int w, int h, Rgb colour) { return {w, h, std::vector<uint32_t>(static_cast<size_t>(w * h), 0xFF000000u | colour)}; }

TEST(MemoryDC, NothingReachesTheScreenUntilOneCopyOfTheRectangle) {
  Canvas c(100, 60);
  {
    CMemoryDC dc(c.cr, {10, 10, 50, 40});
    ASSERT_TRUE(dc.IsMemory());
    // Drawn in the target's coordinates, past the rectangle too.
    FillRect(dc, {0, 0, 100, 60}, 0x00C000);
    FillRect(dc, {10, 10, 11, 11}, 0x0000FF);
    EXPECT_TRUE(c.Only({0, 0, 100, 60}, kSentinel)) << "drawn before the copy";
  }
  EXPECT_EQ(c.Pixel(10, 10), 0x0000FFu);
  EXPECT_EQ(c.Pixel(11, 11), 0x00C000u);
  EXPECT_EQ(c.Pixel(49, 39), 0x00C000u);
  for (auto [x, y] : {std::pair{9, 20}, {50, 20}, {20, 9}, {20, 40}, {0, 0}}) EXPECT_EQ(c.Pixel(x, y), kSentinel) << x << "," << y;

  // An empty rectangle takes no drawing.
  {
    CMemoryDC dc(c.cr, {60, 10, 60, 40});
    EXPECT_FALSE(dc.IsMemory());
    FillRect(dc, {0, 0, 100, 60}, 0xFF0000);
  }
  EXPECT_FALSE(c.Has({0, 0, 100, 60}, 0xFF0000));

  // A printing target is drawn on directly.
  cairo_surface_t* pdf = cairo_pdf_surface_create(nullptr, 100, 60);
  cairo_t* print = cairo_create(pdf);
  {
    CMemoryDC dc(print, {10, 10, 50, 40});
    EXPECT_FALSE(dc.IsMemory());
    EXPECT_EQ(dc.Get(), print);
  }
  EXPECT_EQ(cairo_status(print), CAIRO_STATUS_SUCCESS);
  cairo_destroy(print);
  cairo_surface_destroy(pdf);
}

class Header : public CXHeaderCtrl {
 public:
  std::vector<XHeaderDrawItem> ownerDrawn;

 protected:
  void DrawItem(const XHeaderDrawItem& item) override {
    ownerDrawn.push_back(item);
    CXHeaderCtrl::DrawItem(item);
  }
};

// Three items: "Script" with a red bitmap, "Site" with image 1, and an owner-drawn one.
void Fill(CXHeaderCtrl& header) {
  header.SetClientRect({0, 0, 360, 22});
  header.SetDlgCtrlID(7);
  header.SetImageList({Solid(10, 8, 0x00A000), Solid(4, 4, 0xFF00FF)});
  XHeaderItem script{120, "Script", kHdfString | kHdfBitmap, 0, Solid(8, 10, 0xC00000), -1};
  XHeaderItem site{100, "Site", kHdfString | kHdfImage, 0, {0, 0, {}}, 1};
  XHeaderItem drawn{80, "Owner", kHdfOwnerDraw | kHdfString, 0, {0, 0, {}}, -1};
  header.InsertItem(0, script);
  header.InsertItem(1, site);
  header.InsertItem(5, drawn);  // past the end: appended
}

TEST(XHeader, ItemsPaintInDisplayOrderWithImageBitmapAndSeparators) {
  Header header;
  Fill(header);
  ASSERT_EQ(header.GetItemCount(), 3);
  EXPECT_EQ(header.ImageWidth(), 10);  // image 0 gives every image its size
  EXPECT_EQ(header.ImageHeight(), 8);
  EXPECT_FALSE(header.SetOrderArray({1, 1, 0}));
  ASSERT_TRUE(header.SetOrderArray({1, 0, 2}));
  EXPECT_EQ(header.GetItemRect(1), (Rect{0, 0, 100, 22}));
  EXPECT_EQ(header.GetItemRect(0), (Rect{100, 0, 220, 22}));

  Canvas c;
  header.OnPaint(c.cr, {0, 0, 360, 22});
  const CSystemColorTable& sys = CSystemColorTable::Get();
  // "Site" first: its image 6 pixels in, vertically centred, at image 0's size (10 x 8), so the
  // smaller picture is cut where its own pixels end.
  EXPECT_EQ(c.Pixel(6, 7), 0xFF00FFu);
  EXPECT_EQ(c.Pixel(9, 10), 0xFF00FFu);
  EXPECT_NE(c.Pixel(10, 10), 0xFF00FFu);
  EXPECT_FALSE(c.Has({0, 0, 6, 22}, 0xFF00FF));
  EXPECT_FALSE(c.Has({6, 0, 22, 22}, 0x0000FF)) << "the text starts after the image and the spacing";
  EXPECT_TRUE(c.Has({22, 0, 94, 22}, 0x0000FF));
  // "Script" second: its bitmap at the right end, 6 pixels in.
  EXPECT_EQ(c.Pixel(206, 6), 0xC00000u);
  EXPECT_EQ(c.Pixel(213, 15), 0xC00000u);
  EXPECT_FALSE(c.Has({100, 0, 206, 22}, 0xC00000));
  // Etched separators between items, none inside the frame's right end; the frame around all.
  EXPECT_EQ(c.Pixel(99, 11), sys.shadow3d);
  EXPECT_EQ(c.Pixel(100, 11), sys.highlight3d);
  EXPECT_EQ(c.Pixel(219, 11), sys.shadow3d);
  EXPECT_EQ(c.Pixel(100, 1), sys.buttonFace) << "separators stop 2 pixels short of the top";
  EXPECT_EQ(c.Pixel(0, 11), sys.highlight3d);
  EXPECT_EQ(c.Pixel(299, 11), sys.shadow3d);
  EXPECT_EQ(c.Pixel(150, 21), sys.shadow3d);
  EXPECT_TRUE(c.Only({300, 0, 360, 22}, sys.buttonFace)) << "no frame past the items";

  // The owner-drawn item is handed to DrawItem, which draws nothing here.
  ASSERT_EQ(header.ownerDrawn.size(), 1u);
  EXPECT_EQ(header.ownerDrawn[0].controlId, 7);
  EXPECT_EQ(header.ownerDrawn[0].itemId, 2);
  EXPECT_EQ(header.ownerDrawn[0].rect, (Rect{220, 0, 300, 22}));
  EXPECT_FALSE(c.Has({220, 0, 300, 22}, 0x0000FF));

  // Deleting an item closes its place in the order.
  EXPECT_TRUE(header.DeleteItem(1));
  EXPECT_EQ(header.GetOrderArray(), (std::vector<int>{0, 1}));
  EXPECT_EQ(header.GetItemRect(0), (Rect{0, 0, 120, 22}));
}

TEST(XHeader, PaintsOnlyItsClipBoxAndTheSameWithOrWithoutTheBuffer) {
  std::vector<uint32_t> pictures[2];
  for (bool buffered : {true, false}) {
    Header header;
    Fill(header);
    header.SetDoubleBuffer(buffered);
    Canvas c;
    header.OnPaint(c.cr, {90, 0, 200, 22});  // the end of "Script", most of "Site"
    const CSystemColorTable& sys = CSystemColorTable::Get();
    EXPECT_TRUE(c.Only({0, 0, 90, 22}, kSentinel)) << buffered;
    EXPECT_TRUE(c.Only({200, 0, 360, 22}, kSentinel)) << buffered;
    EXPECT_EQ(c.Pixel(106, 6), 0xC00000u) << buffered;
    EXPECT_EQ(c.Pixel(119, 11), sys.shadow3d) << buffered;
    EXPECT_EQ(c.Pixel(120, 11), sys.highlight3d) << buffered;
    EXPECT_EQ(c.Pixel(126, 7), 0xFF00FFu) << buffered;
    EXPECT_TRUE(c.Has({142, 0, 200, 22}, 0x0000FF)) << buffered;
    EXPECT_EQ(c.Pixel(95, 0), sys.highlight3d) << buffered;  // the frame
    // The owner-drawn item lies outside the box: it is not asked for at all.
    EXPECT_TRUE(header.ownerDrawn.empty()) << buffered;
    pictures[buffered ? 0 : 1] = c.Pixels();
  }
  EXPECT_EQ(pictures[0], pictures[1]);
}

TEST(XHeader, ColourChangeIsSeenOnlyAfterTheColoursAreReadAgain) {
  const CSystemColorTable classic = CSystemColorTable::Get();
  struct Restore {
    const CSystemColorTable& colours;
    ~Restore() { CSystemColorTable::Set(colours); }
  } restore{classic};
  CXHeaderCtrl header;
  header.SetClientRect({0, 0, 360, 22});
  CSystemColorTable changed = classic;
  changed.buttonFace = 0x336699;
  changed.shadow3d = 0x102030;
  CSystemColorTable::Set(changed);
  Canvas before;
  header.OnPaint(before.cr, {0, 0, 360, 22});
  EXPECT_TRUE(before.Only({0, 0, 360, 22}, classic.buttonFace)) << "the cached colours hold until the change";
  header.OnSysColorChange();
  header.InsertItem(0, {100, "", kHdfString, 0, {0, 0, {}}, -1});
  Canvas after;
  header.OnPaint(after.cr, {0, 0, 360, 22});
  EXPECT_EQ(after.Pixel(200, 10), 0x336699u);
  EXPECT_EQ(after.Pixel(99, 10), 0x102030u);
}

}  // namespace
}  // namespace cv::uictl
