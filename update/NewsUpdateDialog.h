// CNewsUpdateDialog: one news update from start to end, driven by its host's timers (it has no window).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/EngineStatusSink.h"
#include "platform/wintypes.h"
#include "update/LatestFiles.h"
#include "update/UpdateHost.h"
#include "update/UpdateServices.h"

namespace cv::store {
class CArticleStore;
}  // namespace cv::store

namespace cv::update {

class CNewsUpdateDialog;
class CScriptRegistry;

// One queued site script.
struct UpdateJob {
  std::string scriptPath;  // <articles>/scripts/<file>
  std::string scriptFile;  // the name as the scripts folder lists it
  bool downloadImages = false;
  CNewsUpdateDialog* controller = nullptr;
  bool articleWritten = false;  // set by the sink with the job's first article
  // The sink's registration count when it took the job's latest article; the job's articles are
  // in the saved index once the saved count has reached it.
  uint64_t lastRegistration = 0;
  // What the run left for the owner (filled by the runner): the error lines its script logged,
  // and the number of articles whose file could not be written.
  std::vector<std::string> errors;
  int articlesNotWritten = 0;
};

// What an engine reports for one written article (its file name lies in the "aml" folder).
using UpdateArticle = cv::engine::WrittenArticle;

// Runs one job's script on the calling thread, reporting to sink. stopRequested turns true when
// the program quits; a runner stops fetching pages then.
using ScriptJobRunner = std::function<void(UpdateJob& job, const std::filesystem::path& articlesFolder,
                                           cv::engine::CEngineStatusSink* sink,
                                           const std::atomic<bool>& stopRequested)>;

// The runner of the update: a CScriptEngine with the job's picture setting, run in the update
// state; it fills the job's errors and articlesNotWritten.
void RunUpdateScriptEngine(UpdateJob& job, const std::filesystem::path& articlesFolder,
                           cv::engine::CEngineStatusSink* sink, const std::atomic<bool>& stopRequested);

// The head of an article file as the engine writes it: the title line and the category line
// give what the sink would have been told of the article (the date from the file name). False
// when the file is missing or is not an article file.
bool ReadArticleFileHead(const std::filesystem::path& file, UpdateArticle* article);

// What the end of an update reports when count article files could not be written.
std::string ArticlesNotWrittenText(int count, const std::filesystem::path& articlesFolder);

// The frame creates one controller per update and keeps at most one. On the main thread it
// checks whether the update may start, starts the worker thread, animates the tray, watches the
// worker and ends the update; the worker runs the due scripts on script threads in batches, and
// their engines report written articles to the controller's sink, which registers them in the
// store. The controller is never deleted while its threads run: its destructor stops and joins
// them. It shows nothing itself: the host draws the panel, the tray and the balloons.
class CNewsUpdateDialog : public cv::engine::CEngineStatusSink {
 public:
  // filter and mode are kept and decide nothing (the frame passes ":All" and 2).
  CNewsUpdateDialog(CScriptRegistry* registry, std::string filter, int mode, IUpdateHost* host,
                    store::CArticleStore* store, UpdateServices services = UpdateServices::None());
  ~CNewsUpdateDialog() override;
  CNewsUpdateDialog(const CNewsUpdateDialog&) = delete;
  CNewsUpdateDialog& operator=(const CNewsUpdateDialog&) = delete;

  // ---- seen by the frame (main thread) ----
  // 1 created, 2 automatic update running, 3 button update running or kept open, 0 ended.
  int GetState() const { return state_; }
  void SetAutomated(bool automated) { automated_ = automated; }
  bool IsAutomated() const { return automated_; }
  bool IsRunInProgress() const { return runInProgress_; }
  void BeginPurge() { purgeInProgress_ = true; }
  void EndPurge() { purgeInProgress_ = false; }
  // Before the program ends: during an update the user is asked (kAnswerYes / kAnswerNo); Yes
  // stops the worker between jobs and waits for the threads at most the quit wait, so the frame's
  // final save does not meet a script thread. Without an update the controller ends: 99.
  int ConfirmQuit();
  // The user closed the news-updating panel, or asked for the next update while a finished
  // button update was kept open (ScriptErrors on): a kept update ends (state 0); a running
  // button update carries on as an automatic one, without the panel.
  void OnPanelClosed();

  // ---- driven by the host ----
  // Starts timer 112; the update begins when it fires.
  bool OnInitDialog();
  void OnTimer(cv::UINT id);
  // The end of the update; only the first call does the work, later ones set state 0.
  virtual void OnCancel();

  // ---- the worker and the script threads ----
  static unsigned UpdateThreadProc(CScriptRegistry* registry);
  void RunUpdate();
  // registry: the worker's own, over its copies of the window's lists.
  void PrepareScriptJob(CScriptRegistry& registry, const std::string& fileName);
  void AddJob(const std::string& scriptPath, const std::string& scriptFile, bool downloadImages);
  static unsigned ScriptThreadProc(UpdateJob* job);
  void RunScriptJob(UpdateJob& job);
  bool CheckRemoteStop();

  // ---- the sink (any script thread) ----
  void OnEngineMessage(const std::string& text, int kind) override;
  // An article whose job is not known (an engine given the controller itself as its sink).
  void OnArticleWritten(const cv::engine::WrittenArticle& article) override;
  void OnJobArticleWritten(UpdateJob* job, const UpdateArticle& article);
  // The job's engine has made its article files durable: the index is saved unless it already
  // holds the job's articles. False when the save failed (the job's URLs then stay unseen).
  bool CommitJobArticles(UpdateJob* job);
  bool CommitArticles() override { return CommitJobArticles(nullptr); }
  void ReportAcquired(const std::string& fileName, const std::string& title);
  void UpdateLatestFiles(const std::string& fileName);

  // ---- for the owner and the tests ----
  int NewArticleCount() const { return newArticles_; }
  bool ArticlesAdded() const { return articlesAdded_; }
  bool JobsQueued() const { return jobsQueued_; }
  bool WorkerEnded() const { return workerEnded_; }
  const std::vector<UpdateJob>& Jobs() const { return jobs_; }
  // After the worker ended: the file names this update registered, in registration order (the
  // articles taken back in at its start first), and how many of them were taken back in.
  const std::vector<std::string>& RegisteredArticles() const { return registered_; }
  int RecoveredArticleCount() const { return recovered_; }
  // After the update ended: why the article index could not be saved, empty when every save of
  // this update worked.
  const std::string& IndexSaveError() const { return indexError_; }
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  void SetScriptJobRunner(ScriptJobRunner runner) { runner_ = std::move(runner); }
  void SetQuitWait(std::chrono::milliseconds wait) { quitWait_ = wait; }
  // Asks the worker to start no further job and the running engines to fetch no further page.
  void RequestStop() { stopRequested_ = true; }
  // Waits until the worker has returned; false when the time ran out first.
  bool WaitForWorker(std::chrono::milliseconds timeout);

  static constexpr unsigned kThreadDone = 1000;
  static constexpr int kStillActive = 259;

 private:
  std::time_t Now() const { return clock_ ? clock_() : std::time(nullptr); }
  void Report(const std::string& text) { OnEngineMessage(text, -30); }
  void RunJobs();
  void EndWhenWorkerDone();
  std::filesystem::path ArticlesFolder() const;
  // Before the scripts: temporary files left by a killed program are removed, and article files
  // that the index lacks (written by an update that was killed before its index was saved) are
  // registered as if just written.
  void RecoverAfterKill();
  // The registration of one written article (inside articleLock_); recovered articles are
  // already in the "aml" folder from an earlier update.
  void RegisterArticle(UpdateJob* job, const UpdateArticle& article);
  // Removes the file of a written article that was not registered, unless a record holds it.
  void RemoveUnregisteredFile(const std::string& fileName);
  bool SaveIndexLocked(std::string* error);

  CScriptRegistry* registry_;
  std::string filter_;
  int mode_;
  IUpdateHost* host_;
  store::CArticleStore* store_;  // also the holder of the articles folder the update works in
  UpdateServices services_;
  std::function<std::time_t()> clock_;
  ScriptJobRunner runner_;
  std::chrono::milliseconds quitWait_{10000};

  // Main thread.
  int state_ = 1;
  std::atomic<bool> automated_{true};  // the sink reads it on the script threads
  bool runInProgress_ = false;
  bool workerEnded_ = false;
  bool purgeInProgress_ = false;
  bool ended_ = false;
  int animationCount_ = 0;
  UpdateSettings settings_;  // read when the update starts; the threads read this copy

  // The worker and its script threads.
  std::thread worker_;
  std::atomic<int> workerExit_{kStillActive};
  std::mutex workerDoneLock_;
  std::condition_variable workerDone_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> jobsQueued_{false};
  std::vector<UpdateJob> jobs_;  // appended only before the first script thread starts

  // The sink. messageLock_ serialises messages, articleLock_ registrations; neither takes the other.
  std::mutex messageLock_;
  std::mutex articleLock_;
  std::string lastRegistered_;
  CLatestLists latestLists_;
  bool showWindowPosted_ = false;
  std::atomic<bool> articlesAdded_{false};
  // Articles written in this update, less those dropped as duplicates.
  std::atomic<int> newArticles_{0};
  // Registrations of this update, and how many of them the last saved index held.
  uint64_t registrations_ = 0;
  uint64_t savedRegistrations_ = 0;
  std::vector<std::string> registered_;
  // The file names in the index (taken when the update starts, then each registration): a file
  // the engine wrote again under a name the index holds is that record's file, not a new article.
  std::unordered_set<std::string> indexedNames_;
  int recovered_ = 0;
  std::string indexError_;
};

}  // namespace cv::update
