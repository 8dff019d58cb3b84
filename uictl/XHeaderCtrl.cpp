// CXHeaderCtrl: items, display order, image list, colours and the double-buffered painting.
#include "uictl/XHeaderCtrl.h"

#include <algorithm>

#include "uictl/MemoryDC.h"
#include "uictl/PaletteDraw.h"
#include "uictl/SystemColors.h"
#include "uictl/XListDraw.h"

namespace cv::uictl {

namespace {

// Edges are half-open, so rectangles that only touch share no pixel: an item at 0..10 does not
// meet a clip box that starts at 10. An item of zero width strictly inside the box still counts as
// meeting it.
bool Intersects(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// At most max characters of a UTF-8 text, never cutting one in half.
std::string FirstCharacters(const std::string& text, size_t max) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only the first byte of each character is
    // counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls on the first byte of character max + 1, which keeps the one before it whole.
    // For "aéb" and max 2 the bytes are a, two for é, then b: the third character starts at i = 3
    // and the result is "aé".
    if (characters++ == max) return text.substr(0, i);
  }
  return text;
}

}  // namespace

CXHeaderCtrl::CXHeaderCtrl() { LoadColors(); }

// The colours are copied into members, so painting keeps the old ones until this runs again.
void CXHeaderCtrl::LoadColors() {
  const CSystemColorTable& sys = CSystemColorTable::Get();
  highlight3d_ = sys.highlight3d;
  shadow3d_ = sys.shadow3d;
  buttonFace_ = sys.buttonFace;
  buttonText_ = sys.buttonText;
}

void CXHeaderCtrl::OnSysColorChange() { LoadColors(); }

int CXHeaderCtrl::InsertItem(int index, XHeaderItem item) {
  // A negative index inserts at the front and one past the end appends.
  index = std::clamp(index, 0, GetItemCount());
  items_.insert(items_.begin() + index, std::move(item));
  // order_ holds item indexes, so those at or after the new place must move up before the new
  // index goes in, or two entries would name the same item. Inserting at 1 into the order {2, 0,
  // 1} gives {3, 0, 2} here and {3, 1, 0, 2} after the next step.
  for (int& o : order_) {
    if (o >= index) ++o;
  }
  order_.insert(order_.begin() + std::min<size_t>(static_cast<size_t>(index), order_.size()), index);
  return index;
}

bool CXHeaderCtrl::DeleteItem(int index) {
  if (index < 0 || index >= GetItemCount()) return false;
  items_.erase(items_.begin() + index);
  // The deleted index has to leave before the renumbering; otherwise index + 1 would drop to index
  // and be erased with it. Deleting 1 from {3, 1, 0, 2} leaves {3, 0, 2}, then {2, 0, 1}.
  std::erase(order_, index);
  for (int& o : order_) {
    if (o > index) --o;
  }
  return true;
}

bool CXHeaderCtrl::SetItem(int index, XHeaderItem item) {
  if (index < 0 || index >= GetItemCount()) return false;
  // The whole item is replaced, lParam and bitmap included; its display place stays.
  items_[static_cast<size_t>(index)] = std::move(item);
  return true;
}

// The pointer goes into items_, so an insertion or deletion can leave it dangling.
const XHeaderItem* CXHeaderCtrl::GetItem(int index) const {
  return index >= 0 && index < GetItemCount() ? &items_[static_cast<size_t>(index)] : nullptr;
}

bool CXHeaderCtrl::SetOrderArray(const std::vector<int>& order) {
  if (order.size() != items_.size()) return false;
  // Sorted, a permutation must read 0, 1, 2 and so on, which catches duplicates and out-of-range
  // values in one pass: {0, 2, 2} fails at place 1. A refused order leaves the current one
  // untouched.
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] != static_cast<int>(i)) return false;
  }
  order_ = order;
  return true;
}

int CXHeaderCtrl::OrderToIndex(int order) const {
  return order >= 0 && order < static_cast<int>(order_.size()) ? order_[static_cast<size_t>(order)] : -1;
}

// Adds up the widths of the items displayed before this one, taking negative widths as 0 just as
// Paint does. With widths 50, 30, 20 and order {2, 0, 1}, item 1 starts 20 + 50 = 70 pixels from
// the client's left edge and ends at 100.
Rect CXHeaderCtrl::GetItemRect(int index) const {
  int left = client_.left;
  for (int o : order_) {
    const int width = std::max(items_[static_cast<size_t>(o)].width, 0);
    if (o == index) return {left, client_.top, left + width, client_.bottom};
    left += width;
  }
  return {};
}

void CXHeaderCtrl::SetImageList(std::vector<XListImage> images) {
  images_ = std::move(images);
  // The first image's size stands for the whole list when DrawItemContents reserves room, centres
  // and clips, so a larger image further on is cut to it.
  imageWidth_ = images_.empty() ? 0 : images_.front().width;
  imageHeight_ = images_.empty() ? 0 : images_.front().height;
}

void CXHeaderCtrl::OnPaint(cairo_t* cr, const Rect& clipBox) {
  if (doubleBuffer_) {
    CMemoryDC dc(cr, clipBox);
    Paint(dc, clipBox);
    return;
  }
  // Straight onto the target, confined to the clip box as a paint would be.
  cairo_save(cr);
  // cairo_clip can only narrow the clip, so the surrounding save and restore are what give the
  // caller its old clip back.
  cairo_rectangle(cr, clipBox.left, clipBox.top, clipBox.Width(), clipBox.Height());
  cairo_clip(cr);
  Paint(cr, clipBox);
  cairo_restore(cr);
}

void CXHeaderCtrl::Paint(cairo_t* dc, const Rect& clipBox) {
  FillRect(dc, clipBox, buttonFace_);
  // What an owner-drawn item starts from: text in button text (the background is button face).
  SetSourceRgb(dc, buttonText_);

  const int count = GetItemCount();
  int total = 0;
  int left = client_.left;
  for (int order = 0; order < count; ++order) {
    // order_ has one entry per item, kept so by insertion, deletion and SetOrderArray, so the
    // result is a valid index for each order below count.
    const int index = OrderToIndex(order);
    const XHeaderItem& item = items_[static_cast<size_t>(index)];
    const int width = std::max(item.width, 0);
    const Rect rect{left, client_.top, left + width, client_.bottom};
    left += width;
    total += width;
    // The test comes after left and total have moved on, so skipped items still push later ones to
    // the right and count towards the frame.
    if (!Intersects(rect, clipBox)) continue;

    if (item.format & kHdfOwnerDraw) {
      // The owner-drawn item gets its index, not its display place, and its full rectangle without
      // the side spacing.
      DrawItem({controlId_, index, dc, rect});
    } else {
      // The text is shortened on a copy, so the stored item keeps its full title.
      XHeaderItem read = item;
      read.text = FirstCharacters(item.text, kMaxItemText);
      DrawItemContents(dc, {rect.left + kSpacing, rect.top, rect.right - kSpacing, rect.bottom}, read);
    }
    // The separator straddles the edge: shadow in this item's last column, highlight in the first
    // column of the next. The last item has none because the frame closes it.
    if (order + 1 < count) {
      // Etched: shadow then highlight, 2 pixels short of the top and the bottom.
      FillRect(dc, {rect.right - 1, rect.top + 2, rect.right, rect.bottom - 2}, shadow3d_);
      FillRect(dc, {rect.right, rect.top + 2, rect.right + 1, rect.bottom - 2}, highlight3d_);
    }
  }
  // The frame surrounds all items, not just the clip box, and is drawn last so that it lies over
  // their edges. The shadow lines come after the highlight lines and so take the shared corners.
  if (total > 0) {
    const Rect r{client_.left, client_.top, client_.left + total, client_.bottom};
    FillRect(dc, {r.left, r.top, r.right, r.top + 1}, highlight3d_);
    FillRect(dc, {r.left, r.top, r.left + 1, r.bottom}, highlight3d_);
    FillRect(dc, {r.left, r.bottom - 1, r.right, r.bottom}, shadow3d_);
    FillRect(dc, {r.right - 1, r.top, r.right, r.bottom}, shadow3d_);
  }
}

void CXHeaderCtrl::DrawItem(const XHeaderDrawItem&) {}

void CXHeaderCtrl::DrawItemContents(cairo_t* dc, const Rect& rect, const XHeaderItem& item) {
  // space shrinks as parts are placed. For a rect 6..94, a 13-pixel image takes 6..19 and moves
  // the left to 25; a 16-pixel bitmap then takes 78..94 and moves the right to 72, so the text is
  // centred in 25..72.
  Rect space = rect;
  if ((item.format & kHdfImage) && item.image >= 0 && item.image < GetImageListSize() && imageWidth_ > 0) {
    // The image list draws every image at its own size; the item's width may cut it.
    const int width = std::min(imageWidth_, space.Width());
    if (width > 0) {
      const int top = space.top + (space.Height() - imageHeight_) / 2;
      DrawXImage(dc, images_[static_cast<size_t>(item.image)], space.left, top,
                 {space.left, top, space.left + width, top + imageHeight_});
      space.left += width + kSpacing;
    }
  }
  const XListImage& bitmap = item.bitmap;
  const bool whole = bitmap.width > 0 && bitmap.height > 0 &&
                     static_cast<int>(bitmap.pixels.size()) >= bitmap.width * bitmap.height;
  // Unlike the image, which may be cut, the bitmap is drawn whole or not at all, and only when its
  // pixel data covers its stated size.
  if ((item.format & kHdfBitmap) && whole && bitmap.width <= space.Width() && bitmap.height <= space.Height()) {
    const int x = space.right - bitmap.width;
    DrawXImage(dc, bitmap, x, space.top + (space.Height() - bitmap.height) / 2, space);
    space.right = x - kSpacing;
  }
  if ((item.format & kHdfString) && !item.text.empty() && space.Width() > 0)
    DrawXText(dc, item.text, space, XAlign::Center, 0x0000FF, false, true);
}

namespace {

// The header's check-box pictures: none (transparent), unchecked, checked.
std::vector<XListImage> CheckImages(int side) {
  std::vector<XListImage> images;
  // The place in the list is the column's headerCheck value, so the order of the three pictures
  // matters. Picture 0 keeps its zero pixels, whose alpha of 0 makes DrawXImage skip them.
  for (int state = 0; state < 3; ++state) {
    XListImage image{side, side, std::vector<uint32_t>(static_cast<size_t>(side * side), 0)};
    if (state > 0) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
      cairo_t* cr = cairo_create(surface);
      DrawXCheckBox(cr, {0, 0, side, side}, state == 2 ? 1 : 0, true);
      cairo_destroy(cr);
      // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
      cairo_surface_flush(surface);
      const unsigned char* data = cairo_image_surface_get_data(surface);
      // Rows are found by the stride, since cairo may pad them beyond side * 4 bytes. ARGB32 keeps
      // alpha in the top byte of a native 32-bit value, as XListImage does.
      const int stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          image.pixels[static_cast<size_t>(y * side + x)] = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
      cairo_surface_destroy(surface);
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace

void SyncXHeader(CXHeaderCtrl& header, const CXListModel& model, int width, int height) {
  header.SetClientRect({0, 0, width, height});
  // The box leaves 4 pixels of the height free and is at most 13: height 22 gives 13, height 10
  // gives 6. The pictures are rebuilt only when the size changes, because this function runs on
  // each draw of the list.
  const int side = std::min(13, height - 4);
  if (side > 0 && (header.GetImageListSize() == 0 || header.ImageWidth() != side)) header.SetImageList(CheckImages(side));

  const auto& columns = model.Columns();
  // Only a changed column count rebuilds the items, which also puts them back in index order. With
  // the same count, an order set by SetOrderArray survives.
  if (header.GetItemCount() != static_cast<int>(columns.size())) {
    while (header.GetItemCount() > 0) header.DeleteItem(header.GetItemCount() - 1);
    for (size_t i = 0; i < columns.size(); ++i) header.InsertItem(static_cast<int>(i), {});
  }
  // Each item is overwritten from its column, so changes made directly to the header's items last
  // only until the next sync.
  for (size_t i = 0; i < columns.size(); ++i) {
    const XListColumn& c = columns[i];
    XHeaderItem item;
    item.width = c.width;
    item.text = c.title;
    item.format = kHdfString | kHdfCenter;
    if (c.bitmap.width > 0 && c.bitmap.height > 0) item.format |= kHdfBitmap;
    item.bitmap = c.bitmap;
    if (c.headerCheck != 0) {
      item.format |= kHdfImage;
      item.image = c.headerCheck;
    }
    header.SetItem(static_cast<int>(i), std::move(item));
  }
}

}  // namespace cv::uictl
