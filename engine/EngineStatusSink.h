// The interface through which an engine reports messages and written articles to its owner.
#pragma once

#include <ctime>
#include <string>

namespace cv::engine {

// One article the engine wrote, as its owner registers it.
struct WrittenArticle {
  std::string fileName;  // the bare file name in "aml"; empty in a test run
  std::string title;
  std::string source;
  std::string primaryCategory;
  std::string secondaryCategory;
  std::string region;
  std::string author;
  std::time_t date = 0;
  std::string defaultIconUrl;  // DEF IMAGE_DEFAULT_FAVICON
  std::string startUrl;        // DEF Start_URL
  std::string pageUrl;         // the page downloaded last (a multi-page article's last page)
};

// Called on the engine's thread during the owner's engine call; a sink shared by several
// engines must lock itself.
class CEngineStatusSink {
 public:
  virtual ~CEngineStatusSink() = default;
  // One finished log line; kind -10 warning, -20 error, -30 information.
  virtual void OnEngineMessage(const std::string& text, int kind) = 0;
  virtual void OnArticleWritten(const WrittenArticle& article) = 0;
  // An update run calls this once its article files are safe on disk and before it records their
  // URLs as seen. An owner that keeps an index of the articles saves it here; false (the index
  // could not be saved) leaves the URLs unrecorded, so the next update fetches them again.
  virtual bool CommitArticles() { return true; }
};

}  // namespace cv::engine
