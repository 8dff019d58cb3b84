// The shell's page dialogs and their runs: archive, export period, search, and the news posting's title.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/pagehost/IPageHost.h"
#include "platform/wintypes.h"
#include "store/ArticleSearch.h"
#include "update/ScriptRegistry.h"

namespace cv::store { class CArticleStore; class IPurgeProgress; }
class CSearchDialog;

namespace cv::shell {

// Writes the archive book source of a date range ("yyyymmdd") and source (0 all, i + 1 the
// i-th News Source value); gives the written file's name (it lies in the "archive" folder).
// Without a writer the archive has nothing to compile and the run ends.
using ArchiveSourceWriter =
    std::function<bool(const std::string& from, const std::string& to, int sourceIndex, std::string* name)>;

// The controller of "IDArchiveDIV". Drop-down indexes: year - 1996, month - 1, day - 1.
class CArchiveDialog {
 public:
  explicit CArchiveDialog(pagehost::IPageHost* page) : page_(page) {}
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  void SetSourceWriter(ArchiveSourceWriter writer) { writer_ = std::move(writer); }

  // Fills the dialog: the oldest article's day to today, "All" and every source. Nothing while
  // an archive source is being written.
  void Show(store::CArticleStore* store);
  // Reads the dialog, hides it and writes the archive source; true when it was written.
  BOOL ReadSelection(std::string* name);
  // Deletes the archived range, read and unread alike.
  void DeleteArchived(store::IPurgeProgress* progress);
  bool IsBusy() const { return busy_; }
  const std::string& FromText() const { return from_; }
  const std::string& ToText() const { return to_; }
  int SourceIndex() const { return sourceIndex_; }

 private:
  std::string Call(const std::string& name, const std::vector<std::string>& args) const;

  pagehost::IPageHost* page_;
  store::CArticleStore* store_ = nullptr;
  std::function<std::time_t()> clock_;
  ArchiveSourceWriter writer_;
  std::string from_;
  std::string to_;
  int sourceIndex_ = 0;
  bool busy_ = false;
};

// The book of an archive source: the name in "<articles>/archive", its extension (only the
// file name's, never a dot of a folder) replaced by ".bv3".
std::filesystem::path ArchiveBookPath(const std::filesystem::path& articlesFolder, const std::string& sourceName);

// What the archive run needs of the frame.
struct ArchiveRunOps {
  std::function<bool(const std::string& sourceName, const std::filesystem::path& book)> compileArchive;
  std::function<bool()> updateRunning;
  std::function<void()> pumpWaitingMessages;
  // The system's message box (text, style flags); IDYES, IDNO or IDOK.
  std::function<int(const std::string& text, UINT flags)> messageBox;
  // Reset the filter (whole view, normal edge) and set the list's item count.
  std::function<void()> resetView;
  store::IPurgeProgress* progress = nullptr;
};
// The click on "IDButtonArchive": write the source, compile the book, delete what it holds.
void RunArchive(CArchiveDialog& dialog, store::CArticleStore& store, const std::filesystem::path& articlesFolder,
                const ArchiveRunOps& ops);
extern const char kArchiveFailedQuestion[];

// The controller of "IDExportTimeDIV": target 1 a book, 2 Palm, 3 Pocket PC.
class CExportPeriodDialog {
 public:
  explicit CExportPeriodDialog(pagehost::IPageHost* page) : page_(page) {}
  void SetTarget(const std::string& targetPath, int target) {
    targetPath_ = targetPath;
    target_ = target;
  }
  int Target() const { return target_; }
  void Show();
  void ReadSelection(std::string* path, int* period);

 private:
  pagehost::IPageHost* page_;
  std::string targetPath_;
  int target_ = 0;
};
inline constexpr const char* kExportPeriods[] = {"All", "Last 3 Days", "Last Week", "Last 2 Weeks", "Last Year"};

// What the search run needs of the frame.
struct SearchRunOps {
  // Shows the hit; with a query its strings are highlighted as it says.
  std::function<void(const std::string& fileName, const store::SearchQuery* highlight)> showArticle;
  std::function<void(int viewIndex)> selectRow;  // selects the row and makes it the current one
  std::function<void()> refreshSubjectList;
  // The list's way back to all articles, shown while the view holds a filtering search's hits.
  std::function<void()> showAllButton;
  std::function<void(int command, BOOL enable)> enableToolbarButton;
  std::function<void(const std::string& heading, UINT flags, const std::string& message)> pageMessage;
};
// The click on "IDSearch". subjectsOnly keeps the choice for the next-hit buttons.
void RunSearch(store::CArticleStore& store, CSearchDialog& dialog, const SearchRunOps& ops, bool* subjectsOnly);
extern const char kNoSearchHits[];

// The news posting exists only with a news source whose key holds "google" (any case).
bool NewsPostingAvailable(const std::vector<update::ScriptRecord>& scripts);
// Lower case, then a capital for the first character and every one after a blank (a-z only).
std::string CapitaliseTitle(const std::string& title);

}  // namespace cv::shell
