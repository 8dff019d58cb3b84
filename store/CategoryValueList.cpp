// Sorted and appended adds of a category value list.
#include "store/CategoryValueList.h"

#include <algorithm>

bool CategoryValueList::AddSorted(std::string_view text) {
  if (text.empty()) return false;
  std::string value(text);
  if (!members_.insert(value).second) return false;
  if (!sorted_) {
    values_.push_back(std::move(value));
    std::sort(values_.begin(), values_.end());
    sorted_ = true;
    return true;
  }
  values_.insert(std::lower_bound(values_.begin(), values_.end(), value), std::move(value));
  return true;
}

bool CategoryValueList::Append(std::string_view text) {
  std::string value(text);
  if (!members_.insert(value).second) return false;
  if (!values_.empty() && value < values_.back()) sorted_ = false;
  values_.push_back(std::move(value));
  return true;
}

void CategoryValueList::Clear() {
  values_.clear();
  members_.clear();
  sorted_ = true;
}
