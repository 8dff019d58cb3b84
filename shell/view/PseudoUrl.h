// The pseudo-URLs of the program's generated pages: which command a navigation stands for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cv::shell {

// What a news-source or source-category link asks for: the menu of that name at a point of the
// screen (the page passes screen coordinates).
struct SourceMenuRecord {
  std::string name;
  int x = 0;
  int y = 0;
};

struct PseudoUrlAction {
  enum Kind {
    SourceMenu,      // "cvscriptprops:NAME|||X|||Y": WM_SOURCE_CONTEXT_MENU
    CategoryMenu,    // "cvscriptcatprops:NAME|||X|||Y": WM_SOURCE_CATEGORY_MENU
    ToggleScript,    // "edbevt:NAME": WM_HOME_PAGE_EVENT mode 4
    CategoryCheck,   // "scriptcatevt:CCC:id" or "UUU:id": WM_HOME_PAGE_EVENT mode 2
    FilterLink,      // "<3:SOURCE>": WM_PAGE_FILTER_LINK
    OpenInBrowser,   // a web link (scheme http or https): the user's browser
  };
  Kind kind = SourceMenu;
  std::string text;  // name, event text, source or URL
  int x = 0;
  int y = 0;
};

// The actions of one navigation, in the order they are taken. url is the URL percent-decoded
// once, rawUrl as the browser delivered it (a web link leaves as it came). Empty: none of the
// pseudo-URLs, the page-command parse decides. Every URL with an action is cancelled.
std::vector<PseudoUrlAction> DispatchPseudoUrl(std::string_view url, std::string_view rawUrl);

}  // namespace cv::shell
