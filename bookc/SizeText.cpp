// CSizeText formatting.
#include "bookc/SizeText.h"

#include <cstdio>

namespace cv::bookc {

// Formats a byte count with a fitting unit: 1023 gives "1023 Bytes", 1536 gives "1.50 KB". The
// next call overwrites the returned string.
const std::string& CSizeText::Format(uint32_t bytes) {
  char buffer[64];
  if (bytes < 1024) {
    std::snprintf(buffer, sizeof buffer, "%u Bytes", bytes);
  } else if (bytes >= 1048576) {
    std::snprintf(buffer, sizeof buffer, "%.2f MB", bytes / 1048576.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2f KB", bytes / 1024.0);
  }
  text_ = buffer;
  return text_;
}

}  // namespace cv::bookc
