// CPageTabCtrl and CTabPageDialog: tab pages (one child page per tab), without a display.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace cv::uictl {

struct PageRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PageRect&) const = default;
};

enum class TabSide { Top, Bottom, Left, Right };

// Where a page goes inside a client area of cx by cy, with tabs of itemWidth by itemHeight in
// rows rows on side: 4 pixels in from every edge and clear of the tab rows (or columns).
PageRect PlaceTabPage(int cx, int cy, int itemWidth, int itemHeight, int rows, TabSide side);

// A page window as the tab control drives it; the focus handle is whatever the toolkit uses.
class ITabPage {
 public:
  virtual ~ITabPage() = default;
  virtual void ShowPage(bool show) = 0;
  virtual void PlacePage(const PageRect& rect) = 0;
  virtual void DestroyPage() = 0;
};

// The toolkit's keyboard focus: which window has it, and giving it to one (null: none).
class IFocusTracker {
 public:
  virtual ~IFocusTracker() = default;
  virtual void* GetFocus() = 0;
  virtual void SetFocus(void* window) = 0;
};

// One page per tab; changing the tab hides the old page (remembering which of its windows had
// the focus) and shows and places the new one (giving that window the focus back).
class CPageTabCtrl {
 public:
  explicit CPageTabCtrl(IFocusTracker* focus) : focus_(focus) {}
  virtual ~CPageTabCtrl();
  CPageTabCtrl(const CPageTabCtrl&) = delete;
  CPageTabCtrl& operator=(const CPageTabCtrl&) = delete;

  // Appends a tab with its page (owned pages end with the control) and the caller's data.
  int AddPage(ITabPage* page, bool owned, void* data);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  int GetCurrent() const { return current_; }

  // The tab control's area and its tabs' geometry, for placing the shown page.
  void SetGeometry(int cx, int cy, int itemWidth, int itemHeight, int rows, TabSide side);
  // Moves to tab index (the changing and changed steps of a selection change).
  void Select(int index);
  void OnSetFocus();
  void OnKillFocus();
  // From the last tab to the first: the removed hook, the page destroyed, an owned page deleted.
  void Destroy();

 protected:
  virtual void OnPageActivated(int, void*) {}
  virtual void OnPageDeactivating(int, void*) {}
  virtual void OnPageRemoved(int, void*) {}

 private:
  struct Page {
    ITabPage* page;
    std::unique_ptr<ITabPage> owned;
    void* focus = nullptr;
    void* data = nullptr;
  };
  IFocusTracker* focus_;
  std::vector<Page> pages_;
  int current_ = -1;
  int cx_ = 0, cy_ = 0, itemWidth_ = 0, itemHeight_ = 0, rows_ = 1;
  TabSide side_ = TabSide::Top;
};

// The base of a page: it handles a command or notification itself first and, when its flag says
// so, passes it on to its parent; the parent's answer is then the result.
class CTabPageDialog {
 public:
  using Handler = std::function<bool(int id, int code)>;
  CTabPageDialog(int templateId, CTabPageDialog* parent) : templateId_(templateId), parent_(parent) {}
  virtual ~CTabPageDialog() = default;

  int GetTemplateId() const { return templateId_; }
  void SetOwnHandler(Handler handler) { own_ = std::move(handler); }

  bool forwardCommands = false;
  bool forwardEvents = false;
  bool forwardNotifications = false;

  static constexpr int kControlEvent = -100;  // the control-event code of command routing

  bool OnCommand(int id, int code);
  bool OnNotify(int id, int code);
  bool OnCmdMsg(int id, int code);

 private:
  int templateId_;
  CTabPageDialog* parent_;
  Handler own_;
};

}  // namespace cv::uictl
