// CMainFrame: the desktop program's one window, owner of the store, the page, the update and the services.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/pagehost/IPageHost.h"
#include "platform/wintypes.h"
#include "shell/view/ArticleMenus.h"
#include "shell/view/ArticleView.h"
#include "shell/frame/ArticlesFolderHolder.h"
#include "shell/panels/BookExport.h"
#include "shell/frame/CaptionlessWindow.h"
#include "shell/services/DesktopSettings.h"
#include "shell/services/DeviceSyncRunner.h"
#include "shell/view/ElementEventSink.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/FrameParts.h"
#include "shell/services/FrameServices.h"
#include "shell/frame/FrameUpdateHost.h"
#include "shell/services/FrameWindow.h"
#include "shell/view/MyHtmlCtrl.h"
#include "shell/panels/PageDialogs.h"
#include "shell/view/PageSinks.h"
#include "shell/panels/PreferencePanels.h"
#include "shell/services/ShellDesktop.h"
#include "shell/view/TrayMenu.h"
#include "store/ArticleStore.h"
#include "update/NewsUpdateDialog.h"
#include "update/ScriptRegistry.h"

namespace cv::shell {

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

// The frame logic knows neither GTK nor WebKit: it works on the page host, the window and the
// services it is given, so that everything but the drawing is tested with recording stand-ins.
// Only the main thread calls it.
//
// The frame creates the program, starts it, routes its messages and keys and closes it; each job
// in between belongs to an object the frame holds, which registers the messages, page commands
// and element clicks it handles:
//   CArticleView, CArticleMenus   the lists, the article page, the filters, the menus
//   CBookExport                   the book exports and the one record of a running compile
//   CFrameUpdateHost              the news update and what it asks of the frame
//   CPageDialogs                  archive, purge, search, the scripts' panels, the news posting
//   CPreferencePanels             news, FTP and handheld preferences
//   CCaptionlessWindow            the window's edges, drags, full screen and tray
//   CArticlesFolderHolder         the articles folder's lock, the index's load and save, the move
// The members below that only forward are the ones other code calls by name.
class CMainFrame : public MessageTarget, protected IFrameTimers {
  enum class QueuedClose { None, Ask, Quiet };

 public:
  using Clock = std::function<std::time_t()>;
  using MessageHandler = FrameDispatch::MessageHandler;

  // host and window must outlive the frame. Nothing happens until OnCreate.
  CMainFrame(pagehost::IPageHost* host, IFrameWindow* window, FrameServices services = FrameServices::Absent());
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // ---- creation, start-up and shut-down (MainFrame.cpp) ----
  // Set by the application before OnCreate: the "\min" start.
  void SetStartInTray(bool inTray) { windowControl_.SetStartInTray(inTray); }
  // The full program path (for the autostart entry); the application sets it.
  void SetProgramPath(std::string path) { desktop_.programPath = std::move(path); }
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
  // service manager ends the program) a running update is stopped without a question. During the
  // start-up purge or the folder move the close is queued and carried out when they end.
  void SaveAndClose(BOOL ask = TRUE);
  // WM_QUERYENDSESSION: saves the script files, the index and the counters; TRUE.
  BOOL OnQueryEndSession();
  void OnDestroy();
  void MoveArticlesFolder();
  bool IsClosingDown() const { return closing_; }
  // A close came during the start-up purge or the folder move and waits for its end.
  bool IsCloseQueued() const { return queuedClose_ != QueuedClose::None; }
  // The window holds its articles folder and has read its index.
  bool HoldsArticlesFolder() const { return folder_.IsLoaded(); }

  // ---- settings ----
  void LoadSettings();
  const DesktopSettings& Settings() const { return settings_; }
  void SetPpcTransferSettings(const store::PpcTransferSettings& ppc) { preferences_.SetPpcTransferSettings(ppc); }
  void OnUpdateTooltip(WPARAM wParam, LPARAM lParam) { preferences_.OnUpdateTooltip(wParam, lParam); }

  // ---- window and keys ----
  static int HitTestFrameEdge(const CvRect& r, int x, int y) { return CCaptionlessWindow::HitTestFrameEdge(r, x, y); }
  // The mouse half of the message pre-translation; true when the event is consumed.
  bool OnMouseEvent(const FrameMouseEvent& event) { return windowControl_.OnMouseEvent(event); }
  // WM_CHAR: true would consume the key; the key always goes on to the page.
  bool OnChar(uint32_t character);
  // WM_KEYDOWN with a virtual-key number; true when the frame used it.
  bool OnKeyDown(UINT vk);
  void ToggleMaximize() { windowControl_.ToggleMaximize(); }
  void ToggleFullScreen() { windowControl_.ToggleFullScreen(); }
  BOOL IsFullScreen() const { return windowControl_.IsFullScreen() ? TRUE : FALSE; }
  void MinimiseToTray() { windowControl_.MinimiseToTray(); }
  void RestoreFromTray() { windowControl_.RestoreFromTray(); }
  BOOL IsInTray() const { return windowControl_.IsInTray() ? TRUE : FALSE; }
  void RestoreWindowPlacement() { windowControl_.RestoreWindowPlacement(); }
  void SaveWindowPlacement() { windowControl_.SaveWindowPlacement(); }
  void SetClock(Clock clock) { view_.SetClock(std::move(clock)); }

  // ---- the news update ----
  void OnUpdateNow() { update_.OnUpdateNow(); }
  void StartAutoUpdate() { update_.StartAutoUpdate(); }
  void OnFullUpdate() { update_.OnFullUpdate(); }
  update::CNewsUpdateDialog* GetNewsUpdate() const { return update_.GetNewsUpdate(); }

  // ---- the article view ----
  void OnHomePageEvent(int mode, const std::string* text) { view_.OnHomePageEvent(mode, text); }
  void RefreshSubjectList() { view_.RefreshSubjectList(); }
  void ShowArticle(int index, BOOL show) { view_.ShowArticle(index, show != FALSE); }
  void ShowArticleFile(const std::string& file, BOOL show, BOOL keepHighlight) {
    view_.ShowArticleFile(file, show != FALSE, keepHighlight != FALSE);
  }
  BOOL GetSourceLogoPath(std::string* out, const std::string& file) {
    return view_.GetSourceLogoPath(out, file) ? TRUE : FALSE;
  }
  std::string GetArticleUrl(const std::string& file) { return view_.GetArticleUrl(file); }
  void ShowSearchHit(const std::string& file, const std::string& p1, const std::string& p2, const std::string& p3,
                     BOOL wholeWord, BOOL matchCase) {
    view_.ShowSearchHit(file, p1, p2, p3, wholeWord != FALSE, matchCase != FALSE);
  }
  void JumpToFirstArticle() { view_.JumpToFirstArticle(); }
  void ShowNextArticle() { view_.ShowNextArticle(); }
  void ApplyHotKey(int number) { view_.FilterByHotKey(number); }
  void ResetFilter(BOOL keepViewEmpty, BOOL showNormalEdge) {
    view_.ResetFilter(keepViewEmpty != FALSE, showNormalEdge != FALSE);
  }
  void SetCurrentViewIndex(int index) { view_.SetCurrentViewIndex(index); }
  void EmailArticle(int index) { view_.EmailArticle(index); }
  int ArticleTextSize() const { return view_.ArticleTextSize(); }
  // The newest articles of the whole store, for the tray's menu.
  std::vector<TrayArticle> GetTrayArticles() { return view_.GetTrayArticles(); }
  void OnTrayCommand(UINT command);
  // Where the pointer is now (the rule of the dismissed context menu) and whether the keyboard
  // focus is inside the page; the GUI supplies both, without them the pointer is nowhere and the
  // focus outside.
  void SetCursorSource(std::function<CvPoint()> cursor) { desktop_.cursor = std::move(cursor); }
  void SetPageFocusSource(std::function<bool()> focus) { desktop_.pageFocus = std::move(focus); }

  // ---- page state, exports, the desktop ----
  void EnablePageControls();
  // The page-drawn box: informs only, returns 1 at once.
  int ShowPageMessageBox(const std::string& heading, UINT flags, const std::string& message);
  void ExportForPalm() { exports_.ExportForHandheld(kBookTargetPalm); }
  void CompilePalmBook() { exports_.CompileHandheldBook(kBookTargetPalm); }
  void CompilePocketPCBook() { exports_.CompileHandheldBook(kBookTargetPocketPC); }
  // How the system message box asks: the GUI puts a dialog behind it; absent, the answer is No.
  void SetQuestionAsker(std::function<int(const std::string& text, const std::string& caption)> ask) {
    desktop_.ask = std::move(ask);
  }
  // How the system message box tells (the news preferences' folder notice).
  void SetNoticeShower(std::function<void(const std::string& text)> tell) { desktop_.tell = std::move(tell); }
  // The desktop half of the services (clipboard, file chooser, title dialog, links).
  void SetShellDesktop(std::shared_ptr<IShellDesktop> desktop) {
    desktop_.shell = desktop ? std::move(desktop) : AbsentShellDesktop();
  }

  // ---- what the frame owns ----
  store::CArticleStore* GetArticleStore() { return &store_; }
  CMyHtmlCtrl* Page() { return &page_; }
  pagehost::IPageHost* Host() const { return host_; }
  IFrameWindow* Window() const { return window_; }
  FrameServices& Services() { return services_; }
  update::CScriptRegistry* GetScriptRegistry() const { return scripts_.registry.get(); }
  std::filesystem::path ArticlesFolder() const { return store_.GetArticlesFolder(); }
  DeviceSyncRunner& DeviceSync() { return deviceSync_; }
  CArticleView& View() { return view_; }
  CBookExport& BookExport() { return exports_; }
  CFrameUpdateHost& UpdateHost() { return update_; }
  CPageDialogs& Dialogs() { return dialogs_; }

  // ---- dispatch: each of the frame's objects registers what it handles ----
  void HandleMessage(UINT msg, MessageHandler handler) { dispatch_.HandleMessage(msg, std::move(handler)); }
  void HandlePageCommand(unsigned command, std::function<void()> handler) {
    dispatch_.HandlePageCommand(command, std::move(handler));
  }
  void HandleClick(const std::string& elementId, std::function<void()> handler) {
    dispatch_.HandleClick(elementId, std::move(handler));
  }
  void HandleKeyUp(const std::string& elementId, std::function<void(const std::string& value)> handler) {
    dispatch_.HandleKeyUp(elementId, std::move(handler));
  }
  void OnPageCommand(unsigned command) { dispatch_.PageCommand(command); }
  void OnPageClick(const CElementEventSink* sink);
  void OnPageKeyUp(const CElementEventSink* sink, const std::string& value);

  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    return dispatch_.Message(msg, wParam, lParam);
  }

  // What the start-up and the shut-down did, in order, one line each (for tests and the log).
  const std::vector<std::string>& StartupTrace() const { return trace_.Lines(); }

 protected:
  // The frame's timers go through these (tests record them).
  void SetFrameTimer(UINT id, UINT elapseMs) override;
  void KillFrameTimer(UINT id) override;
  void Trace(std::string line) { trace_(std::move(line)); }

 private:
  // The script list and the categories; false (and said on the terminal) when either failed.
  bool SaveScripts();
  // What the frame's objects are built on (only members constructed before them).
  FrameContext Context();
  void RegisterFrameHandlers();
  void OnDeviceSyncIndicator();
  void StartDeviceSync();
  // The index could not be saved at a close the user asked for: said, and the window goes on.
  void KeepRunningAfterFailedSave(const std::string& error, bool restartDeviceSync);
  // What the frame does when the folder is waited for and once its index has been read.
  CArticlesFolderHolder::Hooks FolderHooks();
  void OnFolderLoaded(int sortMode);
  // Carries out a close queued during the start-up purge or the folder move once neither holds
  // it back; true when the program is closing.
  bool RunQueuedClose();

  // Members, constructed in this order and destroyed in the reverse one.
  pagehost::IPageHost* host_;
  IFrameWindow* window_;
  FrameServices services_;
  store::CArticleStore store_;  // the articles folder's one owner
  CMyHtmlCtrl page_;
  FrameTrace trace_;
  FrameDispatch dispatch_;
  FrameDesktop desktop_;
  DesktopSettings settings_;
  FrameScripts scripts_;
  CPageSinks sinks_;
  DeviceSyncRunner deviceSync_;
  CCaptionlessWindow windowControl_;
  CArticleView view_;
  CBookExport exports_;
  CFrameUpdateHost update_;
  CPageDialogs dialogs_;
  CArticleMenus menus_;
  CPreferencePanels preferences_;
  CArticlesFolderHolder folder_;  // the lock, the index's load and save, the move

  // Start-up and shut-down state.
  bool handheldWatched_ = false;  // the connection watcher started
  bool pageSetUp_ = false;
  bool autoPurgePending_ = false;
  bool closing_ = false;
  QueuedClose queuedClose_ = QueuedClose::None;
  int trayBlink_ = 0;
};

}  // namespace cv::shell
