// Sorted, pending and appended adds of a category value list.
#include "store/CategoryValueList.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace cv::store {

// Keeps distinct texts in values_, while sorted_ says whether bisection is allowed or a scan is
// needed. Bulk adds collect views in pending_, with recent_ filtering repeats, until SortPending
// merges them in. AddSorted and Append call SortPending first, so their duplicate checks see the
// pending texts too; Contains alone looks only at values_.
bool CategoryValueList::Contains(std::string_view text) const {
  if (sorted_) return std::binary_search(values_.begin(), values_.end(), text);
  return std::find(values_.begin(), values_.end(), text) != values_.end();
}

bool CategoryValueList::AddSorted(std::string_view text) {
  SortPending();
  if (text.empty()) return false;
  if (!sorted_) {
    // A duplicate leaves the appended order as it is; only a new text causes the sort.
    if (Contains(text)) return false;
    values_.emplace_back(text);
    std::sort(values_.begin(), values_.end());
    sorted_ = true;
    return true;
  }
  const auto at = std::lower_bound(values_.begin(), values_.end(), text);
  if (at != values_.end() && *at == text) return false;
  values_.emplace(at, text);
  return true;
}

void CategoryValueList::AddPending(std::string_view text) {
  if (text.empty()) return;
  // Texts that share a slot overwrite each other, so a repeat can still reach pending_;
  // SortPending removes it.
  std::string_view& slot = recent_[std::hash<std::string_view>{}(text) % recent_.size()];
  if (slot == text) return;
  slot = text;
  pending_.push_back(text);
}

void CategoryValueList::AddPending(const CategoryText& text) {
  if (text.empty()) return;
  const std::string* entry = text.Interned();
  const auto address = reinterpret_cast<uintptr_t>(entry);
  std::string_view& slot = recent_[((address >> 4) ^ (address >> 14)) % recent_.size()];
  // Compares address and size only. A miss merely costs one more pending entry.
  if (slot.data() == entry->data() && slot.size() == entry->size()) return;
  slot = *entry;
  pending_.push_back(*entry);
}

void CategoryValueList::SortPending() {
  if (pending_.empty()) return;
  std::sort(pending_.begin(), pending_.end());
  pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
  std::vector<std::string> unsortedCopy;
  // Bisection needs sorted texts, but values_ must keep its order if nothing new turns up, so a
  // copy is sorted instead.
  if (!sorted_) {
    unsortedCopy = values_;
    std::sort(unsortedCopy.begin(), unsortedCopy.end());
  }
  const std::vector<std::string>& known = sorted_ ? values_ : unsortedCopy;
  const size_t before = values_.size();
  // The reserve keeps known's iterators valid while the new texts go to the end of values_.
  values_.reserve(before + pending_.size());
  // Only the old texts are searched; pending_ has no repeats left, so the new ones need no check
  // against each other. With a, c known and c, b, b pending, only b is appended, and the merge
  // gives a, b, c.
  const auto knownEnd = known.begin() + static_cast<std::ptrdiff_t>(before);
  for (const std::string_view text : pending_) {
    if (!std::binary_search(known.begin(), knownEnd, text)) values_.emplace_back(text);
  }
  pending_.clear();
  pending_.shrink_to_fit();
  // The callers' texts may go away after this, so no view of them may stay for a later comparison.
  recent_.fill(std::string_view());
  // Like AddSorted: an appended list is sorted only when something new came.
  if (values_.size() == before) return;
  if (sorted_) {
    std::inplace_merge(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(before), values_.end());
  } else {
    std::sort(values_.begin(), values_.end());
    sorted_ = true;
  }
}

void CategoryValueList::AddSortedAll(const std::vector<std::string_view>& texts) {
  for (const std::string_view text : texts) AddPending(text);
  SortPending();
}

bool CategoryValueList::Append(std::string_view text) {
  SortPending();
  if (Contains(text)) return false;
  // Adding b after a keeps the list sorted; adding a after b does not.
  if (!values_.empty() && text < values_.back()) sorted_ = false;
  values_.emplace_back(text);
  return true;
}

void CategoryValueList::Clear() {
  values_.clear();
  sorted_ = true;
  pending_.clear();
  // A remembered text would otherwise be skipped as a repeat when added again, and be missing from
  // the emptied list.
  recent_.fill(std::string_view());
}

}  // namespace cv::store
