// The update worker: the steps around the scripts, the job queue, and the script threads in batches.
#include <algorithm>
#include <thread>

#include "engine/HttpDownloader.h"
#include "engine/ScriptEngine.h"
#include "platform/paths.h"
#include "store/ArticleStore.h"
#include "store/BigLog.h"
#include "update/NewsUpdateDialog.h"
#include "update/ScriptNames.h"
#include "update/ScriptRegistry.h"
#include "update/UpdateBatchPlan.h"

using cv::store::AppendBigLog;

namespace cv::update {

namespace {

using cv::engine::CEngineStatusSink;

// Ties an engine's reports to its job, so the sink knows which script wrote an article.
class JobSink final : public CEngineStatusSink {
 public:
  explicit JobSink(UpdateJob* job) : job_(job) {}
  void OnEngineMessage(const std::string& text, int kind) override { job_->controller->OnEngineMessage(text, kind); }
  void OnArticleWritten(const cv::engine::WrittenArticle& article) override {
    job_->controller->OnJobArticleWritten(job_, article);
  }
  bool CommitArticles() override { return job_->controller->CommitJobArticles(job_); }

 private:
  UpdateJob* job_;
};

// The worker's copies of the window's script and category lists.
struct ScriptLists {
  std::vector<ScriptRecord> scripts;
  std::vector<ScriptCategory> categories;
};

// Puts into the window's lists what the worker changed in its copies (before -> after): a record
// or category the worker added or changed replaces the window's one of the same key or id, or
// is added; what the worker left alone stays as the window has it now.
void ApplyWorkerChanges(const ScriptLists& before, const ScriptLists& after, std::vector<ScriptRecord>* scripts,
                        std::vector<ScriptCategory>* categories) {
  if (scripts) {
    for (const ScriptRecord& r : after.scripts) {
      auto old = std::find_if(before.scripts.begin(), before.scripts.end(), [&](const auto& b) { return b.key == r.key; });
      if (old != before.scripts.end() && *old == r) continue;
      auto now = std::find_if(scripts->begin(), scripts->end(), [&](const auto& m) { return m.key == r.key; });
      if (now != scripts->end()) {
        *now = r;
      } else {
        scripts->push_back(r);
      }
    }
  }
  if (categories) {
    bool changed = false;
    for (const ScriptCategory& c : after.categories) {
      auto old = std::find_if(before.categories.begin(), before.categories.end(), [&](const auto& b) { return b.id == c.id; });
      if (old != before.categories.end() && *old == c) continue;
      changed = true;
      auto now = std::find_if(categories->begin(), categories->end(), [&](const auto& m) { return m.id == c.id; });
      if (now != categories->end()) {
        *now = c;
      } else {
        categories->push_back(c);
      }
    }
    if (changed)
      std::stable_sort(categories->begin(), categories->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  }
}

}  // namespace

// Once a stop is asked for, every further page fails at once, so a running script walks its
// remaining links without the network and ends.
void RunUpdateScriptEngine(UpdateJob& job, const std::filesystem::path& articlesFolder,
                           CEngineStatusSink* sink, const std::atomic<bool>& stopRequested) {
  cv::engine::CScriptEngine engine(sink);
  engine.SetDownloadImages(job.downloadImages);
  engine.SetErrorObserver([&job](const std::string& line) { job.errors.push_back(line); });
  engine.SetPageFetcher([&stopRequested](const std::string& url, std::string* text) {
    if (stopRequested) return static_cast<int>(cv::engine::kHttpOtherError);
    int status = 0;
    const int r = cv::engine::DownloadUrlToString(url, text, &status);
    return (r == 0 && status >= 400) ? static_cast<int>(cv::engine::kHttpErrorStatus) : r;
  });
  engine.Run(job.scriptPath, articlesFolder.string());
  job.articlesNotWritten = engine.ArticlesNotWritten();
}

unsigned CNewsUpdateDialog::UpdateThreadProc(CScriptRegistry* registry) {
  CNewsUpdateDialog* controller = registry->GetUpdateController();
  if (controller) controller->RunUpdate();
  return kThreadDone;
}

void CNewsUpdateDialog::RunUpdate() {
  // 1. The articles deleted on the Palm handheld. The Palm side marks them applied only once an
  // index without them is saved (step 15): a stop before would bring them back without their files.
  const auto savePalmDeletions = [this] {
    std::lock_guard<std::mutex> lock(articleLock_);
    std::string error;
    if (SaveIndexLocked(&error)) return true;
    AppendBigLog("The article index could not be saved, the Palm deletions are kept for the next update: " + error);
    return false;
  };
  bool palmDeleted = false;
  for (uint32_t id : services_.palm->OpenAndTakeDeleted(ArticlesFolder())) {
    if (store_->DeleteArticleById(id) == 1) {
      palmDeleted = true;
      IUpdateHost* host = host_;
      host_->PostToMainThread([host] { host->RefreshSubjectList(); });
    }
  }
  bool palmDeletionsSaved = !palmDeleted || savePalmDeletions();

  RecoverAfterKill();

  // The window's lists are the main thread's, read there without a lock at any time: the exchange
  // and the due test work on copies through a registry of their own, and what they change goes
  // to the main thread before any script thread starts, as the sink's notes do.
  ScriptLists before;
  if (registry_->Scripts()) before.scripts = *registry_->Scripts();
  if (registry_->Categories()) before.categories = *registry_->Categories();
  ScriptLists lists = before;
  CScriptRegistry working(&lists.scripts, registry_->Categories() ? &lists.categories : nullptr,
                          registry_->ArticlesFolder());
  working.SetClock(registry_->Clock());

  // 2-5. The daily exchange with the script server, due once a day or when forced.
  const std::time_t now = Now();
  const DWORD lastDaily = host_->GetLastDailyRun();
  const long long days = (static_cast<long long>(now) - static_cast<long long>(lastDaily)) / 86400;
  const bool publishing = settings_.ftpIsValid && settings_.ftpIsEnabled;
  bool redownload = false;
  if (days >= 1 || lastDaily == 0 || host_->GetForceUpdateFlag()) {
    if (!host_->IsFullUpdate()) {
      Report("<I>Checking for new scripts.. please wait...</I>");
    } else {
      Report("<I>Updating articles.. please wait...</I>");
      redownload = true;
    }
    const UpdateReport report = [this](const std::string& text) { Report(text); };
    services_.exchange->UpdateScriptsFromServer(working, redownload, report);
    host_->SetLastDailyRun(static_cast<DWORD>(now));
    host_->ClearForceUpdateFlag();
    services_.exchange->CheckInternalScripts(working, host_->IsFullUpdate() != FALSE, report);
    if (registry_->Scripts()) services_.statistics->SendUsageStatistics(lists.scripts, true);
  }

  // 6-10. The scripts.
  AppendBigLog("start process scripts");
  Report("<I>Processing News Sources...</I>");
  jobsQueued_ = false;
  for (const auto& file : cv::paths::FindFiles(registry_->ScriptsFolder(), kScriptPattern)) {
    PrepareScriptJob(working, file.filename().string());
  }
  if (lists.scripts != before.scripts || lists.categories != before.categories) {
    CScriptRegistry* registry = registry_;
    host_->PostToMainThread([registry, before = std::move(before), after = std::move(lists)] {
      ApplyWorkerChanges(before, after, registry->Scripts(), registry->Categories());
    });
  }
  RunJobs();
  AppendBigLog("end process scripts");

  // 11-14. Publishing.
  int uploaded = 0;
  if (publishing && !stopRequested_) {
    AppendBigLog("uploading files please wait...");
    uploaded = services_.publisher->Publish(*store_, [this](const std::string& t) { Report(t); });
    const std::string failure = services_.publisher->FailureReason();
    if (!failure.empty()) Report("FTP publishing stopped: " + failure);
  }
  Report("Processing scripts done");
  host_->PostFrameMessage(WM_UPDATE_CLEAR_ROWS);
  if (uploaded > 0) {
    services_.publisher->NoteUpload(uploaded, Now());
    host_->PostFrameMessage(WM_UPDATE_TOOLTIP, static_cast<cv::WPARAM>(uploaded), 1);
    services_.statistics->ReportPublishedSite(services_.publisher->PublishedSiteUrl());
  }

  // 15.
  if (!palmDeletionsSaved) palmDeletionsSaved = savePalmDeletions();
  if (palmDeletionsSaved) {
    services_.palm->Close();
  } else {
    services_.palm->CloseKeepingDeletions();
  }
}

void CNewsUpdateDialog::PrepareScriptJob(CScriptRegistry& registry, const std::string& fileName) {
  AppendBigLog("start process script Fn: " + fileName);
  bool found = false;
  const std::string tag = UpdateTagOf(fileName, &found);
  if (!found) return;
  if (IsDisabledTag(tag)) {
    AppendBigLog("skip disabled from file name" + fileName);
    return;
  }
  if (!registry.IsScriptDue(fileName)) {
    AppendBigLog("skip disabled from internally" + fileName);
    return;
  }
  jobsQueued_ = true;
  AddJob((registry.ScriptsFolder() / fileName).string(), fileName, registry.GetDownloadImages(fileName) != FALSE);
}

void CNewsUpdateDialog::AddJob(const std::string& scriptPath, const std::string& scriptFile, bool downloadImages) {
  UpdateJob job;
  job.scriptPath = scriptPath;
  job.scriptFile = scriptFile;
  job.downloadImages = downloadImages;
  job.controller = this;
  jobs_.push_back(std::move(job));
}

unsigned CNewsUpdateDialog::ScriptThreadProc(UpdateJob* job) {
  job->controller->RunScriptJob(*job);
  return kThreadDone;
}

void CNewsUpdateDialog::RunScriptJob(UpdateJob& job) {
  JobSink sink(&job);
  job.articleWritten = false;
  if (runner_) {
    runner_(job, ArticlesFolder(), &sink, stopRequested_);
  } else {
    RunUpdateScriptEngine(job, ArticlesFolder(), &sink, stopRequested_);
  }
}

void CNewsUpdateDialog::RunJobs() {
  std::vector<std::thread> threads(jobs_.size());
  for (const BatchStep& step : PlanScriptBatches(jobs_.size())) {
    if (step.kind == BatchStep::kStart) {
      // A confirmed quit starts no further script; the ones running are waited for below.
      if (stopRequested_) continue;
      threads[step.job] = std::thread(&CNewsUpdateDialog::ScriptThreadProc, &jobs_[step.job]);
    } else {
      for (size_t i = step.first; i <= step.last; ++i)
        if (threads[i].joinable()) threads[i].join();
    }
  }
}

}  // namespace cv::update
