// Article pictures: scanning image tags, downloading into "images", pointing the tags at the copies; source logos.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/HttpDownloader.h"

namespace cv::engine {

// One article (all its pages) keeps at most this many downloaded pictures of at most this many
// bytes together: a page of hundreds of large pictures must not fill the disk.
inline constexpr int kMaxPicturesPerArticle = 100;
inline constexpr size_t kMaxPictureBytesPerArticle = size_t(64) << 20;

struct ImageRef {
  std::string source;  // the src value as the page wrote it
  bool inArticle = false;
};

// The picture filters of the process that runs (INCLUDE_ALL_IMAGES, INCLUDE_IMAGES, EXCLUDE_IMAGES).
struct ImageFilters {
  bool includeAllImages = false;
  std::vector<std::string> includeImages;
  std::vector<std::string> excludeImages;
};

// Appends the quoted src values of the <img> tags of text to list. A page picture (inArticle
// false) needs an include entry unless includeAllImages; an exclude entry keeps any picture out;
// a source already in the list (exact) is not added again. Only a tag's own src is read.
void ScanImageTags(std::vector<ImageRef>& list, std::string_view text, bool inArticle, const ImageFilters& filters);

// A source beginning with "./" loses every "./" and is placed beside the current page (its URL up
// to the last '/'); any other source is returned unchanged.
std::string ResolveImageUrl(std::string_view source, std::string_view currentPageUrl);

// Points the src of every <img> tag whose src is a key of sources at its value, in one walk over
// the text; nothing else in the text changes. Returns the number of tags changed.
int RewriteImageSources(std::string& text, const std::unordered_map<std::string, std::string>& sources);
// The same for one source.
int RewriteImageSources(std::string& text, std::string_view source, std::string_view newSource);

// The picture state of one engine: the image counter and, for test runs, the pictures already
// fetched in this run (address -> local path).
class CArticleImages {
 public:
  // What a fetch needs to know about the engine's run.
  struct Context {
    std::filesystem::path articlesFolder;
    std::string baseUrl;         // DEF Base_URL
    std::string articleUrl;      // names the picture files
    std::string currentPageUrl;  // resolves "./" sources
    bool testRun = false;        // reuse pictures already fetched in this run
    std::filesystem::path imageTestFile;  // IMG_TEST_OUTPUT.txt when TEST_IMAGE_PROCESSING is set; else empty
  };

  explicit CArticleImages(HttpLimits limits = HttpLimits()) : limits_(limits) {}

  // Downloads the pictures of articleText and the wanted ones of pageRemainder into "images",
  // points the article's tags at the copies and puts one paragraph per page picture in front of
  // the text. A picture that fails to download is left as it was (the writer drops its tag).
  // Once the article holds kMaxPicturesPerArticle pictures or kMaxPictureBytesPerArticle bytes,
  // no further picture is fetched and the result is true (the caller warns).
  bool FetchArticleImages(std::string& articleText, std::string_view pageRemainder, const ImageFilters& filters,
                          const Context& context);

  int ImageCounter() const { return counter_; }
  // After each written article: the next article's pictures are numbered from 1 again.
  void ResetImageCounter() {
    counter_ = 1;
    bytes_ = 0;
  }
  // At the start of a run.
  void Reset() {
    ResetImageCounter();
    fetched_.clear();
  }
  const std::vector<std::pair<std::string, std::string>>& Fetched() const { return fetched_; }

 private:
  HttpLimits limits_;
  int counter_ = 1;
  size_t bytes_ = 0;  // of the pictures downloaded for this article
  std::vector<std::pair<std::string, std::string>> fetched_;  // test runs only
};

// Fetches the source's logo (logos/<source>) and list icon (Lozenge/<source>loz.ico) unless the
// file is already there. The folders are not created. A source that is not a safe file name is
// refused and reported through log. Always 0.
int FetchSiteLogos(const std::filesystem::path& articlesFolder, std::string_view source, std::string_view imageLogo,
                   std::string_view imageFavicon, const std::function<void(const std::string&)>& log = nullptr,
                   const HttpLimits& limits = HttpLimits());

}  // namespace cv::engine
