// The medical-notes walk: two start pages whose links lead straight to article pages.
#include "plugins/SiteLoader.h"

namespace cv::plugins {

namespace {
constexpr char kLinkMark[] = "<a href=\"";
constexpr char kTagEnd[] = "\">";
}  // namespace

// A missing block marker or a failed start page ends the walk with an error code, yet articles
// written before that stay in the book, because Run commits whatever Walk returns.
int CSiteLoader::WalkMedical() {
  std::string page;
  if (Fetch(settings_.rootUrl + kMedicalFirstPath, &page) != kSiteOk) return kSiteFetchFailed;
  std::string updated;
  if (ExtractBetween(page, &updated, "Last Updated:", "<p>", true, false, 0) != kSiteOk) updated.clear();
  WriteIntroduction(updated);

  std::string links;
  if (ExtractBetween(page, &links, "<a name=\"startcontent\">", "SEARCH Larkcast NEWS", false, false, 0) != kSiteOk)
    return kSiteMarkerMissing;
  size_t at = 0;
  while (!outputFailed_ && FindMarker(links, kLinkMark, true, at, &at) == kSiteOk) {
    const size_t end = links.find(kTagEnd, at);
    if (end == std::string::npos) break;
    const std::string url = settings_.rootUrl + links.substr(at, end - at);
    if (url.find("medical_notes") != std::string::npos) ProcessArticlePage(url);
    // For a link /x opening the block, at is 9 and end is 11, so the next search starts at 13,
    // behind the two-character tag end.
    at = end + 2;
  }

  if (Fetch(settings_.rootUrl + kMedicalSecondPath, &page) != kSiteOk) return kSiteFetchFailed;
  // Both markers are the same text: the first is not kept, so the search for the end begins behind
  // it and stops at the second.
  if (ExtractBetween(page, &links, "<div class=\"nlp\">", "<div class=\"nlp\">", false, false, 0) != kSiteOk)
    return kSiteMarkerMissing;
  at = 0;
  while (!outputFailed_ && FindMarker(links, kLinkMark, true, at, &at) == kSiteOk) {
    const size_t end = links.find(kTagEnd, at);
    if (end == std::string::npos) break;
    std::string url = settings_.rootUrl + links.substr(at, end - at);
    // A link /1/hi/health/5.stm is fetched as /1/low/health/5.stm.
    ReplaceAll(url, "/hi/", "/low/");
    ProcessArticlePage(url);
    at = end + 2;
  }
  return kSiteOk;
}

}  // namespace cv::plugins
