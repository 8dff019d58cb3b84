// Picture scan, download and source rewrite of an article; the source's logo and list icon.
#include "engine/ArticleImages.h"

#include <algorithm>
#include <fstream>
#include <unordered_map>
#include <unordered_set>

#include "engine/ArticleFileWriter.h"
#include "engine/EngineMessages.h"
#include "engine/Md5Digest.h"
#include "engine/TextPrimitives.h"
#include "platform/paths.h"

namespace cv::engine {

namespace {

constexpr size_t npos = std::string::npos;

bool ContainsAnyNoCase(std::string_view text, const std::vector<std::string>& patterns) {
  for (const std::string& p : patterns) {
    if (FindNoCase(text, p, 0) != npos) return true;
  }
  return false;
}


}  // namespace

void ScanImageTags(std::vector<ImageRef>& list, std::string_view text, bool inArticle, const ImageFilters& filters) {
  std::unordered_set<std::string> known;
  for (const ImageRef& ref : list) known.insert(ref.source);
  // An "<img" inside a tag is part of that tag (an attribute), so the next tag is looked for
  // behind the end of this one; restarting inside it made a page of nested tags quadratic.
  size_t tagEnd = 0;
  for (size_t p = FindNoCase(text, "<img", 0); p != npos; p = FindNoCase(text, "<img", tagEnd)) {
    // The src is looked for inside this tag only: a tag without one must not take the next tag's.
    // A tag that is never closed runs to the end of the text, so no later tag can follow it
    // (the writer drops it); searching on from each such tag would make a page quadratic.
    tagEnd = ParseHtmlTag(text, p, nullptr);
    if (tagEnd == npos) break;
    const std::string_view tag = text.substr(0, tagEnd);
    const size_t dq = FindNoCase(tag, "src=\"", p + 4);
    const size_t sq = FindNoCase(tag, "src='", p + 4);
    const size_t s = std::min(dq, sq);
    if (s == npos || s >= tagEnd) continue;
    const size_t start = s + 5;
    const size_t end = text.find(text[s + 4], start);
    if (end == npos || end > tagEnd) continue;
    const std::string_view source = text.substr(start, end - start);
    if (!inArticle && !filters.includeAllImages && !ContainsAnyNoCase(source, filters.includeImages)) continue;
    if (ContainsAnyNoCase(source, filters.excludeImages)) continue;
    if (!known.insert(std::string(source)).second) continue;
    list.push_back(ImageRef{std::string(source), inArticle});
  }
}

std::string ResolveImageUrl(std::string_view source, std::string_view currentPageUrl) {
  if (source.substr(0, 2) != "./") return std::string(source);
  std::string resolved;
  for (size_t i = 0; i < source.size();) {
    if (source.compare(i, 2, "./") == 0) {
      i += 2;
    } else {
      resolved += source[i++];
    }
  }
  const size_t slash = currentPageUrl.rfind('/');
  if (slash != npos && slash > 0) resolved = std::string(currentPageUrl.substr(0, slash)) + "/" + resolved;
  return resolved;
}

int RewriteImageSources(std::string& text, const std::unordered_map<std::string, std::string>& sources) {
  if (sources.empty()) return 0;
  int changed = 0;
  std::string out;  // copied out in one walk: replacing in place moved the rest of a long article per picture
  size_t copied = 0;
  size_t tagEnd = 0;
  for (size_t p = FindNoCase(text, "<img", 0); p != npos; p = FindNoCase(text, "<img", tagEnd)) {
    std::vector<HtmlAttribute> attributes;
    tagEnd = ParseHtmlTag(text, p, &attributes);  // see ScanImageTags
    if (tagEnd == npos) break;
    for (const HtmlAttribute& a : attributes) {
      if (!EqualsNoCase(a.name, "src")) continue;
      const auto hit = sources.find(std::string(a.value));
      if (hit != sources.end()) {
        const size_t at = static_cast<size_t>(a.value.data() - text.data());
        const bool quoted = at > 0 && (text[at - 1] == '"' || text[at - 1] == '\'') && at + a.value.size() < text.size() &&
                            text[at + a.value.size()] == text[at - 1];
        out.append(text, copied, at - copied);
        if (quoted) {
          out += hit->second;
        } else {
          out += '"' + hit->second + '"';
        }
        copied = at + a.value.size();
        ++changed;
      }
      break;
    }
  }
  if (changed == 0) return 0;
  out.append(text, copied, npos);
  text.swap(out);
  return changed;
}

int RewriteImageSources(std::string& text, std::string_view source, std::string_view newSource) {
  return RewriteImageSources(text, {{std::string(source), std::string(newSource)}});
}

bool CArticleImages::FetchArticleImages(std::string& articleText, std::string_view pageRemainder,
                                        const ImageFilters& filters, const Context& context) {
  std::vector<ImageRef> list;
  ScanImageTags(list, articleText, true, filters);
  ScanImageTags(list, pageRemainder, false, filters);

  if (!context.imageTestFile.empty()) {
    std::string lines;
    for (const ImageRef& ref : list) lines += ref.source + (ref.inArticle ? " --- IN ARTICLE\r\n" : "\r\n");
    cv::paths::WriteFileAtomic(context.imageTestFile, lines);  // a test aid: skipped when it cannot be written
  }

  const std::filesystem::path folder = context.articlesFolder / "images";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string digest = Md5HexOfString(context.articleUrl);
  std::string pagePictures;
  std::unordered_map<std::string, std::string> rewrites;  // article sources -> local paths
  std::unordered_map<std::string, std::string> fetchedLower;  // test runs: lower-cased address -> path
  for (const auto& f : fetched_) fetchedLower.emplace(AsciiLowerCopy(f.first), f.second);
  auto place = [&](const ImageRef& ref, const std::string& path) {
    if (ref.inArticle) {
      rewrites.emplace(ref.source, path);
    } else {
      pagePictures += "<P><img src=\"" + path + "\"></P>\n";
    }
  };

  bool cut = false;
  for (const ImageRef& ref : list) {
    const std::string path = (folder / (digest + "_" + std::to_string(counter_))).string();
    std::string url = ResolveImageUrl(ref.source, context.currentPageUrl);
    // An https address is complete too, now that the downloader speaks https.
    if (url.find("http://") == npos && FindNoCase(url, "https://", 0) != 0) url = context.baseUrl + url;
    if (context.testRun) {
      if (const auto seen = fetchedLower.find(AsciiLowerCopy(url)); seen != fetchedLower.end()) {
        place(ref, seen->second);
        continue;
      }
    }
    if (counter_ > kMaxPicturesPerArticle || bytes_ >= kMaxPictureBytesPerArticle) {
      cut = true;
      break;
    }
    HttpLimits limits = limits_;
    const bool squeezed = kMaxPictureBytesPerArticle - bytes_ < limits.maxBodyBytes;
    if (squeezed) limits.maxBodyBytes = kMaxPictureBytesPerArticle - bytes_;
    if (const int r = DownloadUrlToFile(url, path, limits); r != kHttpOk) {
      if (squeezed && r == kHttpTooLarge) {  // larger than what the article may still hold
        cut = true;
        break;
      }
      continue;
    }
    ++counter_;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) bytes_ += static_cast<size_t>(size);
    place(ref, path);
    if (context.testRun) {
      fetched_.emplace_back(url, path);
      fetchedLower.emplace(AsciiLowerCopy(url), path);
    }
  }
  RewriteImageSources(articleText, rewrites);
  articleText.insert(0, pagePictures);
  return cut;
}

int FetchSiteLogos(const std::filesystem::path& articlesFolder, std::string_view source, std::string_view imageLogo,
                   std::string_view imageFavicon, const std::function<void(const std::string&)>& log,
                   const HttpLimits& limits) {
  auto fetch = [&](std::string_view url, const char* folder, const std::string& name) {
    if (url.empty()) return;
    const std::filesystem::path path = cv::paths::SafeJoin(articlesFolder / folder, name);
    if (path.empty()) {
      if (log) log(msg::UnsafeFileName(name));
      return;
    }
    if (std::ifstream(path).is_open()) return;  // an existing logo is kept
    DownloadUrlToFile(url, path, limits);
  };
  fetch(imageLogo, "logos", std::string(source));
  fetch(imageFavicon, "Lozenge", std::string(source) + "loz.ico");
  return 0;
}

}  // namespace cv::engine
