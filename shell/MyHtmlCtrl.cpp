// CMyHtmlCtrl: navigation decisions of the main page control.
#include "shell/MyHtmlCtrl.h"

#include <gio/gio.h>

#include <memory>

#include "shell/PageCommandLink.h"

namespace cv::shell {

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

void CMyHtmlCtrl::OnBeforeNavigate2(const std::string& url, bool* cancel) {
  // The scheme is taken from the URL as the browser gave it: a link that merely contains
  // "http:" somewhere (a file: or javascript: URL) is not a web link.
  const std::string scheme = UrlScheme(RawUrl());
  if (scheme == "http" || scheme == "https") {
    if (opener_) opener_(RawUrl());
    *cancel = true;
    return;
  }
  CHtmlCtrl::OnBeforeNavigate2(url, cancel);
  if (*cancel) return;
  if (scheme != "res" && scheme != "about") {
    g_message("navigation refused: %s", RawUrl().c_str());
    *cancel = true;
  }
}

}  // namespace cv::shell
