// CArticleView: the lists, the article page, the filters, the home page, the recent articles.
#include "shell/view/ArticleView.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "shell/view/ArticlePage.h"
#include "shell/view/MailLink.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageResources.h"
#include "shell/view/PageState.h"

using cv::store::CArticleRecord;
using cv::store::SearchQuery;
using cv::store::kCategoryNewsSource;
using cv::update::CScriptRegistry;

namespace cv::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::time_t kBlankAfterTyping = 7;  // seconds: a later blank shows the next article
constexpr char kManualResource[] = "Manual.htm";  // among the page's files
constexpr char kManualFile[] = "faq.htm";         // in the articles folder, where Help > Manual looks

// The page's "res://articles/" mapping names files relative to the articles folder; a query keeps
// each new document apart from the one the frame showed before.
std::string ArticlesUrl(const std::string& name, unsigned serial = 0) {
  std::string url = "res://articles/" + PathAsUrl(name);
  if (serial != 0) url += "?v=" + std::to_string(serial);
  return url;
}

unsigned g_pageSerial = 0;

std::string Utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

}  // namespace

CArticleView::CArticleView(const FrameContext& context, IFrameWindow* window)
    : CFramePart(context), window_(window), categoryKind_(kCategoryNewsSource) {
  homePage_.SetArticleStore(&store_);
  homePage_.SetScriptList(&scripts_.list);
  homePage_.SetCategoryList(&scripts_.categories);
  RegisterHandlers();
  // A handheld's sync deletes on its own thread: the list hears of it through the frame's queue.
  store_.SetRemovalListener([this] {
    if (!removalPosted_.exchange(true)) PostMessage(&frame_, WM_STORE_ROWS_REMOVED);
  });
}

CArticleView::~CArticleView() { store_.SetRemovalListener(nullptr); }

// ---- registration ----

void CArticleView::RegisterHandlers() {
  dispatch_.HandleMessage(WM_STORE_ROWS_REMOVED, [this](WPARAM, LPARAM) {
    removalPosted_ = false;
    RefreshSubjectList();
    return LRESULT{0};
  });
  dispatch_.HandleMessage(WM_PAGE_FILTER_LINK, [this](WPARAM w, LPARAM l) {
    if (w != 0 && l != 0) OnPageFilterLink(*reinterpret_cast<const std::string*>(w));
    return 0;
  });
  dispatch_.HandleMessage(WM_LIST_GET_ITEM_DATA, [this](WPARAM w, LPARAM l) {
    auto* row = reinterpret_cast<ListRowData*>(l);
    if (row == nullptr) return 0;
    if (w == reinterpret_cast<WPARAM>(&subjectList_))
      AnswerSubjectRow(store_, scripts_.registry.get(), looks_, *row);
    else if (w == reinterpret_cast<WPARAM>(&categoryList_))
      AnswerCategoryRow(store_, categoryKind_, *row);
    return 0;
  });
  dispatch_.HandleMessage(WM_LIST_ITEM_CLICKED, [this](WPARAM w, LPARAM l) {
    OnListItemClicked(w, static_cast<int>(l));
    return 0;
  });
  dispatch_.HandleMessage(WM_LIST_CUSTOM_EVENT, [this](WPARAM w, LPARAM l) {
    const auto* event = reinterpret_cast<const ListCustomEvent*>(l);
    int kind = 0;
    if (event == nullptr || w != reinterpret_cast<WPARAM>(&categoryList_)) return 0;
    if (!CategoryKindOfTab(*event, &kind)) return 0;
    categoryKind_ = kind;
    SetCategoryListCount();
    ShowCategoryChoice();
    return 0;
  });
  dispatch_.HandleMessage(WM_HOME_PAGE_EVENT, [this](WPARAM w, LPARAM l) {
    OnHomePageEvent(static_cast<int>(w), reinterpret_cast<const std::string*>(l));
    return LRESULT{0};
  });
  dispatch_.HandleMessage(WM_TEXT_SIZE_STEP, [this](WPARAM w, LPARAM) {
    OnTextSizeStep(w);
    return LRESULT{0};
  });

  dispatch_.HandlePageCommand(kCmdManual, [this] {
    if (fs::exists(store_.GetArticlesFolder() / "WinPPCManual.htm")) {
      page_.NavigateFrame(kContentFrame, ArticlesUrl("WinPPCManual.htm"));
      helpPageShown_ = true;
    } else {
      page_.NavigateFrame(kContentFrame, ArticlesUrl(kManualFile));
    }
  });
  dispatch_.HandlePageCommand(kCmdAbout, [this] { page_.NavigateFrame(kContentFrame, "res://CVNewUI.exe/About.htm"); });
  dispatch_.HandlePageCommand(kCmdHome, [this] { ShowHomePage(); });
  dispatch_.HandlePageCommand(kCmdBack, [this] { OnBack(); });
  dispatch_.HandlePageCommand(kCmdPreviousHit, [this] { StepSearchHit(false); });
  dispatch_.HandlePageCommand(kCmdNextHit, [this] { StepSearchHit(true); });
  dispatch_.HandlePageCommand(kCmdReadOrder, [this] {
    readOrderMode_ = !readOrderMode_;
    if (store_.HasViewItems() || !readOrderMode_) {
      store_.SetSortMode(readOrderMode_ ? 5 : 1);
      RefreshSubjectList();
    }
    page_.CallPageFunction0("SelectAndColor");
  });
  dispatch_.HandlePageCommand(kCmdCategoryPanel,
                              [this] { page_.CallPageFunction1("Bv3GUIMaster_ShowCatTab", "toggle"); });
  // The commands ask first, so that no message is posted at either end of the sizes.
  dispatch_.HandlePageCommand(kCmdTextLarger, [this] {
    if (ShowsAnArticle() && TextSizeStep(textSize_, true)) PostMessage(&frame_, WM_TEXT_SIZE_STEP, 0);
  });
  dispatch_.HandlePageCommand(kCmdTextSmaller, [this] {
    if (ShowsAnArticle() && TextSizeStep(textSize_, false)) PostMessage(&frame_, WM_TEXT_SIZE_STEP, 1);
  });
  dispatch_.HandlePageCommand(kCmdNextArticle, [this] { ShowNextArticle(); });

  dispatch_.HandleClick("IDButtonAll", [this] { ResetFilter(false, false); });
  dispatch_.HandleClick("HeaderDiv", [this] {
    store_.ClearFilters(FALSE);
    SetCurrentViewIndex(0);
    ShowArticle(0, true);
    RefreshSubjectList();
    Highlight(0);
  });
  dispatch_.HandleKeyUp("QuickFindEdit", [this](const std::string& text) { OnQuickFind(text); });
  dispatch_.HandleKeyUp("CatQuickFindEdit", [this](const std::string& text) { OnCategoryQuickFind(text); });
}

// ---- the two lists ----

bool CArticleView::ConnectSubjectList() {
  if (!subjectList_.Connect(host_, "SubjectList")) return false;
  subjectList_.SetOwner(&frame_);
  subjectList_.SetArticles(store_.GetArticlesFolder().string());
  subjectList_.SetItemCount(store_.GetViewCount());
  return true;
}

bool CArticleView::ConnectCategoryList() {
  if (!categoryList_.Connect(host_, "IDCategoryList")) return false;
  categoryList_.SetOwner(&frame_);
  categoryList_.SetCategoryMode();
  return true;
}

void CArticleView::SetSubjectListArticles() { subjectList_.SetArticles(store_.GetArticlesFolder().string()); }

void CArticleView::SetCategoryListCount() { categoryList_.SetItemCount(store_.GetValueCount(categoryKind_)); }

void CArticleView::ClearSubjectSelection() { Highlight(-1); }

void CArticleView::SelectRow(int row) { Highlight(row); }

void CArticleView::SetListItemCount(int count) { subjectList_.SetItemCount(count); }

void CArticleView::Highlight(int row) {
  if (row < 0) {
    subjectList_.DeSelectItems();
    highlightedRow_ = -1;
  } else {
    subjectList_.SelectItem(row);
    highlightedRow_ = row;
  }
  ShowHeader(false);
}

void CArticleView::ShowHeader(bool always) {
  const int size = store_.GetViewCount();
  const int n = highlightedRow_ >= 0 && highlightedRow_ < size ? highlightedRow_ + 1 : 0;
  std::string header = size == 0 ? std::string("No Subjects") : std::to_string(n) + "/" + std::to_string(size);
  if (!always && header == header_) return;
  header_ = std::move(header);
  // No answer is needed: the call goes without waiting for the page, so that a refresh (one per
  // batch of a large update) does not hold the main thread for a round trip. The page takes it in
  // order with every other call.
  page_.PostPageFunction("CV_AddHeaderText", {header_});
}

void CArticleView::RefreshSubjectList() {
  looks_.Clear();
  const int size = store_.GetViewCount();
  subjectList_.SetItemCount(size);
  RefindShownArticle();
  // A highlight past the end names no row any more.
  if (highlightedRow_ >= size) Highlight(-1);
  ShowHeader(true);
  // The page has no such function; the call fails by design and is ignored.
  page_.PostPageFunction("CV_AddOptionData", {});
}

void CArticleView::RefindShownArticle() {
  if (currentArticleFile_.empty()) return;  // nothing shown yet: the index stays as it was set
  int row = -1;
  std::string file;
  BOOL found = store_.GetCurrentArticle(&row, &file) && file == currentArticleFile_ ? TRUE : FALSE;
  if (!found) row = store_.FindViewIndex(currentArticleFile_, &found);
  if (!found) {
    // The row number now names another article (or none): no highlight may stay on it.
    Highlight(-1);
    SetCurrentViewIndex(-1);
    return;
  }
  // The highlight is a row number: it moves only when the article's row did, so a selection the
  // user made around an unmoved article stays as it is. In read order a click leaves no row
  // highlighted; a highlight there still goes with its article when the order changes.
  if (row != highlightedRow_ && (!readOrderMode_ || highlightedRow_ >= 0)) Highlight(row);
  SetCurrentViewIndex(row);
}

// ---- the article ----

void CArticleView::ShowArticle(int index, bool show) {
  const std::string file = store_.GetViewFileName(index);
  if (file.empty()) return;
  currentArticleFile_ = file;
  if (store_.GetViewTitle(index).empty()) return;
  ShowArticleFile(file, show, false);
}

bool CArticleView::GetSourceLogoPath(std::string* out, const std::string& file) {
  if (settings_.newsLogos == 0) return false;
  const std::string source = SourceOfFileName(file);
  if (source.empty() && std::count(file.begin(), file.end(), '_') < 2) return false;
  const fs::path path = paths::SafeJoin(store_.GetArticlesFolder() / "logos", source);
  if (path.empty()) return false;
  *out = path.string();
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string CArticleView::GetArticleUrl(const std::string& file) {
  const fs::path path = paths::SafeJoin(store_.GetArticlesFolder() / "aml", file);
  std::string text;
  if (path.empty() || !paths::ReadFile(path, &text)) return {};
  return ArticleUrlOfText(text);
}

void CArticleView::ShowArticleFile(const std::string& file, bool show, bool keepHighlight) {
  // Whatever path shows an article (a search hit, the tray, back), it is the one the list's
  // refresh finds again.
  currentArticleFile_ = file;
  currentUrl_ = GetArticleUrl(file);
  lastPage_.clear();
  store_.SetCurrentArticle(file, -1);
  if (const CArticleRecord* record = store_.FindArticleByFileName(file)) currentTitle_ = record->title;
  if (!keepHighlight) page_.SetSearchHighlight(FALSE, "", "", "", FALSE, FALSE);
  helpPageShown_ = false;

  // The name comes from the index file: one that would leave the "aml" folder is refused.
  const fs::path folder = store_.GetArticlesFolder();
  const fs::path path = paths::SafeJoin(folder / "aml", file);
  ArticlePageInput input;
  if (path.empty() || !paths::ReadFile(path, &input.fileText)) {
    if (path.empty()) g_warning("article file name refused: %s", file.c_str());
    missingArticle_ = true;
    return;
  }
  input.fileName = file;
  input.font = ArticleFont{textSize_, settings_.articleFontFace};
  store_.WriteCategoryListHead(input.head);
  std::string logo;
  if (GetSourceLogoPath(&logo, file)) input.logoPath = logo;
  input.highlight = page_.GetSearchHighlight();
  const ArticlePage page = ComposeArticlePage(input);
  if (!page.ok) return;
  // The page file is written in text mode, as every generated page.
  std::string onDisk;
  onDisk.reserve(page.text.size() + page.text.size() / 40);
  for (char c : page.text) {
    if (c == '\n') onDisk.push_back('\r');
    onDisk.push_back(c);
  }
  if (!paths::WriteFileAtomic(folder / "temp.html", onDisk)) return;
  if (page.dated) currentTimeText_ = page.timeText;
  lastPage_ = page.text;

  if (!show) return;
  // The composed page is shown as the file it was written to: the content frame is sealed and
  // loads the program's documents only through the res:// mapping of the articles folder, where
  // the article's own pictures are found as well.
  page_.NavigateFrame(kContentFrame, ArticlesUrl("temp.html", ++g_pageSerial));
  EnableToolbarButton(page_, 302, TRUE);
  if (store_.HasViewItems()) EnableToolbarButton(page_, 303, TRUE);
}

void CArticleView::ShowArticleFile(const std::string& file, const SearchQuery* highlight) {
  if (highlight != nullptr) {
    ShowSearchHit(file, highlight->strings[0], highlight->strings[1], highlight->strings[2], highlight->wholeWord,
                  highlight->caseSensitive);
  } else {
    ShowArticleFile(file, true, false);
  }
}

void CArticleView::ShowSearchHit(const std::string& file, const std::string& p1, const std::string& p2,
                                 const std::string& p3, bool wholeWord, bool matchCase) {
  if (!p1.empty()) page_.SetSearchHighlight(TRUE, p1, p2, p3, wholeWord, matchCase);
  ShowArticleFile(file, true, true);
}

void CArticleView::ShowWhatsNew() {
  std::ifstream file(store_.GetArticlesFolder() / "whatsnew.htm");
  if (file) page_.NavigateFrame(kContentFrame, ArticlesUrl("whatsnew.htm"));
}

bool CArticleView::InstallManual() {
  const auto manual = LoadPageResource(std::string("res://CVNewUI.exe/") + kManualResource, {});
  if (!manual) {
    g_warning("the program's manual %s is missing", kManualResource);
    return false;
  }
  // The manual is the program's own page: a copy that differs is another version's, and the first
  // start of this version replaces it.
  const fs::path path = store_.GetArticlesFolder() / kManualFile;
  std::string present;
  if (paths::ReadFile(path, &present) && present == manual->data) return true;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);  // a first start may come before any article
  std::string error;
  if (!paths::WriteFileAtomic(path, manual->data, &error)) {
    g_warning("the manual could not be written to %s: %s", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

void CArticleView::LastShownArticle(std::string* title, std::string* text, std::string* timeText) const {
  *title = currentTitle_;
  *text = lastPage_;
  *timeText = currentTimeText_;
}

// ---- moving through the view ----

void CArticleView::SetCurrentViewIndex(int index) {
  currentViewIndex_ = index;
  store_.SetCurrentViewIndex(index);
}

void CArticleView::OnListItemClicked(WPARAM sink, int row) {
  if (sink == reinterpret_cast<WPARAM>(&subjectList_)) {
    if (row < 0 || row >= store_.GetViewCount()) return;
    homePageShown_ = false;
    currentViewIndex_ = row;
    ShowArticle(row, true);
    store_.SetCurrentViewIndex(row);
    store_.MarkViewedNow(row);
    store_.PushHistory(row);
    store_.SetCurrentArticle(store_.GetViewFileName(row), row);
    store_.MarkRead(row);
    if (!readOrderMode_) {
      Highlight(row);
    } else {
      Highlight(-1);
      store_.SetSortMode(5);
    }
    RefreshSubjectList();
  } else if (sink == reinterpret_cast<WPARAM>(&categoryList_)) {
    // Answered while the click runs, as for the subject list: the click's selection stays, and the
    // list's next selection by the program (another tab, the category quick find) takes effect.
    if (row >= 0 && row < store_.GetValueCount(categoryKind_)) categoryList_.SelectItem(row);
    ResetFilter(true, false);
    FilterByCategoryValue(categoryKind_, row, 0, true);
  }
}

void CArticleView::ShowCategoryChoice() {
  int kind = -1;
  std::string value;
  if (store_.GetFilterValue(&kind, &value) && kind == categoryKind_) {
    for (int i = 0, n = store_.GetValueCount(kind); i < n; ++i) {
      if (store_.GetValue(kind, i) == value) {
        categoryList_.SelectItem(i);
        return;
      }
    }
  }
  // A row number means nothing in another kind's values: no row is marked, the list starts at the top.
  categoryList_.DeSelectItems();
  categoryList_.MakeItemVisible(0);
}

void CArticleView::ShowFilteredEdge() {
  page_.ShowElement("IDCellButtonAll", TRUE);
  page_.ShowElement("IDCellButtonNormalEdge", FALSE);
}

void CArticleView::FilterByCategoryValue(int kind, int valueIndex, int operation, bool extra) {
  if (valueIndex < 0 || valueIndex >= store_.GetValueCount(categoryKind_)) return;
  ShowFilteredEdge();
  SetCurrentViewIndex(0);
  store_.PushFilter(kind, valueIndex, operation, extra ? TRUE : FALSE);
  RefreshSubjectList();
}

void CArticleView::ResetFilter(bool keepViewEmpty, bool showNormalEdge) {
  store_.ClearFilters(keepViewEmpty ? TRUE : FALSE);
  RefreshSubjectList();
  if (showNormalEdge) {
    page_.ShowElement("IDCellButtonAll", FALSE);
    page_.ShowElement("IDCellButtonNormalEdge", TRUE);
  }
}

void CArticleView::OnQuickFind(const std::string& text) {
  // An emptied field (the last letter erased, or the field's clear button) gives back the rows
  // shown before the first word; skipping it would leave the list filtered by a text no longer
  // there. Keys released in a field that was empty already change nothing.
  if (text.empty() && !quickFindApplied_) return;
  quickFindApplied_ = !text.empty();
  store_.QuickFilter(text);
  if (!text.empty()) {
    ShowFilteredEdge();
  } else if (!store_.IsFiltered()) {
    page_.ShowElement("IDCellButtonAll", FALSE);
    page_.ShowElement("IDCellButtonNormalEdge", TRUE);
  }
  RefreshSubjectList();
}

void CArticleView::OnCategoryQuickFind(const std::string& text) {
  int row = 0;
  if (!store_.FindValueByPrefix(categoryKind_, text, &row)) {
    page_.CallPageFunction1("fnMakeCatQFRed", "red");
    return;
  }
  page_.CallPageFunction1("fnMakeCatQFRed", "normal");
  categoryList_.SelectItem(row);
  categoryList_.MakeItemVisible(row);
  ResetFilter(true, false);
  FilterByCategoryValue(categoryKind_, row, 0, true);
}

void CArticleView::OnPageFilterLink(const std::string& source) {
  BOOL found = FALSE;
  const int index = store_.FindSourceIndex(source, &found);
  categoryKind_ = kCategoryNewsSource;
  SetCategoryListCount();
  ResetFilter(true, false);
  if (found) {
    FilterByCategoryValue(kCategoryNewsSource, index, 0, true);
  } else {
    ShowFilteredEdge();
    RefreshSubjectList();
  }
}

void CArticleView::ShowNextArticle() {
  const int size = store_.GetViewCount();
  if (size == 0) return;  // no article to step to
  currentViewIndex_ = NextArticleIndex(currentViewIndex_, size, readOrderMode_);
  ShowArticle(currentViewIndex_, true);
  store_.SetCurrentViewIndex(currentViewIndex_);
  if (!readOrderMode_)
    Highlight(currentViewIndex_);
  else
    ClearSubjectSelection();
  store_.MarkRead(currentViewIndex_);
  store_.PushHistory(currentViewIndex_);
  if (readOrderMode_) {
    // The article just read moves to the end, so the same index then holds the next one.
    store_.MarkViewedNow(currentViewIndex_);
    store_.SetSortMode(5);
    Highlight(size - 1);
  }
  RefreshSubjectList();
  if (readOrderMode_) Highlight(size - 1);
}

void CArticleView::ShowFollowingArticle() {
  const int size = store_.GetViewCount();
  if (size == 0) return;
  const int next = currentViewIndex_ < 0 ? 0 : currentViewIndex_ + 1;
  const bool pastEnd = next >= size;
  const int index = pastEnd ? size - 1 : next;
  ShowArticle(index, true);
  if (!pastEnd) Highlight(index);
  SetCurrentViewIndex(index);
  store_.PushHistory(index);
  RefreshSubjectList();
}

void CArticleView::JumpToFirstArticle() {
  if (settings_.jumpToTop == 0) return;
  if (window_ != nullptr && window_->IsVisible() && host_ != nullptr && desktop_.PageHasFocus()) return;
  ShowArticle(0, true);
  SetCurrentViewIndex(0);
  homePageShown_ = false;
}

void CArticleView::FilterByHotKey(int hotKey) {
  const int source = HotKeySourceIndex(scripts_.list, store_, hotKey);
  if (source < 0) return;
  ResetFilter(true, false);
  store_.PushFilter(kCategoryNewsSource, source, 0, FALSE);
  // Article 0 is shown first, so that the list's refresh finds it as the shown one.
  ShowArticle(0, true);
  SetCurrentViewIndex(0);
  // The list shows the filtered view, not the one the reset left.
  RefreshSubjectList();
  Highlight(0);
}

void CArticleView::OnTypedCharacter(uint32_t character) {
  if (character < 0x20 || character == 0x7F) return;
  const std::time_t now = clock_ ? clock_() : std::time(nullptr);
  // The focus calls go without waiting for the page: a wait runs the main loop, where the next
  // typed key would be handled inside this one and reach the page before it (fast typing came out
  // scrambled in the quick find). Posted, they reach the page in turn, each before its own key.
  if (character == ' ' && (lastQuickFindKey_ == 0 || now - lastQuickFindKey_ >= kBlankAfterTyping)) {
    page_.PostPageFunction("CV_ResetFocusOnQF", {});
    ShowNextArticle();
    return;
  }
  page_.PostPageFunction("CV_SetFocusOnQF", {Utf8(character)});
  lastQuickFindKey_ = now;
}

// ---- home page, back, search hits ----

void CArticleView::ShowHomePage() {
  homePageShown_ = true;
  PostMessage(&frame_, WM_HOME_PAGE_EVENT, 5, 0);
}

void CArticleView::OnHomePageEvent(int mode, const std::string* text) {
  CScriptRegistry* registry = scripts_.registry.get();
  if (mode == 2 && text != nullptr) {
    const bool set = text->rfind("CCC:", 0) == 0;
    const bool clear = text->rfind("UUU:", 0) == 0;
    if ((set || clear) && registry != nullptr && text->size() >= 7)
      registry->SetCategoryShown(text->substr(7), set ? TRUE : FALSE);
  } else if (mode == 4 && text != nullptr) {
    homePage_.ToggleScript(*text);
  } else if (mode != 2 && mode != 4 && mode != 5) {
    return;
  }
  homePage_.BuildNewsStandPage();
  std::error_code ec;
  if (fs::is_regular_file(store_.GetArticlesFolder() / "newHome.html", ec))
    page_.NavigateFrame(kContentFrame, ArticlesUrl("newHome.html", ++g_pageSerial));
}

void CArticleView::OnBack() {
  std::string file;
  std::string title;
  int index = -1;
  if (store_.HistoryBack(&file, &title, &index)) {
    ShowArticleFile(file, true, false);
    backPosition_ = index;
    if (index >= 0) Highlight(index);
    return;
  }
  const int from = backPosition_ >= 0 ? backPosition_ : currentViewIndex_;
  const int to = from > 0 ? from - 1 : 0;
  SetCurrentViewIndex(to);
  ShowArticle(to, true);
  Highlight(to);
  backPosition_ = -1;
}

void CArticleView::StepSearchHit(bool forward) {
  std::string file;
  int index = -1;
  for (;;) {
    const BOOL ok = forward ? store_.SearchNextHit(&file, TRUE) : store_.SearchPreviousHit(&file, TRUE);
    if (!ok) break;
    if (store_.FindSearchHitIndex(file, &index)) {
      SetCurrentViewIndex(index);
      ShowArticleFile(file, true, true);
      Highlight(index);
      break;
    }
  }
  std::string probe;
  EnableToolbarButton(page_, 305, store_.SearchPreviousHit(&probe, FALSE));
  EnableToolbarButton(page_, 306, store_.HasMoreSearchHits());
}

void CArticleView::OnTextSizeStep(WPARAM smaller) {
  const auto next = TextSizeStep(textSize_, smaller == 0);
  if (!next) return;
  textSize_ = *next;
  if (!currentArticleFile_.empty()) ShowArticleFile(currentArticleFile_, nullptr);
}

// ---- recent articles and the tray ----

void CArticleView::UpdateRecentArticles() {
  const fs::path aml = store_.GetArticlesFolder() / "aml";
  for (int i = 0; i < 20; ++i) {
    const std::string name = store_.GetViewFileName(i);
    recentArticles_[i].title = store_.GetViewTitle(i);
    recentArticles_[i].text = name.empty() ? std::string() : (aml / name).string();
    snapshot_[i] = RecentArticle{name, recentArticles_[i].title};
  }
}

void CArticleView::SnapshotRecentArticles() { snapshot_ = recentArticles_; }

void CArticleView::AddAcquiredArticle(const std::string& path, const std::string& title) {
  for (size_t i = acquiredArticles_.size() - 1; i > 0; --i) acquiredArticles_[i] = acquiredArticles_[i - 1];
  acquiredArticles_[0] = RecentArticle{path, title};
}

bool CArticleView::GetBalloonSettings(int* beep, int* seconds) const {
  *beep = static_cast<int>(settings_.baloonBeep);
  *seconds = 5;
  return settings_.showBalloons != 0;
}

std::vector<TrayArticle> CArticleView::GetTrayArticles() {
  SnapshotRecentArticles();
  trayArticles_ = TrayRecentArticles(store_);
  return trayArticles_;
}

void CArticleView::ShowTrayArticle(size_t index) {
  const std::string file = trayArticles_[index].fileName;
  ShowArticleFile(file, nullptr);
  BOOL found = FALSE;
  const int row = store_.FindViewIndex(file, &found);
  Highlight(found ? row : -1);
  if (!found) return;
  currentViewIndex_ = row;
  store_.SetCurrentViewIndex(row);
  RefreshSubjectList();
  subjectList_.SetItemCount(store_.GetViewCount());
  store_.PushHistory(row);
}

// ---- mail ----

void CArticleView::EmailArticle(int index) {
  services_.usageCounters->CountEmail();
  std::string file, title;
  if (index == -1) {
    file = store_.GetSelectedFileName();
    title = store_.GetSelectedTitle();
  } else if (readOrderMode_) {
    int viewIndex = -1;
    store_.GetCurrentArticle(&viewIndex, &file);
    title = store_.GetViewTitleAt(viewIndex);
  } else {
    file = store_.GetViewFileNameAt(index);
    title = store_.GetViewTitleAt(index);
  }
  if (file.empty()) return;
  const std::string url = GetArticleUrl(file);
  if (url.empty()) return;
  desktop_.shell->OpenLink(BuildArticleMailLink(title, url));
}

}  // namespace cv::shell
