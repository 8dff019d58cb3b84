// CPageTabCtrl and CTabPageDialog: page placement, selection, focus memory and forwarding.
#include "tabpages/PageTabCtrl.h"

namespace cv::uictl {

// Switches between child pages, one per tab, and passes dialog commands up a chain of parents.
// Select records the old page's focus window and hides it, then places the new page in the
// rectangle PlaceTabPage works out from the stored geometry, so SetGeometry has to come first.
// Each tab's stored focus window is shared by Select, OnSetFocus and OnKillFocus. CTabPageDialog
// works apart from the tab control.
PageRect PlaceTabPage(int cx, int cy, int itemWidth, int itemHeight, int rows, TabSide side) {
  if (side == TabSide::Left || side == TabSide::Right) {
    const int tabs = itemWidth * rows;
    return PageRect{side == TabSide::Left ? tabs + 4 : 4, 4, cx - tabs - 8, cy - 8};
  }
  // One top row 20 high in a 400 by 300 area puts the page at (4, 24), 392 by 272.
  const int tabs = itemHeight * rows;
  return PageRect{4, side == TabSide::Top ? tabs + 4 : 4, cx - 8, cy - tabs - 8};
}

CPageTabCtrl::~CPageTabCtrl() { Destroy(); }

int CPageTabCtrl::AddPage(ITabPage* page, bool owned, void* data) {
  Page p{page, owned ? std::unique_ptr<ITabPage>(page) : nullptr, nullptr, data};
  pages_.push_back(std::move(p));
  if (page != nullptr) page->ShowPage(false);
  return GetPageCount() - 1;
}

void CPageTabCtrl::SetGeometry(int cx, int cy, int itemWidth, int itemHeight, int rows, TabSide side) {
  cx_ = cx;
  cy_ = cy;
  itemWidth_ = itemWidth;
  itemHeight_ = itemHeight;
  rows_ = rows;
  side_ = side;
}

void CPageTabCtrl::Select(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  if (current_ >= 0) {
    Page& old = pages_[static_cast<size_t>(current_)];
    OnPageDeactivating(current_, old.data);
    if (old.page != nullptr) {
      // Read before the page is hidden, because hiding a window can take the focus from it.
      if (focus_ != nullptr) old.focus = focus_->GetFocus();
      old.page->ShowPage(false);
    }
  }
  current_ = index;
  Page& now = pages_[static_cast<size_t>(index)];
  if (now.page != nullptr) {
    if (focus_ != nullptr) focus_->SetFocus(now.focus);
    now.page->PlacePage(PlaceTabPage(cx_, cy_, itemWidth_, itemHeight_, rows_, side_));
    now.page->ShowPage(true);
  }
  OnPageActivated(index, now.data);
}

void CPageTabCtrl::OnSetFocus() {
  if (current_ >= 0 && focus_ != nullptr) focus_->SetFocus(pages_[static_cast<size_t>(current_)].focus);
}

void CPageTabCtrl::OnKillFocus() {
  if (current_ >= 0 && focus_ != nullptr) pages_[static_cast<size_t>(current_)].focus = focus_->GetFocus();
}

// Run from the base destructor, OnPageRemoved reaches only the empty base version; a derived class
// gets its hook only if Destroy runs earlier. A second call finds no pages.
void CPageTabCtrl::Destroy() {
  for (int i = GetPageCount() - 1; i >= 0; --i) {
    Page& p = pages_[static_cast<size_t>(i)];
    OnPageRemoved(i, p.data);
    if (p.page != nullptr) p.page->DestroyPage();
  }
  pages_.clear();
  current_ = -1;
}

bool CTabPageDialog::OnCommand(int id, int code) {
  const bool handled = own_ && own_(id, code);
  if (forwardCommands && parent_ != nullptr) return parent_->OnCommand(id, code);
  return handled;
}

bool CTabPageDialog::OnNotify(int id, int code) {
  const bool handled = own_ && own_(id, code);
  if (forwardNotifications && parent_ != nullptr) return parent_->OnNotify(id, code);
  return handled;
}

// Only kControlEvent goes up; other codes stay here even with the flag set.
bool CTabPageDialog::OnCmdMsg(int id, int code) {
  const bool handled = own_ && own_(id, code);
  if (forwardEvents && code == kControlEvent && parent_ != nullptr) return parent_->OnCmdMsg(id, code);
  return handled;
}

}  // namespace cv::uictl
