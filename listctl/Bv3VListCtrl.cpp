// The book list control's methods, drawing entry and event firing.
#include "listctl/Bv3VListCtrl.h"

#include <strings.h>

#include "listctl/SkinArtwork.h"

namespace cv::listctl {

// Passes the list commands on to the engine and turns the engine's owner calls into events of the
// sink. Commands that change the count, the position or the selection ask the site for a repaint
// right after the engine call, so the new state shows at the next OnDraw. That drawing entry also
// gives the engine its skin and owner, once, and tells it of a new client area before it paints.
// Site and sink are plain pointers that may be null: each use tests them first.
void CBv3VListCtrl::Invalidate() {
  if (site_) site_->Invalidate(true);
}

void CBv3VListCtrl::SetItemCount(int32_t numItems) {
  engine_.SetItemCount(numItems);
  Invalidate();
}

void CBv3VListCtrl::MakeItemVisible(int32_t itemIndex) {
  engine_.MakeItemVisible(itemIndex);
  Invalidate();
}

void CBv3VListCtrl::SelectItem(int32_t itemIndex) {
  engine_.SelectItem(itemIndex);
  Invalidate();
}

void CBv3VListCtrl::DeSelectItems() {
  engine_.DeSelectItems();
  Invalidate();
}

void CBv3VListCtrl::SetArticlesFolder(const std::string& csArticles) { engine_.SetArticlesFolder(csArticles); }

void CBv3VListCtrl::SendTabSelect(const std::string& tabID) {
  if (sink_) sink_->OnCustomEvent(0, EventParam(tabID), EventParam());
}

bool CBv3VListCtrl::HasInterface(const std::string& iid) const {
  for (const char* known : {kIUnknownIid, kIDispatchIid, kDBv3VListIid, kIObjectSafetyIid, kISpecifyPropertyPagesIid}) {
    if (strcasecmp(iid.c_str(), known) == 0) return true;
  }
  return false;
}

// Both outputs are zeroed before the id is looked up, so a caller that gets kENoInterface still
// reads defined values. If either pointer is null, neither output is written.
int32_t CBv3VListCtrl::GetInterfaceSafetyOptions(const std::string& riid, uint32_t* supported, uint32_t* enabled) {
  if (supported == nullptr || enabled == nullptr) return kEPointer;
  *supported = 0;
  *enabled = 0;
  return HasInterface(riid) ? kSOk : kENoInterface;
}

int32_t CBv3VListCtrl::SetInterfaceSafetyOptions(const std::string& riid, uint32_t mask, uint32_t enabled) {
  if (!HasInterface(riid)) return kENoInterface;
  constexpr uint32_t kKnown = kSafeForUntrustedCaller | kSafeForUntrustedData;
  // A mask bit outside the two known options fails before enabled is looked at. Bits set in
  // enabled but not in mask are ignored.
  if ((mask & ~kKnown) != 0) return kEFail;
  // Switching an option off asks for nothing the control does not already do.
  return (mask & enabled) != 0 ? kEFail : kSOk;
}

void CBv3VListCtrl::OnDraw(ListSurface& surface, const ListRect& bounds) {
  if (!initialised_) {
    engine_.Initialise(MakeScrollBarSkin());
    engine_.SetOwner(this);
    initialised_ = true;
  }
  const ListRect client = site_ ? site_->ClientRect() : ListRect{0, 0, bounds.Width(), bounds.Height()};
  // Kept up to date even while a site is set, so that pointer messages arriving after the site is
  // removed still find the last drawn area.
  detached_.client = client;
  // lastClient_ starts as an empty rectangle, so the first drawing of a non-empty area counts as a
  // resize too.
  if (client != lastClient_) {
    engine_.OnResize(client);
    lastClient_ = client;
  }
  engine_.Draw(surface, bounds);
}

bool CBv3VListCtrl::OnWndMsg(const MouseInput& input) {
  return engine_.OnMouseMessage(site_ ? *site_ : detached_, input);
}

void CBv3VListCtrl::OnMouseWheel(int rows) {
  engine_.ScrollRows(rows);
  Invalidate();
}

// Without a sink, data stays as the engine passed it in.
void CBv3VListCtrl::GetItemData(int32_t row, RowData& data) {
  if (sink_) sink_->GetItemData(row, data.text, data.secondText, data.iconPath, data.color, data.flag);
}

void CBv3VListCtrl::OnItemClicked(int32_t row) {
  if (sink_) sink_->OnItemClicked(row);
}

void CBv3VListCtrl::OnItemRightClicked(int32_t row, const std::vector<int32_t>& selection) {
  if (sink_) sink_->OnItemRightClicked(row, selection);
}

}  // namespace cv::listctl
