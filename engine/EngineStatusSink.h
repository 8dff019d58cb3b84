// The interface through which an engine reports messages and written articles to its owner.
#pragma once

#include <ctime>
#include <string>

namespace cv::engine {

// Called on the engine's thread during the owner's engine call; a sink shared by several
// engines must lock itself.
class CEngineStatusSink {
 public:
  virtual ~CEngineStatusSink() = default;
  // One finished log line; kind -10 warning, -20 error, -30 information.
  virtual void OnEngineMessage(const std::string& text, int kind) = 0;
  // One article written; fileName is empty in a test run.
  virtual void OnArticleWritten(const std::string& fileName, const std::string& title,
                                const std::string& source, const std::string& primaryCategory,
                                const std::string& secondaryCategory, const std::string& region,
                                const std::string& author, std::time_t date,
                                const std::string& defaultFavicon, const std::string& startUrl,
                                const std::string& pageUrl) = 0;
};

}  // namespace cv::engine
