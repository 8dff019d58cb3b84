// The virtual list engine: layout, row painting, selection and click handling.
#include "listctl/VListEngine.h"

#include <algorithm>
#include <cstdint>

namespace cv::listctl {

namespace {
// "Åy": the tallest capital and the deepest descender give the row height.
constexpr std::string_view kRowSample = "\xC3\x85y";
}  // namespace

void CVListEngine::Initialise(SkinBitmap skin) {
  // The placeholder geometry is replaced at the first resize.
  bar_.Load(std::move(skin), kArrow, kTrackEnd, kThumbEnd, kGrip, 100, 30, 800);
}

void CVListEngine::OnResize(const ListRect& client) {
  bar_.SetGeometry(client.right - bar_.Width(), client.top, client.Height());
  layoutDirty_ = true;
}

void CVListEngine::Layout(ListSurface& surface, const ListRect& bounds) {
  rowHeight_ = surface.MeasureText(kRowSample).height;
  rowsPerPage_ = rowHeight_ > 0 ? bounds.Height() / rowHeight_ : 0;
  if (rowsPerPage_ > 0 && rowsPerPage_ < count_) {
    const int range = count_ - rowsPerPage_ + 1;
    const int kept = bar_.Position();
    bar_.SetRange(range);
    bar_.SetPosition(kept < range ? kept : range - 1);
    bar_.SetPageProportion(static_cast<double>(rowsPerPage_) / count_);
    barShown_ = true;
  } else {
    barShown_ = false;
  }
  layoutDirty_ = false;
}

void CVListEngine::Draw(ListSurface& surface, const ListRect& bounds) {
  if (layoutDirty_) Layout(surface, bounds);

  // Every row is one row height tall, the same height that clicks are measured in, so a row
  // with an empty text or a line break cannot shift the rows below it away from their clicks.
  const int height = bounds.Height();
  if (owner_ && rowHeight_ > 0) {
    int y = 0;
    for (int32_t row = FirstVisibleRow(); y < height && row < count_; ++row, y += rowHeight_) {
      RowData data;  // fresh for every row: nothing of the previous row shows through
      owner_->GetItemData(row, data);
      const ColorRef textColor = categoryMode_ ? kCategoryText : data.color;
      ListRect r{bounds.left, bounds.top + y, bounds.right, bounds.top + y + rowHeight_};

      const ColorRef background = data_.IsSelected(row) ? kSelectedBackground
                                  : data.flag != 0      ? kFlaggedBackground
                                                        : kPlainBackground;
      surface.FillRect({bounds.left + kIconColumn + 1, r.top + 1, bounds.right - 1, r.bottom - 1}, background);

      if (!categoryMode_ && !data.iconPath.empty()) {
        if (const ListIcon* icon = data_.GetIcon(data.iconPath)) surface.DrawIcon(*icon, r.left, r.top);
      }

      r.left += kIconColumn;
      r.right += kIconColumn;
      surface.DottedLine(r.left, r.right, r.bottom, kSeparator);
      surface.DrawText(r, data.text, textColor);
    }
  }
  if (barShown_) bar_.Draw(surface, bounds.left, bounds.top);
}

bool CVListEngine::OnMouseMessage(ListControlSite& site, const MouseInput& input) {
  bool handled = false;
  switch (input.message) {
    case MouseMessage::Move:
      // A hidden bar is not there to be hit.
      if (barShown_) handled = bar_.OnMouse(site, input.keys, input.x, input.y, CSkinScrollBar::Action::Move);
      break;
    case MouseMessage::LButtonDown:
    case MouseMessage::LButtonDblClk:
      if (barShown_) handled = bar_.OnMouse(site, input.keys, input.x, input.y, CSkinScrollBar::Action::Down);
      break;
    case MouseMessage::LButtonUp:
      handled = bar_.OnMouse(site, input.keys, input.x, input.y, CSkinScrollBar::Action::Up);
      break;
    case MouseMessage::CaptureChanged:
      bar_.OnCaptureChanged(site);
      return false;
    case MouseMessage::RButtonDown:
      break;
  }
  const bool left = input.message == MouseMessage::LButtonDown;
  if (!left && input.message != MouseMessage::RButtonDown) return handled;

  ListRect rows = site.ClientRect();
  if (barShown_) rows.right -= bar_.Width();
  if (!rows.Contains(input.x, input.y) || rowHeight_ <= 0) return handled;
  const int offset = (input.y - rows.top) / rowHeight_;
  const int32_t row = FirstVisibleRow() + offset;
  site.Invalidate(true);
  // Below the last row there is nothing to select or report.
  if (!owner_ || row >= count_) return handled;

  currentRow_ = row;
  auto& selection = data_.selection;
  if (input.keys & kKeyShift) {
    selection.push_back(row);
  } else if (left) {
    selection.assign(1, row);
  } else if (selection.size() > 1 && selection.back() == row) {
    selection.push_back(row);  // right click on the newest of several keeps them all
  } else {
    selection.assign(1, row);
  }
  clickFlag_ = true;
  if (left) {
    owner_->OnItemClicked(row);
  } else {
    // The owner may change the selection meanwhile, so it gets a copy. Rows at or past the
    // count can still be selected from before the count shrank; a host that indexes its list
    // with them would read past its end, so they stay out of the copy.
    std::vector<int32_t> snapshot;
    snapshot.reserve(selection.size());
    for (int32_t selected : selection) {
      if (selected < count_) snapshot.push_back(selected);
    }
    owner_->OnItemRightClicked(row, snapshot);
  }
  return handled;
}

void CVListEngine::SetItemCount(int32_t count) {
  // A negative count would read as a huge unsigned one and have rows asked that the host never had.
  count_ = std::max<int32_t>(count, 0);
  // The selection, the current row and the position stay: a host that reloads its list with
  // the same rows keeps what the user selected.
  layoutDirty_ = true;
}

void CVListEngine::MakeItemVisible(int32_t row) {
  if (row < 0 || row >= count_ || rowsPerPage_ == 0) return;
  const int32_t first = FirstVisibleRow();
  if (first <= row && row <= first + rowsPerPage_) return;
  int32_t start = rowsPerPage_ * (row / rowsPerPage_);
  // A page start past the last position would scroll the thumb out of its track. The last
  // position comes from the current count, which the bar's range learns only at the next
  // drawing: a host that changes the count and selects at once must not get the old limit.
  if (count_ > rowsPerPage_) start = std::min(start, count_ - rowsPerPage_);
  bar_.SetPosition(start);
}

void CVListEngine::ScrollRows(int rows) {
  if (!barShown_ || rows == 0 || bar_.Range() <= 0) return;
  // Summed wide: a turn of any size from the page ends at the top or the bottom, never wraps.
  const int64_t wanted = static_cast<int64_t>(bar_.Position()) + rows;
  bar_.SetPosition(static_cast<int>(std::clamp<int64_t>(wanted, 0, bar_.Range() - 1)));
}

void CVListEngine::SelectItem(int32_t row) {
  if (row < 0 || row >= count_) return;
  currentRow_ = row;
  if (!clickFlag_) data_.selection.assign(1, row);
  MakeItemVisible(row);
  clickFlag_ = false;
}

void CVListEngine::DeSelectItems() {
  data_.selection.clear();
  data_.selection.shrink_to_fit();
}

}  // namespace cv::listctl
