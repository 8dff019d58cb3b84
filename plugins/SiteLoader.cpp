// CSiteLoader: the callback, the text operations, the downloads and the start of every run.
#include "plugins/SiteLoader.h"

#include <iostream>
#include <system_error>

#include "engine/HttpDownloader.h"
#include "platform/TextReplace.h"
#include "platform/ascii.h"
#include "platform/paths.h"

namespace cv::plugins {

namespace fs = std::filesystem;
using engine::HttpLimits;

namespace {

constexpr size_t npos = std::string::npos;

// The plug-ins carry their own build of the downloader, which names itself so.
constexpr std::string_view kSiteLoaderUserAgent = "Webtarn";

// One setting bounds both the connect phase and the wait for data.
HttpLimits LimitsOf(const SiteSettings& settings) {
  HttpLimits limits;
  limits.connect = limits.receive = settings.timeout;
  return limits;
}

}  // namespace

CSiteLoader::CSiteLoader(SiteKind kind) : kind_(kind) {}

CSiteLoader::~CSiteLoader() = default;

void CSiteLoader::SetCallBack(SiteLoaderCallback function, int context) {
  callback_ = function;
  context_ = context;
}

// The callback gets a pointer into text, so it must copy what it wants to keep after it returns.
void CSiteLoader::ReportPage(const std::string& text) {
  if (callback_) callback_(text.c_str(), context_);
}

void CSiteLoader::Problem(const std::string& text) const {
  const std::string line = std::string(NamesOf(kind_).library) + ": " + text;
  if (problemLog_) {
    problemLog_(line);
  } else {
    std::cerr << line << '\n';
  }
}

// On failure *position stays as it was. With after set it lands behind the marker: "ab" in "xaby"
// gives 3, otherwise 1. The start is passed by value, so callers may use one variable for both
// from and position.
int CSiteLoader::FindMarker(const std::string& text, std::string_view marker, bool after, size_t from,
                            size_t* position) {
  if (from > text.size()) return kSiteFetchFailed;
  const size_t at = text.find(marker, from);
  if (at == npos) return kSiteFetchFailed;
  *position = after ? at + marker.size() : at;
  return kSiteOk;
}

namespace {

// The span ExtractBetween and DeleteBetween share; false when a marker is missing.
bool SpanBetween(const std::string& text, std::string_view startMarker, std::string_view endMarker, bool keepStart,
                 bool keepEnd, size_t from, size_t* begin, size_t* end) {
  // A start equal to the text's size is still allowed; it simply finds no marker.
  if (from > text.size()) return false;
  const size_t s = text.find(startMarker, from);
  if (s == npos) return false;
  *begin = keepStart ? s : s + startMarker.size();
  // The end is searched from the span's beginning. With keepStart that is the start marker itself,
  // so two equal markers would give an empty span there.
  const size_t e = text.find(endMarker, *begin);
  if (e == npos) return false;
  *end = keepEnd ? e + endMarker.size() : e;
  return true;
}

}  // namespace

int CSiteLoader::ExtractBetween(const std::string& text, std::string* out, std::string_view startMarker,
                                std::string_view endMarker, bool keepStart, bool keepEnd, size_t from) {
  size_t begin = 0, end = 0;
  // A missing marker leaves *out untouched, so a caller reusing a string must clear it or stop.
  if (!SpanBetween(text, startMarker, endMarker, keepStart, keepEnd, from, &begin, &end)) return kSiteMarkerMissing;
  *out = text.substr(begin, end - begin);
  return kSiteOk;
}

// With "[" and "]" as markers, "a[b]c" becomes "a[]c" when neither is kept in the span and "ac"
// when both are. The text is unchanged if a marker is missing.
int CSiteLoader::DeleteBetween(std::string& text, std::string_view startMarker, std::string_view endMarker,
                               bool keepStart, bool keepEnd, size_t from) {
  size_t begin = 0, end = 0;
  if (!SpanBetween(text, startMarker, endMarker, keepStart, keepEnd, from, &begin, &end)) return kSiteMarkerMissing;
  text.erase(begin, end - begin);
  return kSiteOk;
}

// Gives the start of the last match that lies wholly before end, or -1. In "aBcab" the pattern
// "AB" is found at 3 with end 5, but at 0 with end 4, because the later match would reach past it.
long CSiteLoader::ReverseFindNoCase(const std::string& text, std::string_view pattern, size_t end) {
  if (pattern.empty() || pattern.size() > text.size()) return -1;
  size_t last = std::min(end, text.size());
  // Keeps the unsigned subtraction below from wrapping around.
  if (last < pattern.size()) return -1;
  // The test comes before the decrement, so i runs from the last possible start down to 0 and the
  // loop ends without i going below zero inside the body.
  for (size_t i = last - pattern.size() + 1; i-- > 0;) {
    size_t k = 0;
    while (k < pattern.size() && cv::AsciiLower(text[i + k]) == cv::AsciiLower(pattern[k])) ++k;
    if (k == pattern.size()) return static_cast<long>(i);
  }
  return -1;
}

void CSiteLoader::ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  cv::ReplaceAll(text, from, to);
}

int CSiteLoader::Fetch(const std::string& url, std::string* text) const {
  // Drops the previous page first, so a failed open cannot leave its text to be parsed again.
  text->clear();
  engine::CHttpDownloader downloader(LimitsOf(settings_), kSiteLoaderUserAgent);
  // An error page is no page: its text would be cut as if it were the site's.
  if (downloader.OpenUrl(url) != engine::kHttpOk || downloader.LastStatus() >= 400) return kSiteFetchFailed;
  const int r = downloader.ReadAll(text);
  downloader.Close();
  return r == engine::kHttpOk ? kSiteOk : kSiteFetchFailed;
}

// An empty result means the picture has no local copy. Refused names and write errors are also
// told through Problem, while a failed download is silent.
std::string CSiteLoader::SavePicture(const std::string& url, const std::string& name, bool isBanner) {
  const fs::path path = cv::paths::SafeJoin(outputFolder_, name);
  if (path.empty()) {
    Problem("picture " + url + " kept its web address: \"" + name + "\" is not a safe file name");
    return {};
  }
  // The folder is shared with the book and the banner: a page's picture of the same name would
  // put its bytes where the book or the introduction's picture belongs.
  const SiteNames& names = NamesOf(kind_);
  // The book's name is refused even for the banner; isBanner lifts only the second check.
  if (name == names.file || (!isBanner && name == names.banner)) {
    Problem("picture " + url + " kept its web address: \"" + name + "\" is the name of the plug-in's " +
            (name == names.file ? "book" : "banner"));
    return {};
  }
  engine::CHttpDownloader downloader(LimitsOf(settings_), kSiteLoaderUserAgent);
  int r = downloader.OpenUrl(url);
  // An error status is turned into a failure before SaveToFile, so the body of an error page is
  // never stored as a picture.
  if (r == engine::kHttpOk && downloader.LastStatus() >= 400) r = engine::kHttpErrorStatus;
  if (r == engine::kHttpOk) r = downloader.SaveToFile(path);
  downloader.Close();
  if (r == engine::kHttpFileError) {
    Problem("picture " + url + " kept its web address: cannot write " + path.string());
    return {};
  }
  if (r != engine::kHttpOk) return {};  // not on the site: the page keeps the web address
  return path.string();
}

// The first failed append sets outputFailed_, which makes later calls do nothing, ends the link
// loops of the walk and keeps Run from committing.
void CSiteLoader::Write(std::string_view text) {
  if (OutputFailed()) return;
  if (!file_->Append(text)) outputFailed_ = true;
}

int CSiteLoader::Run() {
  return Run(ReadSiteSettings(kind_), cv::paths::ArticlesFolder());
}

// The order matters: the folder must exist before the temporary file is opened, the header goes in
// before any article, and the banner is saved before Walk because the introduction needs its path.
int CSiteLoader::Run(const SiteSettings& settings, const fs::path& articlesFolder) {
  settings_ = settings;
  articlesFolder_ = articlesFolder;
  const SiteNames& names = NamesOf(kind_);
  outputFolder_ = articlesFolder / "Bookvault Files" / names.folder;
  {
    // The whole path: on a first run even the data root above the articles folder may not exist yet.
    std::error_code ec;
    fs::create_directories(outputFolder_, ec);
    // The folder's presence decides, not the error code of its creation, so a folder from an
    // earlier run is fine.
    if (!fs::is_directory(outputFolder_, ec)) return kSiteOutputFailed;
  }
  // The loader lives on between runs, so a failure of the last run must not silence this one.
  outputFailed_ = false;
  const fs::path book = outputFolder_ / names.file;
  std::error_code ec;
  // Something that is no file in the book's place could never be replaced at the end: say so now.
  if (fs::exists(book, ec) && !fs::is_regular_file(book, ec)) {
    Problem("Error: Could not create output txt file.");
    return kSiteOutputFailed;
  }
  file_ = std::make_unique<cv::paths::AtomicFile>(book);
  if (!file_->IsOpen()) {
    Problem("Error: Could not create output txt file.");
    file_.reset();
    return kSiteOutputFailed;
  }
  if (kind_ == SiteKind::HomesDiyGuide) {
    Write("<meta>skipnewlines=yes</meta> \n");
    for (const char* name : {"Project", "Skill", "Programme", "Duration", "Expert"}) {
      Write("<catdef> \n");
      Write(std::string("name=\"") + name + "\" \n");
      Write("displayintext = Yes \ntype = string \nmultiple = no \n</catdef> \n");
    }
  } else {
    Write("<meta> \nskipnewlines = yes \n</meta> \n");
  }
  const std::string bannerUrl = kind_ == SiteKind::HomesDiyGuide
                                    ? settings_.rootUrl + "/homes/furniture/banner.gif"
                                    : settings_.imageRootUrl + "/nol/shared/img/nav/v3_banners/v3_ukfs_banner_rb.gif";
  // A banner that cannot be saved does not stop the run; the path is then empty and the
  // introduction leaves the image out.
  bannerPath_ = SavePicture(bannerUrl, names.banner, true);
  const int r = Walk();
  // A start page that failed still leaves its header and introduction, as a whole file.
  const bool written = !outputFailed_ && file_->Commit();
  // The error text has to be read before the file object is released.
  const std::string error = file_->Error();
  file_.reset();
  if (!written) {
    Problem("Error: Could not write output txt file, the last whole one is kept: " + error);
    return kSiteOutputFailed;
  }
  // The walk's own code is returned even though the book was replaced, so a start page error can
  // come with a new, shorter book.
  return r;
}

// lastUpdated is used for the medical notes only. The text goes through Write, so this must run
// while file_ is open.
void CSiteLoader::WriteIntroduction(const std::string& lastUpdated) {
  const bool diy = kind_ == SiteKind::HomesDiyGuide;
  Write("\n<new> " + settings_.domainName + (diy ? " - Homes - DIY Guide'\n" : " - Health - Medical Notes\n"));
  if (!bannerPath_.empty()) Write("<img src=\"" + bannerPath_ + "\">");
  Write("<p><b>Main Page:</b> " + settings_.homeUrl + "<br>");
  if (diy) {
    Write("<b>Starting Page:</b> " + settings_.rootUrl + kDiyStartPath);
  } else {
    Write("<b>Starting Pages:</b> " + settings_.rootUrl + kMedicalFirstPath + ", " + settings_.rootUrl +
          kMedicalSecondPath + "</p>");
    Write("<p>" + lastUpdated + "</p>");
  }
  Write("</p><p><i>" + settings_.copyright + "<i></p>");
}

int CSiteLoader::Walk() { return kind_ == SiteKind::HomesDiyGuide ? WalkDiy() : WalkMedical(); }

}  // namespace cv::plugins
