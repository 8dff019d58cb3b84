// The distinct values of one category kind, as the category list shows them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Sorted adds keep ascending byte order; appends (the News Source list's AddSource) leave it
// unsorted until the next sorted add. Membership is hashed so that filling the lists from
// 100,000 records stays linear.
class CategoryValueList {
 public:
  // Adds a non-empty text not yet present and keeps the list in byte order.
  bool AddSorted(std::string_view text);
  // Appends a text not yet present (an empty one too), without sorting.
  bool Append(std::string_view text);

  int Count() const { return static_cast<int>(values_.size()); }
  const std::string& At(int index) const { return values_[static_cast<size_t>(index)]; }
  const std::vector<std::string>& Values() const { return values_; }
  bool Contains(std::string_view text) const { return members_.count(std::string(text)) != 0; }
  void Clear();

 private:
  std::vector<std::string> values_;
  std::unordered_set<std::string> members_;
  bool sorted_ = true;
};
