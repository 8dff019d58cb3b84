// The book list control: the engine behind the control's methods and events.
#pragma once

#include "listctl/Bv3VList.h"
#include "listctl/VListEngine.h"

namespace cv::listctl {

// Stores no rows; it turns the engine's owner calls into events of its sink. Until its first
// drawing the engine has no owner, so nothing asks for rows and clicks report nothing.
class CBv3VListCtrl : public IBv3VList, private CVListOwner {
 public:
  CBv3VListCtrl() = default;
  ~CBv3VListCtrl() override = default;

  void SetItemCount(int32_t numItems) override;
  void MakeItemVisible(int32_t itemIndex) override;
  void SelectItem(int32_t itemIndex) override;
  void DeSelectItems() override;
  void SetArticlesFolder(const std::string& csArticles) override;
  void SetArticles(const std::string& articles) override { SetArticlesFolder(articles); }
  void SendTabSelect(const std::string& tabID) override;
  void SetCategoryMode() override { engine_.SetCategoryMode(); }

  bool HasInterface(const std::string& iid) const override;
  std::vector<std::string> GetPages() const override { return {kBv3VListPropPageClassId}; }
  // The control is scripted only by the program's own page, so it makes no promise to code that
  // is not trusted: it hands its host the selection and loads icons from paths its host names.
  // No option is supported, none is on, and none can be switched on.
  int32_t GetInterfaceSafetyOptions(const std::string& riid, uint32_t* supported, uint32_t* enabled) override;
  int32_t SetInterfaceSafetyOptions(const std::string& riid, uint32_t mask, uint32_t enabled) override;

  void SetEventSink(IBv3VListEvents* sink) override { sink_ = sink; }
  void SetSite(ListControlSite* site) override { site_ = site; }
  void SetIconLoader(std::shared_ptr<ListIconLoader> loader) override { engine_.SetIconLoader(std::move(loader)); }
  void OnDraw(ListSurface& surface, const ListRect& bounds) override;
  bool OnWndMsg(const MouseInput& input) override;
  void OnMouseWheel(int rows) override;

  const CVListEngine& Engine() const { return engine_; }

 private:
  void GetItemData(int32_t row, RowData& data) override;
  void OnItemClicked(int32_t row) override;
  void OnItemRightClicked(int32_t row, const std::vector<int32_t>& selection) override;
  void Invalidate();

  // Stands in for a missing site: no repaint, no capture, the last drawn area as client area.
  class DetachedSite : public ListControlSite {
   public:
    void Invalidate(bool) override {}
    void SetCapture() override {}
    void ReleaseCapture() override {}
    ListRect ClientRect() const override { return client; }
    ListRect client;
  };

  CVListEngine engine_;
  IBv3VListEvents* sink_ = nullptr;
  ListControlSite* site_ = nullptr;
  DetachedSite detached_;
  bool initialised_ = false;
  ListRect lastClient_;
};

}  // namespace cv::listctl
