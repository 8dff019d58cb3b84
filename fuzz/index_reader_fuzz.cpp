// Fuzz target: the article index readers (urlData.dat and the older data.dat) on any bytes.
//
// Both readers run on a fresh store each. Whatever they read, the value lists must come out
// sorted and free of repeats, and every text of every record kept must be one of its kind's values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/ArticleStore.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kCategoryKindCount;

namespace {

void Check(const CArticleStore& store) {
  for (int kind = 0; kind < kCategoryKindCount; ++kind) {
    for (int i = 1; i < store.GetValueCount(kind); ++i)
      if (!(store.GetValue(kind, i - 1) < store.GetValue(kind, i))) __builtin_trap();
  }
  for (const CArticleRecord* r : store.GetAllArticles()) {
    for (int kind = 0; kind < kCategoryKindCount; ++kind) {
      const std::string& text = r->KindValue(kind);
      if (text.empty()) continue;
      bool found = false;
      for (int i = 0; i < store.GetValueCount(kind) && !found; ++i) found = store.GetValue(kind, i) == text;
      if (!found) __builtin_trap();
    }
  }
  if (store.GetViewCount() != store.GetArticleCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  {
    CArticleStore store;
    store.SetClock([] { return std::time_t{1700000000}; });
    const bool intact = store.ReadIndexV6(bytes, &error);
    if (intact != error.empty()) __builtin_trap();
    Check(store);
  }
  {
    error.clear();
    CArticleStore store;
    store.SetClock([] { return std::time_t{1700000000}; });
    const bool intact = store.ReadLegacyIndex(bytes, &error);
    if (intact != error.empty()) __builtin_trap();
    Check(store);
  }
  return 0;
}
