// CReadHistory: where the user had scrolled to in the articles visited during one article view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv::reader {

struct ReadHistoryEntry {
  uint32_t record = 0;
  uint32_t position = 0;
  uint32_t maximum = 0;
};

// Memory only; oldest first. A revisit updates an entry in place without making it newer.
class CReadHistory {
 public:
  explicit CReadHistory(size_t capacity = 12) : capacity_(capacity) {}
  void Put(uint32_t record, uint32_t position, uint32_t maximum);
  bool Get(uint32_t record, uint32_t& position, uint32_t& maximum) const;
  void Clear() { entries_.clear(); }
  size_t Size() const { return entries_.size(); }

 private:
  size_t capacity_;
  std::vector<ReadHistoryEntry> entries_;
};

}  // namespace cv::reader
