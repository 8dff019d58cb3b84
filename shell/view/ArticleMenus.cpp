// CArticleMenus: the article's context menu, the subject list's menu, the news stand's source menus.
#include "shell/view/ArticleMenus.h"

#include <glib.h>

#include <memory>

#include "shell/view/FrameMessages.h"
#include "shell/view/MenuModel.h"
#include "shell/view/PageCommandLink.h"
#include "shell/view/PageContract.h"
#include "shell/view/PseudoUrl.h"

using cv::store::kCategoryDate;
using cv::store::kCategoryNewsSource;
using cv::update::CScriptRegistry;

namespace cv::shell {

namespace {

// A frame message's record in an owned copy, freed however the handler leaves.
std::unique_ptr<SourceMenuRecord> TakeRecord(WPARAM wParam) {
  // The sender gives up ownership: the record must come from new, as the default deleter frees it.
  // A zero wParam gives an empty pointer, which the callers test.
  return std::unique_ptr<SourceMenuRecord>(reinterpret_cast<SourceMenuRecord*>(wParam));
}

// Turns an owner-draw menu into the plain items that uiControls tracks, in the same order.
// DefaultItem is compared with the position in the menu, not with a command id.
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

}  // namespace

// Registering the handlers here is enough to make the menus work. They capture this, so the object
// must stay at its address for as long as dispatch_ can call them.
CArticleMenus::CArticleMenus(const FrameContext& context, CArticleView& view,
                             ShowSourcePreferencesFn showSourcePreferences)
    : CFramePart(context), view_(view), showSourcePreferences_(std::move(showSourcePreferences)) {
  RegisterHandlers();
}

// The subject list and page messages only lend their data, which is read during the call and left
// to the sender. The two source menu messages hand over a heap record, which TakeRecord frees even
// when the handler leaves early.
void CArticleMenus::RegisterHandlers() {
  dispatch_.HandleMessage(WM_LIST_ITEM_RIGHT_CLICKED, [this](WPARAM w, LPARAM l) {
    const auto* selection = reinterpret_cast<const ListSelection*>(l);
    if (selection == nullptr || !view_.IsSubjectList(w)) return 0;
    // The rows arrive in a message, so they are checked against the store's present view count
    // before they serve as indexes.
    if (!SelectionInView(selection->rows, store_.GetViewCount())) return 0;
    ShowArticleListMenu(std::vector<int>(selection->rows.begin(), selection->rows.end()));
    return 0;
  });
  dispatch_.HandleMessage(WM_PAGE_CONTEXT_MENU, [this](WPARAM w, LPARAM) {
    if (w != 0) OnArticleContextMenu(*reinterpret_cast<const CvPoint*>(w));
    return 0;
  });
  dispatch_.HandleMessage(WM_CONTEXT_MENU_CLOSED, [this](WPARAM w, LPARAM l) {
    const CvPoint click{static_cast<int>(w), static_cast<int>(l)};
    // Closing the menu without a command can still count as a step to the next article.
    // StepsToNextArticle decides that from the flag, the click point sent by OnArticleContextMenu
    // and the place of the pointer now.
    if (StepsToNextArticle(menuCommandChosen_, click, desktop_.Cursor())) {
      menuCommandChosen_ = true;
      OnArticleMenuCommand(kMenuNextArticle);
    }
    return 0;
  });
  dispatch_.HandleMessage(WM_SOURCE_CONTEXT_MENU, [this](WPARAM w, LPARAM) {
    const auto record = TakeRecord(w);
    if (record) OnSourceMenu(*record);
    return 0;
  });
  dispatch_.HandleMessage(WM_SOURCE_CATEGORY_MENU, [this](WPARAM w, LPARAM) {
    const auto record = TakeRecord(w);
    if (record) OnSourceCategoryMenu(*record);
    return 0;
  });
}

// ---- the subject list's menu ----

void CArticleMenus::SetListMenuContext() {
  // Called before each use of listMenu_, because either a right click in the list or a source menu
  // may come first. The first call settles the context; later ones have no effect.
  listMenu_.SetContext(showSourcePreferences_, &store_, this, &scripts_.list, scripts_.registry.get());
}

void CArticleMenus::ShowArticleListMenu(const std::vector<int>& selection) {
  SetListMenuContext();
  listMenu_.ShowMenu(selection);
}

// This object is the frame that listMenu_ gets in SetListMenuContext, so the commands of the list
// menu come back through these methods and go on to the view, the desktop or the services.
void CArticleMenus::ShowArticle(int viewIndex) { view_.ShowArticle(viewIndex, true); }
void CArticleMenus::SetCurrentViewIndex(int viewIndex) { view_.SetCurrentViewIndex(viewIndex); }
void CArticleMenus::ClearListSelection() { view_.ClearSubjectSelection(); }
void CArticleMenus::RefreshSubjectList() { view_.RefreshSubjectList(); }
void CArticleMenus::ResetFilter(BOOL keepViewEmpty, BOOL showNormalEdge) {
  view_.ResetFilter(keepViewEmpty != FALSE, showNormalEdge != FALSE);
}
void CArticleMenus::EmailArticle(int viewIndex) { view_.EmailArticle(viewIndex); }
void CArticleMenus::SendSelectedToPalm() { services_.deviceTransfer->SendSelectedToPalm(store_); }
int CArticleMenus::AskYesNo(const std::string& text, UINT) { return desktop_.Ask(text, "Corvane"); }
uintptr_t CArticleMenus::TrackPopupMenu(const uictl::COwnerDrawMenu& menu) {
  // At the pointer, where the right click was; the menu keeps itself on the screen.
  const CvPoint at = desktop_.Cursor();
  return services_.uiControls->TrackPopupMenu(ItemsOf(menu), at.x, at.y);
}

// ---- the article's context menu ----

void CArticleMenus::OnArticleContextMenu(const CvPoint& click) {
  // True means that no dismissed menu is waiting for its close message, and an empty menu leaves
  // it so. It is lowered just before tracking, and OnArticleMenuCommand raises it again when a
  // command was chosen.
  menuCommandChosen_ = true;
  std::string source;
  std::string day;
  store_.GetCurrentSourceAndDay(&source, &day);
  const auto menu = BuildArticleContextMenu(view_.IsHomePageShown(), store_.IsFiltered() != FALSE, source, day);
  if (menu->ItemCount() == 0) return;
  menuCommandChosen_ = false;
  const UINT command = services_.uiControls->TrackPopupMenu(ItemsOf(*menu), click.x + 1, click.y + 1);
  if (command != 0) OnArticleMenuCommand(command);
  // Posted, so it is handled after this handler has returned, and sent after a chosen command too.
  // It carries the click itself, not the shifted menu position: a click at (200, 150) opens the
  // menu at (201, 151) but posts 200 and 150.
  PostMessage(&frame_, WM_CONTEXT_MENU_CLOSED, static_cast<WPARAM>(click.x), static_cast<LPARAM>(click.y));
}

// Last step of the commands that set a filter: it offers the way back to all articles and redraws
// the list. Call it once the filters are in place, or the list shows the view from before.
void CArticleMenus::ShowFilteredView() {
  page_.ShowElement("IDCellButtonAll", TRUE);
  page_.ShowElement("IDCellButtonNormalEdge", FALSE);
  view_.RefreshSubjectList();
}

// Serves both a command chosen in the menu and the step to the next article after a dismissed one.
// The source is read afresh from the store, so it belongs to the article that is current now.
void CArticleMenus::OnArticleMenuCommand(UINT command) {
  menuCommandChosen_ = true;
  std::string source;
  std::string day;
  store_.GetCurrentSourceAndDay(&source, &day);
  switch (command) {
    case kMenuEmailArticle:
      view_.EmailArticle(view_.CurrentViewIndex());
      break;
    case kMenuRemoveFilter: {
      BOOL found = FALSE;
      // Only whether the source is known counts here, so the index is dropped; an unknown source
      // leaves the filters as they are.
      store_.FindSourceIndex(source, &found);
      if (!found) break;
      store_.ClearFilters(FALSE);
      view_.SelectRow(0);
      store_.SetCurrentViewIndex(0);
      view_.RefreshSubjectList();
      break;
    }
    case kMenuFilterBySource: {
      BOOL found = FALSE;
      const int index = store_.FindSourceIndex(source, &found);
      // Taken before the reset, because a row number holds only for one filter: the article in row
      // 12 of the full view may be row 3 among those of its source. The file name finds it again
      // below.
      const std::string current = view_.CurrentArticleFile();
      view_.ResetFilter(true, false);
      // Operation 0 is the equal comparison, the same value as kFilterEqual in the list menu.
      if (found) store_.PushFilter(kCategoryNewsSource, index, 0, TRUE);
      ShowFilteredView();
      BOOL inView = FALSE;
      const int row = store_.FindViewIndex(current, &inView);
      if (inView) {
        view_.SetCurrentViewIndex(row);
        view_.SelectRow(row);
      }
      break;
    }
    case kMenuTopArticle:
      view_.ShowArticle(0, true);
      view_.SelectRow(0);
      view_.SetCurrentViewIndex(0);
      break;
    case kMenuNextArticle:
      view_.ShowFollowingArticle();
      break;
    case kMenuPreviousArticle: {
      const int current = view_.CurrentViewIndex();
      // Row 5 goes to 4; row 0 stays at 0 and is shown again.
      const int to = current > 0 ? current - 1 : 0;
      view_.SetCurrentViewIndex(to);
      view_.SelectRow(to);
      view_.ShowArticle(to, true);
      store_.PushHistory(to);
      break;
    }
    case kMenuDayLabel: {
      // Read before the filters are cleared, since the date belongs to the current article and
      // clearing could change which one that is.
      const std::string date = store_.GetCurrentDateText();
      store_.ClearFilters(TRUE);
      store_.SelectValueByText(kCategoryDate, date);
      ShowFilteredView();
      break;
    }
    case kMenuSourceName: {
      BOOL found = FALSE;
      const int index = store_.FindSourceIndex(source, &found);
      // Tested before anything is cleared, so an unknown source keeps the present view. Filtering
      // by source above differs: it resets the filter in either case.
      if (!found) break;
      store_.ClearFilters(TRUE);
      store_.PushFilter(kCategoryNewsSource, index, 0, TRUE);
      services_.usageCounters->CountClick(kCategoryNewsSource);
      ShowFilteredView();
      break;
    }
    default:
      break;
  }
}

// ---- the news stand's source menus ----

void CArticleMenus::OnSourceMenu(const SourceMenuRecord& record) {
  CScriptRegistry* registry = scripts_.registry.get();
  const std::string name = SourceMenuName(record.name);
  // Without a registry the source is shown as disabled. Toggling and visiting the site then do
  // nothing, while the preferences still open, as they need only the script list.
  const bool enabled = registry != nullptr && registry->IsScriptEnabled(name);
  const auto menu = BuildSourceMenu(name, enabled);
  const UINT command = services_.uiControls->TrackPopupMenu(ItemsOf(*menu), record.x, record.y);
  if (command == kMenuToggleSource && registry != nullptr) {
    BOOL now = FALSE;
    registry->ToggleScriptEnabled(name, &now);
    // Posted, so the frame handles it after the toggle is complete and this handler has returned.
    PostMessage(&frame_, WM_HOME_PAGE_EVENT, 5, 0);
  } else if (command == kMenuSourcePreferences) {
    // The subject list may not have had a right click yet, and ShowSourcePreferences does nothing
    // until the context has brought it the script list.
    SetListMenuContext();
    listMenu_.ShowSourcePreferences(name);
  } else if (command == kMenuVisitSourceSite && registry != nullptr) {
    // Stays empty when the registry gives no address; then nothing is opened and nothing is
    // logged.
    std::string url;
    registry->GetSiteUrl(name, &url);
    // The site address comes from the maker's script list: only a web address leaves.
    const std::string scheme = UrlScheme(url);
    if (scheme == "http" || scheme == "https")
      desktop_.shell->OpenLink(url);
    else if (!url.empty())
      g_message("news source site refused: %s", url.c_str());
  }
}

void CArticleMenus::OnSourceCategoryMenu(const SourceMenuRecord& record) {
  CScriptRegistry* registry = scripts_.registry.get();
  const auto menu = BuildSourceCategoryMenu();
  const UINT command = services_.uiControls->TrackPopupMenu(ItemsOf(*menu), record.x, record.y);
  // Covers a dismissed menu, any other id and a missing registry at once. Past this line the
  // command is one of the two, so a single comparison tells enabling from disabling.
  if ((command != kMenuEnableCategory && command != kMenuDisableCategory) || registry == nullptr) return;
  registry->EnableCategoryScripts(SourceMenuName(record.name), command == kMenuEnableCategory ? TRUE : FALSE);
  PostMessage(&frame_, WM_HOME_PAGE_EVENT, 5, 0);
}

}  // namespace cv::shell
