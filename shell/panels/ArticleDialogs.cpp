// The purge and search dialogs of the page.
#include "shell/panels/ArticleDialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "shell/panels/CallPage.h"
#include "store/ArticleStore.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::IPurgeProgress;
using cv::store::SearchQuery;
using cv::store::kCategoryNewsSource;

namespace cv::shell {

namespace {

// Fills the page's purge and search dialogs and reads the user's choices back, through script
// calls that carry text both ways. A purge takes two steps: Show offers a default date range and
// the news sources as list positions, and Apply turns the selected positions back into dates and
// runs the purge on the store. Both must use the same offsets: years count from 1996, months and
// days from 0. The search half only shows, hides and gathers a query for its caller.
int Number(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

// Today's date is the result when no file name starts with eight digits, so the three outputs are
// always set.
void OldestArticleDate(CArticleStore* store, const std::tm& today, int* year, int* month, int* day) {
  *year = today.tm_year + 1900;
  *month = today.tm_mon + 1;
  *day = today.tm_mday;
  auto lock = store->Lock();
  // The index holds the articles in the order they arrived, and an update may bring an old story
  // after newer ones: the oldest is the least date among all of them, not the last entry.
  std::string oldest;
  for (const CArticleRecord* r : store->GetAllArticles()) {
    const std::string name = r->fileName.str();
    // The size test must come first: it keeps begin() + 8 inside the name.
    if (name.size() < 8 || !std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // Eight digits of year, month and day sort as text in date order, so "20231231" is less than
    // "20240105".
    if (oldest.empty() || name.substr(0, 8) < oldest) oldest.assign(name.substr(0, 8));
  }
  if (oldest.empty()) return;
  *year = std::atoi(oldest.substr(0, 4).c_str());
  *month = std::atoi(oldest.substr(4, 2).c_str());
  *day = std::atoi(oldest.substr(6, 2).c_str());
}

void CPurgeDialog::Show() {
  // busy_ is true while Apply is purging, and the dialog is not refilled during that time.
  if (busy_ || !store_) return;
  CallPage(page_, "CV_Purge_ResetFields", {});
  const std::time_t now = clock_ ? clock_() : std::time(nullptr);
  std::tm tm{};
  const std::time_t today = now;
  localtime_r(&today, &tm);
  int fromYear = 0, fromMonth = 0, fromDay = 0;
  OldestArticleDate(store_, tm, &fromYear, &fromMonth, &fromDay);
  // 259200 seconds are three days. The next call overwrites tm, so today's date must already have
  // been used.
  const std::time_t threeDaysAgo = now - 259200;
  localtime_r(&threeDaysAgo, &tm);
  const int toYear = tm.tm_year + 1900, toMonth = tm.tm_mon + 1, toDay = tm.tm_mday;
  // Every article newer than the three days (or none at all): the range is the one day three
  // days ago, which runs forwards and holds no article, rather than a range that runs backwards.
  if (std::tie(fromYear, fromMonth, fromDay) > std::tie(toYear, toMonth, toDay)) {
    fromYear = toYear;
    fromMonth = toMonth;
    fromDay = toDay;
  }
  // Dates become zero-based list positions: 5 March 2024 is sent as 28, 2, 4.
  const int values[] = {fromYear - 1996, fromMonth - 1, fromDay - 1, toYear - 1996, toMonth - 1, toDay - 1};
  std::vector<std::string> args;
  for (int v : values) args.push_back(std::to_string(v));
  CallPage(page_, "CV_Purge_AddOptionData", args);
  CallPage(page_, "CV_Purge_AddSourceData", {"All"});
  for (int i = 0; i < store_->GetValueCount(kCategoryNewsSource); ++i) {
    CallPage(page_, "CV_Purge_AddSourceData", {store_->GetValue(kCategoryNewsSource, i)});
  }
}

void CPurgeDialog::Apply(IPurgeProgress* progress) {
  if (!store_) return;
  // An answer that is not a number counts as 0, the first position.
  const auto index = [this](const char* id) { return Number(CallPage(page_, "CV_GetDropDownSelection", {id})); };
  char from[48], to[48];
  // The padding to two digits matters: positions 28, 2, 4 give "20240305", the form in which
  // article file names start.
  std::snprintf(from, sizeof from, "%d%.2d%.2d", index("PurgeFromYear") + 1996, index("PurgeFromMonth") + 1,
                index("PurgeFromDate") + 1);
  std::snprintf(to, sizeof to, "%d%.2d%.2d", index("PurgeToYear") + 1996, index("PurgeToMonth") + 1,
                index("PurgeToDate") + 1);
  const int source = index("PurgeSourceDiv");
  const BOOL onlyRead = CallPage(page_, "CV_GetCheckSelection", {"IDPurgeRead"}) == "true" ? TRUE : FALSE;
  busy_ = true;
  CallPage(page_, "CVGUIMaster_ShowDlg", {"IDPurgeDIV", "hide"});
  store_->PurgeArticles(from, to, source, onlyRead, progress);
  busy_ = false;
}

void CSearchDialog::Show() { CallPage(page_, "CVGUIMaster_ShowDlg", {"SearchDIV", "show"}); }

void CSearchDialog::Hide() { CallPage(page_, "CVGUIMaster_ShowDlg", {"SearchDIV", "hide"}); }

// The result refers to options_, so the next call overwrites it.
const SearchQuery& CSearchDialog::ReadOptions() {
  static const char* kStrings[] = {"SearchStr1", "SearchStr2", "SearchStr3"};
  for (int i = 0; i < 3; ++i) options_.strings[i] = CallPage(page_, "CV_GetTextFieldValue", {kStrings[i]});
  // Position 0 means "and"; any other position clears the flag.
  options_.and12 = Number(CallPage(page_, "CV_GetDropDownSelection", {"SearchOp12"})) == 0;
  options_.and23 = Number(CallPage(page_, "CV_GetDropDownSelection", {"SearchOp23"})) == 0;
  const auto check = [this](const char* id) {
    return CallPage(page_, "CV_GetCheckSelection", {id}) == "true";
  };
  options_.wholeWord = check("IDSearchWholeWord");
  options_.titlesOnly = check("IDSearchSubjectsOnly");
  options_.caseSensitive = check("IDSearchCase");
  options_.filter = check("IDSearchFilter");
  return options_;
}

}  // namespace cv::shell
