// CMainFrame: the desktop program's one window, owner of the store, the page, the update and the services.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msgloop.h"
#include "platform/pagehost/IPageHost.h"
#include "platform/wintypes.h"
#include "shell/DesktopSettings.h"
#include "shell/DeviceSyncRunner.h"
#include "shell/ElementEventSink.h"
#include "shell/FrameMessages.h"
#include "shell/FrameServices.h"
#include "shell/FrameWindow.h"
#include "shell/MyHtmlCtrl.h"
#include "shell/NewsPreferencesDialog.h"
#include "shell/ShellDesktop.h"
#include "shell/TrayMenu.h"
#include "store/ArticleStore.h"
#include "store/FtpPublishDialog.h"
#include "store/HomePageBuilder.h"
#include "store/NewsUpdateDialog.h"
#include "store/ScriptRegistry.h"
#include "store/UpdateHost.h"

namespace cv::shell {

// A row of the news-updating panel as the page inserts it (as HTML). Titles, sources and script
// messages come from site scripts and go as escaped text; the update's own status lines keep
// their italics ("<I>...</I>" around the whole text), with the text inside escaped as well.
std::string UpdateRowHtml(std::string_view text);

struct MainFrameShellState;
struct ArticleViewHooks;
struct ArticleViewState;
// Frees the state of MainFrameView.cpp where its type is known.
struct ArticleViewStateDeleter {
  void operator()(ArticleViewState* state) const;
};
// Frees the state of MainFrameServices.cpp where its type is known.
struct MainFrameShellStateDeleter {
  void operator()(MainFrameShellState* state) const;
};

// The frame's timers (the news update's own, 112, 113 and 222, share the frame's timer queue).
constexpr UINT kTimerAutoUpdate = 114;   // Timout minutes
constexpr UINT kTimerIndicator = 333;    // the device-sync indicator, every second
constexpr UINT kTimerIdle = 115;         // 25 minutes; does nothing
constexpr UINT kTimerFolderMove = 156;   // once: the pending articles-folder move
constexpr UINT kIndicatorMs = 1000;
constexpr UINT kIdleTimerMs = 1500000;
constexpr UINT kFolderMoveDelayMs = 500;

// The settings version this program writes at every start.
constexpr DWORD kSettingsVersionMajor = 1;
constexpr DWORD kSettingsVersionMinor = 26;

// Virtual-key numbers the frame's key routing knows.
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F9 = 0x78;
constexpr UINT VK_F10 = 0x79;
constexpr UINT VK_F11 = 0x7A;
constexpr UINT VK_ADD = 0x6B;
constexpr UINT VK_SUBTRACT = 0x6D;

// A mouse event of the window or the page, in screen coordinates.
struct FrameMouseEvent {
  enum Kind { ButtonDown, DoubleClick, ButtonUp, Move } kind = ButtonDown;
  int button = 1;  // 1 left
  int x = 0;
  int y = 0;
  uint32_t time = 0;
};

// One recent-article slot.
struct RecentArticle {
  std::string text;
  std::string title;
};

// The frame logic knows neither GTK nor WebKit: it works on the page host, the window and the
// services it is given, so that everything but the drawing is tested with recording stand-ins.
// Only the main thread calls it, except for the IUpdateHost operations marked "any thread".
//
// The work is split by concern over several files:
//   MainFrame.cpp          construction, OnCreate, page set-up, start-up, timers, shut-down
//   MainFrameWindow.cpp    the caption-less window, placement, keys
//   MainFrameUpdate.cpp    the news update: IUpdateHost, OnUpdateNow, StartAutoUpdate
//   Settings.cpp           LoadSettings and the settings table; NewsPreferencesDialog.cpp
//   MainFrameView.cpp      the article view, list bridge, page head, pseudo-URLs, message table
//   MainFrameServices.cpp  page state, frame services, tray, page dialogs
// Each registers its messages, page commands and element clicks in its Register...Handlers.
class CMainFrame : public MessageTarget, public IUpdateHost, public IPurgeProgress {
 public:
  using Clock = std::function<std::time_t()>;
  using MessageHandler = std::function<LRESULT(WPARAM wParam, LPARAM lParam)>;

  // host and window must outlive the frame. Nothing happens until OnCreate.
  CMainFrame(pagehost::IPageHost* host, IFrameWindow* window, FrameServices services = FrameServices::Absent());
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // ---- creation, start-up and shut-down (MainFrame.cpp) ----
  // Set by the application before OnCreate: the "\min" start.
  void SetStartInTray(BOOL inTray) { startInTray_ = inTray; }
  // The full program path (for the autostart entry); the application sets it.
  void SetProgramPath(std::string path) { programPath_ = std::move(path); }
  // 0, or -1 when the page control cannot be created.
  int OnCreate();
  // WM_PAGE_LOADED of the frame's page control.
  void OnPageLoaded(CHtmlCtrl* control, const std::string& url);
  // The main page could not be loaded (or did not load in time): the start-up purge will not
  // run, so it no longer holds the close back.
  void OnPageLoadFailed();
  void OnStartAutoTasks();
  void OnContinueStartup();
  void ContinueStartup();
  void OnTimer(UINT id);
  // Page command 7, the tray's Exit, the window manager's close. With ask FALSE (a session or a
  // service manager ends the program) a running update is stopped without a question.
  void SaveAndClose(BOOL ask = TRUE);
  // WM_QUERYENDSESSION: saves the script files, the index and the counters; TRUE.
  BOOL OnQueryEndSession();
  void OnDestroy();
  void MoveArticlesFolder();
  BOOL IsClosingDown() const { return closing_; }

  // ---- settings (Settings.cpp) ----
  void LoadSettings();
  const DesktopSettings& Settings() const { return settings_; }
  // The Palm preferences' OK with new values: the frame keeps them and gives them to the store.
  void SetPalmTransferSettings(const PalmTransferSettings& palm);
  // The Pocket PC preferences' OK: the frame keeps the settings and gives them to the store.
  void SetPpcTransferSettings(const PpcTransferSettings& ppc);

  // ---- window and keys (MainFrameWindow.cpp) ----
  // The edge zone of a screen point for the window rectangle (FrameEdge).
  static int HitTestFrameEdge(const CvRect& window, int x, int y);
  int HitTestFrameEdge(int x, int y);
  // The mouse half of the message pre-translation; TRUE when the event is consumed.
  BOOL OnMouseEvent(const FrameMouseEvent& event);
  // WM_CHAR: TRUE would consume the key; the key always goes on to the page.
  BOOL OnChar(uint32_t character);
  // WM_KEYDOWN with a virtual-key number; TRUE when the frame used it.
  BOOL OnKeyDown(UINT vk);
  void ToggleMaximize();
  void ToggleFullScreen();
  BOOL IsFullScreen() const { return fullScreen_; }
  void MinimiseToTray();
  void RestoreFromTray();
  BOOL IsInTray() const { return inTray_; }
  void RestoreWindowPlacement();
  void SaveWindowPlacement();
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // ---- the news update (MainFrameUpdate.cpp) ----
  void OnUpdateNow();
  void StartAutoUpdate();
  void OnFullUpdate();
  CNewsUpdateDialog* GetNewsUpdate() const { return newsUpdate_.get(); }

  // IUpdateHost
  void SetUpdateTimer(UINT id, UINT elapseMs) override;
  void KillUpdateTimer(UINT id) override;
  void PostFrameMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) override;
  void PostAddRow(std::string text) override;
  void PostToMainThread(std::function<void()> task) override;
  UpdateSettings GetUpdateSettings() override;
  BOOL IsClosing() override;
  BOOL IsUpdatesBlocked() override;
  BOOL IsFullUpdate() override;
  void SetTrayIcon(int iconId) override;
  void SetCloseBarColor(std::string_view color) override;
  void RearmBalloons() override;
  void ShowBalloon(const std::string& text, const std::string& title, DWORD flags, unsigned seconds,
                   DWORD useFlags) override;
  int AskYesNo(const std::string& text, const std::string& caption) override;
  void SetLastUpdateTime(std::time_t time) override;
  void GetRemoteStopState(BOOL* allowed, DWORD* time) override;
  void SetRemoteStopState(BOOL allowed, DWORD time) override;
  DWORD GetForceUpdateFlag() override;
  void ClearForceUpdateFlag() override;
  DWORD GetLastDailyRun() override;
  void SetLastDailyRun(DWORD time) override;
  void WakeDeviceSync() override;
  void UpdateRecentArticles() override;
  void JumpToFirstArticle() override;
  void RefreshAfterNewArticle() override;
  void AddAcquiredArticle(const std::string& path, const std::string& title) override;
  void RefreshSubjectList() override;

  // IPurgeProgress (the automatic purge at start-up; the panel belongs to the page state)
  void PumpWaitingMessages() override;
  void ShowPanel() override;
  void Progress(int done, int total) override;
  void HidePanel() override;

  // ---- article view, list bridge, pseudo-URLs, message table (MainFrameView.cpp) ----
  void OnHomePageEvent(int mode, const std::string* text);
  // Page set-up of the two list controls: TRUE when the list's sink is connected (the subject
  // list then has the articles folder and its count; the category list is in category mode).
  BOOL ConnectSubjectList();
  BOOL ConnectCategoryList();
  // The category list's count: the number of values of its current category kind.
  void SetCategoryListCount();
  // Gives the subject list the articles folder (its rows' source icons lie there).
  void SetSubjectListArticles();
  void ShowArticle(int index, BOOL show);
  // Composes the article page of an article file ("temp.html") and shows it in the content frame.
  void ShowArticleFile(const std::string& file, BOOL show, BOOL keepHighlight);
  BOOL GetSourceLogoPath(std::string* out, const std::string& file);
  std::string GetArticleUrl(const std::string& file);
  void FilterByCategoryValue(int kind, int valueIndex, int operation, BOOL extra);
  // WM_LIST_ITEM_CLICKED: sink is the list's sink (wParam of the message).
  void OnListItemClicked(WPARAM sink, int row);
  void OnPageFilterLink(const std::string& source);
  void ShowSearchHit(const std::string& file, const std::string& p1, const std::string& p2, const std::string& p3,
                     BOOL wholeWord, BOOL matchCase);
  void SnapshotRecentArticles();
  BOOL GetBalloonSettings(int* beep, int* seconds);
  // Shows "whatsnew.htm" of the articles folder when there is one. Nothing calls it: the end of an
  // update shows the first article (JumpToFirstArticle), never this page.
  void ShowWhatsNew();
  void ClearSubjectSelection();
  // Where the pointer is now (the rule of the dismissed context menu) and whether the keyboard
  // focus is inside the page; the GUI supplies both, without them the pointer is nowhere and the
  // focus outside.
  void SetCursorSource(std::function<CvPoint()> cursor) { cursor_ = std::move(cursor); }
  void SetPageFocusSource(std::function<bool()> focus) { pageFocus_ = std::move(focus); }
  // How the system message box asks: the GUI puts a dialog behind it; absent, the answer is No.
  void SetQuestionAsker(std::function<int(const std::string& text, const std::string& caption)> ask) {
    ask_ = std::move(ask);
  }
  // How the system message box tells (the news preferences' folder notice).
  void SetNoticeShower(std::function<void(const std::string& text)> tell) { tell_ = std::move(tell); }

  // ---- page state, frame services, tray, page dialogs (MainFrameServices.cpp) ----
  void EnablePageControls();
  void ShowNextArticle();
  void ApplyHotKey(int number);
  // The page-drawn box: informs only, returns 1 at once.
  int ShowPageMessageBox(const std::string& heading, UINT flags, const std::string& message);
  void EnableToolbarButton(int command, BOOL enable);
  void EnableMenuEntry(int entry, BOOL enable);
  void ResetFilter(BOOL keepViewEmpty, BOOL showNormalEdge);
  void FilterByHotKey(int hotKey);
  void OnTextSizeStep(WPARAM smaller);
  int ArticleTextSize() const;
  void OnUpdateTooltip(WPARAM wParam, LPARAM lParam);
  void OnDeviceClientInstalled();
  void ExportBv2Book();
  void ChooseBv3Target();
  void ExportForPalm();
  void ExportForPocketPC();
  void CompileBv3Book();
  void CompilePalmBook();
  void CompilePocketPCBook();
  void AddScriptFromClipboard();
  BOOL AddScriptFromText(const std::string& text);
  void EmailArticle(int index);
  void ShowScriptManager();
  void OnTrayCommand(UINT command);
  // The subject list's right click (the list bridge calls it with the selected rows).
  void ShowArticleListMenu(const std::vector<int>& selection);
  // The current view index of the frame and of the store.
  void SetCurrentViewIndex(int index);
  void RunArchive();
  void RunSearch();
  void OnPostArticleText(WPARAM wParam);
  void OnPostArticleNow();
  // The desktop half of these services (clipboard, file chooser, title dialog, links).
  void SetShellDesktop(std::shared_ptr<IShellDesktop> desktop);
  // The newest articles of the whole store, for the tray's menu.
  std::vector<TrayArticle> GetTrayArticles();
  // The article view's operations these services use, until the view provides them itself.
  ArticleViewHooks& ViewHooks();

  // ---- what the frame owns ----
  CArticleStore* GetArticleStore() { return &store_; }
  CMyHtmlCtrl* Page() { return &page_; }
  pagehost::IPageHost* Host() const { return host_; }
  IFrameWindow* Window() const { return window_; }
  FrameServices& Services() { return services_; }
  CScriptRegistry* GetScriptRegistry() const { return scriptRegistry_.get(); }
  const std::filesystem::path& ArticlesFolder() const { return articlesFolder_; }
  DeviceSyncRunner& DeviceSync() { return deviceSync_; }

  // ---- dispatch: each concern file registers what it handles ----
  void HandleMessage(UINT msg, MessageHandler handler) { messageHandlers_[msg] = std::move(handler); }
  void HandlePageCommand(unsigned command, std::function<void()> handler) {
    commandHandlers_[command] = std::move(handler);
  }
  void HandleClick(const std::string& elementId, std::function<void()> handler) {
    clickHandlers_[elementId] = std::move(handler);
  }
  void HandleKeyUp(const std::string& elementId, std::function<void(const std::string& value)> handler) {
    keyUpHandlers_[elementId] = std::move(handler);
  }
  void OnPageCommand(unsigned command);
  void OnPageClick(const CElementEventSink* sink);
  void OnPageKeyUp(const CElementEventSink* sink, const std::string& value);

  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // What the start-up and the shut-down did, in order, one line each (for tests and the log).
  const std::vector<std::string>& StartupTrace() const { return trace_; }

 protected:
  // The frame's timers go through these (tests record them).
  virtual void SetFrameTimer(UINT id, UINT elapseMs);
  virtual void KillFrameTimer(UINT id);
  // The wait for the device-sync thread at shut-down.
  std::chrono::milliseconds deviceSyncWait_{5000};
  void Trace(std::string line);

 private:
  void RegisterFrameHandlers();
  void RegisterUpdateHandlers();
  void RegisterSettingsHandlers();
  void RegisterViewHandlers();     // MainFrameView.cpp
  void InstallViewHooks();         // MainFrameView.cpp, once the services' state exists
  ArticleViewState& View();
  void OnQuickFind(const std::string& text);
  void OnCategoryQuickFind(const std::string& text);
  void OnBack();
  void StepSearchHit(bool forward);
  void OnArticleContextMenu(const CvPoint& click);
  void OnArticleMenuCommand(UINT command);
  void OnSourceMenu(const SourceMenuRecord& record);
  void OnSourceCategoryMenu(const SourceMenuRecord& record);
  CvPoint CursorPosition();
  bool PageHasFocus();
  void RegisterServiceHandlers();  // MainFrameServices.cpp
  void RegisterPalmHandlers();     // MainFramePalm.cpp
  // MainFrameStore.cpp: the FTP preferences and the statistics' frame hooks.
  void RegisterStoreHandlers();
  FtpSettings FrameFtpSettings() const;
  void StoreFtpPreferences(const FtpSettings& settings);
  void RefreshFtpProgress();
  void ConnectPageSinks();
  void OnDeviceSyncIndicator();
  void EndFinishedUpdate();
  void CreateNewsUpdate(BOOL automated);
  // Work from any thread for the main thread, run one item per posted message so that it
  // keeps its order with the frame messages posted around it.
  void QueueForMainThread(std::function<void()> task);
  void RunOneQueued();
  std::mutex queueLock_;
  std::deque<std::function<void()>> queue_;
  std::time_t Now() const { return clock_ ? clock_() : std::time(nullptr); }

  // Members, constructed in this order and destroyed in the reverse one.
  pagehost::IPageHost* host_;
  IFrameWindow* window_;
  FrameServices services_;
  CArticleStore store_;
  std::filesystem::path articlesFolder_;
  CMyHtmlCtrl page_;
  CNewsPreferencesDialog newsPreferences_;
  std::array<RecentArticle, 20> recentArticles_;
  std::array<RecentArticle, 20> acquiredArticles_;
  std::vector<std::unique_ptr<CElementClickSink>> clickSinks_;
  std::vector<ScriptRecord> scripts_;
  std::vector<ScriptCategory> categories_;
  std::vector<std::unique_ptr<CElementKeyUpSink>> keyUpSinks_;
  std::unique_ptr<CScriptRegistry> scriptRegistry_;
  CHomePageBuilder homePageBuilder_;  // the news stand page, rebuilt on each home-page event
  std::unique_ptr<CNewsUpdateDialog> newsUpdate_;
  DeviceSyncRunner deviceSync_;
  bool handheldWatched_ = false;  // the connection watcher started
  CFtpPublishDialog ftpDialog_{host_};  // the FTP preferences panel and its wizard

  std::map<UINT, MessageHandler> messageHandlers_;
  std::map<unsigned, std::function<void()>> commandHandlers_;
  std::map<std::string, std::function<void()>> clickHandlers_;
  std::map<std::string, std::function<void(const std::string&)>> keyUpHandlers_;
  std::function<int(const std::string&, const std::string&)> ask_;
  std::function<void(const std::string&)> tell_;
  Clock clock_;
  std::string programPath_;
  std::vector<std::string> trace_;

  // Frame state.
  DesktopSettings settings_;
  bool ftpPassNeedsProtecting_ = false;
  BOOL fullScreen_ = FALSE;
  CvRect rectBeforeFullScreen_;
  int dragMode_ = kEdgeNone;
  FrameMouseEvent dragPoint_;
  BOOL startInTray_ = FALSE;
  BOOL inTray_ = FALSE;
  BOOL maximized_ = TRUE;
  BOOL bookExportRunning_ = FALSE;
  BOOL exportBusy_ = FALSE;
  std::atomic<bool> fullUpdate_{false};
  std::atomic<bool> updatesBlocked_{false};
  int currentViewIndex_ = -1;
  BOOL homePageShown_ = TRUE;
  BOOL helpPageShown_ = FALSE;
  BOOL closing_ = FALSE;
  std::string pendingFolder_;
  int trayBlink_ = 0;
  BOOL missingArticle_ = FALSE;
  std::string currentArticleFile_;
  BOOL readOrderMode_ = FALSE;
  BOOL firstActivationDone_ = FALSE;
  BOOL autoPurgePending_ = FALSE;
  std::time_t lastQuickFindKey_ = 0;
  BOOL pageSetUp_ = FALSE;
  // A session or service manager ends the program: the quit question is answered Yes.
  bool quietQuit_ = false;
  BOOL destroyed_ = FALSE;
  // The page dialogs, menus and desktop seams of MainFrameServices.cpp; destroyed first.
  std::unique_ptr<MainFrameShellState, MainFrameShellStateDeleter> shell_;
  // The article view's lists and state (MainFrameView.cpp).
  std::unique_ptr<ArticleViewState, ArticleViewStateDeleter> view_;
  std::function<CvPoint()> cursor_;
  std::function<bool()> pageFocus_;
};

// cv::PumpWaitingMessages, and TRUE only while the program and a book compilation should go on.
BOOL PumpMessagesAndCheckRunning();

}  // namespace cv::shell
