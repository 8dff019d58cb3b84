// cvstore update: one news update of an articles folder without a window, as the update button runs it.
#include "tools/cvstore/UpdateVerb.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <string>
#include <vector>

#include "devxfer/palm/PalmUpdateSteps.h"
#include "platform/RegistryKey.h"
#include "platform/msgloop.h"
#include "publish/FtpPublisher.h"
#include "publish/ServerServices.h"
#include "store/ArticleStore.h"
#include "store/ArticlesFolderLock.h"
#include "store/BigLog.h"
#include "tools/LineEscape.h"
#include "update/MainThreadQueue.h"
#include "update/NewsUpdateDialog.h"
#include "update/ScriptRegistry.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::SetBigLogArticlesFolder;
using cv::store::kIndexFileName;
using cv::store::kSettingsKeyPath;
using cv::update::CNewsUpdateDialog;
using cv::update::CScriptRegistry;
using cv::update::IUpdateHost;
using cv::update::MainThreadQueue;
using cv::update::ReadUpdateSettings;
using cv::update::RunUpdateScriptEngine;
using cv::update::ScriptCategory;
using cv::update::ScriptRecord;
using cv::update::UpdateJob;
using cv::update::UpdateServices;
using cv::update::UpdateSettings;
using cv::update::kAnswerYes;
using cv::publish::CFtpPublisher;
using cv::publish::CRemoteStopCheckPage;
using cv::publish::CScriptServerExchange;
using cv::publish::ReadServerAddress;
using cv::publish::kScriptServerSetting;
using cv::publish::kWebCheckSetting;

namespace fs = std::filesystem;

namespace {

constexpr cv::UINT kRunQueued = cv::WM_APP + 1;

// The frame's part of an update, without a window: timers and posted work on the main loop, the
// settings from the settings store, panel rows printed as "ROW <text>". Tray, balloons and the
// page have nothing to show here.
class HeadlessUpdateHost final : public cv::MessageTarget, public IUpdateHost {
 public:
  void SetController(CNewsUpdateDialog* controller) { controller_ = controller; }

  cv::LRESULT OnMessage(cv::UINT msg, cv::WPARAM wParam, cv::LPARAM) override {
    if (msg == cv::WM_TIMER && controller_) controller_->OnTimer(static_cast<cv::UINT>(wParam));
    if (msg == kRunQueued) queue_.RunAll();
    return 0;
  }

  void SetUpdateTimer(cv::UINT id, cv::UINT elapseMs) override { cv::SetTimer(this, id, elapseMs); }
  void KillUpdateTimer(cv::UINT id) override { cv::KillTimer(this, id); }

  void PostFrameMessage(cv::UINT, cv::WPARAM, cv::LPARAM) override {}
  void PostAddRow(std::string text) override {
    Queue([text] { std::printf("ROW %s\n", text.c_str()); });
  }
  void PostToMainThread(std::function<void()> task) override { Queue(std::move(task)); }
  // The end is seen at once rather than at the next tick of the 500 ms watch timer, which would
  // add up to half a second to every run.
  void OnWorkerReturned() override {
    Queue([this] {
      if (controller_) controller_->OnTimer(cv::update::kUpdateWatchTimer);
    });
  }

  UpdateSettings GetUpdateSettings() override { return ReadUpdateSettings(); }
  BOOL IsClosing() override { return FALSE; }
  BOOL IsUpdatesBlocked() override { return FALSE; }
  BOOL IsFullUpdate() override { return FALSE; }

  void SetTrayIcon(int) override {}
  void SetCloseBarColor(std::string_view) override {}
  void RearmBalloons() override {}
  void ShowBalloon(const std::string&, const std::string&, DWORD, unsigned, DWORD) override {}
  int AskYesNo(const std::string&, const std::string&) override { return kAnswerYes; }

  void SetLastUpdateTime(std::time_t) override {}
  void GetRemoteStopState(BOOL* allowed, DWORD* time) override {
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    *allowed = key.ReadDWord("Allw", 0) != 0 ? TRUE : FALSE;
    *time = key.ReadDWord("tim", 0);
  }
  void SetRemoteStopState(BOOL allowed, DWORD time) override {
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    key.WriteDWord("Allw", allowed ? 1 : 0);
    key.WriteDWord("tim", time);
  }
  DWORD GetForceUpdateFlag() override { return CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("fstime", 0); }
  void ClearForceUpdateFlag() override { CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("fstime", 0); }
  DWORD GetLastDailyRun() override { return CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("stim", 0); }
  void SetLastDailyRun(DWORD time) override {
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    key.WriteDWord("stim", time);
    key.WriteDWord("tfirst", 0);
  }

  void WakeDeviceSync() override {}
  void UpdateRecentArticles() override {}
  void JumpToFirstArticle() override {}
  void RefreshAfterNewArticle() override {}
  void AddAcquiredArticle(const std::string&, const std::string&) override {}
  void RefreshSubjectList() override {}

 private:
  // One wake-up of the main loop runs everything queued until then.
  void Queue(std::function<void()> task) {
    if (queue_.Push(std::move(task))) cv::PostMessage(this, kRunQueued);
  }

  CNewsUpdateDialog* controller_ = nullptr;
  MainThreadQueue queue_;
};

int UpdateUsage(const char* why) {
  std::fprintf(stderr, "cvstore update: %s\nusage: cvstore update ARTICLES_DIR [--images]\n", why);
  return 2;
}

}  // namespace

int RunUpdateVerb(int argc, char** argv) {
  std::string folderArg;
  bool images = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--images") {
      images = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return UpdateUsage(("unknown option " + arg).c_str());
    } else if (folderArg.empty()) {
      folderArg = arg;
    } else {
      return UpdateUsage("only one articles folder");
    }
  }
  if (folderArg.empty()) return UpdateUsage("no articles folder given");

  std::error_code ec;
  const fs::path folder = fs::absolute(folderArg, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "cvstore: %s is not a folder\n", folderArg.c_str());
    return 1;
  }
  // The window (or another tool) would not see what this update adds, and would save over it.
  // Taken first: a refused run leaves the folder as it found it.
  cv::store::CArticlesFolderLock folderLock;
  if (const int refused = cv::store::LockFolderForTool(folderLock, folder, "cvstore")) return refused;
  for (const char* sub : {"aml", "logs", "scripts"}) {
    fs::create_directories(folder / sub, ec);
    if (ec) {
      std::fprintf(stderr, "cvstore: cannot create %s: %s\n", (folder / sub).c_str(), ec.message().c_str());
      return 1;
    }
  }

  SetBigLogArticlesFolder(folder);
  CArticleStore store;
  LoadFolderIndex(store, folder);

  std::vector<ScriptRecord> scripts;
  std::vector<ScriptCategory> categories;
  CScriptRegistry registry(&scripts, &categories, folder);
  std::string error;
  registry.LoadScriptData(&scripts, &error);
  if (!error.empty()) std::fprintf(stderr, "cvstore: %s\n", error.c_str());
  registry.LoadCategories();

  HeadlessUpdateHost host;
  int added = 0;
  bool scriptFailed = false, writeFailed = false;
  {
    // The maker's servers only when their addresses are set.
    CScriptServerExchange exchange(ReadServerAddress(kScriptServerSetting));
    CRemoteStopCheckPage checkPage(ReadServerAddress(kWebCheckSetting));
    CFtpPublisher publisher;
    // The Palm step (it takes nothing while Palm synchronising is off).
    cv::devxfer::CPalmUpdateDeletions palm([&store] { return &store; });
    UpdateServices services = UpdateServices::None();
    services.palm = &palm;
    services.exchange = &exchange;
    services.publisher = &publisher;
    services.remoteStop = &checkPage;
    CNewsUpdateDialog update(&registry, ":All", 2, &host, &store, services);
    host.SetController(&update);
    update.SetAutomated(FALSE);
    // Pictures follow --images for every script; the scripts' own settings stay as they are.
    update.SetScriptJobRunner([images](UpdateJob& job, const fs::path& articles, cv::engine::CEngineStatusSink* sink,
                                       const std::atomic<bool>& stop) {
      job.downloadImages = images;
      RunUpdateScriptEngine(job, articles, sink, stop);
    });
    update.OnInitDialog();
    // The update ends in state 0, or in state 3 once its worker ended (ScriptErrors on).
    while (!(update.GetState() == 0 || (update.GetState() == 3 && update.WorkerEnded()))) {
      g_main_context_iteration(nullptr, TRUE);
    }
    cv::PumpWaitingMessages();
    added = update.NewArticleCount();
    host.SetController(nullptr);

    // The articles this update registered, in the order they came.
    std::unordered_map<std::string_view, const CArticleRecord*> byName;
    {
      auto lock = store.Lock();
      for (const CArticleRecord* r : store.GetAllArticles()) byName.emplace(r->fileName, r);
      for (const std::string& name : update.RegisteredArticles()) {
        const auto found = byName.find(name);
        if (found == byName.end()) continue;
        const CArticleRecord* r = found->second;
        std::printf("ARTICLE %s\t%s\t%s\n", r->fileName.c_str(), r->title.c_str(), r->source.c_str());
      }
    }
    for (const UpdateJob& job : update.Jobs()) {
      if (!job.errors.empty()) scriptFailed = true;
      if (job.articlesNotWritten > 0) writeFailed = true;
      for (const std::string& line : job.errors) {
        std::printf("ERROR %s\t%s\n", job.scriptFile.c_str(), cv::tools::EscapeField(line).c_str());
      }
    }
    if (!update.IndexSaveError().empty()) {
      writeFailed = true;
      std::printf("ERROR the article index could not be saved: %s\n",
                  cv::tools::EscapeField(update.IndexSaveError()).c_str());
    }
  }
  if (!registry.Save() || !registry.SaveCategories()) {
    std::printf("ERROR the script list could not be saved\n");
    writeFailed = true;
  }
  std::printf("ADDED %d\n", added);
  if (std::fflush(stdout) != 0) return 1;
  if (writeFailed) return kUpdateWriteFailed;
  return scriptFailed ? kUpdateScriptFailed : 0;
}
