// An ordered list of article records that sorts itself in one of seven orders and finds by key.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"
#include "store/ArticleRecord.h"

namespace cv::store {

// The seven orders of CArticleIndex; also the sort byte of the index file.
enum ArticleSortMode : int {
  kSortNewestFirst0 = 0,
  kSortNewestFirst = 1,
  kSortTitle = 2,
  kSortSourceTitle = 3,
  kSortSecondaryTitle = 4,
  kSortReadOrder = 5,
  kSortSourceNewest = 6,
};
constexpr int kSortModeCount = 7;

// Points at records it does not own: several indexes may hold the same record, and removing
// one from an index never frees it. It takes no lock; the store that holds it does.
class CArticleIndex {
 public:
  using Records = std::vector<CArticleRecord*>;

  CArticleIndex() = default;
  explicit CArticleIndex(int sortMode) : sortMode_(sortMode) {}

  // The array operations the store uses directly.
  int GetSize() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  CArticleRecord* GetAt(int index) const { return items_[static_cast<size_t>(index)]; }
  // Null for an index outside the array.
  CArticleRecord* GetAtOrNull(int index) const {
    return index >= 0 && index < GetSize() ? items_[static_cast<size_t>(index)] : nullptr;
  }
  void Add(CArticleRecord* record) { items_.push_back(record); }
  void InsertAt(int index, CArticleRecord* record) { items_.insert(items_.begin() + index, record); }
  void RemoveAt(int index) { items_.erase(items_.begin() + index); }
  void RemoveAll() { items_.clear(); }
  // Drops every entry that points at record; returns how many there were.
  int RemoveRecord(const CArticleRecord* record);
  // Index of the first entry that points at record, -1 when none.
  int IndexOfRecord(const CArticleRecord* record) const;
  void Reserve(size_t count) { items_.reserve(count); }
  const Records& Items() const { return items_; }
  Records& Items() { return items_; }
  Records::const_iterator begin() const { return items_.begin(); }
  Records::const_iterator end() const { return items_.end(); }

  // Stores the mode without sorting.
  void SetSortMode(int mode) { sortMode_ = mode; }
  int GetSortMode() const { return sortMode_; }
  // Sorts by the stored mode; modes outside 0-6 leave the order alone. Stable: equal records keep
  // their order.
  void Sort();

  // Position of the record with these keys under the current mode; meaningful only when
  // *found is TRUE. Mode 0 orders by received time, so it looks up by time like mode 1.
  int Find(std::string_view fileName, std::string_view title, uint32_t receivedTime, BOOL* found) const;
  // Bisection over descending file names.
  int FindByFileName(std::string_view fileName, BOOL* found, CArticleRecord** out = nullptr) const;
  // Bisection over ascending titles.
  int FindByTitle(std::string_view title, BOOL* found, CArticleRecord** out = nullptr) const;
  // Bisection over newest-first received times; any of several equal times may come back.
  int FindByDate(uint32_t receivedTime, BOOL* found) const;
  // First entry whose file name equals the text.
  int ScanByFileName(std::string_view fileName, BOOL* found) const;
  // First entry whose title and source both equal the texts.
  int FindByTitleAndSource(std::string_view title, std::string_view source, BOOL* found) const;

 private:
  Records items_;
  int sortMode_ = 0;
};

// The order of one sort mode, as a "comes before" test; exposed for the tests.
bool ArticleComesBefore(int mode, const CArticleRecord& a, const CArticleRecord& b);

}  // namespace cv::store
