// What a news update needs of the window that runs it: timers, frame messages, tray, settings, page rows.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "platform/msgloop.h"
#include "platform/wintypes.h"

namespace cv::update {

// Frame messages of the news-updating panel (posted; handled on the main thread).
inline constexpr cv::UINT WM_UPDATE_ADD_ROW = cv::WM_USER + 0x20;      // the row's text travels with it
inline constexpr cv::UINT WM_UPDATE_SHOW_WINDOW = cv::WM_USER + 0x21;  // "CV_ShowNewsUpdatingWindow"("true")
inline constexpr cv::UINT WM_UPDATE_CLEAR_ROWS = cv::WM_USER + 0x22;   // "CV_NewsUpdatingRemoveData"()
inline constexpr cv::UINT WM_UPDATE_TOOLTIP = cv::WM_USER + 0x2D;      // wParam time or count, lParam 0 sync / 1 FTP
inline constexpr cv::UINT WM_UPDATE_HIDE_WINDOW = cv::WM_USER + 0x2E;  // "CV_ShowNewsUpdatingWindow"("false")

// The update's timers, and the tray pictures of its animation.
inline constexpr cv::UINT kUpdateStartTimer = 112;      // once, 100 ms after creation
inline constexpr cv::UINT kUpdateWatchTimer = 113;      // every 500 ms while the worker runs
inline constexpr cv::UINT kUpdateAnimationTimer = 222;  // every 700 ms
inline constexpr cv::UINT kUpdateStartMs = 100;
inline constexpr cv::UINT kUpdateWatchMs = 500;
inline constexpr cv::UINT kUpdateAnimationMs = 700;
inline constexpr int kTrayIconNormal = 152;
inline constexpr int kTrayIconBusy = 149;

// Answers of the quit question, as the system message box gives them.
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// The desktop settings an update reads (their registry names in the comments).
struct UpdateSettings {
  DWORD purgeAge = 2;      // purgeVal: 0 off, 1 three days, 2 a week, 3 two weeks, else thirty days
  DWORD scriptErrors = 0;  // ScriptErrors: warnings and errors reach the panel and the log
  DWORD showBalloons = 1;  // ShowBalloons
  DWORD balloonBeep = 0;   // BaloonBeep, handed to the tray as the balloon's use flags
  DWORD jumpToTop = 0;     // JumpToTop
  DWORD ftpIsValid = 0;    // ftpIsValid
  DWORD ftpIsEnabled = 0;  // ftpIsEnabled
};

// The settings above as the settings store holds them now (defaults for those not stored). Any
// thread: the frame, cvstore and the desktop settings all read them through this.
UpdateSettings ReadUpdateSettings();

// The main frame implements this for the update it runs; cvstore implements it without a
// window and the tests with a manual timer host. Unless a call says "any thread", it is made on
// the main thread.
class IUpdateHost {
 public:
  virtual ~IUpdateHost() = default;

  // ---- timers: the host calls CNewsUpdateDialog::OnTimer(id) on the main thread ----
  virtual void SetUpdateTimer(cv::UINT id, cv::UINT elapseMs) = 0;
  virtual void KillUpdateTimer(cv::UINT id) = 0;

  // ---- any thread: delivered on the main thread in posting order ----
  // WM_UPDATE_SHOW_WINDOW, WM_UPDATE_HIDE_WINDOW, WM_UPDATE_CLEAR_ROWS, WM_UPDATE_TOOLTIP.
  virtual void PostFrameMessage(cv::UINT msg, cv::WPARAM wParam = 0, cv::LPARAM lParam = 0) = 0;
  // WM_UPDATE_ADD_ROW with its own copy of the text.
  virtual void PostAddRow(std::string text) = 0;
  // Work that belongs to the main thread (the list, the recent articles, the tray), queued in
  // order with the messages above.
  virtual void PostToMainThread(std::function<void()> task) = 0;
  // What one registered article asks of the main thread, queued in order with the rest: its
  // acquired-article slot (AddAcquiredArticle), the list's count and selection
  // (RefreshAfterNewArticle) and, when balloon is set, its balloon (the title, beep as its use
  // flags). A window may apply those of several articles together (each slot, one refresh, the
  // newest balloon); by default each is queued on its own.
  virtual void PostArticleRegistered(std::string path, std::string title, bool balloon, DWORD beep) {
    PostToMainThread([this, path, title] { AddAcquiredArticle(path, title); });
    PostToMainThread([this] { RefreshAfterNewArticle(); });
    if (balloon) PostToMainThread([this, title, beep] { ShowBalloon(title, "Corvane", 1, 5, beep); });
  }
  // The worker has returned (its thread calls this as its last step): a host whose main loop can
  // look at once need not wait for the next watch tick to end the update. By default nothing.
  virtual void OnWorkerReturned() {}

  // ---- any thread: settings and flags ----
  virtual UpdateSettings GetUpdateSettings() = 0;
  virtual BOOL IsClosing() = 0;         // the program is shutting down
  virtual BOOL IsUpdatesBlocked() = 0;  // the articles folder is being moved
  virtual BOOL IsFullUpdate() = 0;      // the page's full-update command started this run

  // ---- tray and page ----
  virtual void SetTrayIcon(int iconId) = 0;
  virtual void SetCloseBarColor(std::string_view color) = 0;  // page function "_setColor"
  virtual void RearmBalloons() = 0;
  virtual void ShowBalloon(const std::string& text, const std::string& title, DWORD flags, unsigned seconds,
                           DWORD useFlags) = 0;
  // The system's Yes/No question; kAnswerYes or kAnswerNo.
  virtual int AskYesNo(const std::string& text, const std::string& caption) = 0;

  // ---- frame state the update reads and writes ----
  virtual void SetLastUpdateTime(std::time_t time) = 0;  // updateppctime
  virtual void GetRemoteStopState(BOOL* allowed, DWORD* time) = 0;
  virtual void SetRemoteStopState(BOOL allowed, DWORD time) = 0;
  // Worker thread: the daily-exchange schedule (fstime, stim, tfirst).
  virtual DWORD GetForceUpdateFlag() = 0;
  virtual void ClearForceUpdateFlag() = 0;
  virtual DWORD GetLastDailyRun() = 0;
  virtual void SetLastDailyRun(DWORD time) = 0;

  // ---- what the frame does when the update says so ----
  // Writes the sync log's line and sets DeviceSyncEvent.
  virtual void WakeDeviceSync() = 0;
  virtual void UpdateRecentArticles() = 0;
  virtual void JumpToFirstArticle() = 0;
  // After a registration: the subject list's count, and the shown article kept selected.
  virtual void RefreshAfterNewArticle() = 0;
  // The first recent-article slots take the newly acquired article (its path and title).
  virtual void AddAcquiredArticle(const std::string& path, const std::string& title) = 0;
  // After an article was deleted by the update (the handheld's deletions).
  virtual void RefreshSubjectList() = 0;
  // At the end of an update whose article index could not be saved (text says why): the
  // articles stay in the folder and are fetched or taken in again by a later update, but the user
  // must learn that nothing was kept. The window shows it; by default nothing is shown.
  virtual void ReportIndexNotSaved(const std::string& text) { (void)text; }
  // At the end of an update in which article files could not be written (text says how many and
  // where): those articles were not kept and their pages stay unseen, so a later update fetches
  // them again. The window shows it; by default nothing is shown.
  virtual void ReportArticlesNotWritten(const std::string& text) { (void)text; }
};

}  // namespace cv::update
