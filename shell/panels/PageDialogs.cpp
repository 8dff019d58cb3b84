// CPageDialogs: archive, purge, search, the scripts' panels, the script from the clipboard, the news posting.
#include "shell/panels/PageDialogs.h"

#include <glib.h>

#include "shell/panels/ClipboardScript.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageState.h"
#include "shell/panels/ShellDialogs.h"

using cv::store::SearchQuery;
using cv::update::kAnswerYes;

namespace cv::shell {

void CPagePurgeProgress::PumpWaitingMessages() { cv::PumpWaitingMessages(); }
void CPagePurgeProgress::ShowPanel() { ShowAutoPurgePanel(page_); }
void CPagePurgeProgress::Progress(int done, int total) { SetPanelProgress(page_, "AutoPurge_Progress", done, total); }
void CPagePurgeProgress::HidePanel() { HideAutoPurgePanel(page_); }

CPageDialogs::CPageDialogs(const FrameContext& context, CArticleView& view, CBookExport& bookExport,
                           IUpdateRun& update)
    : CFramePart(context),
      view_(view),
      bookExport_(bookExport),
      update_(update),
      purge_(context.host, &context.store),
      search_(context.host),
      archive_(context.host),
      scriptPreferences_(context.host),
      manageScripts_(context.host),
      purgeProgress_(context.page, view) {
  // The store's own archive writer; it writes into the store's articles folder.
  archive_.SetSourceWriter([this](const std::string& from, const std::string& to, int source, std::string* name) {
    std::string error;
    if (store_.WriteArchiveBookSource(*name, from, to, source, &error)) return true;
    g_warning("archive source %s to %s not written: %s", from.c_str(), to.c_str(), error.c_str());
    return false;
  });
  RegisterHandlers();
}

void CPageDialogs::RegisterHandlers() {
  dispatch_.HandlePageCommand(kCmdArchive, [this] {
    archive_.Show(&store_);
    page_.CallPageFunction2("CVGUIMaster_ShowDlg", "IDArchiveDIV", "show");
  });
  dispatch_.HandlePageCommand(kCmdPurge, [this] {
    purge_.Show();
    page_.CallPageFunction2("CVGUIMaster_ShowDlg", "IDPurgeDIV", "show");
  });
  dispatch_.HandlePageCommand(kCmdScriptFromClipboard, [this] { AddScriptFromClipboard(); });
  dispatch_.HandlePageCommand(kCmdScriptManager, [this] { ShowScriptManager(); });
  dispatch_.HandlePageCommand(kCmdSearch, [this] { search_.Show(); });

  dispatch_.HandleClick("IDButtonArchive", [this] { RunArchive(); });
  dispatch_.HandleClick("IDButtonPurge", [this] {
    // Nothing to purge in an empty store; a running update adds to the lists the purge works on.
    if (store_.GetArticleCount() == 0 || update_.IsRunInProgress()) return;
    // No update may start while the purge runs.
    update_.BeginPurge();
    purge_.Apply(&purgeProgress_);
    // The count, and the header with it, of the view the purge left.
    view_.RefreshSubjectList();
    update_.EndPurge();
  });
  dispatch_.HandleClick("IDSearch", [this] { RunSearch(); });
  dispatch_.HandleClick("ManageScriptsDisable", [this] { manageScripts_.ToggleSelectedScript(); });
  dispatch_.HandleClick("ManageScriptsDelete", [this] { manageScripts_.DeleteSelectedScript(); });
  dispatch_.HandleClick("ManageScriptsPreferences",
                        [this] { manageScripts_.ShowSelectedPreferences(&scriptPreferences_); });
  dispatch_.HandleClick("IDChangeScriptsDone", [this] {
    // The page's values go into the record first; opened from the manager, the manager then
    // renames the script file and moves the hot key as the record now says.
    const BOOL applied = scriptPreferences_.Apply();
    if (scriptPreferences_.OpenedFromSourceMenu()) {
      if (applied && scripts_.registry) scripts_.registry->Save();
    } else {
      manageScripts_.ApplyPreferences();
    }
    // A source's colour or hot key may have changed: the rows are drawn anew.
    view_.RefreshSubjectList();
  });

  dispatch_.HandleMessage(WM_POST_ARTICLE_TEXT, [this](WPARAM, LPARAM) {
    OnPostArticleText();
    return LRESULT(0);
  });
  dispatch_.HandleMessage(WM_POST_ARTICLE_NOW, [this](WPARAM, LPARAM) {
    PostNewsItem(postTitle_, postText_, postTime_);
    return LRESULT(0);
  });
}

// ---- scripts ----

void CPageDialogs::AddScriptFromClipboard() {
  std::string text;
  if (!desktop_.shell->ReadClipboardText(&text)) {
    ShowPageMessageBox(page_, kNoScriptHeading, MB_ICONINFORMATION, NoScriptFoundMessage());
    return;
  }
  AddScriptFromText(text);
}

bool CPageDialogs::AddScriptFromText(const std::string& text) {
  ClipboardScriptUi ui;
  ui.showPageMessage = [this](const std::string& heading, UINT flags, const std::string& message) {
    ShowPageMessageBox(page_, heading, flags, message);
  };
  ui.ask = [this](const std::string& question, const std::string& caption, UINT) {
    return desktop_.Ask(question, caption) == kAnswerYes ? IDYES : IDNO;
  };
  return cv::shell::AddScriptFromText(text, store_.GetArticlesFolder(), ui) != FALSE;
}

void CPageDialogs::ShowScriptManager() { manageScripts_.Show(store_.GetArticlesFolder(), &scripts_.list); }

// ---- archive and search ----

void CPageDialogs::RunArchive() {
  // One compile at a time: the panel stays open for a later try.
  if (bookExport_.RefuseWhileCompiling()) return;
  ArchiveRunOps ops;
  ops.compileArchive = [this](const std::string& name, const std::filesystem::path& book) {
    return bookExport_.CompileArchive(name, book);
  };
  ops.updateRunning = [this] { return update_.IsRunInProgress(); };
  ops.pumpWaitingMessages = [] { cv::PumpWaitingMessages(); };
  ops.messageBox = [this](const std::string& text, UINT flags) {
    if (flags & MB_YESNO) return desktop_.Ask(text, "Corvane") == kAnswerYes ? IDYES : IDNO;
    desktop_.shell->Tell(text, "Corvane");
    return IDOK;
  };
  ops.resetView = [this] {
    view_.ResetFilter(false, true);
    view_.SetListItemCount(store_.GetViewCount());
  };
  ops.progress = &purgeProgress_;
  // The delete takes the range's articles as they are then: an update that began during the
  // compile would lose its new articles of the range unarchived. No update starts until the
  // delete is done.
  update_.BeginPurge();
  cv::shell::RunArchive(archive_, store_, store_.GetArticlesFolder(), ops);
  update_.EndPurge();
}

void CPageDialogs::RunSearch() {
  SearchRunOps ops;
  ops.showArticle = [this](const std::string& file, const SearchQuery* highlight) {
    view_.SetCurrentArticleFile(file);
    view_.ShowArticleFile(file, highlight);
  };
  ops.selectRow = [this](int row) {
    view_.SetCurrentViewIndex(row);
    view_.SelectRow(row);
  };
  ops.refreshSubjectList = [this] { view_.RefreshSubjectList(); };
  ops.showAllButton = [this] {
    page_.ShowElement("IDCellButtonAll", TRUE);
    page_.ShowElement("IDCellButtonNormalEdge", FALSE);
  };
  ops.enableToolbarButton = [this](int command, BOOL enable) { EnableToolbarButton(page_, command, enable); };
  ops.pageMessage = [this](const std::string& heading, UINT flags, const std::string& message) {
    ShowPageMessageBox(page_, heading, flags, message);
  };
  cv::shell::RunSearch(store_, search_, ops, &searchSubjectsOnly_);
}

// ---- the news posting ----

void CPageDialogs::OnPostArticleText() {
  if (!NewsPostingAvailable(scripts_.list)) return;
  std::string title, text, time;
  view_.LastShownArticle(&title, &text, &time);
  title = CapitaliseTitle(title);
  if (!desktop_.shell->EditPostingTitle(&title)) return;
  postTitle_ = title;
  postText_ = text;
  postTime_ = time;
  PostMessage(&frame_, WM_POST_ARTICLE_NOW);
}

void CPageDialogs::PostNewsItem(const std::string& title, const std::string& text, const std::string& timeText) {
  services_.usageCounters->PostNewsItem(text, title, timeText,
                                        [this](const std::string& message) { desktop_.Tell(message); });
}

}  // namespace cv::shell
