// CMainFrame: construction, OnCreate, the page set-up, the start-up tasks, the timers and the shut-down.
#include "shell/MainFrame.h"

#include <glib.h>

#include <cstdlib>

#include "platform/RegistryKey.h"
#include "shell/FrameMessages.h"
#include "shell/PageContract.h"
#include "shell/ProgramState.h"
#include "store/BigLog.h"

namespace cv::shell {

CMainFrame::CMainFrame(pagehost::IPageHost* host, IFrameWindow* window, FrameServices services)
    : host_(host), window_(window), services_(std::move(services)) {
  // Whatever the caller left out acts as absent.
  const FrameServices absent = FrameServices::Absent();
  if (!services_.bookCompiler) services_.bookCompiler = absent.bookCompiler;
  if (!services_.deviceTransfer) services_.deviceTransfer = absent.deviceTransfer;
  if (!services_.uiControls) services_.uiControls = absent.uiControls;
  if (!services_.progressBar) services_.progressBar = absent.progressBar;
  if (!services_.systemTray) services_.systemTray = absent.systemTray;
  if (!services_.folderMover) services_.folderMover = absent.folderMover;
  if (!services_.usageCounters) services_.usageCounters = absent.usageCounters;
  // The sinks live as long as the frame: a click is posted with its sink and may be handled
  // after the page has loaded again.
  for (size_t i = 0; i < kClickSinkIds.size(); ++i) clickSinks_.push_back(std::make_unique<CElementClickSink>());
  for (size_t i = 0; i < kKeyUpSinkIds.size(); ++i) keyUpSinks_.push_back(std::make_unique<CElementKeyUpSink>());
  RegisterFrameHandlers();
  RegisterUpdateHandlers();
  RegisterSettingsHandlers();
  RegisterViewHandlers();
  RegisterServiceHandlers();
  RegisterPalmHandlers();
  InstallViewHooks();
  RegisterStoreHandlers();
}

CMainFrame::~CMainFrame() {
  // The update's threads use the store and the registry: they end first.
  newsUpdate_.reset();
  if (Program().scriptRegistry.load() == scriptRegistry_.get()) Program().scriptRegistry = nullptr;
  if (deviceSync_.IsStarted()) deviceSync_.StopAndJoin(deviceSyncWait_);
  OnDestroy();
}

void CMainFrame::Trace(std::string line) {
  g_message("FRAME %s", line.c_str());
  trace_.push_back(std::move(line));
}

void CMainFrame::SetFrameTimer(UINT id, UINT elapseMs) { cv::SetTimer(this, id, elapseMs); }
void CMainFrame::KillFrameTimer(UINT id) { cv::KillTimer(this, id); }

// ---- creation ----

int CMainFrame::OnCreate() {
  handheldWatched_ = services_.deviceTransfer->StartConnectionWatcher(this) != FALSE;
  LoadSettings();
  if (settings_.purgeVal != 0) autoPurgePending_ = TRUE;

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
  std::error_code ec;
  for (const char* sub : {"aml", "images", "logos", "Lozenge", "scripts", "logs", "archive", "UploadData"})
    std::filesystem::create_directories(articlesFolder_ / sub, ec);
  if (ec) g_warning("the articles folder %s cannot be made: %s", articlesFolder_.c_str(), ec.message().c_str());

  store_.SetArticlesFolder(articlesFolder_);
  std::string error;
  const auto loadStart = std::chrono::steady_clock::now();
  const int sortMode = store_.LoadIndex(articlesFolder_ / std::string(kIndexFileName), &error);
  if (!error.empty()) g_warning("article index: %s", error.c_str());
  if (sortMode == 5) readOrderMode_ = TRUE;
  Trace("index " + std::to_string(store_.GetArticleCount()) + " in " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              loadStart).count()) +
        " ms");

  scriptRegistry_ = std::make_unique<CScriptRegistry>(&scripts_, &categories_, articlesFolder_);
  Program().scriptRegistry = scriptRegistry_.get();
  scriptRegistry_->LoadScriptData(&scripts_);
  scriptRegistry_->LoadCategories();

  for (RecentArticle& slot : acquiredArticles_) slot = RecentArticle{};

  homePageBuilder_.SetArticlesFolder(articlesFolder_);
  homePageBuilder_.SetArticleStore(&store_);
  homePageBuilder_.SetScriptList(&scripts_);
  homePageBuilder_.SetCategoryList(&categories_);

  services_.systemTray->Create(this, WM_TRAY_NOTIFY, "Corvane", 145);
  services_.systemTray->SetIcon(kTrayIconNormal);
  if (startInTray_) {
    MinimiseToTray();
    maximized_ = FALSE;
  }

  store_.SetTransferSettings(settings_.palm, settings_.ppc);
  Trace("created");
  return 0;
}

// ---- the page ----

void CMainFrame::OnPageLoaded(CHtmlCtrl* control, const std::string& url) {
  if (control != &page_) return;
  if (url.find("GUIMaster") == std::string::npos) return;

  // The window waits for this set-up: calls whose answer nothing needs do not wait for it either
  // (the page still runs every call in the order made).
  page_.PostPageFunction("SetSubjectListWidth", {std::to_string(settings_.articleListWidth)});

  if (ConnectSubjectList()) {
    if (keyUpSinks_[0]->Connect(host_, kKeyUpSinkIds[0])) keyUpSinks_[0]->SetOwner(this);
  }
  if (ConnectCategoryList()) {
    for (size_t i = 0; i < kCategoryTabs.size(); ++i)
      page_.PostPageFunction("BV3GUIMaster_AddCatItem", {std::to_string(i), kCategoryTabs[i]});
    SetCategoryListCount();
  }
  ConnectPageSinks();

  // The web process may have been restarted: the page is set up again, the start-up is not.
  if (pageSetUp_) {
    Trace("page set up again");
    return;
  }
  pageSetUp_ = TRUE;
  PostMessage(this, WM_HOME_PAGE_EVENT, 5, 0);
  homePageShown_ = TRUE;
  RestoreWindowPlacement();
  if (window_ != nullptr && !inTray_) {
    window_->Show();
    Trace("window shown");
  }
  EnablePageControls();
  PostMessage(this, WM_START_AUTO_TASKS);
  PostMessage(this, WM_UPDATE_TOOLTIP, settings_.lupdateppctime, 0);
  PostMessage(this, WM_UPDATE_TOOLTIP, 0, 1);
  Trace("page set up");
}

void CMainFrame::ConnectPageSinks() {
  // The order of the page: the first click sink, the category quick find's key-up, the rest; all
  // in one exchange with the page.
  std::vector<std::pair<CElementEventSink*, std::string>> sinks;
  sinks.emplace_back(clickSinks_[0].get(), kClickSinkIds[0]);
  sinks.emplace_back(keyUpSinks_[1].get(), kKeyUpSinkIds[1]);
  for (size_t i = 1; i < kClickSinkIds.size(); ++i) sinks.emplace_back(clickSinks_[i].get(), kClickSinkIds[i]);
  CElementEventSink::ConnectEach(host_, sinks);
  int clicks = 0;
  int keyUps = keyUpSinks_[0]->IsConnected() ? 1 : 0;
  for (auto& sink : clickSinks_) {
    if (!sink->IsConnected()) continue;
    sink->SetOwner(this, TRUE);
    ++clicks;
  }
  if (keyUpSinks_[1]->IsConnected()) {
    keyUpSinks_[1]->SetOwner(this);
    ++keyUps;
  }
  Trace("sinks " + std::to_string(clicks) + "/" + std::to_string(kClickSinkIds.size()) + " click " +
        std::to_string(keyUps) + "/" + std::to_string(kKeyUpSinkIds.size()) + " keyup");
}

void CMainFrame::OnPageLoadFailed() {
  if (pageSetUp_) return;
  // The start-up purge runs only after the page has loaded; without a page it never will,
  // and it must not keep the program from closing.
  autoPurgePending_ = FALSE;
  // Show what there is, so that the window can be closed.
  if (window_ != nullptr && !inTray_) window_->Show();
  Trace("page load failed");
}

// ---- start-up ----

void CMainFrame::OnStartAutoTasks() {
  if (autoPurgePending_) {
    store_.AutoPurge(settings_.purgeVal, this);
    autoPurgePending_ = FALSE;
    Trace("auto purge");
  }
  PostMessage(this, WM_CONTINUE_STARTUP);
  if (settings_.autoUpdate != 0 || GetForceUpdateFlag() != 0) StartAutoUpdate();
}

void CMainFrame::OnContinueStartup() {
  if (scriptRegistry_) scriptRegistry_->RemoveOlderScriptVersions();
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
    fullUpdate_ = FALSE;
    Trace("update at once");
    OnUpdateNow();
  }
  key.WriteDWord("SavedVersionMajor", kSettingsVersionMajor);
  key.WriteDWord("SavedVersionMinor", kSettingsVersionMinor);
  if (firstRun) {
    key.WriteDWord("fstime", 1);
    services_.deviceTransfer->InstallPalmClient(this, FALSE);
    key.WriteString("ArticlesFolderPending", "None");
    Trace("first run");
  } else {
    const std::string pending = key.ReadString("ArticlesFolderPending", "None");
    if (pending != "None") {
      pendingFolder_ = pending;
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
  deviceSync_.Start(&Program().exiting,
                    [this] { services_.deviceTransfer->RunDeviceSync(store_, Program().exiting); });
  Trace("timers " + std::to_string(updateMs) + " " + std::to_string(kIndicatorMs) + " " +
        std::to_string(kIdleTimerMs));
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
      KillFrameTimer(kTimerFolderMove);
      MoveArticlesFolder();
      return;
    case kUpdateStartTimer:
    case kUpdateWatchTimer:
    case kUpdateAnimationTimer:
      if (newsUpdate_) {
        newsUpdate_->OnTimer(id);
        EndFinishedUpdate();
      }
      return;
    default:
      return;  // 115 and anything else: nothing
  }
}

void CMainFrame::OnDeviceSyncIndicator() {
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
  if (trayBlink_ == 0 && newsUpdate_ && newsUpdate_->IsRunInProgress()) return;
  tray.SetIcon(152);
  page_.PostPageFunction("_setColor", {"b"});
  trayBlink_ = 0;
}

// ---- folder move ----

void CMainFrame::MoveArticlesFolder() {
  updatesBlocked_ = TRUE;
  exportBusy_ = TRUE;
  const int result = services_.folderMover->Move(articlesFolder_, pendingFolder_);
  exportBusy_ = FALSE;
  if (result == 1) {
    articlesFolder_ = pendingFolder_;
    // Every holder of the folder works on the new one from here on: the store (its index,
    // deletions, archives and sync log), the script registry, the news stand and the list's icons.
    store_.SetArticlesFolder(articlesFolder_);
    if (scriptRegistry_) scriptRegistry_->Attach(&scripts_, articlesFolder_);
    homePageBuilder_.SetArticlesFolder(articlesFolder_);
    SetSubjectListArticles();
    settings_.articlesFolder = pendingFolder_;
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolder", pendingFolder_);
    Program().SetArticlesFolder(pendingFolder_);
    SetBigLogArticlesFolder(articlesFolder_);
    Trace("folder moved");
  } else {
    Trace("folder not moved");
  }
  updatesBlocked_ = FALSE;
}

// ---- shut-down ----

void CMainFrame::SaveAndClose(BOOL ask) {
  if (closing_) return;
  if (exportBusy_ || autoPurgePending_) {
    Trace("close refused");
    return;
  }
  // A book compilation pumps the main loop from inside its steps: ask it to stop, and close
  // once it has returned. The compiler polls its own running flag, which StopCompile clears.
  if (Program().bookCompileRunning) {
    Program().bookCompileRunning = false;
    services_.bookCompiler->StopCompile();
    Trace("close refused: compile asked to stop");
    return;
  }
  SaveWindowPlacement();
  quietQuit_ = ask == FALSE;
  const int answer = newsUpdate_ ? newsUpdate_->ConfirmQuit() : 99;
  quietQuit_ = false;

  services_.usageCounters->SaveCounters();
  if (scriptRegistry_) {
    scriptRegistry_->SaveScriptData(scripts_);
    scriptRegistry_->SaveCategories();
  }
  Trace("scripts saved");
  if (answer != 99 && answer != kAnswerYes) {
    Trace("close declined");
    return;
  }

  Program().exiting = true;
  Trace("exiting");
  const bool joined = deviceSync_.StopAndJoin(deviceSyncWait_);
  Trace(joined ? "device sync joined" : "device sync not joined");
  closing_ = TRUE;

  std::string result;
  if (page_.CallPageFunction("GetSubjectListWidth", result, {}) && !result.empty())
    settings_.articleListWidth = static_cast<DWORD>(std::strtoul(result.c_str(), nullptr, 10));
  settings_.lupdateppctime = static_cast<DWORD>(store_.GetLastDeviceUpdateTime());
  WriteExitSettings(settings_, missingArticle_ != FALSE);
  Trace("settings saved");

  std::string error;
  bool indexSaved = true;
  {
    auto lock = store_.Lock();
    indexSaved = store_.SaveIndex(articlesFolder_ / std::string(kIndexFileName), &error) != FALSE;
    if (!indexSaved) g_warning("the article index was not saved: %s", error.c_str());
  }
  Trace(indexSaved ? "index saved" : "index not saved");
  AppendBigLog("SHUTTING DOWN");
  OnDestroy();
  if (window_ != nullptr) window_->Destroy();
  Trace("destroyed");
}

BOOL CMainFrame::OnQueryEndSession() {
  if (scriptRegistry_) {
    scriptRegistry_->SaveScriptData(scripts_);
    scriptRegistry_->SaveCategories();
  }
  {
    // The update's script threads and the device-sync thread may be at work: the store's lock
    // keeps them out while the index is written.
    auto lock = store_.Lock();
    std::string error;
    if (!store_.SaveIndex(articlesFolder_ / std::string(kIndexFileName), &error))
      g_warning("the article index was not saved: %s", error.c_str());
  }
  services_.usageCounters->SaveCounters();
  AppendBigLog("SHUTTING DOWN - sys");
  Trace("session end saved");
  return TRUE;
}

void CMainFrame::OnDestroy() {
  if (destroyed_) return;
  destroyed_ = TRUE;
  for (auto& sink : clickSinks_) sink->Disconnect();
  for (auto& sink : keyUpSinks_) sink->Disconnect();
}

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
  HandleMessage(WM_HOME_PAGE_EVENT, [this](WPARAM w, LPARAM l) {
    OnHomePageEvent(static_cast<int>(w), reinterpret_cast<const std::string*>(l));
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

LRESULT CMainFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto it = messageHandlers_.find(msg);
  if (it == messageHandlers_.end()) return 0;
  return it->second(wParam, lParam);
}

void CMainFrame::OnPageCommand(unsigned command) {
  const auto it = commandHandlers_.find(command);
  if (it != commandHandlers_.end()) it->second();
}

void CMainFrame::OnPageClick(const CElementEventSink* sink) {
  if (sink == nullptr) return;
  const auto it = clickHandlers_.find(sink->ElementId());
  if (it != clickHandlers_.end()) it->second();
}

void CMainFrame::OnPageKeyUp(const CElementEventSink* sink, const std::string& value) {
  if (sink == nullptr) return;
  const auto it = keyUpHandlers_.find(sink->ElementId());
  if (it != keyUpHandlers_.end()) it->second(value);
}

// ---- pumps ----

BOOL PumpMessagesAndCheckRunning() {
  return cv::PumpWaitingMessages(&Program().exiting) && Program().bookCompileRunning ? TRUE : FALSE;
}

}  // namespace cv::shell
