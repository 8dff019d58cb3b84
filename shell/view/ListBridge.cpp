// CListControlEventSink: list controls by class id, drawn into the page's canvas, their events as frame messages.
#include "shell/view/ListBridge.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "listctl/CairoListSurface.h"
#include "listctl/ListImage.h"
#include "platform/comreg/comreg.h"
#include "shell/view/FrameMessages.h"

namespace cv::shell {

namespace {

// Runs one list control inside a page element. Page input goes through OnSurfaceInput to the
// control; the control's events go to the owner as synchronous messages, and the owner fills in
// row data during the send. Drawing takes a detour: Invalidate posts a repaint to the sink itself,
// the repaint gives the page a new picture URL, and LoadListPicture finds the sink by name in a
// shared registry and renders it. Nothing is drawn until the sink is connected and the page has
// reported a size.
constexpr UINT kRepaint = WM_USER + 1;
constexpr std::string_view kPictureUrl = "res://lists/";

// The connected sinks by object name, for the res:// scheme. Main thread only.
std::map<std::string, CListControlEventSink*>& Registry() {
  // Built on first use, so it does not depend on the initialization order of other files.
  static std::map<std::string, CListControlEventSink*> sinks;
  return sinks;
}

}  // namespace

listctl::MouseInput SurfaceMouseInput(const pagehost::SurfaceInput& in) {
  listctl::MouseInput m;
  m.x = in.x;
  m.y = in.y;
  // Starts from the buttons the page reports as held; the cases below correct the bit of the
  // button that changed.
  if (in.leftHeld) m.keys |= listctl::kKeyLButton;
  if (in.rightHeld) m.keys |= listctl::kKeyRButton;
  if (in.shift) m.keys |= listctl::kKeyShift;
  switch (in.kind) {
    case pagehost::SurfaceInput::Down:
      m.message = in.button == 2 ? listctl::MouseMessage::RButtonDown : listctl::MouseMessage::LButtonDown;
      // The pressed button is added here, so the control sees it even if the page's held flags do
      // not include it yet.
      m.keys |= in.button == 2 ? listctl::kKeyRButton : listctl::kKeyLButton;
      break;
    case pagehost::SurfaceInput::DoubleClick:
      m.message = listctl::MouseMessage::LButtonDblClk;
      m.keys |= listctl::kKeyLButton;
      break;
    case pagehost::SurfaceInput::Up:
      m.message = listctl::MouseMessage::LButtonUp;
      // The released button must not count as held in its own up message.
      m.keys &= ~listctl::kKeyLButton;
      break;
    default:
      m.message = listctl::MouseMessage::Move;
  }
  return m;
}

bool EnsureListControlRegistered(std::string* error) {
  // A library that is already registered wins over the one beside the program.
  if (comreg::ServerForClass(listctl::kBv3VListClassId)) return true;
  std::error_code ec;
  // The link leads to the running executable, so the library is found whatever the working
  // directory is.
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    if (error) *error = "cannot find the program's folder: " + ec.message();
    return false;
  }
  return comreg::RegisterServer(program.parent_path() / "libBv3VList.so", error) == comreg::kOk;
}

CListControlEventSink::CListControlEventSink() = default;

CListControlEventSink::~CListControlEventSink() { Disconnect(); }

BOOL CListControlEventSink::Connect(pagehost::IPageHost* page, const std::string& objectName) {
  // Runs before the checks, so a failed Connect also ends the earlier connection.
  Disconnect();
  if (page == nullptr || objectName.empty()) return FALSE;
  std::string error;
  if (!EnsureListControlRegistered(&error)) {
    g_message("list control %s: %s", objectName.c_str(), error.c_str());
    return FALSE;
  }
  auto instance = comreg::CreateInstance(listctl::kBv3VListClassId, listctl::kDBv3VListIid, &error);
  if (!instance) {
    g_message("list control %s: %s", objectName.c_str(), error.c_str());
    return FALSE;
  }
  // The callback captures this, which is why Disconnect must end the connection before the sink
  // goes away.
  const uint64_t connection =
      page->ConnectSurface(objectName, [this](const pagehost::SurfaceInput& input) { OnSurfaceInput(input); });
  // Up to here only locals were set; returning now releases the new instance and leaves the sink
  // unconnected.
  if (connection == 0) return FALSE;
  instance_ = std::move(instance);
  // Borrowed from instance_, which owns the control, so it is valid only as long as that instance.
  control_ = instance_->As<listctl::IBv3VList>();
  page_ = page;
  connection_ = connection;
  name_ = objectName;
  control_->SetEventSink(this);
  control_->SetSite(this);
  control_->SetIconLoader(std::make_shared<listctl::CairoIconLoader>());
  // If two sinks use the same name, the later one answers for its picture.
  Registry()[name_] = this;
  Invalidate(true);
  return TRUE;
}

void CListControlEventSink::Disconnect() {
  if (control_ == nullptr) return;
  auto it = Registry().find(name_);
  // Removes the entry only if it is still this sink's, so a later sink of the same name stays
  // reachable.
  if (it != Registry().end() && it->second == this) Registry().erase(it);
  if (page_ != nullptr && connection_ != 0) page_->DisconnectElement(connection_);
  // The control lets go of the sink before the instance is released, so it cannot call back during
  // its own teardown.
  control_->SetEventSink(nullptr);
  control_->SetSite(nullptr);
  control_ = nullptr;
  instance_.reset();
  page_ = nullptr;
  connection_ = 0;
  // A new connection has no picture until the page reports a size again.
  width_ = height_ = 0;
}

BOOL CListControlEventSink::SetItemCount(long count) {
  if (control_ == nullptr) return FALSE;
  control_->SetItemCount(static_cast<int32_t>(count));
  return TRUE;
}

BOOL CListControlEventSink::MakeItemVisible(long row) {
  if (control_ == nullptr) return FALSE;
  control_->MakeItemVisible(static_cast<int32_t>(row));
  return TRUE;
}

BOOL CListControlEventSink::SelectItem(long row) {
  if (control_ == nullptr) return FALSE;
  control_->SelectItem(static_cast<int32_t>(row));
  return TRUE;
}

BOOL CListControlEventSink::DeSelectItems() {
  if (control_ == nullptr) return FALSE;
  control_->DeSelectItems();
  return TRUE;
}

BOOL CListControlEventSink::SetArticles(const std::string& articlesFolder) {
  if (control_ == nullptr) return FALSE;
  control_->SetArticles(articlesFolder);
  return TRUE;
}

BOOL CListControlEventSink::SetCategoryMode() {
  if (control_ == nullptr) return FALSE;
  control_->SetCategoryMode();
  Invalidate(true);
  return TRUE;
}

bool CListControlEventSink::Render(std::string* png) {
  if (control_ == nullptr || width_ <= 0 || height_ <= 0) return false;
  return listctl::RenderListPng(*control_, width_, height_, png);
}

// For example, -5 becomes 0 and 20000 becomes 16384.
int ListSide(int reported) { return std::clamp(reported, 0, kMaxListSide); }

void CListControlEventSink::Resize(int width, int height) {
  width_ = ListSide(width);
  height_ = ListSide(height);
}

void CListControlEventSink::OnSurfaceInput(const pagehost::SurfaceInput& input) {
  if (control_ == nullptr) return;
  switch (input.kind) {
    case pagehost::SurfaceInput::Size:
      Resize(input.width, input.height);
      Invalidate(true);
      return;
    case pagehost::SurfaceInput::Wheel:
      control_->OnMouseWheel(input.wheelRows);
      return;
    case pagehost::SurfaceInput::Tab:
      control_->SendTabSelect(input.text);
      return;
    default:
      // Pointer kinds are translated first; an unknown kind reaches the control as a move.
      control_->OnWndMsg(SurfaceMouseInput(input));
  }
}

std::optional<pagehost::PageResource> CListControlEventSink::LoadListPicture(std::string_view url) {
  if (url.substr(0, kPictureUrl.size()) != kPictureUrl) return std::nullopt;
  std::string_view rest = url.substr(kPictureUrl.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  constexpr std::string_view kPng = ".png";
  // A bare ".png" is refused too, since it names no list.
  if (rest.size() <= kPng.size() || rest.substr(rest.size() - kPng.size()) != kPng) return std::nullopt;
  const auto it = Registry().find(std::string(rest.substr(0, rest.size() - kPng.size())));
  if (it == Registry().end()) return std::nullopt;
  pagehost::PageResource r{"image/png", {}, {}};
  if (!it->second->Render(&r.data)) return std::nullopt;
  return r;
}

void CListControlEventSink::Invalidate(bool) {
  // Many changes in one handler make one picture, once the handler is done.
  if (repaintPosted_ || control_ == nullptr) return;
  // The flag takes the result of the post, so a post that fails does not block later repaints.
  repaintPosted_ = PostMessage(this, kRepaint, 0, 0);
}

LRESULT CListControlEventSink::OnMessage(UINT msg, WPARAM, LPARAM) {
  if (msg != kRepaint) return 0;
  // Cleared before the size check, so that a repaint skipped for lack of a size does not block the
  // next one.
  repaintPosted_ = false;
  if (page_ == nullptr || connection_ == 0 || width_ <= 0 || height_ <= 0) return 0;
  // The counter gives each picture a new URL (g=1, then g=2), so the page loads it again instead
  // of showing the earlier one.
  page_->ShowSurfaceImage(connection_, std::string(kPictureUrl) + name_ + ".png?g=" + std::to_string(++generation_));
  return 0;
}

LRESULT CListControlEventSink::Send(UINT msg, LPARAM lParam) {
  if (owner_ == nullptr) return 0;
  return SendMessage(owner_, msg, reinterpret_cast<WPARAM>(this), lParam);
}

void CListControlEventSink::GetItemData(int32_t index, std::string& itemText, std::string& secondText,
                                        std::string& iconPath, listctl::ColorRef& color, int32_t& flag) {
  // Without an owner the output arguments keep the values the control passed in.
  if (owner_ == nullptr) return;
  ListRowData row;
  row.row = index;
  // The send returns only after the owner has filled the record on this stack, so its strings can
  // be moved out below.
  Send(WM_LIST_GET_ITEM_DATA, reinterpret_cast<LPARAM>(&row));
  itemText = std::move(row.text);
  secondText = std::move(row.secondText);
  iconPath = std::move(row.iconName);
  color = row.color;
  flag = row.flag != FALSE ? 1 : 0;
}

void CListControlEventSink::OnItemClicked(int32_t row) { Send(WM_LIST_ITEM_CLICKED, row); }

void CListControlEventSink::OnItemRightClicked(int32_t row, const std::vector<int32_t>& selection) {
  // Lives until the send returns; an owner that needs the selection later must copy it.
  const ListSelection copy{row, selection};
  Send(WM_LIST_ITEM_RIGHT_CLICKED, reinterpret_cast<LPARAM>(&copy));
}

void CListControlEventSink::OnCustomEvent(int32_t eventId, const listctl::EventParam& param1,
                                          const listctl::EventParam& param2) {
  const ListCustomEvent event{eventId, param1, param2};
  Send(WM_LIST_CUSTOM_EVENT, reinterpret_cast<LPARAM>(&event));
}

}  // namespace cv::shell
