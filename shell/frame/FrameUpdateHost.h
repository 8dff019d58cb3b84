// CFrameUpdateHost: the news update as the main frame runs it: its start, timers, panel, and what it asks.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/view/ArticleView.h"
#include "shell/services/DeviceSyncRunner.h"
#include "shell/view/FrameParts.h"
#include "update/NewsUpdateDialog.h"
#include "update/UpdateHost.h"

namespace cv::shell {

// A row of the news-updating panel as the page inserts it (as HTML). Titles, sources and script
// messages come from site scripts and go as escaped text; the update's own status lines keep
// their italics ("<I>...</I>" around the whole text), with the text inside escaped as well.
std::string UpdateRowHtml(std::string_view text);

// The least time between two batches of an update's work on the main thread.
inline constexpr unsigned kBatchIntervalMs = 250;

// Owns the running news update (CNewsUpdateDialog) and is its IUpdateHost. It registers the
// update commands (8, 9, 300) and the panel's messages. Work the update's threads hand over runs
// on the main thread in posting order, in batches at most every kBatchIntervalMs: a batch adds
// its panel rows in one page call, fills each article's acquired slot, and refreshes the list
// and shows a balloon (the newest article's) once. A large update then costs the window a few
// page calls a second instead of several per article, and commands are answered in between. The
// update's timers (112, 113, 222) are the frame's; the view shows what it brings.
class CFrameUpdateHost final : public update::IUpdateHost, public IUpdateRun, private CFramePart {
 public:
  CFrameUpdateHost(const FrameContext& context, IFrameTimers& timers, FrameTrace& trace, CArticleView& view,
                   DeviceSyncRunner& deviceSync);
  ~CFrameUpdateHost() override;
  CFrameUpdateHost(const CFrameUpdateHost&) = delete;
  CFrameUpdateHost& operator=(const CFrameUpdateHost&) = delete;

  // Page commands 8 and 300: a new update, or the panel of the one that runs.
  void OnUpdateNow();
  // The timer's (or the start's) update: none while one runs.
  void StartAutoUpdate();
  // The user closed the news-updating panel: a kept update ends, a running button update goes on
  // as an automatic one.
  void OnPanelClosed();
  // Page command 9: the next update is a full one.
  void OnFullUpdate();
  // The update's timers (112, 113, 222); an update that has ended is deleted.
  void OnTimer(UINT id);
  update::CNewsUpdateDialog* GetNewsUpdate() const { return update_.get(); }

  // IUpdateRun. A purge (the purge panel's, the start-up one, the archive's delete) takes
  // records out and then deletes their files while the main loop runs: an update that began in
  // between would take the files not yet deleted back in and keep records without files. While
  // one runs no update starts; a start asked for meanwhile (the button's or the timer's) waits and
  // is made at its end. Purges may nest (the archive holds updates off from its compile to the
  // end of its delete).
  bool IsRunInProgress() const override;
  void BeginPurge() override;
  void EndPurge() override;
  bool IsPurging() const { return purges_ > 0; }

  // The quit question of a running update (99 when none runs); quiet answers it Yes.
  int ConfirmQuit(bool quiet);
  // Ends the update and its threads (the frame's destruction).
  void EndUpdate();
  // The articles folder is being moved: no update starts.
  void BlockUpdates(bool blocked) { updatesBlocked_ = blocked; }
  void SetFullUpdate(bool full) { fullUpdate_ = full; }

  // IUpdateHost
  void SetUpdateTimer(UINT id, UINT elapseMs) override;
  void KillUpdateTimer(UINT id) override;
  void PostFrameMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) override;
  void PostAddRow(std::string text) override;
  void PostToMainThread(std::function<void()> task) override;
  void PostArticleRegistered(std::string path, std::string title, bool balloon, DWORD beep) override;
  void OnWorkerReturned() override;
  update::UpdateSettings GetUpdateSettings() override;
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
  void ReportIndexNotSaved(const std::string& text) override;
  void ReportArticlesNotWritten(const std::string& text) override;

 private:
  void RegisterHandlers();
  void Create(bool automated);
  // Deletes the update (the registry stops pointing at it first).
  void Delete();
  void EndFinishedUpdate();
  // A start asked for during a purge; the button's wins over the timer's.
  void QueueStart(bool automated);
  void ShowPanel(bool show);
  // The page's message box with every failure to keep articles this update reported so far.
  void ReportNotSaved(const std::string& text);
  // One item of the main thread's work, as the update's threads hand it over.
  struct QueuedWork {
    enum Kind { kTask, kRow, kArticle } kind = kTask;
    std::function<void()> task;  // kTask
    std::string text;            // kRow: the row as HTML; kArticle: the title
    std::string path;            // kArticle
    bool balloon = false;        // kArticle
    DWORD beep = 0;              // kArticle
  };
  // Receives the batch's wake-up and its due message; a member, so that neither outlives the host.
  class BatchTarget final : public MessageTarget {
   public:
    explicit BatchTarget(CFrameUpdateHost& host) : host_(host) {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

   private:
    CFrameUpdateHost& host_;
  };
  void QueueForMainThread(QueuedWork work);
  // The wake-up: the batch now, or (by a timeout) once kBatchIntervalMs have passed since the last.
  void OnBatchDue();
  // Runs everything queued so far (main thread).
  void RunBatch();

  IFrameTimers& timers_;
  FrameTrace& trace_;
  CArticleView& view_;
  DeviceSyncRunner& deviceSync_;

  std::unique_ptr<update::CNewsUpdateDialog> update_;
  std::atomic<bool> fullUpdate_{false};
  std::atomic<bool> updatesBlocked_{false};
  int purges_ = 0;
  enum class QueuedStart { kNone, kTimer, kButton } queuedStart_ = QueuedStart::kNone;
  // Filled by any thread, emptied by RunBatch; batchPosted_ is set while a wake-up or the batch
  // timer is on its way, so that a batch costs one posted message.
  std::mutex queueLock_;
  std::deque<QueuedWork> queued_;
  bool batchPosted_ = false;
  std::chrono::steady_clock::time_point lastBatch_{};
  unsigned batchTimer_ = 0;  // the GLib timeout that brings the next batch, 0 when none waits
  BatchTarget batchTarget_{*this};
  std::vector<std::string> notSaved_;  // of the current update
};

}  // namespace cv::shell
