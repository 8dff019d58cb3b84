// The subject list's right-click menu.
#include "shell/view/ArticleListMenu.h"

#include "platform/ascii.h"
#include "shell/view/PageState.h"
#include "store/ArticleRecord.h"
#include "store/ArticleStore.h"

namespace cv::shell {

namespace {

// Builds the right-click menu for the selected subject rows and runs the command chosen from it.
// BuildMenu remembers the rows, whether there are several, and the first row's news source;
// ShowMenu has the frame track the menu and passes the chosen id to OnCommand, which acts on that
// remembered state. A command therefore always refers to the last selection given to BuildMenu.
// Data changes go to the store or the script registry, and the frame then updates what the user
// sees.
constexpr UINT kMulRemove = 54001, kMulToPpc = 54002, kMulToPalm = 54003;
// These ids overlap with those of the multiple menu, so an id means nothing without multiple_:
// 54001 removes several subjects but switches the read mark of a single one.
constexpr UINT kMarkRead = 54001, kPreferences = 54002, kToggleSource = 54003, kFilterJust = 54004,
               kFilterOut = 54005, kShowAll = 54006, kRemoveOne = 54007, kMailLink = 54008, kOneToPpc = 54009,
               kOneToPalm = 54010;
constexpr int kFilterEqual = 0;
constexpr int kFilterNotEqual = 5;

void Item(uictl::COwnerDrawMenu& menu, UINT id, const std::string& text) {
  menu.AppendMenu(uictl::MF_STRING, id, text.c_str(), -1);
}
void Separator(uictl::COwnerDrawMenu& menu) { menu.AppendMenu(uictl::MF_SEPARATOR, 0, nullptr, -1); }

}  // namespace

void CArticleListMenu::SetContext(ShowSourcePreferencesFn showPreferences, store::CArticleStore* store,
                                  IArticleMenuFrame* frame, std::vector<update::ScriptRecord>* scripts,
                                  update::CScriptRegistry* registry) {
  // The first context with a store stays for good and later calls change nothing, so the objects
  // passed then must live as long as this menu is used.
  if (store_) return;
  showPreferences_ = std::move(showPreferences);
  store_ = store;
  frame_ = frame;
  scripts_ = scripts;
  registry_ = registry;
}

std::string CArticleListMenu::DisableQuestion(const std::string& source) {
  return "This script is now disabled and will no longer be updated. You can reenable it from the script manager "
         "preferences. \nDo you want to delete all articles from " +
         source + "?";
}

std::unique_ptr<uictl::COwnerDrawMenu> CArticleListMenu::BuildMenu(const std::vector<int>& selection) {
  if (!store_ || selection.empty()) return nullptr;
  rows_ = selection;
  multiple_ = rows_.size() > 1;
  firstRow_ = rows_.front();
  // DeleteSelected and RequestSelectedForDevice take no rows, so they depend on the selection set
  // here, for a single row too.
  store_->SetSelection(rows_);
  source_ = store_->GetViewSource(firstRow_);
  // With several rows only the first one's source is looked at; the others may come from different
  // sources.
  if (source_.empty()) return nullptr;

  auto menu = std::make_unique<uictl::COwnerDrawMenu>();
  if (multiple_) {
    Item(*menu, kMulRemove, "Remove Selected Subjects");
    Separator(*menu);
    Item(*menu, kMulToPpc, "Add Selected Subjects to PPC");
    Item(*menu, kMulToPalm, "Add Selected Subjects to Palm");
    return menu;
  }
  Item(*menu, kMarkRead, store_->IsRead(firstRow_) ? "Mark As Unread " : "Mark As Read ");
  Separator(*menu);
  Item(*menu, kPreferences, source_ + ": Change News Preferences");
  // Without a registry the source is shown as enabled, and OnSingleCommand then ignores the
  // toggle.
  const bool enabled = registry_ == nullptr || registry_->IsScriptEnabled(source_);
  Item(*menu, kToggleSource, source_ + (enabled ? ": Disable News Source" : ": Enable News Source"));
  Separator(*menu);
  Item(*menu, kFilterJust, "Filter just " + source_);
  Item(*menu, kFilterOut, "Filter out " + source_);
  Separator(*menu);
  Item(*menu, kShowAll, "Show All");
  Separator(*menu);
  Item(*menu, kRemoveOne, "Remove this subject");
  Item(*menu, kMailLink, "Mail this link");
  Separator(*menu);
  Item(*menu, kOneToPpc, "Synchronize this article to PocketPC");
  Item(*menu, kOneToPalm, "Synchronize this article to Palm");
  return menu;
}

void CArticleListMenu::ShowMenu(const std::vector<int>& selection) {
  const auto menu = BuildMenu(selection);
  if (!menu || !frame_) return;
  const uintptr_t chosen = frame_->TrackPopupMenu(*menu);
  if (chosen != 0) OnCommand(static_cast<UINT>(chosen));
}

void CArticleListMenu::OnCommand(UINT id) {
  // rows_ stays empty until BuildMenu has taken a selection, so a command before the first menu
  // does nothing.
  if (!store_ || !frame_ || rows_.empty()) return;
  if (multiple_)
    OnMultipleCommand(id);
  else
    OnSingleCommand(id);
}

void CArticleListMenu::OnMultipleCommand(UINT id) {
  switch (id) {
    case kMulRemove:
      store_->DeleteSelected();
      // The article on display may be among those deleted, so the page goes back to the top of the
      // view.
      frame_->ShowArticle(0);
      frame_->ClearListSelection();
      frame_->RefreshSubjectList();
      break;
    case kMulToPpc:
      store_->RequestSelectedForDevice();
      frame_->ClearListSelection();
      frame_->RefreshSubjectList();
      break;
    case kMulToPalm:
      frame_->SendSelectedToPalm();
      break;
    default:
      break;
  }
}

// Replaces the present filter by one on source_: kFilterEqual keeps just its articles,
// kFilterNotEqual leaves them out. A source the store does not find gives only the reset.
// Filtering out can take away the article on display, so that caller asks for row 0 to be shown.
void CArticleListMenu::FilterToSource(int operation, bool showFirst) {
  BOOL found = FALSE;
  const int index = store_->FindSourceIndex(source_, &found);
  frame_->ResetFilter(TRUE, TRUE);
  if (found) store_->PushFilter(store::kCategoryNewsSource, index, operation, FALSE);
  if (showFirst) frame_->ShowArticle(0);
  frame_->RefreshSubjectList();
}

void CArticleListMenu::OnSingleCommand(UINT id) {
  switch (id) {
    case kMarkRead:
      if (store_->IsRead(firstRow_))
        store_->MarkUnread(firstRow_);
      else
        store_->MarkRead(firstRow_);
      frame_->RefreshSubjectList();
      break;
    case kPreferences:
      ShowSourcePreferences(source_);
      break;
    case kToggleSource: {
      if (!registry_) break;
      // Starts as TRUE so that a toggle which reports nothing stops here and never leads to the
      // deletion question.
      BOOL nowEnabled = TRUE;
      registry_->ToggleScriptEnabled(source_, &nowEnabled);
      if (nowEnabled) break;
      // Deleting every article of a source cannot be undone: ask, No being the default.
      if (frame_->AskYesNo(DisableQuestion(source_), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES) break;
      if (store_->DeleteSourceArticles(source_)) {
        frame_->SetCurrentViewIndex(0);
        frame_->ShowArticle(0);
        frame_->RefreshSubjectList();
      }
      break;
    }
    case kFilterJust:
      FilterToSource(kFilterEqual, false);
      break;
    case kFilterOut:
      FilterToSource(kFilterNotEqual, true);
      break;
    case kShowAll:
      // keepViewEmpty is FALSE because no filter follows; FilterToSource passes TRUE and pushes
      // its own filter next.
      frame_->ResetFilter(FALSE, TRUE);
      frame_->SetCurrentViewIndex(0);
      frame_->ShowArticle(0);
      frame_->RefreshSubjectList();
      break;
    case kRemoveOne:
      // The store's selection is this one row, set by BuildMenu.
      store_->DeleteSelected();
      frame_->ShowArticle(0);
      frame_->ClearListSelection();
      frame_->RefreshSubjectList();
      break;
    case kMailLink:
      frame_->EmailArticle(firstRow_);
      break;
    case kOneToPpc:
      store_->RequestForDevice(firstRow_);
      break;
    case kOneToPalm:
      frame_->SendSelectedToPalm();
      break;
    default:
      break;
  }
}

void CArticleListMenu::ShowSourcePreferences(const std::string& source) {
  if (!scripts_ || !showPreferences_) return;
  // Names match without regard to ASCII case and the first match wins. The record goes out by
  // reference, so the panel works on the list's own entry; an unknown source opens nothing.
  for (update::ScriptRecord& record : *scripts_) {
    if (!AsciiEqualsNoCase(record.name, source)) continue;
    showPreferences_(record);
    return;
  }
}

}  // namespace cv::shell
