// The article store's lists: values, view, filters, selection, current article, history, ids.
#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"

#include "platform/Utf8Text.h"
#include "platform/ascii.h"

#include <algorithm>
#include <cstdio>

namespace cv::store {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Hyphens, apostrophes and slashes are not separators, so "e-mail" stays one word.
bool IsQuickFilterSeparator(char c) {
  return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '(' || c == ')' || c == '.' || c == ';';
}

// Splits the typed text into folded words: "Rates, (EU) up" gives "rates", "eu" and "up". Runs of
// separators count as one, and text without any word gives an empty list.
std::vector<std::string> QuickFilterWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsQuickFilterSeparator(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsQuickFilterSeparator(text[i])) ++i;
    // i equals start only when trailing separators ended the text. Pushing then would add an empty
    // word, which every title contains.
    if (i > start) words.push_back(cv::FoldCase(text.substr(start, i - start)));
  }
  return words;
}

// lowered is the filter's one buffer for every title: lowering an ASCII title costs no allocation.
// A title in another script is folded by Unicode's rules, as the words were.
bool TitleHolds(const CArticleRecord& r, const std::string& foldedWord, std::string& lowered) {
  const std::string_view title = r.title.view();
  // The cast matters: where char is signed, a byte of a non-ASCII character is negative and would
  // never compare as 0x80 or more.
  if (std::any_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    lowered = cv::FoldCase(title);
  } else {
    lowered.assign(title);
    for (char& c : lowered) c = cv::AsciiLower(c);
  }
  // Matches anywhere in the title, not just at word starts: "art" is found in "Party". Both sides
  // must be folded alike, or the byte search misses.
  return lowered.find(foldedWord) != std::string::npos;
}

}  // namespace

CArticleStore::CArticleStore() : clock_([] { return std::time(nullptr); }) {
  // The search calls back into this object through the captured pointer, so the test is valid only
  // while the store lives at this address.
  search_.SetHeldTest([this](std::string_view fileName) { return HoldsArticle(fileName); });
}

CArticleStore::~CArticleStore() = default;

void CArticleStore::SetClock(std::function<std::time_t()> clock) {
  // The mutex is recursive, so a locked method may call another one that locks again, as
  // SelectValueByText does with PushFilter.
  Guard lock(mutex_);
  clock_ = std::move(clock);
}

// Takes no lock itself; the callers here hold the mutex, which keeps SetClock from replacing
// clock_ during the call.
std::time_t CArticleStore::Now() const { return clock_(); }

void CArticleStore::SetArticlesFolder(const std::filesystem::path& folder) {
  Guard lock(mutex_);
  articlesFolder_ = folder;
}

std::filesystem::path CArticleStore::GetArticlesFolder() const {
  Guard lock(mutex_);
  return articlesFolder_;
}

// ---- values ----

int CArticleStore::GetValueCount(int kind) const {
  Guard lock(mutex_);
  // kind is used directly as an index into values_, so it is checked before the cast, which would
  // turn a negative kind into a huge index.
  if (kind < 0 || kind >= kCategoryKindCount) return 0;
  return values_[static_cast<size_t>(kind)].Count();
}

// A kind or index out of range gives an empty string. The result is the caller's own string, so it
// stays valid when the list changes after the lock is released.
std::string CArticleStore::GetValue(int kind, int index) const {
  Guard lock(mutex_);
  if (kind < 0 || kind >= kCategoryKindCount) return {};
  const auto& list = values_[static_cast<size_t>(kind)];
  if (index < 0 || index >= list.Count()) return {};
  return list.At(index);
}

BOOL CArticleStore::AddCategoryValue(int kind, std::string_view text) {
  Guard lock(mutex_);
  if (kind < 0 || kind >= kCategoryKindCount) return FALSE;
  return values_[static_cast<size_t>(kind)].AddSorted(text) ? TRUE : FALSE;
}

BOOL CArticleStore::AddSource(std::string_view text) {
  Guard lock(mutex_);
  return values_[kCategoryNewsSource].Append(text) ? TRUE : FALSE;
}

// Returns the first match in list order, ignoring case. index may be null and is left untouched
// when nothing matches.
BOOL CArticleStore::FindValueByPrefix(int kind, std::string_view text, int* index) const {
  Guard lock(mutex_);
  if (kind < 0 || kind >= kCategoryKindCount) return FALSE;
  const std::string prefix = cv::FoldCase(text);
  const auto& list = values_[static_cast<size_t>(kind)];
  for (int i = 0; i < list.Count(); ++i) {
    // Folding may change a text's length ("ß" is "ss"), so the whole value is folded.
    if (cv::FoldCase(list.At(i)).starts_with(prefix)) {
      if (index) *index = i;
      return TRUE;
    }
  }
  return FALSE;
}

// Compares whole names, unlike FindValueByPrefix, and ignores case for ASCII letters only. found
// may be null; the return value -1 says the same as FALSE.
int CArticleStore::FindSourceIndex(std::string_view name, BOOL* found) const {
  Guard lock(mutex_);
  const std::string lower = cv::AsciiLowerCopy(name);
  const auto& list = values_[kCategoryNewsSource];
  for (int i = 0; i < list.Count(); ++i) {
    if (cv::AsciiLowerCopy(list.At(i)) == lower) {
      if (found) *found = TRUE;
      return i;
    }
  }
  if (found) *found = FALSE;
  return -1;
}

// ---- registration and removal ----

CArticleRecord* CArticleStore::Adopt(std::unique_ptr<CArticleRecord> record) {
  // The pointer is read before the move, because record is empty afterwards.
  CArticleRecord* raw = record.get();
  // The map is keyed by the raw pointer, so RemoveArticle can find the owner from the pointer that
  // the lists hold.
  owned_.emplace(raw, std::move(record));
  heldNamesValid_ = false;
  return raw;
}

// The set of names is rebuilt on the first question after an article came or went, so a whole
// search over many entries costs one pass over all_. It writes the cache although it is const, and
// takes no lock, so calls must not run alongside changes to all_.
bool CArticleStore::HoldsArticle(std::string_view fileName) const {
  if (!heldNamesValid_) {
    heldNames_.clear();
    heldNames_.reserve(static_cast<size_t>(all_.GetSize()));
    for (const CArticleRecord* r : all_) heldNames_.emplace(r->fileName);
    heldNamesValid_ = true;
  }
  return heldNames_.count(fileName) != 0;
}

// The store takes ownership; the returned pointer serves until RemoveArticle frees the record. A
// null record changes nothing and gives null.
CArticleRecord* CArticleStore::AddArticle(std::unique_ptr<CArticleRecord> record, bool atFront) {
  Guard lock(mutex_);
  if (!record) return nullptr;
  CArticleRecord* raw = Adopt(std::move(record));
  if (atFront) {
    // No sort follows here, so all_ keeps its order only if the record really belongs first.
    all_.InsertAt(0, raw);
  } else {
    all_.Add(raw);
    all_.Sort();
  }
  // Inserted at its sorted place when the view is in order, which avoids a full sort per new
  // article. The article number breaks ties, so this is the place a view rebuilt from all
  // articles (a filter, "show all", the next start) gives it too; only records without a number
  // still tie, and go where the all-articles list put them (first, or last for an appended one).
  const int mode = view_.GetSortMode();
  // A binary search needs a sorted range, and ArticleComesBefore needs a known mode. If either is
  // lacking, the full sort below does the work.
  if (viewInOrder_ && mode >= 0 && mode < kSortModeCount) {
    auto& items = view_.Items();
    const auto before = [mode](const CArticleRecord* a, const CArticleRecord* b) {
      return ArticleComesBefore(mode, *a, *b);
    };
    // The two searches differ only for ties. With keys 5, 7, 7, 9 and a new 7, lower_bound gives
    // place 1, ahead of its equals, and upper_bound gives place 3, behind them.
    const auto place = atFront ? std::lower_bound(items.begin(), items.end(), raw, before)
                               : std::upper_bound(items.begin(), items.end(), raw, before);
    items.insert(place, raw);
  } else {
    view_.Add(raw);
    view_.Sort();
    // The sort has restored the order, so the next article can take the quick path again.
    viewInOrder_ = true;
  }
  return raw;
}

// Takes the record out of every list that holds its raw pointer, and frees it only after that; a
// new list of record pointers has to be cleared here too. Returns false, with nothing changed, for
// a record that the store does not own.
bool CArticleStore::RemoveArticle(CArticleRecord* record) {
  Guard lock(mutex_);
  // A record is owned either singly through owned_ or by pool_, and the way it is freed at the end
  // depends on which.
  auto owner = owned_.find(record);
  if (owner == owned_.end() && !pool_.Owns(record)) return false;

  // Rows after a removed view row move up by one: keep the selection's and the current
  // article's view indexes pointing at the same rows.
  for (int row = view_.IndexOfRecord(record); row >= 0; row = view_.IndexOfRecord(record)) {
    // The loop looks the record up again after each removal, because appending filter steps can
    // list it in more than one row.
    view_.RemoveAt(row);
    // If row 3 goes, the indexes 2, 3, 5 become 2, 3, 4. The 3 belongs to the removed record and
    // is erased with its selection entry below.
    for (int& index : selectionIndexes_)
      if (index > row) --index;
    if (currentViewIndex_ == row)
      currentViewIndex_ = -1;
    else if (currentViewIndex_ > row)
      --currentViewIndex_;
  }
  // Runs from the back so that an erased entry does not shift those still to be visited. Entry i
  // of selection_ and of selectionIndexes_ describe the same row, so both are erased together.
  for (size_t i = selection_.Items().size(); i-- > 0;) {
    if (selection_.Items()[i] == record) {
      selection_.RemoveAt(static_cast<int>(i));
      if (i < selectionIndexes_.size()) selectionIndexes_.erase(selectionIndexes_.begin() + static_cast<long>(i));
    }
  }
  for (size_t i = history_.Items().size(); i-- > 0;) {
    if (history_.Items()[i] == record) {
      history_.RemoveAt(static_cast<int>(i));
      // historyPos_ counts the entries up to and including the one shown. With A, B, C at position
      // 3, removing A leaves B, C at position 2, which is still C.
      if (static_cast<int>(i) < historyPos_) --historyPos_;
    }
  }
  quickBase_.RemoveRecord(record);
  deviceRequests_.RemoveRecord(record);
  if (current_ == record) current_ = nullptr;
  all_.RemoveRecord(record);
  heldNamesValid_ = false;
  // Has to be read before the record is freed. The article's corpus entry outlives it, and this
  // notes that there may be something to drop.
  if (record->flags & kArticleInSearchCorpus) corpusMayHoldGone_ = true;
  if (owner != owned_.end())
    owned_.erase(owner);
  else
    pool_.Release(record);
  // Runs with the mutex held and the record already gone. The listener may call the store on this
  // thread, but must not wait for another thread that needs the store.
  if (removalListener_) removalListener_();
  return true;
}

void CArticleStore::SetRemovalListener(std::function<void()> listener) {
  Guard lock(mutex_);
  removalListener_ = std::move(listener);
}

// ---- view and filters ----

CArticleIndex& CArticleStore::GetView() {
  Guard lock(mutex_);
  // The caller gets a reference it can change the view through, so the order can no longer be
  // relied on. The price is a full sort at the next AddArticle, unless something sorts the view
  // before then.
  viewInOrder_ = false;
  return view_;
}

int CArticleStore::GetViewCount() const {
  Guard lock(mutex_);
  return view_.GetSize();
}

bool CArticleStore::HasViewItems() const {
  Guard lock(mutex_);
  return !view_.IsEmpty();
}

int CArticleStore::GetArticleCount() const {
  Guard lock(mutex_);
  return all_.GetSize();
}

// With keepViewEmpty the view stays empty, ready for PushFilter steps to fill it; otherwise it
// shows all articles again in its own sort mode.
void CArticleStore::ClearFilters(BOOL keepViewEmpty) {
  Guard lock(mutex_);
  // The rows stay as they are while an export runs; the request is dropped, not postponed.
  if (exportRunning_) return;
  filtered_ = false;
  filterKind_ = -1;
  view_.RemoveAll();
  if (!keepViewEmpty) {
    view_.Items() = all_.Items();
    view_.Sort();
  }
  viewInOrder_ = true;
  // The next quick filter then takes its base from the new view. A base left over would bring back
  // the old rows.
  quickBase_.RemoveAll();
}

// Filter steps add up: each appends its matches to the rows already in the view, except where
// ApplyFilterStep empties the view first. Does nothing while an export runs.
void CArticleStore::PushFilter(int kind, int valueIndex, int operation, BOOL extra) {
  Guard lock(mutex_);
  if (exportRunning_) return;
  filtered_ = true;
  ApplyFilterStep(kind, valueIndex, operation, extra);
  quickBase_.RemoveAll();
  // A step that added nothing (no such value, no such operation) leaves the view as it was.
  if (kind < 0 || kind >= kCategoryKindCount) return;
  const auto& list = values_[static_cast<size_t>(kind)];
  if (valueIndex < 0 || valueIndex >= list.Count()) return;
  if (operation == 0) {
    filterKind_ = kind;
    // The text is kept, not the index, so the value stays right when the list of values changes.
    filterValue_ = list.At(valueIndex);
  } else if (operation == 5) {
    filterKind_ = -1;  // every value but one
  }
}

// Gives the value of the last "equal" step. Returns false, with both outputs untouched, when no
// single value describes the filter; neither pointer may be null when it returns true.
bool CArticleStore::GetFilterValue(int* kind, std::string* value) const {
  Guard lock(mutex_);
  if (filterKind_ < 0) return false;
  *kind = filterKind_;
  *value = filterValue_;
  return true;
}

// Takes no lock of its own; PushFilter holds it. Operation 0 adds the articles that have the
// value, operation 5 those that do not.
void CArticleStore::ApplyFilterStep(int kind, int valueIndex, int operation, bool extra) {
  if (kind < 0 || kind >= kCategoryKindCount) return;
  const auto& list = values_[static_cast<size_t>(kind)];
  if (valueIndex < 0 || valueIndex >= list.Count()) return;
  const std::string value = list.At(valueIndex);
  const bool categoryKind = kind == kCategoryPrimary || kind == kCategorySecondary;

  bool wantEqual;
  if (operation == 0) {
    wantEqual = true;
    // For the two category kinds, extra makes the step replace the view; for the other kinds it
    // has no effect.
    if (categoryKind && extra) view_.RemoveAll();
  } else if (operation == 5 && (kind == kCategoryNewsSource || categoryKind)) {
    wantEqual = false;
  } else {
    return;  // not-equal of the other kinds, and any other operation, add nothing
  }
  // A record is added when the outcome of the comparison equals wantEqual. For the value "Sport",
  // operation 0 adds a "Sport" article and operation 5 a "News" one. Rows already present are not
  // checked for, so a caller who wants only this step's rows empties the view first.
  for (CArticleRecord* r : all_)
    if ((r->KindValue(kind) == value) == wantEqual) view_.Add(r);
  view_.Sort();
  viewInOrder_ = true;
}

// The text must match a value exactly, case included; a text that is not in the list changes
// nothing.
void CArticleStore::SelectValueByText(int kind, std::string_view text) {
  Guard lock(mutex_);
  if (kind < 0 || kind >= kCategoryKindCount) return;
  const auto& list = values_[static_cast<size_t>(kind)];
  for (int i = 0; i < list.Count(); ++i) {
    if (list.At(i) == text) {
      // Operation 0 with extra TRUE: for a category kind the view then shows this value alone.
      PushFilter(kind, i, 0, TRUE);
      return;
    }
  }
}

bool CArticleStore::IsFiltered() const {
  Guard lock(mutex_);
  return filtered_;
}

void CArticleStore::QuickFilter(std::string_view text) {
  Guard lock(mutex_);
  // The base is taken once, before the view is emptied, and kept across calls. Each new text picks
  // from it again, so a shortened text brings rows back.
  if (quickBase_.IsEmpty()) quickBase_.Items() = view_.Items();
  view_.RemoveAll();
  // The base keeps the order it had when it was taken, whatever the mode is now.
  viewInOrder_ = false;
  if (text.empty()) {
    view_.Items() = quickBase_.Items();
    return;
  }
  // Each word narrows what the words before it kept; the first word picks from the base.
  // A word that matched nothing leaves the view empty for every later word too.
  bool firstWord = true;
  std::string lowered;
  for (const std::string& word : QuickFilterWords(text)) {
    auto& items = view_.Items();
    // All words must occur, in any order. With the titles "EU rates rise" and "EU vote", the text
    // "eu rat" keeps both for "eu" and then only the first for "rat".
    if (firstWord) {
      for (CArticleRecord* r : quickBase_)
        if (TitleHolds(*r, word, lowered)) items.push_back(r);
      firstWord = false;
    } else {
      std::erase_if(items, [&](const CArticleRecord* r) { return !TitleHolds(*r, word, lowered); });
    }
  }
}

// Returns the new row of the article at the current view index, or -1 when there is none.
// currentViewIndex_ is not moved here, so the caller has to set it from the result.
int CArticleStore::SetSortMode(int mode) {
  Guard lock(mutex_);
  // The article is noted before the sort, because afterwards the same row number may hold another
  // one.
  const CArticleRecord* shown = view_.GetAtOrNull(currentViewIndex_);
  const std::string fileName = shown ? shown->fileName.str() : std::string();
  view_.SetSortMode(mode);
  sortMode_ = mode;
  view_.Sort();
  viewInOrder_ = true;
  // The rows a quick find narrowed come back, when its text is erased, in the new order too.
  quickBase_.SetSortMode(mode);
  quickBase_.Sort();
  if (!shown) return -1;
  BOOL found = FALSE;
  const int index = FindViewIndex(fileName, &found);
  return found ? index : -1;
}

int CArticleStore::GetSortMode() const {
  Guard lock(mutex_);
  return sortMode_;
}

// found must not be null. The name is looked up among all articles first; one that is held but not
// in the view gives FALSE and -1.
int CArticleStore::FindViewIndex(std::string_view fileName, BOOL* found) const {
  Guard lock(mutex_);
  *found = FALSE;
  const CArticleRecord* record = FindArticleByFileName(fileName);
  if (!record) return -1;
  int index = view_.Find(record->fileName, record->title, record->receivedTime, found);
  // The key look-up may land on another record with the same time or title; the row asked
  // for is the one of this record.
  if (*found && view_.GetAt(index) == record) return index;
  // The search by identity has the last word, so the answer does not depend on the view being in
  // order.
  index = view_.IndexOfRecord(record);
  *found = index >= 0 ? TRUE : FALSE;
  return index;
}

int CArticleStore::FindViewIndexByFileName(std::string_view fileName) const {
  Guard lock(mutex_);
  BOOL found = FALSE;
  const int index = view_.ScanByFileName(fileName, &found);
  return found ? index : -1;
}

// Searches all articles, whatever the view shows. The pointer still belongs to the store and must
// not be kept past a RemoveArticle of that record.
CArticleRecord* CArticleStore::FindArticleByFileName(std::string_view fileName) const {
  Guard lock(mutex_);
  BOOL found = FALSE;
  const int index = all_.ScanByFileName(fileName, &found);
  return found ? all_.GetAt(index) : nullptr;
}

// The result is an index into the list of all articles, not a view row, and holds only until that
// list changes.
int CArticleStore::FindArticleById(uint32_t id) const {
  Guard lock(mutex_);
  for (int i = 0; i < all_.GetSize(); ++i)
    if (all_.GetAt(i)->articleId == id) return i;
  return -1;
}

void CArticleStore::SetExportRunning(bool running) {
  Guard lock(mutex_);
  // While this is set, ClearFilters and PushFilter return at once, and with them
  // SelectValueByText.
  exportRunning_ = running;
}

bool CArticleStore::IsExportRunning() const {
  Guard lock(mutex_);
  return exportRunning_;
}

void CArticleStore::SetSearchIndexing(bool on) {
  Guard lock(mutex_);
  searchIndexing_ = on;
}

bool CArticleStore::IsSearchIndexing() const {
  Guard lock(mutex_);
  return searchIndexing_;
}

// ---- rows ----

template <typename Text>
std::string CArticleStore::TextAt(const CArticleIndex& list, int index, Text CArticleRecord::*field) const {
  // The list comes in by reference, so nothing is read from it before this lock is held.
  Guard lock(mutex_);
  const CArticleRecord* r = list.GetAtOrNull(index);
  // The fields only need to convert to string_view, which lets one template serve members of
  // different types. A row that does not exist gives an empty string.
  return r ? std::string(std::string_view(r->*field)) : std::string();
}

std::string CArticleStore::GetViewTitle(int index) const { return TextAt(view_, index, &CArticleRecord::title); }

std::string CArticleStore::GetViewFileName(int index) const {
  return TextAt(view_, index, &CArticleRecord::fileName);
}

std::string CArticleStore::GetViewSource(int index) const { return TextAt(view_, index, &CArticleRecord::source); }

// The index counts in the list of all articles, as FindArticleById returns it, not in the view.
std::string CArticleStore::GetArticleFileName(int index) const {
  return TextAt(all_, index, &CArticleRecord::fileName);
}

// ---- read marks ----

// The read mark and the viewed time are keys of the read order; a row whose key changed
// keeps its place, so the view is no longer known to be in order.
void CArticleStore::MarkRead(int viewIndex) {
  Guard lock(mutex_);
  if (CArticleRecord* r = view_.GetAtOrNull(viewIndex)) {
    r->flags &= ~kArticleUnread;
    viewInOrder_ = false;
  }
}

void CArticleStore::MarkUnread(int viewIndex) {
  Guard lock(mutex_);
  if (CArticleRecord* r = view_.GetAtOrNull(viewIndex)) {
    r->flags |= kArticleUnread;
    viewInOrder_ = false;
  }
}

BOOL CArticleStore::IsRead(int viewIndex) const {
  Guard lock(mutex_);
  const CArticleRecord* r = view_.GetAtOrNull(viewIndex);
  // A row that does not exist counts as not read.
  return r && r->IsRead() ? TRUE : FALSE;
}

void CArticleStore::MarkViewedNow(int viewIndex) {
  Guard lock(mutex_);
  if (CArticleRecord* r = view_.GetAtOrNull(viewIndex)) {
    r->lastViewed = static_cast<uint32_t>(Now());
    viewInOrder_ = false;
  }
}

// ---- selection ----

void CArticleStore::SetSelection(const std::vector<int>& viewIndexes) {
  Guard lock(mutex_);
  selection_.RemoveAll();
  selectionIndexes_.clear();
  for (int index : viewIndexes) {
    // An index without a row is skipped in both lists, which keeps them parallel: 2, 99, 5 in a
    // view of ten rows selects rows 2 and 5.
    if (CArticleRecord* r = view_.GetAtOrNull(index)) {
      selection_.Add(r);
      selectionIndexes_.push_back(index);
    }
  }
}

std::vector<int> CArticleStore::GetSelectedIndexes() const {
  Guard lock(mutex_);
  return selectionIndexes_;
}

// Answers only when exactly one article is selected; none or several give an empty string.
std::string CArticleStore::GetSelectedFileName() const {
  Guard lock(mutex_);
  return selection_.GetSize() == 1 ? selection_.GetAt(0)->fileName.str() : std::string();
}

std::string CArticleStore::GetSelectedTitle() const {
  Guard lock(mutex_);
  return selection_.GetSize() == 1 ? selection_.GetAt(0)->title.str() : std::string();
}

// ---- current article ----

void CArticleStore::SetCurrentViewIndex(int index) {
  Guard lock(mutex_);
  // Stored unchecked and apart from current_, which SetCurrentArticle sets; neither call updates
  // the other's value.
  currentViewIndex_ = index;
}

int CArticleStore::GetCurrentViewIndex() const {
  Guard lock(mutex_);
  return currentViewIndex_;
}

// With viewIndex -1 the name is looked up among all articles, so the current article need not be
// in the view. With any other index the name is ignored, and a row that does not exist leaves no
// current article.
void CArticleStore::SetCurrentArticle(std::string_view fileName, int viewIndex) {
  Guard lock(mutex_);
  current_ = viewIndex == -1 ? FindArticleByFileName(fileName) : view_.GetAtOrNull(viewIndex);
}

// Also returns FALSE when there is a current article but the view does not show it; fileName is
// then empty and viewIndex untouched.
BOOL CArticleStore::GetCurrentArticle(int* viewIndex, std::string* fileName) const {
  Guard lock(mutex_);
  if (fileName) fileName->clear();
  if (!current_) return FALSE;
  BOOL found = FALSE;
  int index = view_.Find(current_->fileName, current_->title, current_->receivedTime, &found);
  if (!found || view_.GetAt(index) != current_) index = view_.IndexOfRecord(current_);
  if (index < 0) return FALSE;
  if (viewIndex) *viewIndex = index;
  if (fileName) *fileName = current_->fileName;
  return TRUE;
}

std::string CArticleStore::GetCurrentDateText() const {
  Guard lock(mutex_);
  return current_ ? current_->dateText : std::string();
}

// Both pointers must be valid. The source is filled in even when the date cannot be read; the
// label then stays empty.
void CArticleStore::GetCurrentSourceAndDay(std::string* source, std::string* dayLabel) const {
  Guard lock(mutex_);
  source->clear();
  dayLabel->clear();
  if (!current_) return;
  *source = current_->source;
  int year = 0, month = 0, day = 0;
  if (std::sscanf(current_->dateText.c_str(), "%d-%d-%d", &year, &month, &day) != 3) return;
  // The article's day at the current local hour and minute, so whole days count calendar days.
  const std::time_t now = Now();
  std::tm tm{};
  localtime_r(&now, &tm);
  // struct tm counts years from 1900 and months from 0: 2024-3-5 becomes 124, 2, 5. The hour and
  // minute stay those of now.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_sec = 0;
  // -1 lets mktime work out whether daylight saving time applies on the article's day, instead of
  // carrying over today's setting.
  tm.tm_isdst = -1;
  const std::time_t then = std::mktime(&tm);
  if (then == static_cast<std::time_t>(-1)) return;
  // At 14:20:35 on 10 January, an article of the 9th gives 14:20:00 on that day. The difference of
  // 86435 seconds divides to 1, which is "Yesterday".
  const long long days = static_cast<long long>(now - then) / 86400;
  if (days == 0) {
    *dayLabel = "Today";
  } else if (days == 1) {
    *dayLabel = "Yesterday";
  } else {
    std::tm local{};
    localtime_r(&then, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y", &local);
    *dayLabel = text;
  }
}

// ---- history ----

void CArticleStore::PushHistory(int viewIndex) {
  Guard lock(mutex_);
  CArticleRecord* r = view_.GetAtOrNull(viewIndex);
  if (!r) return;
  // Showing the newest entry's article again adds no second entry.
  if (!history_.IsEmpty() && history_.GetAt(history_.GetSize() - 1)->fileName == r->fileName) return;
  // Entries after the one shown are dropped: a new article ends the way forward.
  if (historyPos_ < history_.GetSize()) history_.Items().resize(static_cast<size_t>(std::max(historyPos_, 0)));
  history_.Add(r);
  // The position is one past the entry shown. From A, B, C at position 3, two steps back give
  // position 1 (A); pushing D then leaves A, D at position 2.
  historyPos_ = history_.GetSize();
}

// The step back is taken even when the view does not show the article: the result is then FALSE
// and viewIndex is -1, but fileName and title are filled in, so the caller can still open it by
// name.
BOOL CArticleStore::HistoryBack(std::string* fileName, std::string* title, int* viewIndex) {
  Guard lock(mutex_);
  // At position 1 the first entry is shown and at 0 there is none, so nothing lies further back.
  if (historyPos_ < 2) return FALSE;
  --historyPos_;
  const CArticleRecord* r = history_.GetAt(historyPos_ - 1);
  if (fileName) *fileName = r->fileName;
  if (title) *title = r->title;
  BOOL found = FALSE;
  int index = view_.Find(r->fileName, r->title, r->receivedTime, &found);
  if (!found || view_.GetAt(index) != r) index = view_.IndexOfRecord(r);
  if (viewIndex) *viewIndex = index;
  return index >= 0 ? TRUE : FALSE;
}

int CArticleStore::GetHistoryCount() const {
  Guard lock(mutex_);
  return history_.GetSize();
}

int CArticleStore::GetHistoryPosition() const {
  Guard lock(mutex_);
  return historyPos_;
}

// ---- article numbers ----

uint32_t CArticleStore::NextArticleId() {
  Guard lock(mutex_);
  // The number counts as used even if the registry write below fails, so this run does not hand it
  // out twice. Writing under the lock keeps the stored numbers rising.
  const uint32_t id = ++lastArticleId_;
  CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
  // registryArticleId_ mirrors what the registry is known to hold; after a failed write that is
  // unknown, so it is emptied.
  if (key.WriteDWord("lastArticleID", id))
    registryArticleId_ = id;
  else
    registryArticleId_.reset();
  return id;
}

uint32_t CArticleStore::GetLastArticleId() const {
  Guard lock(mutex_);
  return lastArticleId_;
}

// ---- handhelds ----

void CArticleStore::RequestForDevice(int viewIndex) {
  Guard lock(mutex_);
  // The record is noted, not the row, so sorting or filtering the view later does not change what
  // was requested.
  if (CArticleRecord* r = view_.GetAtOrNull(viewIndex)) deviceRequests_.Add(r);
}

void CArticleStore::RequestSelectedForDevice() {
  Guard lock(mutex_);
  // Goes by row numbers, which are looked up in the view as it is now, so the selection must have
  // been made in this same view.
  for (int index : selectionIndexes_) RequestForDevice(index);
}

void CArticleStore::ClearDeviceRequests() {
  Guard lock(mutex_);
  deviceRequests_.RemoveAll();
}

void CArticleStore::SetTransferSettings(const PalmTransferSettings& palm, const PpcTransferSettings& ppc) {
  Guard lock(mutex_);
  // Both are replaced under one lock, so two callers cannot leave one setting from each.
  palm_ = palm;
  ppc_ = ppc;
}

// Returns a copy, which does not follow later calls of SetTransferSettings.
PalmTransferSettings CArticleStore::GetPalmTransferSettings() const {
  Guard lock(mutex_);
  return palm_;
}

PpcTransferSettings CArticleStore::GetPpcTransferSettings() const {
  Guard lock(mutex_);
  return ppc_;
}

void CArticleStore::SetLastDeviceUpdateTime(std::time_t time) {
  Guard lock(mutex_);
  lastDeviceUpdate_ = time;
}

std::time_t CArticleStore::GetLastDeviceUpdateTime() const {
  Guard lock(mutex_);
  return lastDeviceUpdate_;
}

}  // namespace cv::store
