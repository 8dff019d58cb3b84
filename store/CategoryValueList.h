// The distinct values of one category kind, as the category list shows them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/RecordText.h"

namespace cv::store {

// Sorted adds keep ascending byte order; appends (the News Source list's AddSource) leave it
// unsorted until the next sorted add. A sorted list is searched by bisection; an appended one,
// which holds the few news sources, by a scan.
class CategoryValueList {
 public:
  // Adds a non-empty text not yet present and keeps the list in byte order.
  bool AddSorted(std::string_view text);
  // AddSorted in two steps, for an index load that adds the values of every record: AddPending
  // keeps a non-empty text aside, SortPending adds the new ones with one sort. One ordered
  // insert per value would move the whole list each time, quadratic in distinct values.
  // AddPending keeps a view of the text, not a copy: the text must stay where it is until the
  // next SortPending (or any add, which sorts the pending texts in first).
  void AddPending(std::string_view text);
  // The same for an interned value: equal values share their entry, so the entry's address
  // tells repeats apart without looking at the text.
  void AddPending(const CategoryText& text);
  void SortPending();
  // AddPending of every text, then SortPending.
  void AddSortedAll(const std::vector<std::string_view>& texts);
  // Appends a text not yet present (an empty one too), without sorting.
  bool Append(std::string_view text);

  int Count() const { return static_cast<int>(values_.size()); }
  const std::string& At(int index) const { return values_[static_cast<size_t>(index)]; }
  const std::vector<std::string>& Values() const { return values_; }
  bool Contains(std::string_view text) const;
  void Clear();

 private:
  std::vector<std::string> values_;
  bool sorted_ = true;
  // Texts AddPending kept, with repeats; a small table of texts met recently keeps most
  // repeats of a store with few values out of it.
  std::vector<std::string_view> pending_;
  std::array<std::string_view, 1024> recent_;
};

}  // namespace cv::store
