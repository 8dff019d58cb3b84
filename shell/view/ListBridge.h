// CListControlEventSink: the program's side of one list control of the page, and the records its messages carry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listctl/Bv3VList.h"
#include "platform/msgloop.h"
#include "platform/pagehost/IPageHost.h"
#include "platform/pagehost/PageResource.h"
#include "platform/wintypes.h"

namespace cv::comreg {
class Instance;
}

namespace cv::shell {

// One row as the frame answers WM_LIST_GET_ITEM_DATA; it lives on the sink's stack during the send.
struct ListRowData {
  int row = 0;
  std::string text;
  std::string secondText;
  std::string iconName;  // the icon's full path, or empty
  listctl::ColorRef color = 0;
  BOOL flag = FALSE;     // TRUE: painted white (read), FALSE: light grey
};

// The selection of a right click (row indexes in selection order), a copy valid during the send.
struct ListSelection {
  int32_t row = 0;
  std::vector<int32_t> rows;
};

// A custom event of the control (event 0: a category tab chosen, its id in first).
struct ListCustomEvent {
  long eventId = 0;
  listctl::EventParam first;
  listctl::EventParam second;
};

// The page side of a list: where the control is shown and what it is told. The page host's
// surface is the usual one; tests and benchmarks drive the control without a page.
//
// The sink creates the control by its class id (the library registered for it), shows it in the
// page element of the given name as a picture that the page loads from "res://lists/<name>.png",
// and turns the page's pointer, wheel and size reports into the control's input. The control
// fires its events on the main thread, synchronously; each becomes a frame message sent to the
// owner with this sink as wParam. It does not know what the rows are: the owner answers.
class CListControlEventSink : public listctl::IBv3VListEvents, private listctl::ListControlSite, private MessageTarget {
 public:
  CListControlEventSink();
  ~CListControlEventSink() override;
  CListControlEventSink(const CListControlEventSink&) = delete;
  CListControlEventSink& operator=(const CListControlEventSink&) = delete;

  // Drops an earlier connection, creates the control and shows it in the page element named
  // objectName. FALSE (and unconnected) when the page has no such element or the control's
  // class cannot be created; no error is shown.
  BOOL Connect(pagehost::IPageHost* page, const std::string& objectName);
  void Disconnect();
  bool IsConnected() const { return control_ != nullptr; }
  void SetOwner(MessageTarget* owner) { owner_ = owner; }
  const std::string& ObjectName() const { return name_; }

  // The control's methods; FALSE when there is no control.
  BOOL SetItemCount(long count);
  BOOL MakeItemVisible(long row);
  BOOL SelectItem(long row);
  BOOL DeSelectItems();
  BOOL SetArticles(const std::string& articlesFolder);
  BOOL SetCategoryMode();

  // The list as a PNG at its current size in the page (false when it has none yet or no control).
  bool Render(std::string* png);
  // Sets the size the list is drawn at, as the page reports it (tests and benchmarks use it).
  void Resize(int width, int height);
  // Feeds one report of the page's surface (pointer, wheel, size, tab), as the page host does.
  void OnSurfaceInput(const pagehost::SurfaceInput& input);
  listctl::IBv3VList* Control() const { return control_; }

  // Answers "res://lists/<name>.png?..." from the connected sink of that name; nothing otherwise.
  static std::optional<pagehost::PageResource> LoadListPicture(std::string_view url);

  // IBv3VListEvents
  void GetItemData(int32_t index, std::string& itemText, std::string& secondText, std::string& iconPath,
                   listctl::ColorRef& color, int32_t& flag) override;
  void OnItemClicked(int32_t row) override;
  void OnItemRightClicked(int32_t row, const std::vector<int32_t>& selection) override;
  void OnCustomEvent(int32_t eventId, const listctl::EventParam& param1, const listctl::EventParam& param2) override;

 private:
  // ListControlSite
  void Invalidate(bool erase) override;
  void SetCapture() override {}  // the page captures the pointer on a press by itself
  void ReleaseCapture() override {}
  listctl::ListRect ClientRect() const override { return {0, 0, width_, height_}; }
  // MessageTarget: the coalesced repaint.
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  LRESULT Send(UINT msg, LPARAM lParam);

  std::unique_ptr<comreg::Instance> instance_;
  listctl::IBv3VList* control_ = nullptr;
  pagehost::IPageHost* page_ = nullptr;
  uint64_t connection_ = 0;
  MessageTarget* owner_ = nullptr;
  std::string name_;
  int width_ = 0;
  int height_ = 0;
  unsigned generation_ = 0;
  bool repaintPosted_ = false;
};

// A side of the list as the page reports it, as the list takes it: 0 for none, and no more than
// any screen shows, so that neither the picture drawn at that size nor the rows' coordinates
// can grow past what an int and the memory hold.
constexpr int kMaxListSide = 16384;
int ListSide(int reported);

// The pointer message of a surface report of the page (pointer kinds; any other is a move).
listctl::MouseInput SurfaceMouseInput(const pagehost::SurfaceInput& input);

// Makes sure the list control's class can be created: when no library is registered for it, the
// one beside the program is registered. False (with a reason) when that fails.
bool EnsureListControlRegistered(std::string* error = nullptr);

}  // namespace cv::shell
