// CXHeaderCtrl: the cell list's column header, painted by itself through an off-screen bitmap.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "uictl/ColorPalette.h"
#include "uictl/XListModel.h"

namespace cv::uictl {

// Header item formats, with the Windows numbers.
inline constexpr int kHdfLeft = 0x0000;
inline constexpr int kHdfRight = 0x0001;
inline constexpr int kHdfCenter = 0x0002;
inline constexpr int kHdfImage = 0x0800;
inline constexpr int kHdfBitmap = 0x2000;
inline constexpr int kHdfString = 0x4000;
inline constexpr int kHdfOwnerDraw = 0x8000;

struct XHeaderItem {
  int width = 100;
  std::string text;
  int format = kHdfString;
  intptr_t lParam = 0;
  XListImage bitmap{0, 0, {}};  // drawn at the item's right end with kHdfBitmap
  int image = -1;               // index into the header's image list, drawn at the left with kHdfImage
};

// What an owner-drawn item is handed: the header's control id, the item, the DC and its rectangle.
struct XHeaderDrawItem {
  int controlId = 0;
  int itemId = 0;
  cairo_t* dc = nullptr;
  Rect rect;
};

class CXHeaderCtrl {
 public:
  // Pixels between an item's image, its text and its bitmap, and at both ends of the item.
  static constexpr int kSpacing = 6;
  // Characters of an item's text that are read for drawing.
  static constexpr size_t kMaxItemText = 80;

  CXHeaderCtrl();
  virtual ~CXHeaderCtrl() = default;
  CXHeaderCtrl(const CXHeaderCtrl&) = delete;
  CXHeaderCtrl& operator=(const CXHeaderCtrl&) = delete;

  void SetClientRect(const Rect& client) { client_ = client; }
  const Rect& GetClientRect() const { return client_; }
  void SetDlgCtrlID(int id) { controlId_ = id; }

  // Items by index; the display order starts as the index order and an inserted item takes the
  // display place of its index. InsertItem past the end appends; it answers the new index.
  int InsertItem(int index, XHeaderItem item);
  bool DeleteItem(int index);
  bool SetItem(int index, XHeaderItem item);
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  const XHeaderItem* GetItem(int index) const;
  // A permutation of the indexes, left to right; anything else is refused.
  bool SetOrderArray(const std::vector<int>& order);
  const std::vector<int>& GetOrderArray() const { return order_; }
  int OrderToIndex(int order) const;
  // Where an item lies in display order; empty for no such item.
  Rect GetItemRect(int index) const;

  // The images items may show; every image is drawn at the size of image 0.
  void SetImageList(std::vector<XListImage> images);
  int GetImageListSize() const { return static_cast<int>(images_.size()); }
  int ImageWidth() const { return imageWidth_; }
  int ImageHeight() const { return imageHeight_; }

  void SetDoubleBuffer(bool on) { doubleBuffer_ = on; }
  bool DoubleBuffer() const { return doubleBuffer_; }

  // The whole header is painted by OnPaint, so an erase would only make it flicker.
  bool OnEraseBkgnd() const { return true; }
  // The desktop's colours changed: the cached ones are read again.
  void OnSysColorChange();
  // Paints what lies in clipBox (header coordinates), off screen unless double buffering is off.
  void OnPaint(cairo_t* cr, const Rect& clipBox);

 protected:
  // An owner-drawn item: nothing is drawn for it in this design.
  virtual void DrawItem(const XHeaderDrawItem& item);
  // Image at the left, bitmap at the right, the text centred in blue between them.
  virtual void DrawItemContents(cairo_t* dc, const Rect& rect, const XHeaderItem& item);

 private:
  void Paint(cairo_t* dc, const Rect& clipBox);
  void LoadColors();

  std::vector<XHeaderItem> items_;
  std::vector<int> order_;
  std::vector<XListImage> images_;
  Rect client_;
  int controlId_ = 0;
  bool doubleBuffer_ = true;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  Rgb highlight3d_ = 0;
  Rgb shadow3d_ = 0;
  Rgb buttonFace_ = 0;
  Rgb buttonText_ = 0;
};

// The cell list's header from its columns: titles, widths, bitmaps, and the header check boxes
// as images of the header's image list (image = check state: 0 none, 1 unchecked, 2 checked).
void SyncXHeader(CXHeaderCtrl& header, const CXListModel& model, int width, int height);

}  // namespace cv::uictl
