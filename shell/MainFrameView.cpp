// The main frame's article view, subject list, list bridge, page head, pseudo-URLs and message table.
#include <glib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/paths.h"
#include "shell/ArticlePage.h"
#include "shell/FrameMessages.h"
#include "shell/ListAnswers.h"
#include "shell/ListBridge.h"
#include "shell/MainFrame.h"
#include "shell/MainFrameShell.h"
#include "shell/MenuModel.h"
#include "shell/PageCommandLink.h"
#include "shell/PageContract.h"
#include "shell/PageState.h"
#include "shell/PseudoUrl.h"
#include "store/HomePageBuilder.h"

namespace cv::shell {

namespace fs = std::filesystem;

// What the article view keeps beside the frame's own state.
struct ArticleViewState {
  // The addresses of these two sinks tell the frame's message handlers which list a message came
  // from. The state is therefore created once on the heap and must not be moved or replaced while
  // the lists are connected.
  CListControlEventSink subjectList;
  CListControlEventSink categoryList;
  CSourceLookCache looks;
  // Which kind of value the category list shows; the row answers, the item count and the quick
  // find all go by it.
  int categoryKind = kCategoryNewsSource;
  std::string currentTitle;
  std::string currentTimeText;
  std::string currentUrl;
  std::string lastPage;      // the last composed article page
  int backPosition = -1;     // the view index the back command last showed, -1 none
  // TRUE while there is no unanswered context menu. WM_CONTEXT_MENU_CLOSED reads it to tell a menu
  // that was dismissed from one where a command was picked.
  BOOL menuCommandChosen = FALSE;
  std::array<RecentArticle, 20> snapshot;  // the tray menu's copy of the recent slots
};

void ArticleViewStateDeleter::operator()(ArticleViewState* state) const { delete state; }

namespace {

// The page's "res://articles/" mapping names files relative to the articles folder; a query keeps
// each new document apart from the one the frame showed before.
std::string ArticlesUrl(const std::string& name, unsigned serial = 0) {
  std::string url = "res://articles/" + PathAsUrl(name);
  // Serial 0 means no query, for the fixed pages. Serial 7 adds "?v=7", which makes the address of
  // a rewritten page differ from the one before it.
  if (serial != 0) url += "?v=" + std::to_string(serial);
  return url;
}

bool ReadWholeFile(const fs::path& path, std::string* data) { return paths::ReadFile(path, data); }

// A frame message's text in an owned copy, freed however the handler leaves.
std::unique_ptr<SourceMenuRecord> TakeRecord(WPARAM wParam) {
  return std::unique_ptr<SourceMenuRecord>(reinterpret_cast<SourceMenuRecord*>(wParam));
}

// Copies the menu into plain values for TrackPopupMenu, so the result no longer depends on the
// menu object. Positions are kept, which is what lets the default item be matched by its index.
std::vector<MenuItem> ItemsOf(const uictl::COwnerDrawMenu& menu) {
  std::vector<MenuItem> items;
  for (size_t i = 0; i < menu.Items().size(); ++i) {
    const auto& item = *menu.Items()[i];
    MenuItem m;
    m.flags = item.flags;
    m.command = static_cast<UINT>(item.commandId);
    m.text = item.text;
    m.image = item.imageIndex;
    m.isDefault = static_cast<int>(i) == menu.DefaultItem();
    items.push_back(std::move(m));
  }
  return items;
}

// Shared by temp.html and newHome.html and increased before each use, so the first page shown
// already gets 1 and not the 0 that would drop the query.
unsigned g_pageSerial = 0;

}  // namespace

ArticleViewState& CMainFrame::View() {
  // Created at first use, so any method may call View() without checking whether the handlers have
  // been registered.
  if (!view_) view_.reset(new ArticleViewState());
  return *view_;
}

// ---- registration ----

void CMainFrame::RegisterViewHandlers() {
  View();
  HandleMessage(WM_PAGE_FILTER_LINK, [this](WPARAM w, LPARAM l) {
    if (w != 0 && l != 0) OnPageFilterLink(*reinterpret_cast<const std::string*>(w));
    return 0;
  });
  HandleMessage(WM_LIST_GET_ITEM_DATA, [this](WPARAM w, LPARAM l) {
    auto* row = reinterpret_cast<ListRowData*>(l);
    if (row == nullptr) return 0;
    // The sender is recognised by the address of its sink. A message from any other sender leaves
    // the row as it came.
    if (w == reinterpret_cast<WPARAM>(&View().subjectList))
      AnswerSubjectRow(store_, scriptRegistry_.get(), View().looks, *row);
    else if (w == reinterpret_cast<WPARAM>(&View().categoryList))
      AnswerCategoryRow(store_, View().categoryKind, *row);
    return 0;
  });
  HandleMessage(WM_LIST_ITEM_CLICKED, [this](WPARAM w, LPARAM l) {
    OnListItemClicked(w, static_cast<int>(l));
    return 0;
  });
  HandleMessage(WM_LIST_ITEM_RIGHT_CLICKED, [this](WPARAM w, LPARAM l) {
    const auto* selection = reinterpret_cast<const ListSelection*>(l);
    if (selection == nullptr || w != reinterpret_cast<WPARAM>(&View().subjectList)) return 0;
    // The rows are checked against the view's present size, since the view may have shrunk since
    // they were selected.
    if (!SelectionInView(selection->rows, store_.GetViewCount())) return 0;
    ShowArticleListMenu(std::vector<int>(selection->rows.begin(), selection->rows.end()));
    return 0;
  });
  HandleMessage(WM_LIST_CUSTOM_EVENT, [this](WPARAM w, LPARAM l) {
    const auto* event = reinterpret_cast<const ListCustomEvent*>(l);
    int kind = 0;
    if (event == nullptr || w != reinterpret_cast<WPARAM>(&View().categoryList)) return 0;
    if (!CategoryKindOfTab(*event, &kind)) return 0;
    // The kind is stored before the count is set, because SetCategoryListCount counts the values
    // of the stored kind.
    View().categoryKind = kind;
    SetCategoryListCount();
    return 0;
  });
  HandleMessage(WM_PAGE_CONTEXT_MENU, [this](WPARAM w, LPARAM) {
    if (w != 0) OnArticleContextMenu(*reinterpret_cast<const CvPoint*>(w));
    return 0;
  });
  HandleMessage(WM_CONTEXT_MENU_CLOSED, [this](WPARAM w, LPARAM l) {
    // The click travels as two signed integers inside the message parameters. The casts back to
    // int restore negative coordinates, as on a monitor left of the main one.
    const CvPoint click{static_cast<int>(w), static_cast<int>(l)};
    if (StepsToNextArticle(View().menuCommandChosen != FALSE, click, CursorPosition())) {
      // Set before the command runs, so that this one dismissed menu cannot move to the next
      // article twice.
      View().menuCommandChosen = TRUE;
      OnArticleMenuCommand(kMenuNextArticle);
    }
    return 0;
  });
  HandleMessage(WM_SOURCE_CONTEXT_MENU, [this](WPARAM w, LPARAM) {
    // The record belongs to this handler from here on and is deleted when the lambda ends, also
    // when OnSourceMenu returns early. The sender must not touch it after posting.
    const auto record = TakeRecord(w);
    if (record) OnSourceMenu(*record);
    return 0;
  });
  HandleMessage(WM_SOURCE_CATEGORY_MENU, [this](WPARAM w, LPARAM) {
    const auto record = TakeRecord(w);
    if (record) OnSourceCategoryMenu(*record);
    return 0;
  });

  HandlePageCommand(kCmdManual, [this] {
    // The manual is optional: without its file the FAQ page is shown, and helpPageShown_ is left
    // as it is.
    if (fs::exists(articlesFolder_ / "WinPPCManual.htm")) {
      page_.NavigateFrame(kContentFrame, ArticlesUrl("WinPPCManual.htm"));
      helpPageShown_ = TRUE;
    } else {
      page_.NavigateFrame(kContentFrame, ArticlesUrl("faq.htm"));
    }
  });
  HandlePageCommand(kCmdAbout, [this] { page_.NavigateFrame(kContentFrame, "res://CVNewUI.exe/About.htm"); });
  HandlePageCommand(kCmdHome, [this] {
    // The flag makes the context menu offer the home page's commands. The page itself is built
    // later, when the posted event arrives with mode 5, which only rebuilds and shows it.
    homePageShown_ = TRUE;
    PostMessage(this, WM_HOME_PAGE_EVENT, 5, 0);
  });
  HandlePageCommand(kCmdBack, [this] { OnBack(); });
  HandlePageCommand(kCmdPreviousHit, [this] { StepSearchHit(false); });
  HandlePageCommand(kCmdNextHit, [this] { StepSearchHit(true); });
  HandlePageCommand(kCmdReadOrder, [this] {
    readOrderMode_ = !readOrderMode_;
    // Turning the read order on does nothing to an empty view, while turning it off brings back
    // sort mode 1 even then, so the store is not left in mode 5.
    if (store_.HasViewItems() || !readOrderMode_) {
      store_.SetSortMode(readOrderMode_ ? 5 : 1);
      RefreshSubjectList();
    }
    page_.CallPageFunction0("SelectAndColor");
  });
  HandlePageCommand(kCmdCategoryPanel, [this] { page_.CallPageFunction1("Bv3GUIMaster_ShowCatTab", "toggle"); });

  HandleClick("IDButtonAll", [this] { ResetFilter(FALSE, FALSE); });
  HandleClick("HeaderDiv", [this] {
    // The filters go first, so that index 0 means the first article of the whole list and not of
    // the filtered one.
    store_.ClearFilters(FALSE);
    SetCurrentViewIndex(0);
    ShowArticle(0, TRUE);
    RefreshSubjectList();
    View().subjectList.SelectItem(0);
  });
  HandleKeyUp("QuickFindEdit", [this](const std::string& text) { OnQuickFind(text); });
  HandleKeyUp("CatQuickFindEdit", [this](const std::string& text) { OnCategoryQuickFind(text); });
}

void CMainFrame::InstallViewHooks() {
  ArticleViewHooks& hooks = ViewHooks();
  hooks.showArticle = [this](int index) { ShowArticle(index, TRUE); };
  hooks.showArticleFile = [this](const std::string& file, const SearchQuery* query) {
    if (query != nullptr) {
      // ShowSearchHit sets the query's highlight and keeps it while the page is composed; the
      // other branch clears any highlight left from an earlier search.
      ShowSearchHit(file, query->strings[0], query->strings[1], query->strings[2], query->wholeWord,
                    query->caseSensitive);
    } else {
      ShowArticleFile(file, TRUE, FALSE);
    }
  };
  hooks.articleUrl = [this](const std::string& file) { return GetArticleUrl(file); };
  hooks.selectListRow = [this](int row) { View().subjectList.SelectItem(row); };
  hooks.clearListSelection = [this] { ClearSubjectSelection(); };
  hooks.setListItemCount = [this](int count) { View().subjectList.SetItemCount(count); };
  hooks.snapshotRecentArticles = [this] { SnapshotRecentArticles(); };
  hooks.pushHistory = [this](int index) { store_.PushHistory(index); };
  // Hands out what ShowArticleFile last kept: the title and the composed page, whose text is empty
  // if that article could not be loaded. The time is 0, which means none.
  hooks.lastShownArticle = [this](std::string* title, std::string* text, std::time_t* time) {
    *title = View().currentTitle;
    *text = View().lastPage;
    *time = 0;
  };
}

// ---- the two lists ----

BOOL CMainFrame::ConnectSubjectList() {
  CListControlEventSink& list = View().subjectList;
  // Nothing is set on a list that did not connect, and the caller learns it from FALSE. The owner
  // is set before the item count, because it is the one that answers the list's requests for rows.
  if (!list.Connect(host_, "SubjectList")) return FALSE;
  list.SetOwner(this);
  list.SetArticles(articlesFolder_.string());
  list.SetItemCount(store_.GetViewCount());
  return TRUE;
}

BOOL CMainFrame::ConnectCategoryList() {
  CListControlEventSink& list = View().categoryList;
  if (!list.Connect(host_, "IDCategoryList")) return FALSE;
  list.SetOwner(this);
  // This list gets no count here; SetCategoryListCount supplies it.
  list.SetCategoryMode();
  return TRUE;
}

void CMainFrame::SetSubjectListArticles() { View().subjectList.SetArticles(articlesFolder_.string()); }

void CMainFrame::SetCategoryListCount() { View().categoryList.SetItemCount(store_.GetValueCount(View().categoryKind)); }

void CMainFrame::ClearSubjectSelection() { View().subjectList.DeSelectItems(); }

void CMainFrame::RefreshSubjectList() {
  // The cached looks of the sources are dropped so that rows drawn after the refresh take them
  // afresh from the registry.
  View().looks.Clear();
  const int size = store_.GetViewCount();
  View().subjectList.SetItemCount(size);
  // The header counts from one: index 0 in a view of 25 gives "1/25". An empty view gets words
  // instead, as "1/0" would make no sense.
  const std::string header =
      size == 0 ? std::string("No Subjects")
                : std::to_string(store_.GetCurrentViewIndex() + 1) + "/" + std::to_string(size);
  page_.CallPageFunction1("CV_AddHeaderText", header);
  // The page has no such function; the call fails by design and is ignored.
  page_.CallPageFunction0("CV_AddOptionData");
}

void CMainFrame::RefreshAfterNewArticle() { RefreshSubjectList(); }

// ---- the article ----

void CMainFrame::ShowArticle(int index, BOOL show) {
  const std::string file = store_.GetViewFileName(index);
  // An index with no file name behind it changes nothing: the current article and the page stay as
  // they are.
  if (file.empty()) return;
  currentArticleFile_ = file;
  if (store_.GetViewTitle(index).empty()) return;
  ShowArticleFile(file, show, FALSE);
}

// Returns TRUE only when the logo file really exists. The path may already be written to out when
// the answer is FALSE, so a caller must use it only after TRUE.
BOOL CMainFrame::GetSourceLogoPath(std::string* out, const std::string& file) {
  if (settings_.newsLogos == 0) return FALSE;
  const std::string source = SourceOfFileName(file);
  if (source.empty() && std::count(file.begin(), file.end(), '_') < 2) return FALSE;
  // The source comes out of a file name, so it is joined in a way that cannot leave the logos
  // folder; a refused name gives an empty path.
  const fs::path path = paths::SafeJoin(articlesFolder_ / "logos", source);
  if (path.empty()) return FALSE;
  *out = path.string();
  std::error_code ec;
  return fs::is_regular_file(path, ec) ? TRUE : FALSE;
}

// Reads the article's file and takes the address from its text. A refused name and an unreadable
// file both give an empty string.
std::string CMainFrame::GetArticleUrl(const std::string& file) {
  const fs::path path = paths::SafeJoin(articlesFolder_ / "aml", file);
  std::string text;
  if (path.empty() || !ReadWholeFile(path, &text)) return {};
  return ArticleUrlOfText(text);
}

// Loads an article, composes its page, writes it to temp.html and, if show is set, loads that into
// the content frame. With show FALSE everything but the navigation and the toolbar still happens.
// A failure on the way returns early and leaves the frame on the page it had.
void CMainFrame::ShowArticleFile(const std::string& file, BOOL show, BOOL keepHighlight) {
  ArticleViewState& view = View();
  view.currentUrl = GetArticleUrl(file);
  // Emptied first, so that after a failed load the last page does not pass for the text of the new
  // article.
  view.lastPage.clear();
  // The index -1 says the position in the view is not known here. A caller that knows the row sets
  // it afterwards, as OnListItemClicked does.
  store_.SetCurrentArticle(file, -1);
  if (const CArticleRecord* record = store_.FindArticleByFileName(file)) view.currentTitle = record->title;
  // Must come before the page is composed, since the composer is given whatever highlight the page
  // holds at that moment. ShowSearchHit passes TRUE because it has just set the one it wants.
  if (!keepHighlight) page_.SetSearchHighlight(FALSE, "", "", "", FALSE, FALSE);
  helpPageShown_ = FALSE;

  // The name comes from the index file: one that would leave the "aml" folder is refused.
  const fs::path path = paths::SafeJoin(articlesFolder_ / "aml", file);
  ArticlePageInput input;
  // A refused name and a file that cannot be read are treated alike: the article is marked missing
  // and nothing is composed. Only the refusal is logged.
  if (path.empty() || !ReadWholeFile(path, &input.fileText)) {
    if (path.empty()) g_warning("article file name refused: %s", file.c_str());
    missingArticle_ = TRUE;
    return;
  }
  input.fileName = file;
  input.font = ArticleFont{ArticleTextSize(), settings_.articleFontFace};
  store_.WriteCategoryListHead(input.head);
  std::string logo;
  if (GetSourceLogoPath(&logo, file)) input.logoPath = logo;
  input.highlight = page_.GetSearchHighlight();
  const ArticlePage page = ComposeArticlePage(input);
  if (!page.ok) return;
  // The page file is written in text mode, as every generated page.
  std::string onDisk;
  // Room for one extra character in 40, as each line end grows by one: 4000 characters reserve
  // 4100. It is only an estimate, and the string grows further if the lines are shorter.
  onDisk.reserve(page.text.size() + page.text.size() / 40);
  for (char c : page.text) {
    if (c == '\n') onDisk.push_back('\r');
    onDisk.push_back(c);
  }
  // Written as a whole or not at all, so the content frame cannot load half a page. If the write
  // fails, lastPage stays empty and the old page stays on screen.
  if (!paths::WriteFileAtomic(articlesFolder_ / "temp.html", onDisk)) return;
  if (page.dated) view.currentTimeText = page.timeText;
  // Keeps the page with plain line feeds; only the copy on disk has the carriage returns.
  view.lastPage = page.text;

  if (!show) return;
  // The composed page is shown as the file it was written to: the content frame is sealed and
  // loads the program's documents only through the res:// mapping of the articles folder, where
  // the article's own pictures are found as well.
  page_.NavigateFrame(kContentFrame, ArticlesUrl("temp.html", ++g_pageSerial));
  EnableToolbarButton(302, TRUE);
  if (store_.HasViewItems()) EnableToolbarButton(303, TRUE);
}

void CMainFrame::ShowSearchHit(const std::string& file, const std::string& p1, const std::string& p2,
                               const std::string& p3, BOOL wholeWord, BOOL matchCase) {
  // With an empty first string no new highlight is set, and the one the page already has is kept,
  // because TRUE is passed on below.
  if (!p1.empty()) page_.SetSearchHighlight(TRUE, p1, p2, p3, wholeWord, matchCase);
  ShowArticleFile(file, TRUE, TRUE);
}

void CMainFrame::OnListItemClicked(WPARAM sink, int row) {
  ArticleViewState& view = View();
  if (sink == reinterpret_cast<WPARAM>(&view.subjectList)) {
    // A click can arrive after the view has shrunk, so a row that no longer exists is ignored.
    if (row < 0 || row >= store_.GetViewCount()) return;
    homePageShown_ = FALSE;
    currentViewIndex_ = row;
    ShowArticle(row, TRUE);
    // The row has to be used up before the read order sorts the view again below: after that the
    // same number may stand for another article.
    store_.SetCurrentViewIndex(row);
    store_.MarkViewedNow(row);
    store_.PushHistory(row);
    // Repeats what ShowArticle did, but now with the row in place of -1, and so has to come after
    // it.
    store_.SetCurrentArticle(store_.GetViewFileName(row), row);
    store_.MarkRead(row);
    if (!readOrderMode_) {
      view.subjectList.SelectItem(row);
    } else {
      // In read order the article just marked as read can move, so the selection is dropped rather
      // than left on whatever takes its row.
      view.subjectList.DeSelectItems();
      store_.SetSortMode(5);
    }
    RefreshSubjectList();
  } else if (sink == reinterpret_cast<WPARAM>(&view.categoryList)) {
    // The old filter is reset first, so the clicked value is applied to the full list and does not
    // narrow an earlier choice.
    ResetFilter(TRUE, FALSE);
    FilterByCategoryValue(view.categoryKind, row, 0, 1);
  }
}

void CMainFrame::FilterByCategoryValue(int kind, int valueIndex, int operation, BOOL extra) {
  // The range is that of the category now shown in the panel, so kind has to be that same
  // category. OnPageFilterLink switches the panel before it calls this for that reason. A value
  // outside the range leaves the filters alone.
  if (valueIndex < 0 || valueIndex >= store_.GetValueCount(View().categoryKind)) return;
  page_.ShowElement("IDCellButtonAll", TRUE);
  page_.ShowElement("IDCellButtonNormalEdge", FALSE);
  // Back to the top before the filter is applied, as an index from the longer list could lie
  // beyond the end of the filtered one.
  SetCurrentViewIndex(0);
  store_.PushFilter(kind, valueIndex, operation, extra);
  RefreshSubjectList();
}

void CMainFrame::OnQuickFind(const std::string& text) {
  // Emptying the field does not remove the filter; the last result stays until the user asks for
  // all articles.
  if (text.empty()) return;
  page_.ShowElement("IDCellButtonAll", TRUE);
  page_.ShowElement("IDCellButtonNormalEdge", FALSE);
  store_.QuickFilter(text);
  View().subjectList.SetItemCount(store_.GetViewCount());
}

void CMainFrame::OnCategoryQuickFind(const std::string& text) {
  ArticleViewState& view = View();
  int row = 0;
  // While nothing matches what has been typed, the field turns red and the list and filters are
  // left untouched, so a typing error does not lose the current view.
  if (!store_.FindValueByPrefix(view.categoryKind, text, &row)) {
    page_.CallPageFunction1("fnMakeCatQFRed", "red");
    return;
  }
  page_.CallPageFunction1("fnMakeCatQFRed", "normal");
  view.categoryList.SelectItem(row);
  view.categoryList.MakeItemVisible(row);
  ResetFilter(TRUE, FALSE);
  FilterByCategoryValue(view.categoryKind, row, 0, 1);
}

void CMainFrame::OnPageFilterLink(const std::string& source) {
  BOOL found = FALSE;
  const int index = store_.FindSourceIndex(source, &found);
  // The panel changes to news sources whether or not the source is found, and before the filter,
  // whose range check relies on it.
  View().categoryKind = kCategoryNewsSource;
  SetCategoryListCount();
  ResetFilter(TRUE, FALSE);
  if (found) {
    FilterByCategoryValue(kCategoryNewsSource, index, 0, 1);
  } else {
    // An unknown source leaves the view as the reset made it. The button for all articles is shown
    // here, which FilterByCategoryValue does in the other case.
    page_.ShowElement("IDCellButtonAll", TRUE);
    page_.ShowElement("IDCellButtonNormalEdge", FALSE);
    RefreshSubjectList();
  }
}

// ---- home page, back, search hits ----

void CMainFrame::OnHomePageEvent(int mode, const std::string* text) {
  // Mode 2 shows or hides a category, mode 4 toggles a script, and mode 5 changes nothing. All
  // three then rebuild the page, and so do modes 2 and 4 without a text; any other mode returns
  // without building.
  if (mode == 2 && text != nullptr) {
    const bool set = text->rfind("CCC:", 0) == 0;
    const bool clear = text->rfind("UUU:", 0) == 0;
    // The name starts at position 7, after the four-character prefix and three more characters:
    // "CCC:001Sports" gives "Sports". The size test keeps substr within the text, since a start
    // beyond the end would throw.
    if ((set || clear) && scriptRegistry_ && text->size() >= 7)
      scriptRegistry_->SetCategoryShown(text->substr(7), set ? TRUE : FALSE);
  } else if (mode == 4 && text != nullptr) {
    homePageBuilder_.ToggleScript(*text);
  } else if (mode != 2 && mode != 4 && mode != 5) {
    return;
  }
  homePageBuilder_.SetArticlesFolder(articlesFolder_);  // the folder may have moved since the start
  homePageBuilder_.BuildNewsStandPage();
  std::error_code ec;
  // Navigates only if the built page is there, so a failed build leaves the frame on its present
  // page.
  if (fs::is_regular_file(articlesFolder_ / "newHome.html", ec))
    page_.NavigateFrame(kContentFrame, ArticlesUrl("newHome.html", ++g_pageSerial));
}

void CMainFrame::OnBack() {
  ArticleViewState& view = View();
  std::string file;
  std::string title;
  int index = -1;
  if (store_.HistoryBack(&file, &title, &index)) {
    ShowArticleFile(file, TRUE, FALSE);
    // Going back through the history does not change currentViewIndex_ here, so the position is
    // remembered for when the history runs out.
    view.backPosition = index;
    if (index >= 0) view.subjectList.SelectItem(index);
    return;
  }
  // With the history used up, back means one row up from the last article shown: from 4 to 3, and
  // from 0 it stays at 0. The position set by the history wins over the frame's own index, which
  // may be that of a later article.
  const int from = view.backPosition >= 0 ? view.backPosition : currentViewIndex_;
  const int to = from > 0 ? from - 1 : 0;
  SetCurrentViewIndex(to);
  ShowArticle(to, TRUE);
  view.subjectList.DeSelectItems();
  view.subjectList.SelectItem(to);
  // Cleared so that the next step starts from the frame's index, which has just been set.
  view.backPosition = -1;
}

void CMainFrame::StepSearchHit(bool forward) {
  std::string file;
  int index = -1;
  // Hits that are not in the current view are passed over: the loop goes on until one has a row or
  // the search has no more. In the latter case the article on screen stays.
  for (;;) {
    const BOOL ok = forward ? store_.SearchNextHit(&file, TRUE) : store_.SearchPreviousHit(&file, TRUE);
    if (!ok) break;
    if (store_.FindSearchHitIndex(file, &index)) {
      SetCurrentViewIndex(index);
      // The last TRUE keeps the highlight of the search; with FALSE the words would lose their
      // marks at the first step.
      ShowArticleFile(file, TRUE, TRUE);
      View().subjectList.SelectItem(index);
      break;
    }
  }
  // Only the yes or no of this question matters, for the toolbar button; the file name in probe is
  // thrown away.
  std::string probe;
  EnableToolbarButton(305, store_.SearchPreviousHit(&probe, FALSE));
  EnableToolbarButton(306, store_.HasMoreSearchHits());
}

// ---- recent articles and the services around the current article ----

void CMainFrame::UpdateRecentArticles() {
  // All 20 slots are written, also when the view is shorter, so that no entry of an earlier,
  // longer view remains.
  for (int i = 0; i < 20; ++i) {
    const std::string name = store_.GetViewFileName(i);
    recentArticles_[i].title = store_.GetViewTitle(i);
    // An empty name must stay empty: joined to the folder it would give the path of the folder
    // itself, and the slot would look filled.
    recentArticles_[i].text = name.empty() ? std::string() : (articlesFolder_ / "aml" / name).string();
    View().snapshot[i] = RecentArticle{name, recentArticles_[i].title};
  }
}

void CMainFrame::SnapshotRecentArticles() { View().snapshot = recentArticles_; }

// Both values are filled in even when balloons are switched off; the return value alone says
// whether to show one.
BOOL CMainFrame::GetBalloonSettings(int* beep, int* seconds) {
  *beep = static_cast<int>(settings_.baloonBeep);
  *seconds = 5;
  return settings_.showBalloons != 0 ? TRUE : FALSE;
}

void CMainFrame::JumpToFirstArticle() {
  if (settings_.jumpToTop == 0) return;
  // Someone reading in the visible window is not torn away from the article. The jump happens only
  // when the window is hidden or the page does not have the focus.
  if (window_ != nullptr && window_->IsVisible() && host_ != nullptr && PageHasFocus()) return;
  ShowArticle(0, TRUE);
  SetCurrentViewIndex(0);
  homePageShown_ = FALSE;
}

void CMainFrame::ShowWhatsNew() {
  std::ifstream file(articlesFolder_ / "whatsnew.htm");
  if (file) page_.NavigateFrame(kContentFrame, ArticlesUrl("whatsnew.htm"));
}

void CMainFrame::AddAcquiredArticle(const std::string& path, const std::string& title) {
  // Moves from the end toward the front, so each entry is copied before it is overwritten. A, B, C
  // becomes A, A, B, then the new one takes the first slot and C is gone.
  for (size_t i = acquiredArticles_.size() - 1; i > 0; --i) acquiredArticles_[i] = acquiredArticles_[i - 1];
  acquiredArticles_[0] = RecentArticle{path, title};
}

// ---- context menus ----

void CMainFrame::OnArticleContextMenu(const CvPoint& click) {
  ArticleViewState& view = View();
  // Counts as answered until a menu is really on screen, so returning early for an empty menu
  // leaves nothing pending.
  view.menuCommandChosen = TRUE;
  std::string source;
  std::string day;
  store_.GetCurrentSourceAndDay(&source, &day);
  const auto menu = BuildArticleContextMenu(homePageShown_ != FALSE, store_.IsFiltered() != FALSE, source, day);
  if (menu->ItemCount() == 0) return;
  // From here until OnArticleMenuCommand sets it again the menu is unanswered. If the user
  // dismisses it, the flag is still FALSE when the message posted below arrives.
  view.menuCommandChosen = FALSE;
  // The menu opens one pixel right of and below the click, while the posted message carries the
  // click itself, for comparison with the cursor.
  const UINT command = services_.uiControls->TrackPopupMenu(ItemsOf(*menu), click.x + 1, click.y + 1);
  if (command != 0) OnArticleMenuCommand(command);
  PostMessage(this, WM_CONTEXT_MENU_CLOSED, static_cast<WPARAM>(click.x), static_cast<LPARAM>(click.y));
}

void CMainFrame::OnArticleMenuCommand(UINT command) {
  ArticleViewState& view = View();
  view.menuCommandChosen = TRUE;
  std::string source;
  std::string day;
  store_.GetCurrentSourceAndDay(&source, &day);
  switch (command) {
    case kMenuEmailArticle:
      EmailArticle(currentViewIndex_);
      break;
    case kMenuRemoveFilter: {
      BOOL found = FALSE;
      store_.FindSourceIndex(source, &found);
      // For an article whose source is not known the filter stays as it is.
      if (!found) break;
      store_.ClearFilters(FALSE);
      view.subjectList.SelectItem(0);
      store_.SetCurrentViewIndex(0);
      RefreshSubjectList();
      break;
    }
    case kMenuFilterBySource: {
      BOOL found = FALSE;
      const int index = store_.FindSourceIndex(source, &found);
      // The file name is noted before the reset, because it is the only thing that identifies the
      // article across the change of filter. Its row does not: row 12 of the full list may be row
      // 3 among the articles of its source.
      const std::string current = currentArticleFile_;
      ResetFilter(TRUE, FALSE);
      if (found) store_.PushFilter(kCategoryNewsSource, index, 0, TRUE);
      page_.ShowElement("IDCellButtonAll", TRUE);
      page_.ShowElement("IDCellButtonNormalEdge", FALSE);
      RefreshSubjectList();
      BOOL inView = FALSE;
      const int row = store_.FindViewIndex(current, &inView);
      // An article that is not in the filtered view gets no selection, and the view index stays
      // where the reset left it.
      if (inView) {
        SetCurrentViewIndex(row);
        view.subjectList.SelectItem(row);
      }
      break;
    }
    case kMenuTopArticle:
      ShowArticle(0, TRUE);
      view.subjectList.SelectItem(0);
      SetCurrentViewIndex(0);
      break;
    case kMenuNextArticle:
      ShowNextArticle();
      break;
    case kMenuPreviousArticle: {
      // At the first article the index stays 0, and that article is simply shown again.
      const int to = currentViewIndex_ > 0 ? currentViewIndex_ - 1 : 0;
      SetCurrentViewIndex(to);
      view.subjectList.SelectItem(to);
      ShowArticle(to, TRUE);
      store_.PushHistory(to);
      break;
    }
    case kMenuDayLabel: {
      // Read before the filters are cleared, since that may change which article is the current
      // one.
      const std::string date = store_.GetCurrentDateText();
      store_.ClearFilters(TRUE);
      store_.SelectValueByText(kCategoryDate, date);
      page_.ShowElement("IDCellButtonAll", TRUE);
      page_.ShowElement("IDCellButtonNormalEdge", FALSE);
      RefreshSubjectList();
      break;
    }
    case kMenuSourceName: {
      BOOL found = FALSE;
      const int index = store_.FindSourceIndex(source, &found);
      // Checked before anything is cleared, so an unknown source leaves the user's filters in
      // place.
      if (!found) break;
      store_.ClearFilters(TRUE);
      store_.PushFilter(kCategoryNewsSource, index, 0, TRUE);
      services_.usageCounters->CountClick(kCategoryNewsSource);
      page_.ShowElement("IDCellButtonAll", TRUE);
      page_.ShowElement("IDCellButtonNormalEdge", FALSE);
      RefreshSubjectList();
      break;
    }
    default:
      break;
  }
}

void CMainFrame::OnSourceMenu(const SourceMenuRecord& record) {
  const std::string name = SourceMenuName(record.name);
  // The state is read before the menu is built, because the menu is made to suit a source that is
  // on or one that is off.
  const bool enabled = scriptRegistry_ && scriptRegistry_->IsScriptEnabled(name);
  const auto menu = BuildSourceMenu(name, enabled);
  const UINT command = services_.uiControls->TrackPopupMenu(ItemsOf(*menu), record.x, record.y);
  if (command == kMenuToggleSource && scriptRegistry_) {
    BOOL now = FALSE;
    scriptRegistry_->ToggleScriptEnabled(name, &now);
    // The home page shows the sources, so it is built again. The event is posted, which lets this
    // handler finish and free its record first.
    PostMessage(this, WM_HOME_PAGE_EVENT, 5, 0);
  } else if (command == kMenuSourcePreferences) {
    // The menu object is shared with the subject list, so its context is set each time before it
    // is used.
    shell_->listMenu.SetContext(&shell_->scriptPreferences, &store_, &shell_->menuFrame, &scripts_,
                                scriptRegistry_.get(), articlesFolder_);
    shell_->listMenu.ShowSourcePreferences(name);
  } else if (command == kMenuVisitSourceSite && scriptRegistry_) {
    std::string url;
    // An unknown source gives an empty address, which does nothing. Other schemes than the two web
    // ones are logged and not opened.
    scriptRegistry_->GetSiteUrl(name, &url);
    // The site address comes from the maker's script list: only a web address leaves.
    const std::string scheme = UrlScheme(url);
    if (scheme == "http" || scheme == "https")
      shell_->desktop->OpenLink(url);
    else if (!url.empty())
      g_message("news source site refused: %s", url.c_str());
  }
}

void CMainFrame::OnSourceCategoryMenu(const SourceMenuRecord& record) {
  const auto menu = BuildSourceCategoryMenu();
  const UINT command = services_.uiControls->TrackPopupMenu(ItemsOf(*menu), record.x, record.y);
  // Dismissing the menu gives a command that is neither of the two, so nothing is changed and the
  // home page is not rebuilt.
  if ((command != kMenuEnableCategory && command != kMenuDisableCategory) || !scriptRegistry_) return;
  scriptRegistry_->EnableCategoryScripts(SourceMenuName(record.name), command == kMenuEnableCategory ? TRUE : FALSE);
  PostMessage(this, WM_HOME_PAGE_EVENT, 5, 0);
}

// Without a cursor function the answer is (-1, -1), a place outside the main screen.
CvPoint CMainFrame::CursorPosition() { return cursor_ ? cursor_() : CvPoint{-1, -1}; }

// Without a focus function the page counts as not focused, so JumpToFirstArticle is not held back.
bool CMainFrame::PageHasFocus() { return pageFocus_ ? pageFocus_() : false; }

}  // namespace cv::shell
