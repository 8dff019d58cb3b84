// The read history of one article view.
#include "handheld/reader/ReadHistory.h"

namespace cv::reader {

// A thirteenth new record in a store of capacity 12 drops the first one put, even if that one was
// just updated: the push comes first, then the front goes.
void CReadHistory::Put(uint32_t record, uint32_t position, uint32_t maximum) {
  for (ReadHistoryEntry& entry : entries_) {
    if (entry.record == record) {
      entry.position = position;
      entry.maximum = maximum;
      return;
    }
  }
  entries_.push_back({record, position, maximum});
  if (entries_.size() > capacity_) entries_.erase(entries_.begin());
}

// A miss leaves both outputs untouched, so test the result first.
bool CReadHistory::Get(uint32_t record, uint32_t& position, uint32_t& maximum) const {
  for (const ReadHistoryEntry& entry : entries_) {
    if (entry.record == record) {
      position = entry.position;
      maximum = entry.maximum;
      return true;
    }
  }
  return false;
}

}  // namespace cv::reader
