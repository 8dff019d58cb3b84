// The main frame's page state, frame services, tray and page dialogs.
#include <glib.h>

#include "shell/ClipboardScript.h"
#include "shell/FrameMessages.h"
#include "shell/MailLink.h"
#include "shell/MainFrame.h"
#include "shell/MainFrameShell.h"
#include "shell/PageContract.h"
#include "shell/PageState.h"
#include "shell/ProgramState.h"

namespace cv::shell {

// Puts the page's panels, exports, menus, tray commands and article posting behind the frame's
// commands, clicks and messages. RegisterServiceHandlers creates the state in shell_ and has to
// run first, since the methods below use that state without a null test. The article view is
// reached through the hooks in shell_->view; each may be empty and is tested before it is called.
// An export takes two steps: a command stores a target and shows the period panel, and the panel's
// button later compiles for that target. The current view index is held by both the frame and the
// store, so code that moves it must set both.
void MainFrameShellStateDeleter::operator()(MainFrameShellState* state) const { delete state; }

// ---- the subject list's menu, answered by the frame ----

void FrameArticleMenu::ShowArticle(int viewIndex) {
  // A hook is a std::function that may be empty, and calling an empty one throws, hence the test
  // here and in the forwards below.
  if (frame_.ViewHooks().showArticle) frame_.ViewHooks().showArticle(viewIndex);
}
void FrameArticleMenu::SetCurrentViewIndex(int viewIndex) { frame_.SetCurrentViewIndex(viewIndex); }
void FrameArticleMenu::ClearListSelection() {
  if (frame_.ViewHooks().clearListSelection) frame_.ViewHooks().clearListSelection();
}
void FrameArticleMenu::RefreshSubjectList() { frame_.RefreshSubjectList(); }
void FrameArticleMenu::ResetFilter(BOOL keepViewEmpty, BOOL showNormalEdge) {
  frame_.ResetFilter(keepViewEmpty, showNormalEdge);
}
void FrameArticleMenu::EmailArticle(int viewIndex) { frame_.EmailArticle(viewIndex); }
void FrameArticleMenu::SendSelectedToPalm() {
  if (frame_.ViewHooks().sendSelectedToPalm) frame_.ViewHooks().sendSelectedToPalm();
}
int FrameArticleMenu::AskYesNo(const std::string& text, UINT) { return frame_.AskYesNo(text, "Corvane"); }
uintptr_t FrameArticleMenu::TrackPopupMenu(const uictl::COwnerDrawMenu& menu) {
  std::vector<MenuItem> items;
  // The menu's entries are copied into plain records for the control service, and the value that
  // the service returns goes back to the menu code unchanged.
  for (const auto& item : menu.Items())
    items.push_back({item->flags, static_cast<UINT>(item->commandId), item->text, item->imageIndex, false});
  // -1, -1: at the pointer, where the right click was.
  return frame_.Services().uiControls->TrackPopupMenu(items, -1, -1);
}

// ---- registration ----

void CMainFrame::RegisterServiceHandlers() {
  // This comes before everything else here: the hooks set below live inside the new state, and a
  // second reset would throw away all the hooks installed until then.
  shell_.reset(new MainFrameShellState(*this, host_, &store_));
  // The store's own archive writers; they write into the store's articles folder.
  shell_->view.writeArchiveSource = [this](const std::string& from, const std::string& to, int source,
                                           std::string* name) {
    // The reason for a failure ends here in the log; the caller learns only that nothing was
    // written.
    std::string error;
    if (store_.WriteArchiveBookSource(*name, from, to, source, &error)) return true;
    g_warning("archive source %s to %s not written: %s", from.c_str(), to.c_str(), error.c_str());
    return false;
  };
  shell_->view.writeArchiveBv2Book = [this](std::string* path) {
    std::string error;
    if (store_.WriteArchiveBv2Book(*path, &error)) return true;
    g_warning("BV2 book not written: %s", error.c_str());
    return false;
  };
  shell_->archive.SetSourceWriter(
      [this](const std::string& from, const std::string& to, int source, std::string* name) {
        // The hook is looked up at each call and not copied, so a writer installed later is the
        // one used. With no writer the archive gets false, as for a failed write.
        return shell_->view.writeArchiveSource && shell_->view.writeArchiveSource(from, to, source, name);
      });

  HandlePageCommand(kCmdArchive, [this] {
    shell_->archive.Show(&store_);
    std::string result;
    page_.CallPageFunction("CVGUIMaster_ShowDlg", result, {"IDArchiveDIV", "show"});
  });
  HandlePageCommand(kCmdPurge, [this] {
    shell_->purge.Show();
    std::string result;
    page_.CallPageFunction("CVGUIMaster_ShowDlg", result, {"IDPurgeDIV", "show"});
  });
  HandlePageCommand(kCmdExportBv3, [this] { ChooseBv3Target(); });
  HandlePageCommand(kCmdExportBv2, [this] { ExportBv2Book(); });
  HandlePageCommand(kCmdExportPalm, [this] { ExportForPalm(); });
  HandlePageCommand(kCmdExportPocketPC, [this] { ExportForPocketPC(); });
  HandlePageCommand(kCmdScriptFromClipboard, [this] { AddScriptFromClipboard(); });
  HandlePageCommand(kCmdScriptManager, [this] { ShowScriptManager(); });
  // The text size belongs to articles, not to the home page or the manual; the commands ask
  // first, so that no message is posted at either end.
  HandlePageCommand(kCmdTextLarger, [this] {
    // Only a test: the size itself changes in OnTextSizeStep when the posted message arrives.
    // wParam 0 asks for larger and 1 for smaller. Two quick clicks one step below the limit both
    // pass here, and the second is then refused there.
    if (!homePageShown_ && !helpPageShown_ && TextSizeStep(shell_->textSize, true))
      PostMessage(this, WM_TEXT_SIZE_STEP, 0);
  });
  HandlePageCommand(kCmdTextSmaller, [this] {
    if (!homePageShown_ && !helpPageShown_ && TextSizeStep(shell_->textSize, false))
      PostMessage(this, WM_TEXT_SIZE_STEP, 1);
  });
  HandlePageCommand(kCmdNextArticle, [this] { ShowNextArticle(); });
  HandlePageCommand(kCmdSearch, [this] { shell_->search.Show(); });

  HandleClick("IDButtonArchive", [this] { RunArchive(); });
  HandleClick("IDButtonPurge", [this] {
    // Nothing to purge in an empty store; a running update adds to the lists the purge works on.
    if (store_.GetArticleCount() == 0 || (newsUpdate_ && newsUpdate_->IsRunInProgress())) return;
    // No update may start while the purge runs.
    if (newsUpdate_) newsUpdate_->BeginPurge();
    shell_->purge.Apply(this);
    // The count, and the header with it, of the view the purge left.
    RefreshSubjectList();
    // The block is lifted only after the refresh, so no update starts while the list is still
    // being redrawn. A return added between BeginPurge and here would have to call EndPurge too.
    if (newsUpdate_) newsUpdate_->EndPurge();
  });
  HandleClick("IDButtonExportTime", [this] {
    // The numbers are those given to SetTarget: 1 by ChooseBv3Target, 2 by ExportForPalm, 3 by
    // ExportForPocketPC. With another value the button does nothing.
    switch (shell_->exportPeriod.Target()) {
      case 1: CompileBv3Book(); break;
      case 2: CompilePalmBook(); break;
      case 3: CompilePocketPCBook(); break;
      default: break;
    }
  });
  HandleClick("IDSearch", [this] { RunSearch(); });
  HandleClick("ManageScriptsDisable", [this] { shell_->manageScripts.ToggleSelectedScript(); });
  HandleClick("ManageScriptsDelete", [this] { shell_->manageScripts.DeleteSelectedScript(); });
  HandleClick("ManageScriptsPreferences",
              [this] { shell_->manageScripts.ShowSelectedPreferences(&shell_->scriptPreferences); });
  HandleClick("IDChangeScriptsDone", [this] {
    // The page's values go into the record first; opened from the manager, the manager then
    // renames the script file and moves the hot key as the record now says.
    const BOOL applied = shell_->scriptPreferences.Apply();
    // Opened from a source's menu, the panel has no manager to finish the work, so the script
    // registry is saved here, and only when the values were applied.
    if (shell_->scriptPreferences.OpenedFromSourceMenu()) {
      if (applied && scriptRegistry_) scriptRegistry_->Save();
    } else {
      shell_->manageScripts.ApplyPreferences();
    }
    // A source's colour or hot key may have changed: the rows are drawn anew.
    RefreshSubjectList();
  });

  HandleMessage(WM_TEXT_SIZE_STEP, [this](WPARAM w, LPARAM) {
    OnTextSizeStep(w);
    return LRESULT(0);
  });
  HandleMessage(WM_UPDATE_TOOLTIP, [this](WPARAM w, LPARAM l) {
    OnUpdateTooltip(w, l);
    return LRESULT(0);
  });
  HandleMessage(devxfer::WM_DEVICE_CLIENT_INSTALLED, [this](WPARAM, LPARAM) {
    OnDeviceClientInstalled();
    return LRESULT(0);
  });
  HandleMessage(WM_POST_ARTICLE_TEXT, [this](WPARAM w, LPARAM) {
    OnPostArticleText(w);
    return LRESULT(0);
  });
  HandleMessage(WM_POST_ARTICLE_NOW, [this](WPARAM, LPARAM) {
    OnPostArticleNow();
    return LRESULT(0);
  });
  HandleMessage(WM_TRAY_COMMAND, [this](WPARAM w, LPARAM) {
    OnTrayCommand(static_cast<UINT>(w));
    return LRESULT(0);
  });
}

void CMainFrame::SetShellDesktop(std::shared_ptr<IShellDesktop> desktop) {
  // A null desktop is replaced by the absent one, because the callers below use the pointer
  // without testing it.
  shell_->desktop = desktop ? std::move(desktop) : AbsentShellDesktop();
}

// The reference points into shell_, so it is valid only once RegisterServiceHandlers has run and
// for as long as that state lives.
ArticleViewHooks& CMainFrame::ViewHooks() { return shell_->view; }

// ---- page state ----

int CMainFrame::ShowPageMessageBox(const std::string& heading, UINT flags, const std::string& message) {
  // The full qualification is needed: inside the class the plain name finds the member and hides
  // the free function. The same holds for the other cv::shell:: calls below.
  return cv::shell::ShowPageMessageBox(page_, heading, flags, message);
}

void CMainFrame::EnableToolbarButton(int command, BOOL enable) { cv::shell::EnableToolbarButton(page_, command, enable); }

void CMainFrame::EnableMenuEntry(int entry, BOOL enable) { cv::shell::EnableMenuEntry(page_, entry, enable); }

void CMainFrame::EnablePageControls() {
  PageControlState state;
  state.installedDir = settings_.connectionManagerInstalled ? TRUE : FALSE;
  // Read from the store at the moment of the call, so the controls follow a view that becomes
  // empty or filled only when this method runs again.
  state.hasViewItems = store_.HasViewItems();
  state.animateMenus = settings_.animateMenus;
  cv::shell::EnablePageControls(page_, state);
}

// Drops all filters and redraws the list. The two page cells are swapped only on request:
// FilterByHotKey sets a new filter at once and leaves them alone, while the archive run ends in
// the unfiltered view and swaps them.
void CMainFrame::ResetFilter(BOOL keepViewEmpty, BOOL showNormalEdge) {
  store_.ClearFilters(keepViewEmpty);
  RefreshSubjectList();
  if (showNormalEdge) {
    page_.ShowElement("IDCellButtonAll", FALSE);
    page_.ShowElement("IDCellButtonNormalEdge", TRUE);
  }
}

void CMainFrame::ShowNextArticle() {
  const int size = store_.GetViewCount();
  if (size == 0) return;  // no article to step to
  const bool readOrder = readOrderMode_ != FALSE;
  ArticleViewHooks& view = shell_->view;
  // From here on the frame's index names the article being shown; the store gets the same value
  // below, before the article is marked and entered in the history.
  currentViewIndex_ = NextArticleIndex(currentViewIndex_, size, readOrder);
  if (view.showArticle) view.showArticle(currentViewIndex_);
  store_.SetCurrentViewIndex(currentViewIndex_);
  if (!readOrder) {
    if (view.selectListRow) view.selectListRow(currentViewIndex_);
  } else if (view.clearListSelection) {
    view.clearListSelection();
  }
  // Both calls take a view index, so they must come before the sort below; after it the same index
  // stands for a different article.
  store_.MarkRead(currentViewIndex_);
  store_.PushHistory(currentViewIndex_);
  if (readOrder) {
    // The article just read moves to the end, so the same index then holds the next one.
    store_.MarkViewedNow(currentViewIndex_);
    // In a view of 3 with index 0, the article shown gets the newest viewing time and the sort
    // takes it to row 2, which is size - 1 and the row selected next. This relies on the steps
    // since size was read leaving the number of rows unchanged.
    store_.SetSortMode(5);
    if (view.selectListRow) view.selectListRow(size - 1);
  }
  RefreshSubjectList();
  // Selected once more after the refresh, so that the highlight ends on the article shown whatever
  // the refresh did to the selection.
  if (readOrder && view.selectListRow) view.selectListRow(size - 1);
}

void CMainFrame::ApplyHotKey(int number) { FilterByHotKey(number); }

void CMainFrame::FilterByHotKey(int hotKey) {
  const int source = HotKeySourceIndex(scripts_, store_, hotKey);
  // A negative index means that no source answers to this key; the present filter and article then
  // stay as they are.
  if (source < 0) return;
  currentViewIndex_ = 0;
  // The old filters go first, so that the source filter pushed next stands alone and does not
  // narrow an earlier one.
  ResetFilter(TRUE, FALSE);
  store_.PushFilter(kCategoryNewsSource, source, 0, FALSE);
  store_.SetCurrentViewIndex(0);
  // The list shows the filtered view, not the one the reset left.
  RefreshSubjectList();
  if (shell_->view.selectListRow) shell_->view.selectListRow(0);
  if (shell_->view.showArticle) shell_->view.showArticle(0);
}

int CMainFrame::ArticleTextSize() const { return shell_->textSize; }

void CMainFrame::OnTextSizeStep(WPARAM smaller) {
  // The step is worked out again because the size may have changed since the message was posted.
  // An empty result means the end of the range, and nothing is redrawn.
  const auto next = TextSizeStep(shell_->textSize, smaller == 0);
  if (!next) return;
  shell_->textSize = *next;
  // The open article is composed again to take on the new size. The null query means that the
  // words of a search are no longer highlighted after the step.
  if (!currentArticleFile_.empty() && shell_->view.showArticleFile)
    shell_->view.showArticleFile(currentArticleFile_, nullptr);
}

void CMainFrame::OnUpdateTooltip(WPARAM wParam, LPARAM lParam) {
  if (lParam == 1) RefreshFtpProgress();  // the publishing step has just stored them
  // This must follow the refresh above, since the date and the count are taken from settings_.
  // Without a resulting call the page is left untouched.
  const auto call = TooltipCall(wParam, lParam, settings_.ftpLastDate, settings_.ftpLastUpCount);
  if (!call) return;
  std::string result;
  page_.CallPageFunction(call->function, result, call->args);
}

void CMainFrame::OnDeviceClientInstalled() {
  ShowPageMessageBox("Corvane PPC Client", MB_ICONINFORMATION,
                     "New version of Corvane PPC client is installed to your device");
}

// ---- exports ----

void CMainFrame::ExportBv2Book() {
  std::string path;
  // A missing writer or a failed write ends the command without a box; the writer set in
  // RegisterServiceHandlers has logged the reason.
  if (!shell_->view.writeArchiveBv2Book || !shell_->view.writeArchiveBv2Book(&path)) return;
  ShowPageMessageBox("BV2 File Created", MB_ICONINFORMATION, "The Files are saved as<BR>" + path);
}

void CMainFrame::ChooseBv3Target() {
  std::string path;
  // When no file is chosen, the earlier target and period panel stay as they were.
  if (!shell_->desktop->ChooseBookFile(&path)) return;
  // The flag covers only the setting up of the panel and falls as soon as Show returns; the
  // compile starts later, from the panel's button.
  exportBusy_ = TRUE;
  shell_->exportPeriod.SetTarget(path, 1);
  shell_->exportPeriod.Show();
  exportBusy_ = FALSE;
}

void CMainFrame::ExportForPalm() {
  // The folder only fills the path of the target. CompilePalmBook does not read it back but builds
  // its own file name; the Pocket PC export does the same.
  shell_->exportPeriod.SetTarget(articlesFolder_.string(), 2);
  shell_->exportPeriod.Show();
}

void CMainFrame::ExportForPocketPC() {
  shell_->exportPeriod.SetTarget(articlesFolder_.string(), 3);
  shell_->exportPeriod.Show();
}

void CMainFrame::CompileBv3Book() {
  // A second click can arrive while a running export handles waiting messages; it is dropped here,
  // so that two exports never write at the same time.
  if (bookExportRunning_) return;
  bookExportRunning_ = TRUE;
  // This flag also serves as the stop signal: a close clears it, and the compile below tests it
  // between its two stages. bookExportRunning_ stays TRUE until this method ends, so a stopped
  // export still keeps out a new one.
  Program().bookCompileRunning = true;
  std::string path;
  int period = 0;
  shell_->exportPeriod.ReadSelection(&path, &period);
  // A close during the export stops the compile before it starts.
  if (services_.bookCompiler->ExportAllArticles(articlesFolder_, period) && Program().bookCompileRunning &&
      services_.bookCompiler->CompileExport(path))
    ShowPageMessageBox("File Created", MB_ICONINFORMATION, "The BV3 File is Created Successfully");
  // Success, failure and a stop all pass through here. A return added above would leave both flags
  // set and block every later BV3 export.
  Program().bookCompileRunning = false;
  bookExportRunning_ = FALSE;
}

void CMainFrame::CompilePalmBook() {
  int period = 0;
  // Null for the path: only the chosen period is wanted, as the book goes to a fixed name in the
  // articles folder.
  shell_->exportPeriod.ReadSelection(nullptr, &period);
  exportBusy_ = TRUE;
  Program().bookCompileRunning = true;
  const std::string book = (articlesFolder_ / "Bv3News.BV3").string();
  // Each stage runs only if the one before it succeeded, and a failure shows no box. The hook is
  // tested last, so the book is compiled even when there is nothing to hand it to.
  if (services_.bookCompiler->ExportAllArticles(articlesFolder_, period) &&
      services_.bookCompiler->CompileExport(book) && shell_->view.showPalmTransfer)
    shell_->view.showPalmTransfer(book);
  Program().bookCompileRunning = false;
  exportBusy_ = FALSE;
}

// Works like CompilePalmBook and writes the same file name, so each of the two exports replaces
// the other's book. Only the hook that receives the finished book differs.
void CMainFrame::CompilePocketPCBook() {
  int period = 0;
  shell_->exportPeriod.ReadSelection(nullptr, &period);
  exportBusy_ = TRUE;
  Program().bookCompileRunning = true;
  const std::string book = (articlesFolder_ / "Bv3News.BV3").string();
  if (services_.bookCompiler->ExportAllArticles(articlesFolder_, period) &&
      services_.bookCompiler->CompileExport(book) && shell_->view.setPocketPCBook)
    shell_->view.setPocketPCBook(book);
  Program().bookCompileRunning = false;
  // Cleared after the hook has returned, so the handing over of the book still counts as busy.
  exportBusy_ = FALSE;
}

// ---- scripts and mail ----

void CMainFrame::AddScriptFromClipboard() {
  std::string text;
  if (!shell_->desktop->ReadClipboardText(&text)) {
    ShowPageMessageBox(kNoScriptHeading, MB_ICONINFORMATION, NoScriptFoundMessage());
    return;
  }
  AddScriptFromText(text);
}

BOOL CMainFrame::AddScriptFromText(const std::string& text) {
  ClipboardScriptUi ui;
  ui.showPageMessage = [this](const std::string& heading, UINT flags, const std::string& message) {
    ShowPageMessageBox(heading, flags, message);
  };
  ui.ask = [this](const std::string& question, const std::string& caption, UINT) {
    // AskYesNo answers with its own value, while the script code expects the message box numbers.
    // Any answer other than Yes becomes IDNO.
    return AskYesNo(question, caption) == kAnswerYes ? IDYES : IDNO;
  };
  return cv::shell::AddScriptFromText(text, articlesFolder_, ui);
}

// Finds the article in one of three ways: index -1 takes the store's selection, read-order mode
// ignores the index and takes the store's current article, and otherwise the index is a row of the
// view.
void CMainFrame::EmailArticle(int index) {
  ArticleViewHooks& view = shell_->view;
  // Counted before the article is looked up, so a request that opens no mail in the end is counted
  // as well.
  if (view.countEmail) view.countEmail();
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
  if (file.empty() || !view.articleUrl) return;
  const std::string url = view.articleUrl(file);
  // An article without a web address has nothing to link to, so no mail is opened.
  if (url.empty()) return;
  shell_->desktop->OpenLink(BuildArticleMailLink(title, url));
}

void CMainFrame::ShowScriptManager() { shell_->manageScripts.Show(articlesFolder_, &scripts_); }

// Sets the frame's copy and the store's together. Setting only one would let the next step start
// from one article while the store marks another.
void CMainFrame::SetCurrentViewIndex(int index) {
  currentViewIndex_ = index;
  store_.SetCurrentViewIndex(index);
}

void CMainFrame::ShowArticleListMenu(const std::vector<int>& selection) {
  // The context is handed over anew for each menu, so that it holds the registry and the articles
  // folder of this moment.
  shell_->listMenu.SetContext(&shell_->scriptPreferences, &store_, &shell_->menuFrame, &scripts_,
                              scriptRegistry_.get(), articlesFolder_);
  shell_->listMenu.ShowMenu(selection);
}

// ---- tray ----

std::vector<TrayArticle> CMainFrame::GetTrayArticles() {
  // The snapshot has to come before the list is read from the store, so that the menu shows the
  // newest articles.
  if (shell_->view.snapshotRecentArticles) shell_->view.snapshotRecentArticles();
  // The list is kept as well as returned, because a tray command carries only a number.
  // OnTrayCommand looks it up in this kept list, so the number still means the entry the menu
  // showed even if the store has changed since.
  shell_->trayArticles = TrayRecentArticles(store_);
  return shell_->trayArticles;
}

void CMainFrame::OnTrayCommand(UINT command) {
  // The size of the kept list tells article commands from unknown ones. An article number of 2,
  // for example, stands for trayArticles[2], the third entry.
  const TrayCommand what = ClassifyTrayCommand(command, shell_->trayArticles.size());
  switch (what.kind) {
    case TrayCommandKind::Restore:
      RestoreFromTray();
      return;
    case TrayCommandKind::Exit:
      SaveAndClose();
      return;
    case TrayCommandKind::None:
      return;
    case TrayCommandKind::Article:
      break;
  }
  RestoreFromTray();
  // A copy, because another GetTrayArticles call during the steps below would replace the list.
  const std::string file = shell_->trayArticles[what.article].fileName;
  ArticleViewHooks& view = shell_->view;
  if (view.showArticleFile) view.showArticleFile(file, nullptr);
  BOOL found = FALSE;
  const int index = store_.FindViewIndex(file, &found);
  if (view.selectListRow) view.selectListRow(index);
  // The article may be filtered out of the present view. It is then shown all the same, but the
  // current index and the history, which work with view rows, are left alone.
  if (!found) return;
  currentViewIndex_ = index;
  store_.SetCurrentViewIndex(index);
  RefreshSubjectList();
  if (view.setListItemCount) view.setListItemCount(store_.GetViewCount());
  store_.PushHistory(index);
}

// ---- page dialogs ----

void CMainFrame::RunArchive() {
  ArchiveRunOps ops;
  ops.compileArchive = [this](const std::string& name, const std::filesystem::path& book) {
    // The flag is up only while the compiler runs, and it is lowered before the result is
    // returned, for success and failure alike.
    Program().bookCompileRunning = true;
    // The source lies in the archive folder of the articles folder in use, wherever that is.
    const std::filesystem::path source = articlesFolder_ / "archive" / name;
    const BOOL ok = services_.bookCompiler->CompileArchive(source.string(), book.string());
    Program().bookCompileRunning = false;
    return ok != FALSE;
  };
  ops.updateRunning = [this] { return newsUpdate_ && newsUpdate_->IsRunInProgress(); };
  ops.pumpWaitingMessages = [] { cv::PumpWaitingMessages(); };
  ops.messageBox = [this](const std::string& text, UINT flags) {
    // One callback serves questions and notices: only MB_YESNO leads to a question, and everything
    // else is told and answered with IDOK.
    if (flags & MB_YESNO) return AskYesNo(text, "Corvane") == kAnswerYes ? IDYES : IDNO;
    shell_->desktop->Tell(text, "Corvane");
    return IDOK;
  };
  ops.resetView = [this] {
    ResetFilter(FALSE, TRUE);
    // The count is taken after the reset, because dropping the filters changes the number of rows.
    if (shell_->view.setListItemCount) shell_->view.setListItemCount(store_.GetViewCount());
  };
  ops.progress = this;
  cv::shell::RunArchive(shell_->archive, store_, articlesFolder_, ops);
}

void CMainFrame::RunSearch() {
  SearchRunOps ops;
  ops.showArticle = [this](const std::string& file, const SearchQuery* highlight) {
    // Remembered so that a later change of text size composes this hit again and not the article
    // shown before the search.
    currentArticleFile_ = file;
    if (shell_->view.showArticleFile) shell_->view.showArticleFile(file, highlight);
  };
  ops.selectRow = [this](int row) {
    // The frame, the store and the list row move together, so that Next goes on from the hit.
    currentViewIndex_ = row;
    store_.SetCurrentViewIndex(row);
    if (shell_->view.selectListRow) shell_->view.selectListRow(row);
  };
  ops.refreshSubjectList = [this] { RefreshSubjectList(); };
  ops.enableToolbarButton = [this](int command, BOOL enable) { EnableToolbarButton(command, enable); };
  ops.pageMessage = [this](const std::string& heading, UINT flags, const std::string& message) {
    ShowPageMessageBox(heading, flags, message);
  };
  cv::shell::RunSearch(store_, shell_->search, ops, &shell_->searchSubjectsOnly);
}

void CMainFrame::OnPostArticleText(WPARAM) {
  // Without an available news posting or a view that can report its last article, the command ends
  // here.
  if (!NewsPostingAvailable(scripts_) || !shell_->view.lastShownArticle) return;
  std::string title, text;
  std::time_t time = 0;
  shell_->view.lastShownArticle(&title, &text, &time);
  // Done before the title dialog, so that the user sees the capitalised title and can still change
  // it.
  title = CapitaliseTitle(title);
  // A dismissed dialog leaves the title, text and time of an earlier posting in place and sends no
  // message.
  if (!shell_->desktop->EditPostingTitle(&title)) return;
  // The message carries no data, so the posting waits in shell_ until OnPostArticleNow reads it.
  // All three values must be stored before the message is posted, and a second posting made before
  // then would replace the first.
  shell_->postTitle = title;
  shell_->postText = text;
  shell_->postTime = time;
  PostMessage(this, WM_POST_ARTICLE_NOW);
}

void CMainFrame::OnPostArticleNow() {
  if (shell_->view.postNewsItem) shell_->view.postNewsItem(shell_->postTitle, shell_->postText, shell_->postTime);
}

}  // namespace cv::shell
