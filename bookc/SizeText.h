// CSizeText: a byte count as the short text of the compile statistics.
#pragma once

#include <cstdint>
#include <string>

namespace cv::bookc {

class CSizeText {
 public:
  CSizeText() = default;
  virtual ~CSizeText() = default;
  // "%d Bytes" below 1024, "%.2f MB" from 1048576, else "%.2f KB"; held until the next call.
  const std::string& Format(uint32_t bytes);

 private:
  std::string text_;
};

}  // namespace cv::bookc
