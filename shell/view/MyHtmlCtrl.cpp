// CMyHtmlCtrl: navigation decisions of the main page control.
#include "shell/view/MyHtmlCtrl.h"

#include <gio/gio.h>

#include <memory>

#include "shell/view/FrameMessages.h"
#include "shell/view/PageCommandLink.h"

namespace cv::shell {

// Decides what happens to each navigation of the main page. OnBeforeNavigate2 first turns a
// pseudo-URL into actions, which become messages to the parent window or a call of the external
// opener. Without such actions the base class decides next, and what it lets through must still
// have a local scheme. The opener starts out as OpenInUserBrowser and can be replaced.
bool OpenInUserBrowser(const std::string& url) {
  const std::string scheme = UrlScheme(url);
  if (scheme != "http" && scheme != "https") return false;
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (!ok) {
    g_warning("cannot open %s in the browser: %s", url.c_str(), error != nullptr ? error->message : "?");
    g_clear_error(&error);
  }
  return ok != FALSE;
}

CMyHtmlCtrl::CMyHtmlCtrl() : opener_(OpenInUserBrowser) {}

void CMyHtmlCtrl::SetSearchHighlight(BOOL pending, const std::string& phrase1, const std::string& phrase2,
                                     const std::string& phrase3, BOOL wholeWord, BOOL matchCase) {
  highlight_ = SearchHighlight{pending != FALSE, phrase1, phrase2, phrase3, wholeWord != FALSE, matchCase != FALSE};
}

void CMyHtmlCtrl::OnBeforeNavigate2(const std::string& url, bool* cancel) {
  lastUrl_ = url;
  const std::vector<PseudoUrlAction> actions = DispatchPseudoUrl(url, RawUrl());
  MessageTarget* parent = Parent();
  for (const PseudoUrlAction& a : actions) {
    *cancel = true;
    switch (a.kind) {
      case PseudoUrlAction::SourceMenu:
      case PseudoUrlAction::CategoryMenu: {
        sourceMenu_ = SourceMenuRecord{a.text, a.x, a.y};
        // The message carries a copy of its own: a second link before it is handled must not
        // change the name the first menu shows.
        auto copy = std::make_unique<SourceMenuRecord>(sourceMenu_);
        const UINT msg = a.kind == PseudoUrlAction::SourceMenu ? WM_SOURCE_CONTEXT_MENU : WM_SOURCE_CATEGORY_MENU;
        // Once posted, the record belongs to the message and its receiver; if posting fails, the
        // unique_ptr still frees it here.
        if (PostMessage(parent, msg, reinterpret_cast<WPARAM>(copy.get()), 0)) copy.release();
        break;
      }
      case PseudoUrlAction::ToggleScript:
        // The text belongs to the local action list. The pointer is good just for the duration of
        // this synchronous call, so the handler must copy what it keeps.
        SendMessage(parent, WM_HOME_PAGE_EVENT, 4, reinterpret_cast<LPARAM>(&a.text));
        break;
      case PseudoUrlAction::CategoryCheck:
        SendMessage(parent, WM_HOME_PAGE_EVENT, 2, reinterpret_cast<LPARAM>(&a.text));
        break;
      case PseudoUrlAction::FilterLink:
        filterLink_ = a.text;
        SendMessage(parent, WM_PAGE_FILTER_LINK, reinterpret_cast<WPARAM>(&filterLink_), -1);
        break;
      case PseudoUrlAction::OpenInBrowser:
        if (opener_) opener_(a.text);
        break;
    }
  }
  // Handled links stop here, so neither the base class nor the scheme test sees them.
  if (*cancel) return;
  CHtmlCtrl::OnBeforeNavigate2(url, cancel);
  if (*cancel) return;
  const std::string scheme = UrlScheme(RawUrl());
  // A URL without a scheme gives an empty string and is therefore cancelled as well.
  if (scheme != "res" && scheme != "about") {
    g_message("navigation refused: %s", RawUrl().c_str());
    *cancel = true;
  }
}

}  // namespace cv::shell
