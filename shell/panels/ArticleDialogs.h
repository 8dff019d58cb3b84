// The page's purge and search dialogs: what they show and what they read back.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "platform/pagehost/IPageHost.h"
#include "platform/wintypes.h"
#include "store/ArticleSearch.h"

namespace cv::store { class CArticleStore; class IPurgeProgress; }

namespace cv::shell {

// The date of the oldest article, from its file name ("YYYYMMDD..."); today's when the store is
// empty or the name is too short. Where the date drop-downs of the purge and archive panels start.
void OldestArticleDate(store::CArticleStore* store, const std::tm& today, int* year, int* month, int* day);

// The controller of "IDPurgeDIV". Drop-down indexes: year - 1996, month - 1, day - 1; source 0
// "All", i + 1 the i-th News Source value.
class CPurgeDialog {
 public:
  CPurgeDialog(pagehost::IPageHost* page, store::CArticleStore* store) : page_(page), store_(store) {}
  virtual ~CPurgeDialog() = default;
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

  // Proposes the oldest article's day (today when there is none) to three days ago.
  void Show();
  // The dialog's OK: reads the page, hides the dialog and purges. The frame brackets it with the
  // update controller's purge flag.
  void Apply(store::IPurgeProgress* progress = nullptr);
  bool IsBusy() const { return busy_; }

 private:
  pagehost::IPageHost* page_;
  store::CArticleStore* store_;
  std::function<std::time_t()> clock_;
  bool busy_ = false;
};

// The controller of "SearchDIV": the three strings, the two operators and the four check boxes.
class CSearchDialog {
 public:
  explicit CSearchDialog(pagehost::IPageHost* page) : page_(page) {}
  virtual ~CSearchDialog() = default;
  void Show();
  void Hide();
  // Reads the page's fields into the search options kept between searches.
  const store::SearchQuery& ReadOptions();
  const store::SearchQuery& Options() const { return options_; }

 private:
  pagehost::IPageHost* page_;
  store::SearchQuery options_;
};

}  // namespace cv::shell
