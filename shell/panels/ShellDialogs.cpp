// The shell's page dialogs: archive, export period and search runs, and the posting's title rules.
#include "shell/panels/ShellDialogs.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/ascii.h"
#include "shell/panels/ArticleDialogs.h"
#include "shell/panels/CallPage.h"
#include "shell/view/PageState.h"
#include "store/ArticleStore.h"

using cv::store::CArticleStore;
using cv::store::IPurgeProgress;
using cv::store::SearchQuery;
using cv::store::SearchResult;
using cv::store::kCategoryNewsSource;
using cv::update::ScriptRecord;

namespace cv::shell {

// RunArchive asks this when no book was made; Yes deletes the chosen range all the same.
const char kArchiveFailedQuestion[] = "An error occured during the backup process.\n Do you stll need to delete old articles";
const char kNoSearchHits[] = "No articles found for your search query";

namespace {

// Month and day are padded to two digits: 2004, 3, 7 gives "20040307", so texts with four-digit
// years sort in date order.
std::string DateText(int year, int month, int day) {
  char text[48];
  std::snprintf(text, sizeof text, "%d%.2d%.2d", year, month, day);
  return text;
}

}  // namespace

std::string CArchiveDialog::Call(const std::string& name, const std::vector<std::string>& args) const {
  return CallPage(page_, name, args);
}

void CArchiveDialog::Show(CArticleStore* store) {
  if (busy_ || !store) return;
  // Kept for DeleteArchived, which runs later without being given a store.
  store_ = store;
  Call("CV_Archive_ResetFields", {});
  const std::time_t now = clock_ ? clock_() : std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  int fromYear = 0, fromMonth = 0, fromDay = 0;
  OldestArticleDate(store_, today, &fromYear, &fromMonth, &fromDay);
  // Drop-down positions count from 0. For 7 March 2004 they are 8, 2 and 6; tm_mon already counts
  // from 0 and tm_year from 1900, hence the different sums for today.
  const int values[] = {fromYear - 1996, fromMonth - 1, fromDay - 1,
                        today.tm_year + 1900 - 1996, today.tm_mon, today.tm_mday - 1};
  std::vector<std::string> args;
  for (const int v : values) args.push_back(std::to_string(v));
  Call("CV_Archive_AddOptionData", args);
  // "All" must be added first: it takes position 0 and moves source i to i + 1, the numbering
  // sourceIndex_ uses.
  Call("CV_Archive_AddSourceData", {"All"});
  for (int i = 0; i < store_->GetValueCount(kCategoryNewsSource); ++i)
    Call("CV_Archive_AddSourceData", {store_->GetValue(kCategoryNewsSource, i)});
}

// Turns the positions back into dates: 8, 2 and 6 give "20040307". The selection is stored and the
// dialog hidden even when there is no writer or it fails.
BOOL CArchiveDialog::ReadSelection(std::string* name) {
  const auto index = [this](const char* id) { return std::atoi(Call("CV_GetDropDownSelection", {id}).c_str()); };
  from_ = DateText(index("ArchiveFromYear") + 1996, index("ArchiveFromMonth") + 1, index("ArchiveFromDate") + 1);
  to_ = DateText(index("ArchiveToYear") + 1996, index("ArchiveToMonth") + 1, index("ArchiveToDate") + 1);
  sourceIndex_ = index("ArchiveSourceDiv");
  // Set around the writer's call, so that a Show arriving meanwhile returns without resetting the
  // fields.
  busy_ = true;
  Call("CVGUIMaster_ShowDlg", {"IDArchiveDIV", "hide"});
  const bool written = writer_ && writer_(from_, to_, sourceIndex_, name);
  busy_ = false;
  return written ? TRUE : FALSE;
}

// Works on the range and source of the last ReadSelection, so that has to run first.
void CArchiveDialog::DeleteArchived(IPurgeProgress* progress) {
  if (store_) store_->PurgeArticles(from_, to_, sourceIndex_, FALSE, progress);
}

std::filesystem::path ArchiveBookPath(const std::filesystem::path& articlesFolder, const std::string& sourceName) {
  // filename() drops folders in the source name, so the book lies directly in "archive":
  // "sub/news.2004.txt" becomes "news.2004.bv3".
  std::filesystem::path book = articlesFolder / "archive" / std::filesystem::path(sourceName).filename();
  book.replace_extension(".bv3");
  return book;
}

void RunArchive(CArchiveDialog& dialog, CArticleStore& store, const std::filesystem::path& articlesFolder,
                const ArchiveRunOps& ops) {
  std::string name;
  if (!dialog.ReadSelection(&name)) return;
  // These tests come after ReadSelection, so the dialog is already hidden and the source written
  // when the run ends here; nothing is deleted.
  if (store.GetArticleCount() == 0 || (ops.updateRunning && ops.updateRunning())) return;
  if (ops.pumpWaitingMessages) ops.pumpWaitingMessages();
  const std::filesystem::path book = ArchiveBookPath(articlesFolder, name);
  // A missing compileArchive counts as a failure and leads to the question below. Without a
  // messageBox there is no Yes, and the articles stay.
  const bool compiled = ops.compileArchive && ops.compileArchive(name, book);
  if (compiled) {
    if (ops.pumpWaitingMessages) ops.pumpWaitingMessages();
    // Deletes only after the book was compiled, since the articles then exist there.
    dialog.DeleteArchived(ops.progress);
    if (ops.messageBox) ops.messageBox(name + " created successfully", MB_OK | MB_ICONINFORMATION);
    if (ops.resetView) ops.resetView();
    return;
  }
  // Deleting what could not be archived loses it for good: ask, No being the default.
  if (ops.messageBox && ops.messageBox(kArchiveFailedQuestion, MB_YESNO | MB_ICONSTOP | MB_DEFBUTTON2) == IDYES) {
    if (ops.pumpWaitingMessages) ops.pumpWaitingMessages();
    dialog.DeleteArchived(ops.progress);
  }
}

void CExportPeriodDialog::Show() {
  CallPage(page_, "CV_ExportTime_ResetFields", {});
  // The order of kExportPeriods fixes the number ReadSelection gives back: 0 for "All", 2 for
  // "Last Week".
  for (const char* period : kExportPeriods) CallPage(page_, "CV_ExportTime_AddDayValue", {period});
  CallPage(page_, "CVGUIMaster_ShowDlg", {"IDExportTimeDIV", "show"});
}

// Either pointer may be null when the caller does not want that value; the dialog is hidden in any
// case.
void CExportPeriodDialog::ReadSelection(std::string* path, int* period) {
  if (period) *period = std::atoi(CallPage(page_, "CV_GetDropDownSelection", {"ExportTimeSelectDiv"}).c_str());
  if (path) *path = targetPath_;
  CallPage(page_, "CVGUIMaster_ShowDlg", {"IDExportTimeDIV", "hide"});
}

void RunSearch(CArticleStore& store, CSearchDialog& dialog, const SearchRunOps& ops, bool* subjectsOnly) {
  // Has to precede the search, so that articles that came in since the last indexing can be found.
  store.IndexNewArticlesForSearch();
  const SearchQuery query = dialog.ReadOptions();
  const SearchResult result = store.SearchArticles(query);
  const bool allEmpty = query.strings[0].empty() && query.strings[1].empty() && query.strings[2].empty();
  // With all three strings empty a first hit does not count, and the run ends in the "no articles"
  // message at the bottom.
  if (result.outcome == SearchResult::kFirstHit && !allEmpty) {
    const std::string& hit = result.firstHit;
    if (subjectsOnly) *subjectsOnly = query.titlesOnly;
    // A titles-only search passes no query, so nothing is highlighted. The pointer is to a local:
    // showArticle must not keep it after returning.
    if (ops.showArticle) ops.showArticle(hit, query.titlesOnly ? nullptr : &query);
    int row = -1;
    // The row is selected only if the store finds the hit's index.
    if (store.FindSearchHitIndex(hit, &row) && ops.selectRow) ops.selectRow(row);
  } else if (result.outcome == SearchResult::kFiltered) {
    // Hits or none, the list shows a part of the articles: the way back to all of them is shown.
    if (ops.showAllButton) ops.showAllButton();
    if (ops.refreshSubjectList) ops.refreshSubjectList();
    // The view holds the hits: an empty one says so the same way.
    if (store.GetViewCount() == 0 && ops.pageMessage) ops.pageMessage("Search", MB_ICONSTOP, kNoSearchHits);
  } else if (ops.pageMessage) {
    ops.pageMessage("Search", MB_ICONSTOP, kNoSearchHits);
  }
  std::string ignored;
  if (ops.enableToolbarButton) {
    // Runs after every outcome, so the two buttons follow the latest search; the file name found
    // is not needed, just whether there is one.
    ops.enableToolbarButton(305, store.SearchPreviousHit(&ignored, FALSE));
    ops.enableToolbarButton(306, store.HasMoreSearchHits());
  }
  dialog.Hide();
}

// Looks at the key alone, so a disabled script counts too; an empty list gives false.
bool NewsPostingAvailable(const std::vector<ScriptRecord>& scripts) {
  for (const ScriptRecord& r : scripts)
    if (AsciiLowerCopy(r.key).find("google") != std::string::npos) return true;
  return false;
}

std::string CapitaliseTitle(const std::string& title) {
  std::string out = AsciiLowerCopy(title);
  // Only a blank starts a new word: "BBC top-ten" becomes "Bbc Top-ten". The test for i == 0 comes
  // first because out[i - 1] does not exist there.
  for (size_t i = 0; i < out.size(); ++i)
    if ((i == 0 || out[i - 1] == ' ') && out[i] >= 'a' && out[i] <= 'z') out[i] = AsciiUpper(out[i]);
  return out;
}

}  // namespace cv::shell
