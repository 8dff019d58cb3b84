// CMyHtmlCtrl: the main window's page control: pseudo-URLs of the generated pages, web links, search marks.
#pragma once

#include <functional>
#include <string>

#include "shell/view/ArticlePage.h"
#include "shell/view/HtmlCtrl.h"
#include "shell/view/PseudoUrl.h"

namespace cv::shell {

// Opens a URL in the user's browser; true when it was handed over.
using ExternalOpener = std::function<bool(const std::string& url)>;

// The http/https opener of the desktop: the default handler of the URI, launched by GIO with the
// URI as one argument (never through a shell).
bool OpenInUserBrowser(const std::string& url);

// Turns the pseudo-URLs of the program's generated pages into frame messages, hands web links
// (scheme http or https, wherever they are clicked) to the user's browser, and cancels every
// other navigation that is neither the program's own (res:, about:) nor a page command, so the
// page never shows remote content. It keeps the search words of the next article to show; the
// article document marks them itself (the content frame is out of the program's reach).
class CMyHtmlCtrl : public CHtmlCtrl {
 public:
  CMyHtmlCtrl();
  void SetExternalOpener(ExternalOpener opener) { opener_ = std::move(opener); }

  void OnBeforeNavigate2(const std::string& url, bool* cancel) override;

  void SetSearchHighlight(BOOL pending, const std::string& phrase1, const std::string& phrase2,
                          const std::string& phrase3, BOOL wholeWord, BOOL matchCase);
  const SearchHighlight& GetSearchHighlight() const { return highlight_; }

  // The last source-menu link and "<3:" link (each posted message carries its own copy).
  const SourceMenuRecord& GetSourceMenuRecord() const { return sourceMenu_; }
  const std::string& GetFilterLinkText() const { return filterLink_; }
  const std::string& GetLastUrl() const { return lastUrl_; }

 private:
  ExternalOpener opener_;
  SourceMenuRecord sourceMenu_;
  std::string filterLink_;
  std::string lastUrl_;
  SearchHighlight highlight_;
};

}  // namespace cv::shell
