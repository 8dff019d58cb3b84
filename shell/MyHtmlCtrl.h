// CMyHtmlCtrl: the main window's page control; keeps web links out of the page.
#pragma once

#include <functional>
#include <string>

#include "shell/HtmlCtrl.h"

namespace cv::shell {

// Opens a URL in the user's browser; true when it was handed over.
using ExternalOpener = std::function<bool(const std::string& url)>;

// The http/https opener of the desktop: the default handler of the URI, launched by GIO.
bool OpenInUserBrowser(const std::string& url);

// What this control adds to CHtmlCtrl: web links (scheme http or https, wherever they are clicked)
// leave for the user's browser, and any other navigation that is neither the program's own
// (res:, about:) nor a page command is cancelled, so the page never shows remote content.
class CMyHtmlCtrl : public CHtmlCtrl {
 public:
  CMyHtmlCtrl();
  void SetExternalOpener(ExternalOpener opener) { opener_ = std::move(opener); }

  void OnBeforeNavigate2(const std::string& url, bool* cancel) override;

 private:
  ExternalOpener opener_;
};

}  // namespace cv::shell
