// CArticleView: the main frame's article view: the lists, the article page, filters, home page, recent articles.
#pragma once

#include <array>
#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/pagehost/IPageHost.h"
#include "shell/services/DesktopSettings.h"
#include "shell/view/FrameParts.h"
#include "shell/services/FrameWindow.h"
#include "shell/view/ListAnswers.h"
#include "shell/view/ListBridge.h"
#include "shell/view/MyHtmlCtrl.h"
#include "shell/view/TrayMenu.h"
#include "store/ArticleSearch.h"
#include "store/ArticleStore.h"
#include "publish/HomePageBuilder.h"

namespace cv::shell {

// One recent-article slot.
struct RecentArticle {
  std::string text;
  std::string title;
};

// The view keeps what is shown and where: the current article and view index, the read-order
// mode, the home page or the manual in the content frame, the text size and the recent articles.
// It registers its messages (the lists', the filter link, the home page's, the text size),
// page commands (manual, about, home, back, the search hits, read order, the category panel, the
// text size, next article) and the clicks and key-ups of the filter buttons and quick finds.
// The frame is the lists' owner; the window (null without one) says whether the program is in
// view when an update ends.
class CArticleView : private CFramePart {
 public:
  CArticleView(const FrameContext& context, IFrameWindow* window);
  ~CArticleView();
  CArticleView(const CArticleView&) = delete;
  CArticleView& operator=(const CArticleView&) = delete;

  // ---- the lists ----
  // Page set-up: true when the list's sink is connected (the subject list then has the articles
  // folder and its count; the category list is in category mode).
  bool ConnectSubjectList();
  bool ConnectCategoryList();
  // The category list's count: the number of values of its current category kind.
  void SetCategoryListCount();
  // Gives the subject list the articles folder (its rows' source icons lie there).
  void SetSubjectListArticles();
  void ClearSubjectSelection();
  void SelectRow(int row);
  void SetListItemCount(int count);
  // The count, the shown article found again (RefindShownArticle) and the header ("No Subjects"
  // or "n/size"). Every change of the view's rows ends here: new articles, a filter and its
  // removal, a quick find, a search, a deletion here or by a handheld's sync.
  void RefreshSubjectList();
  // The shown article's row in the view as it is now, found by its record: it becomes the current
  // index of view and store and, outside read order, the highlighted row (in read order the
  // highlight moves with it when it had one). An article no longer in the view leaves no row
  // highlighted and the index at -1, so the next article is the first row.
  void RefindShownArticle();
  // The header's n: the number of the highlighted row, 0 when none is.
  int HighlightedRow() const { return highlightedRow_; }
  bool IsSubjectList(WPARAM sink) const { return sink == reinterpret_cast<WPARAM>(&subjectList_); }

  // ---- the article ----
  void ShowArticle(int index, bool show);
  // Composes the article page of an article file ("temp.html") and shows it in the content frame.
  void ShowArticleFile(const std::string& file, bool show, bool keepHighlight);
  // With a query its strings are highlighted.
  void ShowArticleFile(const std::string& file, const store::SearchQuery* highlight);
  void ShowSearchHit(const std::string& file, const std::string& p1, const std::string& p2, const std::string& p3,
                     bool wholeWord, bool matchCase);
  bool GetSourceLogoPath(std::string* out, const std::string& file);
  std::string GetArticleUrl(const std::string& file);
  // Shows "whatsnew.htm" of the articles folder when there is one. Nothing calls it: the end of an
  // update shows the first article (JumpToFirstArticle), never this page.
  void ShowWhatsNew();
  // Writes the program's manual into the articles folder as "faq.htm", which Help > Manual shows,
  // when the file there is missing or is not this version's; false when it could not be written.
  bool InstallManual();
  // The title, the composed page and the time text ("yyyy-mm-dd hh:mm:00", "" for an article dated
  // at midnight) of the article last shown: what the news posting sends.
  void LastShownArticle(std::string* title, std::string* text, std::string* timeText) const;
  const std::string& CurrentArticleFile() const { return currentArticleFile_; }
  void SetCurrentArticleFile(const std::string& file) { currentArticleFile_ = file; }
  // An article file of the index was missing (the exit's "compactMode").
  bool MissingArticle() const { return missingArticle_; }

  // ---- moving through the view ----
  int CurrentViewIndex() const { return currentViewIndex_; }
  // The view's and the store's.
  void SetCurrentViewIndex(int index);
  void ShowNextArticle();
  // The article menu's "Next Article": the next row, shown and highlighted; past the end the
  // index stays on the last row and the highlight stays where it is.
  void ShowFollowingArticle();
  void JumpToFirstArticle();
  void FilterByHotKey(int hotKey);
  void FilterByCategoryValue(int kind, int valueIndex, int operation, bool extra);
  void ResetFilter(bool keepViewEmpty, bool showNormalEdge);
  void OnListItemClicked(WPARAM sink, int row);
  void OnPageFilterLink(const std::string& source);
  bool IsReadOrder() const { return readOrderMode_; }
  // The index was saved in read order (sort mode 5).
  void SetReadOrder(bool on) { readOrderMode_ = on; }
  // A character typed outside the page's inputs: it goes to the quick find, and a blank long
  // after the last key shows the next article.
  void OnTypedCharacter(uint32_t character);
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

  // ---- the content frame's page ----
  // The news stand in the content frame, built anew.
  void ShowHomePage();
  // 2 a news-stand box, 4 a source link, 5 the news stand anew.
  void OnHomePageEvent(int mode, const std::string* text);
  bool IsHomePageShown() const { return homePageShown_; }
  // The text size belongs to articles: not to the home page or the manual.
  bool ShowsAnArticle() const { return !homePageShown_ && !helpPageShown_; }
  void OnTextSizeStep(WPARAM smaller);
  int ArticleTextSize() const { return textSize_; }

  // ---- recent articles and the tray ----
  void UpdateRecentArticles();
  void SnapshotRecentArticles();
  void AddAcquiredArticle(const std::string& path, const std::string& title);
  bool GetBalloonSettings(int* beep, int* seconds) const;
  // The newest articles of the whole store, for the tray's menu (kept for its command).
  std::vector<TrayArticle> GetTrayArticles();
  size_t TrayArticleCount() const { return trayArticles_.size(); }
  // The tray menu's article of that index, shown and selected.
  void ShowTrayArticle(size_t index);

  // ---- the services around the current article ----
  void EmailArticle(int index);

 private:
  void RegisterHandlers();
  void OnQuickFind(const std::string& text);
  void OnCategoryQuickFind(const std::string& text);
  // After a tab change: the value the view is filtered to is marked when it is one of this tab's,
  // else no row is.
  void ShowCategoryChoice();
  void OnBack();
  void StepSearchHit(bool forward);
  void ShowFilteredEdge();
  // Every highlight of the subject list goes through here (-1: none), and the header follows it.
  void Highlight(int row);
  // The header for the highlight and the view's size; unless always, only when its text changed.
  void ShowHeader(bool always);

  IFrameWindow* window_;

  CListControlEventSink subjectList_;
  CListControlEventSink categoryList_;
  CSourceLookCache looks_;
  publish::CHomePageBuilder homePage_;  // the news stand page, rebuilt on each home-page event
  int categoryKind_;
  int currentViewIndex_ = -1;
  int highlightedRow_ = -1;
  std::string header_;  // the header text the page was given last
  bool readOrderMode_ = false;
  bool homePageShown_ = true;
  bool helpPageShown_ = false;
  bool missingArticle_ = false;
  // A removal's refresh is posted and not yet handled: a sync that deletes many articles posts one.
  std::atomic<bool> removalPosted_{false};
  // A quick-find text is applied: an emptied field then gives the rows back.
  bool quickFindApplied_ = false;
  int textSize_ = 12;
  int backPosition_ = -1;  // the view index the back command last showed, -1 none
  std::string currentArticleFile_;
  std::string currentTitle_;
  std::string currentTimeText_;
  std::string currentUrl_;
  std::string lastPage_;  // the last composed article page
  std::time_t lastQuickFindKey_ = 0;
  std::function<std::time_t()> clock_;
  std::array<RecentArticle, 20> recentArticles_;
  std::array<RecentArticle, 20> acquiredArticles_;
  std::array<RecentArticle, 20> snapshot_;  // the tray menu's copy of the recent slots
  std::vector<TrayArticle> trayArticles_;   // the articles of the last tray menu
};

}  // namespace cv::shell
