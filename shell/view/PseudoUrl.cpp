// The pseudo-URL table of the main page control.
#include "shell/view/PseudoUrl.h"

#include <cstdlib>

#include "platform/ascii.h"
#include "shell/view/PageCommandLink.h"

namespace cv::shell {

namespace {

std::string BlanksForEscapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "%20") {
      out.push_back(' ');
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Leading digits as the standard integer conversion reads them; 0 when there are none.
int LeadingNumber(std::string_view text) { return std::atoi(std::string(text).c_str()); }

// NAME|||X|||Y after the prefix; missing separators give an empty name and zero coordinates.
PseudoUrlAction MenuLink(PseudoUrlAction::Kind kind, std::string_view rest) {
  PseudoUrlAction a;
  a.kind = kind;
  const size_t first = rest.find("|||");
  if (first == std::string_view::npos) return a;
  a.text = std::string(rest.substr(0, first));
  const size_t second = rest.find("|||", first + 3);
  if (second == std::string_view::npos) {
    a.x = LeadingNumber(rest.substr(first + 3));
    return a;
  }
  a.x = LeadingNumber(rest.substr(first + 3, second - first - 3));
  a.y = LeadingNumber(rest.substr(second + 3));
  return a;
}

}  // namespace

std::vector<PseudoUrlAction> DispatchPseudoUrl(std::string_view url, std::string_view rawUrl) {
  std::vector<PseudoUrlAction> actions;
  constexpr std::string_view kSourceProps = "cvscriptprops:";
  constexpr std::string_view kCategoryProps = "cvscriptcatprops:";
  if (const size_t at = url.find(kSourceProps); at != std::string_view::npos)
    actions.push_back(MenuLink(PseudoUrlAction::SourceMenu, url.substr(at + kSourceProps.size())));
  if (const size_t at = url.find(kCategoryProps); at != std::string_view::npos)
    actions.push_back(MenuLink(PseudoUrlAction::CategoryMenu, url.substr(at + kCategoryProps.size())));

  // The generated pages write these two in mixed case.
  const std::string lower = AsciiLowerCopy(url);
  constexpr std::string_view kEdb = "edbevt:";
  constexpr std::string_view kCatEvent = "scriptcatevt:";
  constexpr std::string_view kFilter = "<3:";
  if (const size_t at = lower.find(kEdb); at != std::string::npos) {
    actions.push_back({PseudoUrlAction::ToggleScript, BlanksForEscapes(std::string(url.substr(at + kEdb.size()))), 0, 0});
  } else if (const size_t at = lower.find(kCatEvent); at != std::string::npos) {
    actions.push_back({PseudoUrlAction::CategoryCheck, std::string(url.substr(at + kCatEvent.size())), 0, 0});
  } else if (const size_t at = url.find(kFilter); at != std::string_view::npos) {
    // Up to the first ">" of the URL: one that stands before the link leaves nothing.
    const size_t start = at + kFilter.size();
    const size_t close = url.find('>');
    std::string text;
    if (close != std::string_view::npos && close >= start) text = std::string(url.substr(start, close - start));
    actions.push_back({PseudoUrlAction::FilterLink, BlanksForEscapes(text), 0, 0});
  } else {
    // Only a URL that is a web link by its own scheme leaves: one that merely holds "http:"
    // somewhere (file:, javascript:, a custom scheme) is not handed to anything outside.
    const std::string scheme = UrlScheme(rawUrl);
    if (scheme == "http" || scheme == "https")
      actions.push_back({PseudoUrlAction::OpenInBrowser, std::string(rawUrl), 0, 0});
  }
  return actions;
}

}  // namespace cv::shell
