// The article store: every record, the view, value lists, filters, selection, history and ids.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/wintypes.h"
#include "store/ArticleIndex.h"
#include "store/ArticleSearch.h"
#include "store/ArticleRecord.h"
#include "store/ArticleRecordPool.h"
#include "store/CategoryValueList.h"

namespace cv::store {

// Copies of the frame's handheld settings; only the device transfer reads them.
struct PpcTransferSettings {
  DWORD syncImages = 0;
  DWORD inMemory = 0;
  DWORD articleCount = 0;
  DWORD syncRange = 0;
};
struct PalmTransferSettings {
  DWORD syncImages = 0;
  DWORD articleCount = 0;
  DWORD enabled = 0;
  DWORD reserved = 0;
};

// What a purge shows while it runs (the main frame's progress panel and list); may be absent.
class IPurgeProgress {
 public:
  virtual ~IPurgeProgress() = default;
  virtual void RefreshSubjectList() = 0;
  virtual void PumpWaitingMessages() = 0;
  virtual void ShowPanel() = 0;             // "AutoPurgeDiv"
  virtual void Progress(int done, int total) = 0;  // "AutoPurge_Progress"
  virtual void HidePanel() = 0;
};

// The program's script that the article page's head loads (collapsing category lists).
extern const char kArticleHeadScriptUrl[];

// Where the store keeps its article-number counter, and the index load's compact flag.
inline constexpr std::string_view kUsageKeyPath = "Software\\Veltrane Ltd.\\DUZODE";
inline constexpr std::string_view kSettingsKeyPath = "Software\\Veltrane Ltd.\\Corvane";
inline constexpr std::string_view kIndexFileName = "urlData.dat";
inline constexpr std::string_view kLegacyIndexFileName = "data.dat";
// The largest index file a load reads: about 1.4 million articles of the usual size. A larger
// file, or anything that is not a regular file, is refused rather than read into memory.
inline constexpr uint64_t kIndexFileSizeLimit = 256ull << 20;

// The store is shared by the main thread, the update's script threads and the device-sync
// thread, so every public operation takes the one store lock. Operations that hand out an
// index or a record (GetView, GetAllArticles, FindArticleByFileName, ...) give a reference
// that is only safe while the caller holds Lock(); the lock is recursive so a caller may hold
// it across several operations. It does not touch the page, the list controls or the frame.
class CArticleStore {
 public:
  CArticleStore();
  virtual ~CArticleStore();
  CArticleStore(const CArticleStore&) = delete;
  CArticleStore& operator=(const CArticleStore&) = delete;

  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(mutex_); }

  // The time source of read marks, the legacy load, the day label and the handheld run's date
  // ranges (tests fix it).
  void SetClock(std::function<std::time_t()> clock);
  std::time_t Now() const;

  void SetArticlesFolder(const std::filesystem::path& folder);
  std::filesystem::path GetArticlesFolder() const;

  // ---- index file ----
  // With readOnly set, loading reads the article counter without creating it and leaves the
  // settings' compact flag alone (for tools that only look at a folder).
  void SetSettingsReadOnly(bool readOnly);
  // Loads urlData.dat at path (data.dat of the articles folder when it is missing or empty);
  // returns the stored sort mode. A damaged file keeps the records read before the damage,
  // says what and where in error, and is kept beside the index by the next save. A path that is
  // not a regular file, or a file over kIndexFileSizeLimit, is not read: error says what was
  // refused, the store starts empty, and the next save keeps the refused file beside the index.
  int LoadIndex(const std::filesystem::path& path, std::string* error = nullptr);
  // Writes the current version to a temporary file and renames it over path; false (and the
  // old file untouched) when it cannot be written.
  bool SaveIndex(const std::filesystem::path& path, std::string* error = nullptr);
  // The two readers of LoadIndex, over the file's bytes; false when they met damage.
  bool ReadIndexV6(std::string_view bytes, std::string* error);
  bool ReadLegacyIndex(std::string_view bytes, std::string* error);

  // ---- values of the category kinds ----
  int GetKindCount() const { return kCategoryKindCount; }
  std::string GetKindName(int kind) const { return std::string(CategoryKindName(kind)); }
  int GetValueCount(int kind) const;
  std::string GetValue(int kind, int index) const;
  BOOL AddCategoryValue(int kind, std::string_view text);
  BOOL AddSource(std::string_view text);
  BOOL FindValueByPrefix(int kind, std::string_view text, int* index) const;
  int FindSourceIndex(std::string_view name, BOOL* found) const;

  // ---- registration and removal ----
  // Takes a new article into the store: at the front of all articles (or, with atFront
  // false, appended and all articles sorted again), then at the end of the view, which is
  // sorted again. Returns the record, owned by the store.
  CArticleRecord* AddArticle(std::unique_ptr<CArticleRecord> record, bool atFront = true);
  // Removes the record from every list of the store (view, selection, history, quick-filter
  // base, device list, current article, all articles) and then frees it. False when the
  // record is not the store's.
  bool RemoveArticle(CArticleRecord* record);
  // Called after each removal, on the thread that removed, with the store's lock held (so it
  // must only hand the news on, as a posted message); null for none.
  void SetRemovalListener(std::function<void()> listener);

  // ---- view and filters ----
  // A caller that changes the view through this reference leaves its order to the next sort.
  CArticleIndex& GetView();
  const CArticleIndex& GetView() const { return view_; }
  CArticleIndex& GetAllArticles() { return all_; }
  const CArticleIndex& GetAllArticles() const { return all_; }
  int GetViewCount() const;
  bool HasViewItems() const;
  int GetArticleCount() const;
  void ClearFilters(BOOL keepViewEmpty);
  void PushFilter(int kind, int valueIndex, int operation, BOOL extra);
  void SelectValueByText(int kind, std::string_view text);
  bool IsFiltered() const;
  // The value the view was last filtered to (an equal filter since the filters were cleared), so
  // the category list can show it; false when there is none.
  bool GetFilterValue(int* kind, std::string* value) const;
  void QuickFilter(std::string_view text);
  int SetSortMode(int mode);
  int GetSortMode() const;
  int FindViewIndex(std::string_view fileName, BOOL* found) const;
  int FindViewIndexByFileName(std::string_view fileName) const;
  CArticleRecord* FindArticleByFileName(std::string_view fileName) const;
  int FindArticleById(uint32_t id) const;
  void SetExportRunning(bool running);
  bool IsExportRunning() const;
  void SetSearchIndexing(bool on);
  bool IsSearchIndexing() const;

  // ---- deletion and purge (ArticleDeletion.cpp) ----
  // The Palm table's "deleted on the PC" mark of one file name (set by the owner; none by default).
  void SetPalmDeletionMarker(std::function<void(const std::string& fileName)> marker);
  // Deletes the article's pictures: the files of "images" named "<stem>_..." where the stem is the
  // 32 hexadecimal digits after the file name's last underscore; nothing for any other name.
  void DeleteArticleFiles(std::string_view fileName);
  void DeleteSelected();
  void DeleteArticles(const std::vector<CArticleRecord*>& records);
  int DeleteArticleById(uint32_t id);
  BOOL DeleteSourceArticles(std::string_view source);
  // from and to are "yyyymmdd"; source index 0 is every source, i + 1 the i-th News Source value.
  void PurgeArticles(std::string_view from, std::string_view to, int sourceIndex, BOOL onlyRead,
                     IPurgeProgress* progress = nullptr);
  // setting: 0 never, 1 three days, 2 one week, 3 two weeks, 4 one month (31 days).
  void AutoPurge(DWORD setting, IPurgeProgress* progress = nullptr);

  // ---- archive writers (ArticleArchive.cpp) ----
  // The view's articles dated from .. to ("yyyymmdd", inclusive), of every source (index 0) or
  // of the News Source value index - 1, as one book mark-up file in "archive", named
  // "<first>_TO_<last>.txt" after the first and last written articles' times; outName is that
  // name. FALSE when the view is empty or the file cannot be written or named (an archive of
  // that name exists already); error (when given) says why. The export-running flag is set
  // while it runs and cleared on every return.
  BOOL WriteArchiveBookSource(std::string& outName, std::string_view from, std::string_view to, int sourceIndex,
                              std::string* error = nullptr);
  // Every article of the view as one BV2 book "archive/<last>_TO_<first>.bv"; outPath is its
  // full path. FALSE, and no book left, when the view is empty, no article could be read or
  // the book cannot be written.
  BOOL WriteArchiveBv2Book(std::string& outPath, std::string* error = nullptr);

  // ---- search (ArticleStoreSearch.cpp) ----
  // While indexing is on, adds every article not yet in the corpus and marks it (bit 30) once
  // its entry was written.
  void IndexNewArticlesForSearch();
  // Starts a search: without the filter flag the first hit, with it the view becomes the hits
  // (corpus order).
  SearchResult SearchArticles(const SearchQuery& query);
  // The search under its old contract: TRUE with the first hit's file name, FALSE when there is
  // none and always with the filter flag.
  BOOL Search(std::string* firstHit, const SearchQuery& query);
  BOOL SearchNextHit(std::string* fileName, BOOL advance);
  BOOL SearchPreviousHit(std::string* fileName, BOOL advance);
  BOOL HasMoreSearchHits() const;
  BOOL FindSearchHitIndex(std::string_view fileName, int* viewIndex) const;
  void ClearView();
  void AddToViewByFileName(std::string_view fileName);

  // ---- the article page ----
  // Appends the head of the article page (style classes of the category lists, the program's
  // script that opens and closes them) and the opening body tag; what page held stays in front.
  void WriteCategoryListHead(std::string& page) const;

  // ---- rows ("" outside the list) ----
  std::string GetViewTitle(int index) const;
  std::string GetViewTitleAt(int index) const { return GetViewTitle(index); }
  std::string GetViewFileName(int index) const;
  std::string GetViewFileNameAt(int index) const { return GetViewFileName(index); }
  std::string GetViewSource(int index) const;
  std::string GetArticleFileName(int index) const;

  // ---- read marks ----
  void MarkRead(int viewIndex);
  void MarkUnread(int viewIndex);
  BOOL IsRead(int viewIndex) const;
  void MarkViewedNow(int viewIndex);

  // ---- selection ----
  void SetSelection(const std::vector<int>& viewIndexes);
  std::vector<int> GetSelectedIndexes() const;
  const CArticleIndex& GetSelection() const { return selection_; }
  std::string GetSelectedFileName() const;
  std::string GetSelectedTitle() const;

  // ---- current article ----
  void SetCurrentViewIndex(int index);
  int GetCurrentViewIndex() const;
  void SetCurrentArticle(std::string_view fileName, int viewIndex);
  BOOL GetCurrentArticle(int* viewIndex, std::string* fileName) const;
  std::string GetCurrentDateText() const;
  void GetCurrentSourceAndDay(std::string* source, std::string* dayLabel) const;

  // ---- history ----
  void PushHistory(int viewIndex);
  BOOL HistoryBack(std::string* fileName, std::string* title, int* viewIndex);
  int GetHistoryCount() const;
  int GetHistoryPosition() const;

  // ---- article numbers ----
  // The next number; the registry holds it before it is returned.
  uint32_t NextArticleId();
  uint32_t GetLastArticleId() const;

  // ---- handhelds ----
  void RequestForDevice(int viewIndex);
  void RequestSelectedForDevice();
  const CArticleIndex& GetDeviceRequests() const { return deviceRequests_; }
  void ClearDeviceRequests();
  void SetTransferSettings(const PalmTransferSettings& palm, const PpcTransferSettings& ppc);
  PalmTransferSettings GetPalmTransferSettings() const;
  PpcTransferSettings GetPpcTransferSettings() const;
  void SetLastDeviceUpdateTime(std::time_t time);
  std::time_t GetLastDeviceUpdateTime() const;

  // ---- the device-sync log ("logs/CvSyncLog.txt"; the run itself is device transfer's) ----
  void AppendSyncLog(std::string_view text);
  void TrimSyncLog();

 private:
  // One text of the record at index of a list, or "" past its end, under the store's lock.
  template <typename Text>
  std::string TextAt(const CArticleIndex& list, int index, Text CArticleRecord::*field) const;
  CArticleRecord* Adopt(std::unique_ptr<CArticleRecord> record);
  void ApplyFilterStep(int kind, int valueIndex, int operation, bool extra);
  // An index reader's second step: each record's new values went to the end of the value lists
  // as it was read; the records join all articles and the view (unsorted) and each list is
  // sorted once.
  void AdoptLoaded(std::vector<CArticleRecord*> loaded);
  // The index readers' work on one piece of the file (the whole of it for ReadIndexV6 and
  // ReadLegacyIndex): records read whole are kept, a record cut by the piece's end is read again
  // with the next piece. Returns how much of the piece was used.
  struct IndexLoad;
  size_t ParseIndexPiece(IndexLoad& load, std::string_view bytes, bool atEnd);
  bool FinishIndexLoad(IndexLoad& load, std::string* error);
  enum class IndexFileRead { kNothing, kRefused, kIntact, kDamaged };  // kNothing: missing or empty
  IndexFileRead ReadIndexFile(const std::filesystem::path& path, bool legacy, std::string* error);

  mutable std::recursive_mutex mutex_;
  std::function<std::time_t()> clock_;
  std::filesystem::path articlesFolder_;

  // Own every record between them: pool_ those of the index file, owned_ those added one by one;
  // all_ holds each exactly once.
  ArticleRecordPool pool_;
  std::unordered_map<const CArticleRecord*, std::unique_ptr<CArticleRecord>> owned_;
  CArticleIndex all_{kSortNewestFirst};
  CArticleIndex view_{kSortNewestFirst};
  // True while the view is known to be in the order of its mode, so a new article can be
  // put at its place instead of sorting the whole view again.
  bool viewInOrder_ = true;
  int sortMode_ = kSortNewestFirst;
  std::array<CategoryValueList, kCategoryKindCount> values_;
  bool filtered_ = false;
  int filterKind_ = -1;  // GetFilterValue
  std::string filterValue_;
  CArticleIndex quickBase_;
  CArticleIndex selection_;
  std::vector<int> selectionIndexes_;
  CArticleRecord* current_ = nullptr;
  int currentViewIndex_ = -1;
  CArticleIndex history_;
  int historyPos_ = 0;
  bool exportRunning_ = false;
  bool searchIndexing_ = true;
  CArticleSearch search_;
  std::function<void(const std::string&)> palmMarker_;
  std::function<void()> removalListener_;
  // Whether an article of that file name is among all articles (the search's held test). The
  // names are gathered once after all articles changed; the caller holds the lock.
  bool HoldsArticle(std::string_view fileName) const;
  mutable std::unordered_set<std::string_view> heldNames_;
  mutable bool heldNamesValid_ = false;
  // The search corpus may hold entries of articles the store no longer has: so at the start (an
  // earlier run, or another program, may have deleted some) and after an article of the corpus
  // was removed. The next feeding of the corpus then drops them.
  bool corpusMayHoldGone_ = true;
  bool corpusKeepsAll_ = false;  // an index load of this run met damage or was refused
  // Deletes one article's file (and, when that worked, its pictures and, with mark, the Palm mark).
  bool DeleteArticleFileAndPictures(const std::string& fileName, bool mark);
  uint32_t lastArticleId_ = 0;
  // The counter as the registry holds it, when known.
  std::optional<uint32_t> registryArticleId_;
  CArticleIndex deviceRequests_;
  PpcTransferSettings ppc_;
  PalmTransferSettings palm_;
  std::time_t lastDeviceUpdate_ = 0;
  // The index file a load found damaged; the next save keeps its bytes beside it.
  std::filesystem::path damagedFile_;
  bool settingsReadOnly_ = false;
};

}  // namespace cv::store
