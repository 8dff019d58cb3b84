// Sorting and look-ups of CArticleIndex.
#include "store/ArticleIndex.h"

#include <algorithm>

namespace cv::store {

namespace {

// Texts compare through char_traits<char>, which orders bytes as unsigned: the byte-wise,
// case-sensitive, shorter-prefix-first order of the index.
int CompareText(std::string_view a, std::string_view b) { return a.compare(b); }
// Equal category values share their entry, so most ties are told without reading the texts.
int CompareText(const CategoryText& a, const CategoryText& b) { return a == b ? 0 : a.compare(b); }

uint32_t ReadKey(const CArticleRecord& r) { return r.IsRead() ? r.lastViewed : 0; }

// Shared bisection: beforeMid(mid) says the sought key lies before mid's key (moves hi),
// equalAt(i) tests a match, stopAt(mid) ends early on a hit (FindByDate only).
template <typename BeforeMid, typename EqualAt, typename StopAt>
int Bisect(int count, BeforeMid beforeMid, EqualAt equalAt, StopAt stopAt, BOOL* found) {
  *found = FALSE;
  if (count <= 0) return 0;
  if (count == 1) {
    *found = equalAt(0) ? TRUE : FALSE;
    return 0;
  }
  int lo = 0;
  int hi = count - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (stopAt(mid)) {
      *found = TRUE;
      return mid;
    }
    if (beforeMid(mid))
      hi = mid;
    else
      lo = mid;
  }
  if (lo == hi) {
    *found = equalAt(lo) ? TRUE : FALSE;
    return lo;
  }
  int index = lo;
  if (equalAt(lo)) {
    *found = TRUE;
    index = lo;
  }
  if (equalAt(hi)) {
    *found = TRUE;
    index = hi;
  }
  return index;
}

}  // namespace

namespace {

// The order a mode gives before its last tie-break; 0 when the mode's keys are equal.
int CompareByMode(int mode, const CArticleRecord& a, const CArticleRecord& b) {
  const auto newer = [](uint32_t x, uint32_t y) { return x == y ? 0 : x > y ? -1 : 1; };
  switch (mode) {
    case kSortNewestFirst0:
    case kSortNewestFirst:
      return newer(a.receivedTime, b.receivedTime);
    case kSortTitle:
      return CompareText(a.title, b.title);
    case kSortSourceTitle: {
      const int c = CompareText(a.source, b.source);
      return c != 0 ? c : CompareText(a.title, b.title);
    }
    case kSortSecondaryTitle: {
      const int c = CompareText(a.secondaryCategory, b.secondaryCategory);
      return c != 0 ? c : CompareText(a.title, b.title);
    }
    case kSortReadOrder: {
      const uint32_t ka = ReadKey(a);
      const uint32_t kb = ReadKey(b);
      if (ka != kb) return ka < kb ? -1 : 1;
      if (const int c = newer(a.receivedTime, b.receivedTime); c != 0) return c;
      return CompareText(a.title, b.title);
    }
    case kSortSourceNewest: {
      const int c = CompareText(a.source, b.source);
      return c != 0 ? c : newer(a.receivedTime, b.receivedTime);
    }
    default:
      return 0;
  }
}

}  // namespace

// The articles of one update share their second. The article number breaks every tie, the
// higher (later registered) first, so that each way of building a list (new articles put in
// place, a filter, "show all", a sort after another mode, the next start) gives one order: the
// newest arrival first and, within one arrival, the reverse of the order the script delivered.
bool ArticleComesBefore(int mode, const CArticleRecord& a, const CArticleRecord& b) {
  if (mode < 0 || mode >= kSortModeCount) return false;
  const int c = CompareByMode(mode, a, b);
  return c != 0 ? c < 0 : a.articleId > b.articleId;
}

// Records without a number (old index files) still tie; a stable sort keeps them in the order
// they came in.
void CArticleIndex::Sort() {
  if (sortMode_ < 0 || sortMode_ >= kSortModeCount) return;
  const int mode = sortMode_;
  const auto before = [mode](const CArticleRecord* a, const CArticleRecord* b) {
    return ArticleComesBefore(mode, *a, *b);
  };
  // A loaded index is usually in order already (it is saved newest first); one pass tells.
  if (std::is_sorted(items_.begin(), items_.end(), before)) return;
  if (mode == kSortNewestFirst0 || mode == kSortNewestFirst) {
    // By time and number alone: sort the keys beside the pointers rather than reach into each
    // record at every comparison.
    std::vector<std::pair<uint64_t, CArticleRecord*>> keyed;
    keyed.reserve(items_.size());
    for (CArticleRecord* r : items_) keyed.emplace_back(uint64_t{r->receivedTime} << 32 | r->articleId, r);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) items_[i] = keyed[i].second;
    return;
  }
  std::stable_sort(items_.begin(), items_.end(), before);
}

int CArticleIndex::RemoveRecord(const CArticleRecord* record) {
  const auto before = items_.size();
  std::erase(items_, record);
  return static_cast<int>(before - items_.size());
}

int CArticleIndex::IndexOfRecord(const CArticleRecord* record) const {
  const auto it = std::find(items_.begin(), items_.end(), record);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

int CArticleIndex::Find(std::string_view fileName, std::string_view title, uint32_t receivedTime,
                        BOOL* found) const {
  switch (sortMode_) {
    case kSortNewestFirst0:
    case kSortNewestFirst:
      return FindByDate(receivedTime, found);
    case kSortTitle:
      return FindByTitle(title, found);
    case kSortSourceTitle:
    case kSortSecondaryTitle:
    case kSortReadOrder:
    case kSortSourceNewest:
      return ScanByFileName(fileName, found);
    default:
      *found = FALSE;
      return 0;
  }
}

int CArticleIndex::FindByFileName(std::string_view fileName, BOOL* found, CArticleRecord** out) const {
  // Descending order: a greater name lies before mid; an equal name moves lo.
  const int index = Bisect(
      GetSize(), [&](int mid) { return fileName > std::string_view(items_[mid]->fileName); },
      [&](int i) { return items_[i]->fileName == fileName; }, [](int) { return false; }, found);
  if (out) *out = *found ? items_[static_cast<size_t>(index)] : nullptr;
  return index;
}

int CArticleIndex::FindByTitle(std::string_view title, BOOL* found, CArticleRecord** out) const {
  // Ascending order: an equal title moves hi.
  const int index = Bisect(
      GetSize(), [&](int mid) { return title <= std::string_view(items_[mid]->title); },
      [&](int i) { return items_[i]->title == title; }, [](int) { return false; }, found);
  if (out) *out = *found ? items_[static_cast<size_t>(index)] : nullptr;
  return index;
}

int CArticleIndex::FindByDate(uint32_t receivedTime, BOOL* found) const {
  return Bisect(
      GetSize(), [&](int mid) { return receivedTime > items_[mid]->receivedTime; },
      [&](int i) { return items_[i]->receivedTime == receivedTime; },
      [&](int mid) { return items_[mid]->receivedTime == receivedTime; }, found);
}

int CArticleIndex::ScanByFileName(std::string_view fileName, BOOL* found) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->fileName == fileName) {
      *found = TRUE;
      return static_cast<int>(i);
    }
  }
  *found = FALSE;
  return 0;
}

int CArticleIndex::FindByTitleAndSource(std::string_view title, std::string_view source, BOOL* found) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->title == title && items_[i]->source == source) {
      *found = TRUE;
      return static_cast<int>(i);
    }
  }
  *found = FALSE;
  return 0;
}

}  // namespace cv::store
