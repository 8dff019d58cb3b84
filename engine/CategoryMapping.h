// The category master mapping (section words to categories and region) and the fixed primary categories.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineErrors.h"

namespace cv::engine {

struct CategoryMapEntry {
  std::string name;
  std::string primary;
  std::string secondary;
  std::string region;
};

// The only primary categories an article of an update run may carry, in this order.
inline constexpr std::array<std::string_view, 11> kPrimaryCategories = {
    "Business", "Politics", "Health", "Education", "Science", "Technology",
    "Entertainment", "Sport", "Law", "Travel", "Unspecified"};


// The mapping table of one engine run: empty until the first lookup loads it. A table that
// loaded nothing is loaded again at the next lookup, as the engine asks.
class CCategoryMapping {
 public:
  // Receives each error text ("File Error: ..." or "Line %d - %s :: Syntax Error: ...").
  using ErrorLog = std::function<void(const std::string& text)>;

  // Reads the first file (by sorted name) matching scripts/CategoryMasterMapping*.txt of the
  // articles folder. 0; -350 when no file can be opened; -351 when any line was wrong. Every
  // wrong line is reported; after the first one no further entry is added.
  int LoadCategoryMapping(const std::filesystem::path& articlesFolder, const ErrorLog& log);

  bool Empty() const { return entries_.empty(); }
  const std::vector<CategoryMapEntry>& Entries() const { return entries_; }
  // The first entry whose name equals name without regard to (ASCII) case.
  const CategoryMapEntry* Find(std::string_view name) const;
  // With a matching entry, all three values are taken from it (empty ones included); then each
  // of the three that is empty becomes "Unspecified".
  void Apply(std::string_view name, std::string& primary, std::string& secondary, std::string& region) const;

 private:
  std::vector<CategoryMapEntry> entries_;
};

// Leaves a primary category that is one of kPrimaryCategories (any case) as written; anything
// else becomes "Unspecified". Always 0.
int CheckPrimaryCategory(std::string& primaryCategory);

}  // namespace cv::engine
