// The virtual list engine: row layout and painting, the selection, clicks and the scroll bar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "listctl/ListControlSite.h"
#include "listctl/ListSurface.h"
#include "listctl/SkinScrollBar.h"
#include "listctl/VListData.h"
#include "listctl/VListOwner.h"

namespace cv::listctl {

// Holds no row data: every painted row is asked of the owner. Layout is lazy: a count change or
// a resize takes effect at the next drawing, and operations in between see the old layout.
class CVListEngine {
 public:
  // Slice sizes of the skin: arrow, track end, thumb end, thumb grip.
  static constexpr int kArrow = 19;
  static constexpr int kTrackEnd = 5;
  static constexpr int kThumbEnd = 9;
  static constexpr int kGrip = 19;
  static constexpr int kIconColumn = 18;
  static constexpr ColorRef kSelectedBackground = 0xFFDDDD;
  static constexpr ColorRef kFlaggedBackground = 0xFFFFFF;
  static constexpr ColorRef kPlainBackground = 0xE6E6E6;
  // The category values are choices the user clicks: they are drawn in the page's text colour
  // (#1f2328), not greyed out, so that they do not look disabled on the rows' grey.
  static constexpr ColorRef kCategoryText = 0x28231F;
  static constexpr ColorRef kSeparator = 0xD8E9EC;

  CVListEngine() = default;
  virtual ~CVListEngine() = default;
  CVListEngine(const CVListEngine&) = delete;
  CVListEngine& operator=(const CVListEngine&) = delete;

  // Loads the scroll bar skin; a missing or short skin leaves the list without a scroll bar.
  void Initialise(SkinBitmap skin);
  void SetOwner(CVListOwner* owner) { owner_ = owner; }
  void SetIconLoader(std::shared_ptr<ListIconLoader> loader) { data_.SetIconLoader(std::move(loader)); }

  void OnResize(const ListRect& client);
  void Draw(ListSurface& surface, const ListRect& bounds);
  bool OnMouseMessage(ListControlSite& site, const MouseInput& input);

  void SetItemCount(int32_t count);
  void MakeItemVisible(int32_t row);
  // Moves the first visible row by rows (a wheel turn), within the scroll bar's range.
  void ScrollRows(int rows);
  void SelectItem(int32_t row);
  void DeSelectItems();
  void SetCategoryMode() { categoryMode_ = true; }
  void SetArticlesFolder(std::string folder) { data_.articlesFolder = std::move(folder); }

  int32_t ItemCount() const { return count_; }
  int RowHeight() const { return rowHeight_; }
  int RowsPerPage() const { return rowsPerPage_; }
  bool IsScrollBarShown() const { return barShown_; }
  int32_t FirstVisibleRow() const { return barShown_ ? bar_.Position() : 0; }
  int32_t CurrentRow() const { return currentRow_; }
  bool IsCategoryMode() const { return categoryMode_; }
  const std::vector<int32_t>& Selection() const { return data_.selection; }
  const std::string& ArticlesFolder() const { return data_.articlesFolder; }
  const CSkinScrollBar& ScrollBar() const { return bar_; }
  const CVListData& Data() const { return data_; }

 private:
  void Layout(ListSurface& surface, const ListRect& bounds);

  CSkinScrollBar bar_;
  CVListData data_;
  CVListOwner* owner_ = nullptr;
  int32_t count_ = 0;
  bool clickFlag_ = false;
  bool layoutDirty_ = true;
  int rowHeight_ = 0;
  int rowsPerPage_ = 0;
  bool barShown_ = false;
  int32_t currentRow_ = 0;
  bool categoryMode_ = false;
};

}  // namespace cv::listctl
