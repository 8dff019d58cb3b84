// The book list control's methods, drawing entry and event firing.
#include "listctl/Bv3VListCtrl.h"

#include "listctl/SkinArtwork.h"

namespace cv::listctl {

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

void CBv3VListCtrl::OnDraw(ListSurface& surface, const ListRect& bounds) {
  if (!initialised_) {
    engine_.Initialise(MakeScrollBarSkin());
    engine_.SetOwner(this);
    initialised_ = true;
  }
  const ListRect client = site_ ? site_->ClientRect() : ListRect{0, 0, bounds.Width(), bounds.Height()};
  detached_.client = client;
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
