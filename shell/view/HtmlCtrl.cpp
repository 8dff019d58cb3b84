// CHtmlCtrl: page-command links, document completion, page calls, elements and frames.
#include "shell/view/HtmlCtrl.h"

#include <glib.h>

#include "shell/view/FrameMessages.h"
#include "shell/view/PageCommandLink.h"

namespace cv::shell {

// Links a page host to a parent window in both directions. Host events arrive through the
// IPageEvents overrides, pass through the virtual "2" steps where there is one, and leave as
// messages to the parent. Calls into the page go straight to the host and do nothing without one.
// Create comes first, because it sets both pointers and subscribes the control; the destructor
// unsubscribes, so the host must still exist then and keeps no pointer to a dead control.
CHtmlCtrl::~CHtmlCtrl() {
  if (host_ != nullptr) host_->SetEvents(nullptr);
}

BOOL CHtmlCtrl::Create(pagehost::IPageHost* host, MessageTarget* parent) {
  if (host == nullptr) return FALSE;
  // Unsubscribes from the earlier host before switching, otherwise that one would go on reporting
  // to this control.
  if (host_ != nullptr) host_->SetEvents(nullptr);
  host_ = host;
  parent_ = parent;
  host_->SetEvents(this);
  return TRUE;
}

void CHtmlCtrl::OnBeforeNavigate2(const std::string& url, bool* cancel) {
  const auto command = ParsePageCommandLink(url);
  if (!command || parent_ == nullptr) return;
  // Posted, not sent, so the navigation callback returns to the host before the command runs.
  PostMessage(parent_, WM_PAGE_COMMAND, static_cast<WPARAM>(*command), 0);
  *cancel = true;
}

void CHtmlCtrl::OnDocumentComplete2(const std::string& url) {
  if (parent_ == nullptr) return;
  // Sent, because the URL travels as a pointer to the caller's string; the handler must copy it if
  // it needs it later.
  SendMessage(parent_, WM_PAGE_LOADED, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&url));
}

bool CHtmlCtrl::OnBeforeNavigate(const std::string& url) {
  // Stored before the virtual call, so that an override can read RawUrl() beside the decoded URL.
  rawUrl_ = url;
  bool cancel = false;
  OnBeforeNavigate2(PercentDecodeOnce(url), &cancel);
  return cancel;
}

void CHtmlCtrl::OnDocumentComplete(const std::string& url) { OnDocumentComplete2(url); }

void CHtmlCtrl::OnContextMenu(int screenX, int screenY) {
  if (parent_ == nullptr) return;
  const CvPoint point{screenX, screenY};
  SendMessage(parent_, WM_PAGE_CONTEXT_MENU, reinterpret_cast<WPARAM>(&point), 0);
}

void CHtmlCtrl::PostPageFunction(const std::string& name, const std::vector<std::string>& args) {
  if (host_ != nullptr && !name.empty()) host_->PostFunction(name, args);
}

BOOL CHtmlCtrl::CallPageFunction(const std::string& name, std::string& result,
                                 const std::vector<std::string>& args) {
  if (host_ == nullptr || name.empty()) return FALSE;
  const pagehost::PageCallResult r = host_->CallFunction(name, args);
  if (!r.ok) return FALSE;
  // A call that succeeds without a text leaves result as the caller passed it.
  if (r.text) result = *r.text;
  return TRUE;
}

BOOL CHtmlCtrl::CallPageFunction0(const std::string& name) {
  std::string ignored;
  return CallPageFunction(name, ignored, {});
}

BOOL CHtmlCtrl::CallPageFunction1(const std::string& name, const std::string& a1) {
  std::string ignored;
  return CallPageFunction(name, ignored, {a1});
}

BOOL CHtmlCtrl::CallPageFunction2(const std::string& name, const std::string& a1, const std::string& a2) {
  std::string ignored;
  return CallPageFunction(name, ignored, {a1, a2});
}

BOOL CHtmlCtrl::ShowElement(const std::string& id, BOOL show) {
  if (host_ == nullptr || id.empty()) return FALSE;
  return host_->ShowElement(id, show != FALSE) ? TRUE : FALSE;
}

BOOL CHtmlCtrl::NavigateFrame(const std::string& frameName, const std::string& url) {
  if (host_ == nullptr || frameName.empty()) return FALSE;
  return host_->NavigateFrame(frameName, url) ? TRUE : FALSE;
}

BOOL CHtmlCtrl::GetFrameDocument(const std::string& frameName, PageDocument* document) {
  if (document == nullptr) return FALSE;
  *document = PageDocument{};
  // The record was reset above, so a failed lookup leaves an invalid document, which GetInputValue
  // refuses.
  if (host_ == nullptr || frameName.empty() || !host_->HasFrameDocument(frameName)) return FALSE;
  *document = PageDocument{frameName, true};
  return TRUE;
}

BOOL CHtmlCtrl::GetInputValue(const PageDocument& document, const std::string& id, std::string& value) {
  if (host_ == nullptr || !document.valid || id.empty()) return FALSE;
  const auto v = host_->GetInputValue(document.frame, id);
  if (!v) return FALSE;
  value = *v;
  return TRUE;
}

void CHtmlCtrl::ShowFindDialog() {
  if (host_ != nullptr) host_->ShowFindBar();
}

}  // namespace cv::shell
