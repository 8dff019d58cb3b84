// The book list control as its hosts see it: identity, methods, events and hosting calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "listctl/ListControlSite.h"
#include "listctl/ListSurface.h"

namespace cv::listctl {

inline constexpr char kBv3VListClassId[] = "{25ED716E-09FC-4473-A9B0-3B02B6D08151}";
inline constexpr char kBv3VListProgId[] = "BV3VLIST.Bv3VListCtrl.1";
inline constexpr char kBv3VListUserTypeName[] = "Bv3VList Control";
inline constexpr char kBv3VListTypeLibId[] = "{81887A09-F40B-4FE8-A0A8-9919CA4E413A}";
inline constexpr char kBv3VListTypeLibName[] = "BV3VLISTLib";
inline constexpr char kBv3VListTypeLibVersion[] = "1.0";
// The dispatch interface; asking the factory for it yields an IBv3VList.
inline constexpr char kDBv3VListIid[] = "{652E2BFD-3E37-4571-AF72-B203085AB1C3}";
inline constexpr char kDBv3VListEventsIid[] = "{D4AB5BA4-B140-4CA7-857F-AF92E40BA29D}";
inline constexpr uint32_t kBv3VListMiscStatus = 0x20191;

// The control's property page.
inline constexpr char kBv3VListPropPageClassId[] = "{342B4547-ACB1-4B89-9E0F-50590A54003D}";
inline constexpr char kBv3VListPropPageProgId[] = "BV3VLIST.Bv3VListPropPage.1";
inline constexpr char kBv3VListPropPageUserTypeName[] = "Bv3VList Property Page";

// Interface ids the control and its page answer to, with the Windows numbers.
inline constexpr char kIUnknownIid[] = "{00000000-0000-0000-C000-000000000046}";
inline constexpr char kIDispatchIid[] = "{00020400-0000-0000-C000-000000000046}";
inline constexpr char kIObjectSafetyIid[] = "{CB5BDC81-93C1-11CF-8F20-00805F2CD064}";
inline constexpr char kISpecifyPropertyPagesIid[] = "{B196B28B-BAB4-101A-B69C-00AA00341D07}";
// Asking the factory for the page's class with this interface yields an IBv3VListPropPage.
inline constexpr char kIPropertyPageIid[] = "{B196B28D-BAB4-101A-B69C-00AA00341D07}";

// Results, with the Windows numbers.
inline constexpr int32_t kSOk = 0;
inline constexpr int32_t kENoInterface = static_cast<int32_t>(0x80004002u);
inline constexpr int32_t kEPointer = static_cast<int32_t>(0x80004003u);
inline constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

// Safety options of IObjectSafety.
inline constexpr uint32_t kSafeForUntrustedCaller = 0x1;
inline constexpr uint32_t kSafeForUntrustedData = 0x2;

// Whether a scripting host may drive an interface of the object on behalf of code it does not trust.
class IObjectSafety {
 public:
  virtual ~IObjectSafety() = default;
  // The options the object supports and has on for riid; E_NOINTERFACE when it lacks riid.
  virtual int32_t GetInterfaceSafetyOptions(const std::string& riid, uint32_t* supported, uint32_t* enabled) = 0;
  // Turns the options in mask on or off as enabled says.
  virtual int32_t SetInterfaceSafetyOptions(const std::string& riid, uint32_t mask, uint32_t enabled) = 0;
};

// A parameter of OnCustomEvent: empty or a string.
using EventParam = std::variant<std::monostate, std::string>;

// The container's side (_DBv3VListEvents). Every event is fired synchronously on the control's
// thread, so a handler may call the control's methods.
class IBv3VListEvents {
 public:
  virtual ~IBv3VListEvents() = default;
  // Asked once per painted row; every output arrives empty (colour 0, flag 0) for every row.
  virtual void GetItemData(int32_t index, std::string& itemText, std::string& secondText, std::string& iconPath,
                           ColorRef& color, int32_t& flag) = 0;
  virtual void OnItemClicked(int32_t row) = 0;
  // The selection, oldest first; a copy valid during the call.
  virtual void OnItemRightClicked(int32_t row, const std::vector<int32_t>& selection) = 0;
  virtual void OnCustomEvent(int32_t eventId, const EventParam& param1, const EventParam& param2) = 0;
};

// The control (_DBv3VList) and what its host window does with it. The same object answers as
// its IObjectSafety.
class IBv3VList : public IObjectSafety {
 public:
  ~IBv3VList() override = default;

  virtual void SetItemCount(int32_t numItems) = 0;
  virtual void MakeItemVisible(int32_t itemIndex) = 0;
  virtual void SelectItem(int32_t itemIndex) = 0;
  virtual void DeSelectItems() = 0;
  virtual void SetArticlesFolder(const std::string& csArticles) = 0;
  virtual void SetArticles(const std::string& articles) = 0;
  virtual void SendTabSelect(const std::string& tabID) = 0;
  virtual void SetCategoryMode() = 0;

  // Whether the control has an interface (QueryInterface without the pointer).
  virtual bool HasInterface(const std::string& iid) const = 0;
  // The class ids of its property pages (ISpecifyPropertyPages), which its Properties verb shows.
  virtual std::vector<std::string> GetPages() const = 0;

  virtual void SetEventSink(IBv3VListEvents* sink) = 0;
  virtual void SetSite(ListControlSite* site) = 0;
  // Icons are drawn by the host's surface, so the host supplies the loader that makes them.
  virtual void SetIconLoader(std::shared_ptr<ListIconLoader> loader) = 0;
  virtual void OnDraw(ListSurface& surface, const ListRect& bounds) = 0;
  // True when the message was consumed (the pointer was on a scroll-bar arrow or the thumb).
  virtual bool OnWndMsg(const MouseInput& input) = 0;
  // A wheel turn over the list: rows to scroll, positive downwards.
  virtual void OnMouseWheel(int rows) = 0;
};

// The control's property page. It has no property controls: only its caption and a text in
// their place.
struct PropPageInfo {
  std::string title;
  std::string text;
};

class IBv3VListPropPage {
 public:
  virtual ~IBv3VListPropPage() = default;
  virtual PropPageInfo GetPageInfo() const = 0;
};

}  // namespace cv::listctl
