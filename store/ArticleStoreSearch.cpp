// The store's side of the article search: feeding the corpus and turning hits into view rows.
#include "store/ArticleStore.h"

#include <unordered_map>
#include <utility>

namespace cv::store {

void CArticleStore::IndexNewArticlesForSearch() {
  auto lock = Lock();
  if (!searchIndexing_) return;
  search_.SetArticlesFolder(articlesFolder_);
  std::vector<CArticleRecord*> pending;
  std::vector<std::string_view> names;
  for (CArticleRecord* r : all_) {
    if (r->flags & kArticleInSearchCorpus) continue;
    pending.push_back(r);
    names.push_back(r->fileName);
  }
  const long marked = static_cast<long>(all_.GetSize()) - static_cast<long>(pending.size());
  // After a damaged or refused index load the store lacks articles it should have: their
  // entries stay (the damaged file is kept for a repair).
  const bool dropGone = corpusMayHoldGone_ && !corpusKeepsAll_;
  if (pending.empty() && !dropGone) return;
  // Marked only once its text is in the corpus: an article that could not be read is offered again.
  std::vector<char> added;
  long dropped = -1;
  search_.AddArticles(names, &added, dropGone, &dropped);
  if (dropped >= 0) corpusMayHoldGone_ = false;
  for (size_t i = 0; i < pending.size(); ++i)
    if (added[i]) pending[i]->flags |= kArticleInSearchCorpus;
  // The pass that dropped what went counted the entries of the marked articles. Fewer than the
  // marks say (a corpus removed, emptied, or left behind by a copy of the folder) would make every
  // search miss them for good: the marks go and every article is fed again, its old entry with it.
  if (dropped < 0 || search_.KeptEntries() >= marked) return;
  pending.clear();
  names.clear();
  for (CArticleRecord* r : all_) {
    r->flags &= ~kArticleInSearchCorpus;
    pending.push_back(r);
    names.push_back(r->fileName);
  }
  search_.AddArticles(names, &added, true, &dropped);
  for (size_t i = 0; i < pending.size(); ++i)
    if (added[i]) pending[i]->flags |= kArticleInSearchCorpus;
}

SearchResult CArticleStore::SearchArticles(const SearchQuery& query) {
  auto lock = Lock();
  search_.SetArticlesFolder(articlesFolder_);
  SearchResult result;
  if (!query.filter) {
    if (search_.Search(query, &result.firstHit)) result.outcome = SearchResult::kFirstHit;
    return result;
  }
  search_.Search(query, nullptr);
  // One look-up table for all hits: a filter over many hits must not scan all articles per hit.
  std::unordered_map<std::string_view, CArticleRecord*> byName;
  byName.reserve(static_cast<size_t>(all_.GetSize()));
  for (CArticleRecord* r : all_) byName.emplace(r->fileName, r);
  ClearView();
  // A part of the articles, as a category filter's: a quick find erased later keeps it.
  filtered_ = true;
  quickBase_.RemoveAll();
  while (search_.FindNext()) {
    const auto it = byName.find(search_.Hits().back());
    if (it != byName.end()) view_.Add(it->second);
  }
  // The hits in the list's order, as every other way of filling the view.
  view_.Sort();
  viewInOrder_ = true;
  result.outcome = SearchResult::kFiltered;
  return result;
}

BOOL CArticleStore::Search(std::string* firstHit, const SearchQuery& query) {
  SearchResult result = SearchArticles(query);
  if (result.outcome != SearchResult::kFirstHit) return FALSE;
  if (firstHit) *firstHit = std::move(result.firstHit);
  return TRUE;
}

BOOL CArticleStore::SearchNextHit(std::string* fileName, BOOL advance) {
  auto lock = Lock();
  return search_.NextHit(fileName, advance);
}

BOOL CArticleStore::SearchPreviousHit(std::string* fileName, BOOL advance) {
  auto lock = Lock();
  return search_.PreviousHit(fileName, advance);
}

BOOL CArticleStore::HasMoreSearchHits() const {
  auto lock = Lock();
  return search_.HasMoreHits();
}

BOOL CArticleStore::FindSearchHitIndex(std::string_view fileName, int* viewIndex) const {
  BOOL found = FALSE;
  const int index = FindViewIndex(fileName, &found);
  if (found && viewIndex) *viewIndex = index;
  return found;
}

void CArticleStore::ClearView() {
  auto lock = Lock();
  view_.RemoveAll();
  filterKind_ = -1;  // what fills the view now is no category value
}

void CArticleStore::AddToViewByFileName(std::string_view fileName) {
  auto lock = Lock();
  if (CArticleRecord* r = FindArticleByFileName(fileName)) {
    view_.Add(r);
    viewInOrder_ = false;
  }
}

}  // namespace cv::store
