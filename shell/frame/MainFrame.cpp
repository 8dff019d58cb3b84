// CMainFrame: construction, OnCreate, the settings, the page set-up, the start-up, the timers, the keys, the shut-down.
#include "shell/frame/MainFrame.h"

#include <glib.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/HtmlEscape.h"
#include "platform/RegistryKey.h"
#include "shell/services/AutoRun.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageState.h"
#include "shell/services/ProgramState.h"
#include "store/BigLog.h"

using cv::store::AppendBigLog;
using cv::store::RemoveBigLogFolderSource;
using cv::store::SetBigLogFolderSource;
using cv::store::kSettingsKeyPath;
using cv::update::CScriptRegistry;
using cv::update::ScriptRecord;
using cv::update::WM_UPDATE_TOOLTIP;
using cv::update::kAnswerYes;
using cv::update::kTrayIconNormal;
using cv::update::kUpdateAnimationTimer;
using cv::update::kUpdateStartTimer;
using cv::update::kUpdateWatchTimer;

namespace cv::shell {

namespace {

// The page's notice while another program (a command-line tool) holds the articles folder, and
// once the window has read it. The first stays up for as long as a long update may take; the
// second replaces it.
constexpr char kFolderWaitNotice[] =
    "Another Corvane program is changing the articles folder. Its articles show here when it has finished.";
constexpr char kFolderWaitNoticeSeconds[] = "3600";
constexpr char kFolderReadNotice[] = "The articles folder is free again: its articles are shown.";

// A failed index save at the close, as the page's message box says it.
constexpr char kIndexNotSavedHeading[] = "Articles Not Saved";
constexpr char kIndexNotSavedAdvice[] =
    "<BR><BR>Read marks and deletions since the last save are kept in the window, which stays open:"
    " close it again to save them once the cause is mended.";

// Whatever the caller left out acts as absent.
FrameServices WithAbsentFilledIn(FrameServices services) {
  const FrameServices absent = FrameServices::Absent();
  if (!services.bookCompiler) services.bookCompiler = absent.bookCompiler;
  if (!services.deviceTransfer) services.deviceTransfer = absent.deviceTransfer;
  if (!services.uiControls) services.uiControls = absent.uiControls;
  if (!services.progressBar) services.progressBar = absent.progressBar;
  if (!services.systemTray) services.systemTray = absent.systemTray;
  if (!services.folderMover) services.folderMover = absent.folderMover;
  if (!services.usageCounters) services.usageCounters = absent.usageCounters;
  return services;
}

}  // namespace

CMainFrame::CMainFrame(pagehost::IPageHost* host, IFrameWindow* window, FrameServices services)
    : host_(host),
      window_(window),
      services_(WithAbsentFilledIn(std::move(services))),
      windowControl_(window, services_, page_),
      view_(Context(), window),
      exports_(Context()),
      update_(Context(), *this, trace_, view_, deviceSync_),
      dialogs_(Context(), view_, exports_, update_),
      menus_(Context(), view_,
             [this](ScriptRecord& record) { dialogs_.ScriptPreferences().ShowFromSourceMenu(&record); }),
      preferences_(Context(), view_, [this] { LoadSettings(); }),
      folder_(store_, FolderHooks()) {
  RegisterFrameHandlers();
  // The big log lies in the logs folder of the articles folder the store has.
  SetBigLogFolderSource([this] { return store_.GetArticlesFolder(); }, this);
}

CMainFrame::~CMainFrame() {
  // The update's threads use the store and the registry: they end first.
  update_.EndUpdate();
  deviceSync_.StopAndJoin();
  RemoveBigLogFolderSource(this);
  OnDestroy();
}

FrameContext CMainFrame::Context() {
  return {host_, page_, store_, settings_, services_, scripts_, desktop_, dispatch_, *this};
}

void CMainFrame::SetFrameTimer(UINT id, UINT elapseMs) { cv::SetTimer(this, id, elapseMs); }
void CMainFrame::KillFrameTimer(UINT id) { cv::KillTimer(this, id); }

// ---- creation ----

int CMainFrame::OnCreate() {
  handheldWatched_ = services_.deviceTransfer->StartConnectionWatcher(this);
  LoadSettings();
  if (settings_.purgeVal != 0) autoPurgePending_ = true;

  if (!page_.Create(host_, this)) {
    Trace("create page failed");
    return -1;
  }
  // The page starts loading now, so that the browser's start overlaps the index load below; its
  // load is reported through the main loop, so nothing of the page is seen before OnCreate ends.
  host_->Navigate(kMainPageUrl);
  // The page's toolbar, close bar and progress bar are components served with it from the
  // res: scheme; nothing is written to disk for them.
  if (window_ != nullptr) window_->MoveWindow(window_->WorkArea());

  // A first start finds no articles folder: it gets one with its sub-folders.
  const std::filesystem::path articlesFolder = store_.GetArticlesFolder();
  std::error_code ec;
  for (const char* sub : {"aml", "images", "logos", "Lozenge", "scripts", "logs", "archive", "UploadData"})
    std::filesystem::create_directories(articlesFolder / sub, ec);
  if (ec) g_warning("the articles folder %s cannot be made: %s", articlesFolder.c_str(), ec.message().c_str());

  // The index and the scripts are read once the window holds the folder: now, or when the program
  // that holds it has ended.
  scripts_.registry = std::make_unique<CScriptRegistry>(&scripts_.list, &scripts_.categories, articlesFolder);
  folder_.Hold();

  services_.systemTray->Create(this, WM_TRAY_NOTIFY, "Corvane", 145);
  services_.systemTray->SetIcon(kTrayIconNormal);
  windowControl_.StartInTray();

  store_.SetTransferSettings(settings_.palm, settings_.ppc);
  Trace("created");
  return 0;
}

// ---- the articles folder ----

CArticlesFolderHolder::Hooks CMainFrame::FolderHooks() {
  CArticlesFolderHolder::Hooks hooks;
  hooks.trace = [this](const std::string& line) { Trace(line); };
  hooks.blockUpdates = [this](bool blocked) { update_.BlockUpdates(blocked); };
  hooks.waiting = [this] {
    if (pageSetUp_) page_.PostPageFunction("CV_ShowNotice", {kFolderWaitNotice, kFolderWaitNoticeSeconds});
  };
  hooks.loaded = [this](int sortMode) { OnFolderLoaded(sortMode); };
  return hooks;
}

void CMainFrame::OnFolderLoaded(int sortMode) {
  if (sortMode == 5) view_.SetReadOrder(true);
  if (scripts_.registry) {
    scripts_.registry->LoadScriptData(&scripts_.list);
    scripts_.registry->LoadCategories();
  }
  // Read after the page was set up: the lists and the news stand show what was read.
  if (!pageSetUp_) return;
  page_.PostPageFunction("CV_ShowNotice", {kFolderReadNotice, "5"});
  RefreshSubjectList();
  if (view_.IsHomePageShown()) view_.ShowHomePage();
  EnablePageControls();
}

// ---- the page ----

void CMainFrame::OnPageLoaded(CHtmlCtrl* control, const std::string& url) {
  if (control != &page_) return;
  if (url.find("GUIMaster") == std::string::npos) return;

  // The window waits for this set-up: calls whose answer nothing needs do not wait for it either
  // (the page still runs every call in the order made).
  page_.PostPageFunction("SetSubjectListWidth", {std::to_string(settings_.articleListWidth)});

  if (view_.ConnectSubjectList()) sinks_.ConnectQuickFind(host_, this);
  if (view_.ConnectCategoryList()) {
    for (size_t i = 0; i < kCategoryTabs.size(); ++i)
      page_.PostPageFunction("BV3GUIMaster_AddCatItem", {std::to_string(i), kCategoryTabs[i]});
    view_.SetCategoryListCount();
  }
  Trace("sinks " + sinks_.ConnectOthers(host_, this));

  // The web process may have been restarted: the page is set up again, the start-up is not.
  if (pageSetUp_) {
    Trace("page set up again");
    return;
  }
  pageSetUp_ = true;
  view_.ShowHomePage();
  RestoreWindowPlacement();
  if (window_ != nullptr && !windowControl_.IsInTray()) {
    window_->Show();
    Trace("window shown");
  }
  EnablePageControls();
  if (!folder_.IsLoaded()) page_.PostPageFunction("CV_ShowNotice", {kFolderWaitNotice, kFolderWaitNoticeSeconds});
  PostMessage(this, WM_START_AUTO_TASKS);
  PostMessage(this, WM_UPDATE_TOOLTIP, settings_.lupdateppctime, 0);
  PostMessage(this, WM_UPDATE_TOOLTIP, 0, 1);
  Trace("page set up");
}

void CMainFrame::OnPageLoadFailed() {
  if (pageSetUp_) return;
  // The start-up purge runs only after the page has loaded; without a page it never will,
  // and it must not keep the program from closing.
  autoPurgePending_ = false;
  // Show what there is, so that the window can be closed.
  if (window_ != nullptr && !windowControl_.IsInTray()) window_->Show();
  Trace("page load failed");
  RunQueuedClose();
}

// ---- settings ----

void CMainFrame::LoadSettings() {
  // The stored folder first, in the order of the settings table; the store is its one holder.
  store_.SetArticlesFolder(ReadArticlesFolderSetting());
  bool ftpPassNeedsProtecting = false;
  ReadDesktopSettings(&settings_, &ftpPassNeedsProtecting);
  // Here the handheld host stands in for the desktop connection manager: when its watcher runs,
  // the manager counts as installed (the sync button and the indicator work).
  if (handheldWatched_) settings_.connectionManagerInstalled = true;
  if (ftpPassNeedsProtecting) SealStoredFtpPassword(settings_.ftpPass);
  store_.SetLastDeviceUpdateTime(static_cast<std::time_t>(settings_.lupdateppctime));

  std::string program = desktop_.programPath;
  if (program.empty()) {
    char buffer[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) program.assign(buffer, static_cast<size_t>(n));
  }
  if (program.size() > 1000) program.resize(1000);
  if (settings_.winStart == 1) {
    if (!program.empty()) SetAutoRun(kAutoRunName, {program, "\\min"}, TRUE);
  } else {
    RemoveAutoRun(kAutoRunName, TRUE);
  }
}

// ---- start-up ----

void CMainFrame::OnStartAutoTasks() {
  bool closed = false;
  if (autoPurgePending_) {
    update_.BeginPurge();
    store_.AutoPurge(settings_.purgeVal, &dialogs_.PurgeProgress());
    autoPurgePending_ = false;
    Trace("auto purge");
    closed = RunQueuedClose();
    // An update asked for during the purge starts now, unless the program is closing.
    update_.EndPurge();
  }
  if (closed || RunQueuedClose()) return;
  PostMessage(this, WM_CONTINUE_STARTUP);
  if (settings_.autoUpdate != 0 || update_.GetForceUpdateFlag() != 0) StartAutoUpdate();
}

void CMainFrame::OnContinueStartup() {
  if (scripts_.registry) scripts_.registry->RemoveOlderScriptVersions();
  ContinueStartup();
  RefreshSubjectList();
}

void CMainFrame::ContinueStartup() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  key.ReadDWord("ShowWizard", 1);
  const DWORD minor = key.ReadDWord("SavedVersionMinor", 0);
  const DWORD major = key.ReadDWord("SavedVersionMajor", 1);
  const bool firstRun = minor < kSettingsVersionMinor || major == 0;
  if (minor <= 24) {
    key.WriteDWord("fstime", 0);
    update_.SetFullUpdate(false);
    Trace("update at once");
    OnUpdateNow();
  }
  key.WriteDWord("SavedVersionMajor", kSettingsVersionMajor);
  key.WriteDWord("SavedVersionMinor", kSettingsVersionMinor);
  // Help > Manual shows the copy in the articles folder; a new version brings its own.
  view_.InstallManual();
  if (firstRun) {
    key.WriteDWord("fstime", 1);
    services_.deviceTransfer->InstallPalmClient(this, FALSE);
    key.WriteString("ArticlesFolderPending", "None");
    Trace("first run");
  } else {
    const std::string pending = key.ReadString("ArticlesFolderPending", "None");
    if (pending != "None") {
      folder_.SetPendingMove(pending);
      key.WriteString("ArticlesFolderPending", "None");
      SetFrameTimer(kTimerFolderMove, kFolderMoveDelayMs);
      Trace("pending folder " + pending);
    }
  }
  if (Program().exiting) return;
  const UINT updateMs = ValidTimout(settings_.timout) * 60000u;
  SetFrameTimer(kTimerAutoUpdate, updateMs);
  SetFrameTimer(kTimerIndicator, kIndicatorMs);
  SetFrameTimer(kTimerIdle, kIdleTimerMs);
  StartDeviceSync();
  Trace("timers " + std::to_string(updateMs) + " " + std::to_string(kIndicatorMs) + " " +
        std::to_string(kIdleTimerMs));
}

void CMainFrame::StartDeviceSync() {
  // The sync step watches the runner's stop flag, which the shut-down sets before it joins.
  deviceSync_.Start(&Program().exiting, [this](const std::atomic<bool>& stop) {
    services_.deviceTransfer->RunDeviceSync(store_, stop);
  });
}

// ---- timers ----

void CMainFrame::OnTimer(UINT id) {
  switch (id) {
    case kTimerAutoUpdate:
      if (!autoPurgePending_) StartAutoUpdate();
      return;
    case kTimerIndicator:
      OnDeviceSyncIndicator();
      return;
    case kTimerFolderMove:
      if (!folder_.MayMoveNow(update_.IsRunInProgress())) return;
      KillFrameTimer(kTimerFolderMove);
      MoveArticlesFolder();
      return;
    case kUpdateStartTimer:
    case kUpdateWatchTimer:
    case kUpdateAnimationTimer:
      update_.OnTimer(id);
      return;
    default:
      return;  // 115 and anything else: nothing
  }
}

void CMainFrame::OnDeviceSyncIndicator() {
  if (!folder_.IsLoaded() || !folder_.IsHeld()) folder_.Hold();
  // Every second: the indicator's calls need no answer and do not wait for one.
  ISystemTray& tray = *services_.systemTray;
  if (deviceSync_.IsBusy() && services_.deviceTransfer->IsConnectionOpen()) {
    if (settings_.connectionManagerInstalled) page_.PostPageFunction("_setColor", {"s"});
    if (trayBlink_ == 0) {
      tray.SetIcon(152);
      trayBlink_ = 1;
    } else {
      if (settings_.connectionManagerInstalled) tray.SetIcon(153);
      trayBlink_ = 0;
    }
    return;
  }
  // The update animates the tray itself.
  if (trayBlink_ == 0 && update_.IsRunInProgress()) return;
  tray.SetIcon(152);
  page_.PostPageFunction("_setColor", {"b"});
  trayBlink_ = 0;
}

// ---- folder move ----

void CMainFrame::MoveArticlesFolder() {
  // A close waits for the move's end.
  const std::string to = folder_.PendingMove();
  if (folder_.Move(*services_.folderMover)) {
    // The script registry and the list's icons follow the store to the new folder.
    if (scripts_.registry) scripts_.registry->Attach(&scripts_.list, to);
    view_.SetSubjectListArticles();
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolder", to);
    Trace("folder moved");
  } else {
    Trace("folder not moved");
  }
  RunQueuedClose();
}

// ---- shut-down ----

void CMainFrame::SaveAndClose(BOOL ask) {
  if (closing_) return;
  // The start-up purge and the folder move hold the articles and end by themselves: a close (a
  // session's end among them) waits for them instead of being refused.
  if (autoPurgePending_ || folder_.IsMoving()) {
    if (queuedClose_ == QueuedClose::None) Trace("close queued");
    if (queuedClose_ == QueuedClose::None || ask == FALSE) queuedClose_ = ask ? QueuedClose::Ask : QueuedClose::Quiet;
    return;
  }
  if (exports_.IsBusy()) {
    Trace("close refused");
    return;
  }
  // A book compilation pumps the main loop from inside its steps: ask it to stop, and close
  // once it has returned.
  if (exports_.IsCompileRunning()) {
    exports_.StopCompile();
    Trace("close refused: compile asked to stop");
    return;
  }
  SaveWindowPlacement();
  const int answer = update_.ConfirmQuit(ask == FALSE);

  services_.usageCounters->SaveCounters();
  Trace(SaveScripts() ? "scripts saved" : "scripts not saved");
  if (answer != 99 && answer != kAnswerYes) {
    Trace("close declined");
    return;
  }

  Program().exiting = true;
  Trace("exiting");
  // A move that has not run yet is done at the next start.
  if (!folder_.PendingMove().empty()) {
    KillFrameTimer(kTimerFolderMove);
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolderPending", folder_.PendingMove());
    Trace("folder move kept for the next start");
  }
  const bool syncStarted = deviceSync_.IsStarted();
  deviceSync_.StopAndJoin();
  Trace("device sync joined");
  closing_ = true;

  std::string result;
  if (page_.CallPageFunction("GetSubjectListWidth", result, {}) && !result.empty())
    settings_.articleListWidth = static_cast<DWORD>(std::strtoul(result.c_str(), nullptr, 10));
  settings_.lupdateppctime = static_cast<DWORD>(store_.GetLastDeviceUpdateTime());
  WriteExitSettings(settings_, view_.MissingArticle());
  Trace("settings saved");

  std::string error;
  bool saved = false;
  const bool indexSaved = folder_.SaveIndex(&error, &saved);
  if (!indexSaved) g_warning("the article index was not saved: %s", error.c_str());
  Trace(saved ? "index saved" : indexSaved ? "index never read: not saved" : "index not saved");
  if (!indexSaved) {
    // The read marks and deletions since the last save live only in this window now.
    if (ask != FALSE) {
      KeepRunningAfterFailedSave(error, syncStarted);
      return;
    }
    // A session's or a service manager's end cannot wait for the user: the log keeps it.
    AppendBigLog("The article index could not be saved at exit: " + error);
  }
  AppendBigLog("SHUTTING DOWN");
  OnDestroy();
  if (window_ != nullptr) window_->Destroy();
  Trace("destroyed");
}

void CMainFrame::KeepRunningAfterFailedSave(const std::string& error, bool restartDeviceSync) {
  // Told as the update tells a failed save; the window goes on with everything it holds, so that
  // the next close (once the cause is mended) saves it.
  ShowPageMessageBox(kIndexNotSavedHeading, MB_ICONSTOP,
                     "The article index could not be saved: " + EscapeHtml(error) + kIndexNotSavedAdvice);
  closing_ = false;
  Program().exiting = false;
  if (!folder_.PendingMove().empty()) {
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolderPending", "None");
    SetFrameTimer(kTimerFolderMove, kFolderMoveDelayMs);
  }
  if (restartDeviceSync) StartDeviceSync();
  Trace("close stopped: index not saved");
}

bool CMainFrame::RunQueuedClose() {
  if (queuedClose_ == QueuedClose::None || autoPurgePending_ || folder_.IsMoving()) return false;
  const bool ask = queuedClose_ == QueuedClose::Ask;
  queuedClose_ = QueuedClose::None;
  Trace("queued close");
  SaveAndClose(ask ? TRUE : FALSE);
  return closing_;
}

BOOL CMainFrame::OnQueryEndSession() {
  bool saved = SaveScripts();
  std::string error;
  if (!folder_.SaveIndex(&error)) {
    g_warning("the article index was not saved: %s", error.c_str());
    // The session ends without waiting for the user: the log keeps it.
    AppendBigLog("The article index could not be saved at the session's end: " + error);
    saved = false;
  }
  services_.usageCounters->SaveCounters();
  AppendBigLog("SHUTTING DOWN - sys");
  Trace(saved ? "session end saved" : "session end not saved");
  return TRUE;
}

bool CMainFrame::SaveScripts() {
  // Scripts never read (the folder was held by another program all along) are not written over.
  if (!scripts_.registry || !folder_.IsLoaded()) return true;
  std::string error;
  bool saved = scripts_.registry->SaveScriptData(scripts_.list, &error) != FALSE;
  if (!saved) g_warning("the script list was not saved: %s", error.c_str());
  error.clear();
  if (!scripts_.registry->SaveCategories(&error)) {
    g_warning("the script categories were not saved: %s", error.c_str());
    saved = false;
  }
  return saved;
}

void CMainFrame::OnDestroy() { sinks_.DisconnectAll(); }

// ---- dispatch ----

void CMainFrame::RegisterFrameHandlers() {
  HandleMessage(WM_PAGE_LOADED, [this](WPARAM w, LPARAM l) {
    OnPageLoaded(reinterpret_cast<CHtmlCtrl*>(w), *reinterpret_cast<const std::string*>(l));
    return LRESULT{0};
  });
  HandleMessage(WM_START_AUTO_TASKS, [this](WPARAM, LPARAM) {
    OnStartAutoTasks();
    return LRESULT{0};
  });
  HandleMessage(WM_CONTINUE_STARTUP, [this](WPARAM, LPARAM) {
    OnContinueStartup();
    return LRESULT{0};
  });
  HandleMessage(WM_TIMER, [this](WPARAM w, LPARAM) {
    OnTimer(static_cast<UINT>(w));
    return LRESULT{0};
  });
  HandleMessage(WM_PAGE_COMMAND, [this](WPARAM w, LPARAM) {
    OnPageCommand(static_cast<unsigned>(w));
    return LRESULT{0};
  });
  HandleMessage(WM_PAGE_CLICK, [this](WPARAM w, LPARAM) {
    OnPageClick(reinterpret_cast<const CElementEventSink*>(w));
    return LRESULT{0};
  });
  HandleMessage(WM_PAGE_KEYUP, [this](WPARAM w, LPARAM l) {
    OnPageKeyUp(reinterpret_cast<const CElementEventSink*>(w), *reinterpret_cast<const std::string*>(l));
    return LRESULT{0};
  });
  HandleMessage(devxfer::WM_DEVICE_CLIENT_INSTALLED, [this](WPARAM, LPARAM) {
    ShowPageMessageBox("Corvane PPC Client", MB_ICONINFORMATION,
                       "New version of Corvane PPC client is installed to your device");
    return LRESULT{0};
  });
  HandleMessage(devxfer::WM_DEVICE_SYNC_FAILED, [this](WPARAM, LPARAM) {
    ShowPageMessageBox("Corvane PPC Client", MB_ICONEXCLAMATION,
                       "The synchronisation with your device failed. What was not sent, and the articles you asked "
                       "to send, wait for the next synchronisation; the sync log (logs/CvSyncLog.txt in the "
                       "articles folder) says why.");
    return LRESULT{0};
  });
  HandleMessage(WM_TRAY_COMMAND, [this](WPARAM w, LPARAM) {
    OnTrayCommand(static_cast<UINT>(w));
    return LRESULT{0};
  });
  HandlePageCommand(kCmdClose, [this] { SaveAndClose(); });
  HandlePageCommand(kCmdMaximize, [this] { ToggleMaximize(); });
  HandlePageCommand(kCmdToTray, [this] { MinimiseToTray(); });
  HandlePageCommand(kCmdToTrayCloseBar, [this] { MinimiseToTray(); });
  HandlePageCommand(kCmdToTrayCloseBar2, [this] { MinimiseToTray(); });
  HandlePageCommand(kCmdFind, [this] { page_.ShowFindDialog(); });
  HandlePageCommand(kCmdSyncNow, [this] { deviceSync_.Wake(); });
}

void CMainFrame::OnPageClick(const CElementEventSink* sink) {
  if (sink != nullptr) dispatch_.Click(sink->ElementId());
}

void CMainFrame::OnPageKeyUp(const CElementEventSink* sink, const std::string& value) {
  if (sink != nullptr) dispatch_.KeyUp(sink->ElementId(), value);
}

// ---- keys and the tray ----

bool CMainFrame::OnChar(uint32_t character) {
  view_.OnTypedCharacter(character);
  return false;
}

bool CMainFrame::OnKeyDown(UINT vk) {
  if (vk >= VK_F1 && vk <= VK_F9) {
    ApplyHotKey(static_cast<int>(vk - VK_F1) + 1);
    if (vk == VK_F9) PostMessage(this, WM_POST_ARTICLE_TEXT, 1, 0);
    return true;
  }
  if (vk == VK_F11) {
    ToggleFullScreen();
    return true;
  }
  if (vk == VK_F10 || vk == VK_ADD || vk == VK_SUBTRACT) {
    // The text size belongs to articles: not on the home page or the manual.
    if (view_.ShowsAnArticle()) PostMessage(this, WM_TEXT_SIZE_STEP, vk == VK_SUBTRACT ? 1 : 0, 0);
    return true;
  }
  return false;
}

void CMainFrame::OnTrayCommand(UINT command) {
  const TrayCommand what = ClassifyTrayCommand(command, view_.TrayArticleCount());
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
  view_.ShowTrayArticle(what.article);
}

// ---- page state ----

int CMainFrame::ShowPageMessageBox(const std::string& heading, UINT flags, const std::string& message) {
  return cv::shell::ShowPageMessageBox(page_, heading, flags, message);
}

void CMainFrame::EnablePageControls() {
  PageControlState state;
  state.installedDir = settings_.connectionManagerInstalled;
  state.hasViewItems = store_.HasViewItems() != FALSE;
  state.animateMenus = settings_.animateMenus;
  cv::shell::EnablePageControls(page_, state);
}

}  // namespace cv::shell
