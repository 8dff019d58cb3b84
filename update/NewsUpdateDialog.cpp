// The news update controller on the main thread: start, tray animation, watching the worker, the end.
#include "update/NewsUpdateDialog.h"

#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"
#include "store/BigLog.h"
#include "update/ScriptRegistry.h"

using cv::store::AppendBigLog;
using cv::store::CArticleStore;
using cv::store::TrimBigLog;
using cv::store::kSettingsKeyPath;

namespace cv::update {

namespace {

constexpr char kQuitQuestion[] =
    "News is being updated at the moment.\n Are you sure you want to quit? \nIf you click yes you may have to "
    "redownload some of the data";

// Compares calendar dates in local time, not elapsed time: 23:59 and 00:01 are two minutes apart
// but on different days.
bool SameLocalDay(std::time_t a, std::time_t b) {
  std::tm ta{}, tb{};
  localtime_r(&a, &ta);
  localtime_r(&b, &tb);
  return ta.tm_year == tb.tm_year && ta.tm_mon == tb.tm_mon && ta.tm_mday == tb.tm_mday;
}

}  // namespace

std::string ArticlesNotWrittenText(int count, const std::filesystem::path& articlesFolder) {
  return (count == 1 ? std::string("1 article") : std::to_string(count) + " articles") +
         " could not be written to the articles folder " + articlesFolder.string() +
         ". The next update fetches " + (count == 1 ? "it" : "them") + " again once the folder can be written.";
}

// The quoted names are the keys of stored values, so "BaloonBeep" must keep its single l; another
// spelling would read a different value.
UpdateSettings ReadUpdateSettings() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  UpdateSettings s;
  s.purgeAge = key.ReadDWord("purgeVal", 2);
  s.scriptErrors = key.ReadDWord("ScriptErrors", 0);
  s.showBalloons = key.ReadDWord("ShowBalloons", 1);
  s.balloonBeep = key.ReadDWord("BaloonBeep", 0);
  s.jumpToTop = key.ReadDWord("JumpToTop", 0);
  s.ftpIsValid = key.ReadDWord("ftpIsValid", 0);
  s.ftpIsEnabled = key.ReadDWord("ftpIsEnabled", 0);
  return s;
}

// The pointers are kept without ownership, and the threads use them until the destructor has
// joined the worker, so their objects must outlive this one. The store must not be null, since its
// articles folder is read here for latestLists_.
CNewsUpdateDialog::CNewsUpdateDialog(CScriptRegistry* registry, std::string filter, int mode, IUpdateHost* host,
                                     CArticleStore* store, UpdateServices services)
    : registry_(registry),
      filter_(std::move(filter)),
      mode_(mode),
      host_(host),
      store_(store),
      services_(services),
      latestLists_(store->GetArticlesFolder()) {}

std::filesystem::path CNewsUpdateDialog::ArticlesFolder() const { return store_->GetArticlesFolder(); }

CNewsUpdateDialog::~CNewsUpdateDialog() {
  // The threads use this object to the end: make them finish quickly, then wait for them.
  RequestStop();
  // Destroying a joinable std::thread would terminate the program. The worker is not joinable when
  // no update started or when EndWhenWorkerDone has already joined it.
  if (worker_.joinable()) worker_.join();
}

bool CNewsUpdateDialog::OnInitDialog() {
  workerEnded_ = false;
  newArticles_ = 0;
  host_->SetUpdateTimer(kUpdateStartTimer, kUpdateStartMs);
  return true;
}

// The start timer stops itself and runs the start once; if the update is allowed, it sets up the
// animation and watch timers, which tick until the end of the update kills them.
void CNewsUpdateDialog::OnTimer(cv::UINT id) {
  switch (id) {
    case kUpdateStartTimer: {
      host_->KillUpdateTimer(kUpdateStartTimer);
      host_->SetTrayIcon(kTrayIconBusy);
      host_->SetCloseBarColor("r");
      registry_->SetUpdateController(this);
      TrimBigLog();
      showWindowPosted_ = false;
      if (automated_) {
        AppendBigLog("Started update (Automated)");
      } else {
        AppendBigLog("Started update (Button)");
        host_->PostFrameMessage(WM_UPDATE_SHOW_WINDOW);
        newArticles_ = 0;
      }
      const bool allowed = CheckRemoteStop();
      host_->SetRemoteStopState(allowed, static_cast<DWORD>(Now()));
      if (purgeInProgress_ || host_->IsUpdatesBlocked() || !allowed) {
        // Refused: nothing else happens, and the end of the update does not run either.
        state_ = 0;
        // With this set, a later OnCancel only sets the state to 0 and skips the save, the device
        // sync and the reports.
        ended_ = true;
        return;
      }
      animationCount_ = 0;
      host_->SetUpdateTimer(kUpdateAnimationTimer, kUpdateAnimationMs);
      runInProgress_ = true;
      articlesAdded_ = false;
      newArticles_ = 0;
      settings_ = host_->GetUpdateSettings();
      store_->SetSearchIndexing(FALSE);
      host_->RearmBalloons();
      // Must come before the thread starts: set afterwards, it could overwrite the code of a
      // worker that had already returned, and the watch timer would never see the end.
      workerExit_ = kStillActive;
      worker_ = std::thread([this] {
        const unsigned code = UpdateThreadProc(registry_);
        {
          // The exit code is atomic, yet it is stored under the lock because WaitForWorker tests
          // it there. Otherwise the store and the notify could fall between that test and the
          // wait, and the waiter would sleep until its timeout.
          std::lock_guard<std::mutex> lock(workerDoneLock_);
          workerExit_ = static_cast<int>(code);
        }
        workerDone_.notify_all();
        host_->OnWorkerReturned();
      });
      host_->SetUpdateTimer(kUpdateWatchTimer, kUpdateWatchMs);
      // Sets state 2 or 3 at once instead of at the first watch tick, or ends the update if the
      // worker has already returned.
      EndWhenWorkerDone();
      return;
    }
    case kUpdateAnimationTimer:
      host_->SetTrayIcon(animationCount_ % 2 == 0 ? kTrayIconNormal : kTrayIconBusy);
      // Keeps the count bounded: after 10001 it goes on from 1.
      if (animationCount_ > 10000) animationCount_ = 0;
      ++animationCount_;
      return;
    case kUpdateWatchTimer:
      EndWhenWorkerDone();
      return;
    default:
      return;
  }
}

void CNewsUpdateDialog::EndWhenWorkerDone() {
  if (workerEnded_) return;  // a tick that was already queued when the end came
  if (workerExit_ == kStillActive) {
    workerEnded_ = false;
    state_ = automated_ ? 2 : 3;
    return;
  }
  // After the join no worker code runs beside the main thread. The join also waits for the host's
  // OnWorkerReturned, so that call must not block on the main thread.
  if (worker_.joinable()) worker_.join();
  if (workerExit_ != static_cast<int>(kThreadDone)) {
    AppendBigLog("Update worker ended with code " + std::to_string(workerExit_.load()));
  }
  host_->KillUpdateTimer(kUpdateWatchTimer);
  // Must be set before OnCancel, which saves the index and wakes the device sync only when the
  // worker has ended.
  workerEnded_ = true;
  OnCancel();
  host_->SetTrayIcon(kTrayIconNormal);
  host_->SetCloseBarColor("b");
}

// Also returns true at once when no worker was started or it is already joined. True means that
// the exit code is stored, not that the thread has been joined.
bool CNewsUpdateDialog::WaitForWorker(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(workerDoneLock_);
  return workerDone_.wait_for(lock, timeout, [this] { return workerExit_ != kStillActive || !worker_.joinable(); });
}

// A remembered answer counts only if it was a yes given on the same local day. A refusal, a time
// of 0 or a yes from yesterday evening leads to asking the page again.
bool CNewsUpdateDialog::CheckRemoteStop() {
  BOOL allowed = FALSE;
  DWORD time = 0;
  host_->GetRemoteStopState(&allowed, &time);
  if (allowed && time != 0 && SameLocalDay(static_cast<std::time_t>(time), Now())) return true;
  return services_.remoteStop->PageAllowsUpdates();
}

void CNewsUpdateDialog::OnCancel() {
  state_ = 0;
  if (ended_) return;
  ended_ = true;
  if (workerEnded_) {
    host_->SetLastUpdateTime(Now());
    {
      // With 7 registrations and 5 saved, the index is saved again; with 7 and 7 it is saved only
      // if an earlier save left an error. The lock is released before the host calls that follow.
      std::lock_guard<std::mutex> lock(articleLock_);
      // Each script's articles were saved as it ended; this save takes in what is left (articles
      // of a runner that did not commit, a save that failed then).
      if (articlesAdded_ && (registrations_ != savedRegistrations_ || !indexError_.empty())) {
        std::string error;
        if (SaveIndexLocked(&error)) {
          indexError_.clear();
        } else {
          indexError_ = error;
          AppendBigLog("The article index could not be saved: " + error);
        }
      }
    }
    if (!host_->IsClosing()) {
      AppendBigLog("Sync Thread Event start fired");
      store_->AppendSyncLog("Sync Thread Event start fired");
      host_->WakeDeviceSync();
    }
    host_->UpdateRecentArticles();
    runInProgress_ = false;
    AppendBigLog("Timer killed");
    host_->KillUpdateTimer(kUpdateAnimationTimer);
    // Keeps a finished button update open when script errors are to be shown. The next OnCancel
    // finds ended_ set and only puts the state back to 0.
    if (!automated_ && jobsQueued_ && settings_.scriptErrors) state_ = 3;
  }
  // Read afresh, so a balloon setting changed during the update takes effect; settings_ still
  // holds the values from the start.
  const UpdateSettings now = host_->GetUpdateSettings();
  if (articlesAdded_ && newArticles_ != 0 && now.showBalloons) {
    host_->ShowBalloon(std::to_string(newArticles_.load()) + " new news added", "Corvane", 1, 5, now.balloonBeep);
  }
  store_->SetSearchIndexing(TRUE);
  // The job counts are summed only after the worker's end, because the jobs are filled in while it
  // runs.
  if (workerEnded_) {
    int notWritten = 0;
    for (const UpdateJob& job : jobs_) notWritten += job.articlesNotWritten;
    if (notWritten > 0) host_->ReportArticlesNotWritten(ArticlesNotWrittenText(notWritten, ArticlesFolder()));
  }
  if (!indexError_.empty()) host_->ReportIndexNotSaved("The article index could not be saved: " + indexError_);
  if (articlesAdded_) host_->JumpToFirstArticle();
  host_->PostFrameMessage(WM_UPDATE_HIDE_WINDOW);
  // Needed for an end without a finished worker, which skips the block above that clears the flag.
  runInProgress_ = false;
}

int CNewsUpdateDialog::ConfirmQuit() {
  if (runInProgress_) {
    const int answer = host_->AskYesNo(kQuitQuestion, "Corvane");
    if (answer == kAnswerYes) {
      RequestStop();
      // Blocks the main thread for at most quitWait_. A timeout is only logged; the join is left
      // to the destructor.
      if (!WaitForWorker(quitWait_)) AppendBigLog("Quit while the update's script threads were still running");
    }
    return answer;
  }
  OnCancel();
  return 99;
}

// State 3 covers both a running button update and a finished one kept open, and workerEnded_ tells
// them apart.
void CNewsUpdateDialog::OnPanelClosed() {
  if (state_ != 3) return;
  if (workerEnded_) {
    OnCancel();
    return;
  }
  // Still running: it goes on without the panel, like an automatic update.
  automated_ = true;
  // Set here without waiting for the next watch tick, which would choose 2 as well now that
  // automated_ is true.
  state_ = 2;
}

}  // namespace cv::update
