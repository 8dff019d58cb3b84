// CFrameUpdateHost: starting the news update, driving its timers, its panel in the page, and what it asks of the frame.
#include "shell/frame/FrameUpdateHost.h"

#include <glib.h>

#include <algorithm>

#include "platform/HtmlEscape.h"
#include "platform/ascii.h"
#include "platform/RegistryKey.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageState.h"
#include "shell/services/ProgramState.h"

using cv::store::kSettingsKeyPath;
using cv::update::CNewsUpdateDialog;
using cv::update::CScriptRegistry;
using cv::update::ReadUpdateSettings;
using cv::update::UpdateServices;
using cv::update::UpdateSettings;
using cv::update::WM_UPDATE_CLEAR_ROWS;
using cv::update::WM_UPDATE_HIDE_WINDOW;
using cv::update::WM_UPDATE_SHOW_WINDOW;

namespace cv::shell {

namespace {
constexpr UINT WM_RUN_QUEUED = WM_APP + 0x101;
constexpr UINT WM_RUN_BATCH = WM_APP + 0x102;
constexpr char kNotSavedHeading[] = "Articles Not Saved";
}

std::string UpdateRowHtml(std::string_view text) {
  // The worker writes "<I>", the script exchange "<i>": HTML's tag names know no case.
  constexpr std::string_view kOpen = "<I>";
  constexpr std::string_view kClose = "</I>";
  if (text.size() >= kOpen.size() + kClose.size() && AsciiEqualsNoCase(text.substr(0, kOpen.size()), kOpen) &&
      AsciiEqualsNoCase(text.substr(text.size() - kClose.size()), kClose)) {
    const std::string_view inner = text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
    return std::string(kOpen) + EscapeHtml(inner) + std::string(kClose);
  }
  return EscapeHtml(text);
}

CFrameUpdateHost::CFrameUpdateHost(const FrameContext& context, IFrameTimers& timers, FrameTrace& trace,
                                   CArticleView& view, DeviceSyncRunner& deviceSync)
    : CFramePart(context), timers_(timers), trace_(trace), view_(view), deviceSync_(deviceSync) {
  dispatch_.HandlePageCommand(kCmdUpdateNow, [this] { OnUpdateNow(); });
  dispatch_.HandlePageCommand(kCmdToolbarUpdate, [this] { OnUpdateNow(); });
  dispatch_.HandlePageCommand(kCmdFullUpdate, [this] { OnFullUpdate(); });
  dispatch_.HandleClick("UpdatingNewsClose", [this] { OnPanelClosed(); });
  dispatch_.HandleMessage(WM_UPDATE_SHOW_WINDOW, [this](WPARAM, LPARAM) {
    ShowPanel(true);
    return LRESULT{0};
  });
  dispatch_.HandleMessage(WM_UPDATE_HIDE_WINDOW, [this](WPARAM, LPARAM) {
    ShowPanel(false);
    return LRESULT{0};
  });
  dispatch_.HandleMessage(WM_UPDATE_CLEAR_ROWS, [this](WPARAM, LPARAM) {
    page_.PostPageFunction("CV_NewsUpdatingRemoveData", {});
    return LRESULT{0};
  });
}

CFrameUpdateHost::~CFrameUpdateHost() {
  EndUpdate();
  if (batchTimer_ != 0) g_source_remove(batchTimer_);
}

// ---- starting and ending ----

void CFrameUpdateHost::Create(bool automated) {
  CScriptRegistry* registry = scripts_.registry.get();
  if (registry == nullptr) return;
  registry->Attach(&scripts_.list, store_.GetArticlesFolder());
  UpdateServices update = services_.update;
  update.palm = services_.deviceTransfer->PalmDeletions();
  notSaved_.clear();
  update_ = std::make_unique<CNewsUpdateDialog>(registry, ":All", 2, this, &store_, update);
  registry->SetUpdateController(update_.get());
  update_->SetAutomated(automated ? TRUE : FALSE);
  update_->OnInitDialog();
  trace_(automated ? "update started (timer)" : "update started (user)");
}

void CFrameUpdateHost::Delete() {
  if (scripts_.registry) scripts_.registry->SetUpdateController(nullptr);
  update_.reset();
}

void CFrameUpdateHost::EndUpdate() {
  // The update's threads use the store and the registry: they end before either goes.
  update_.reset();
}

void CFrameUpdateHost::ShowPanel(bool show) {
  page_.PostPageFunction("CV_ShowNewsUpdatingWindow", {show ? "true" : "false"});
}

void CFrameUpdateHost::OnUpdateNow() {
  if (updatesBlocked_) return;
  if (purges_ > 0) {
    QueueStart(false);
    return;
  }
  if (update_) {
    // A finished button update kept open for its messages ends when the next one is asked for.
    if (update_->GetState() == 3 && !update_->IsRunInProgress()) update_->OnPanelClosed();
    switch (update_->GetState()) {
      case 0:
        Delete();
        break;
      case 2:
        update_->SetAutomated(FALSE);
        ShowPanel(true);
        return;
      case 3:
        ShowPanel(true);
        return;
      default:
        return;
    }
  }
  Create(false);
}

void CFrameUpdateHost::OnPanelClosed() {
  if (!update_) return;
  update_->OnPanelClosed();
  EndFinishedUpdate();
}

void CFrameUpdateHost::StartAutoUpdate() {
  if (purges_ > 0) {
    QueueStart(true);
    return;
  }
  if (update_) {
    // A finished button update kept for its messages no longer shows them (its panel went with
    // its end): it must not hold the timed updates back.
    if (update_->GetState() == 3 && !update_->IsRunInProgress()) {
      update_->OnPanelClosed();
      EndFinishedUpdate();
    }
    if (update_ && update_->GetState() != 0) return;
    Delete();
  }
  if (!store_.HasViewItems()) settings_.firstTime = 0;
  Create(true);
}

void CFrameUpdateHost::OnFullUpdate() {
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("fstime", 1);
  fullUpdate_ = true;
  OnUpdateNow();
}

void CFrameUpdateHost::OnTimer(UINT id) {
  if (!update_) return;
  // The watch tick may find the worker gone and end the update, which empties the panel and counts
  // the list: what the worker handed over before that is shown first, not after the end.
  if (id == update::kUpdateWatchTimer) {
    RunBatch();
    if (!update_) return;  // the batch held the worker's return, which ended the update
  }
  update_->OnTimer(id);
  EndFinishedUpdate();
}

void CFrameUpdateHost::EndFinishedUpdate() {
  // An ended update is deleted once it has handed everything over; a kept one (state 3) stays.
  if (update_ && update_->GetState() == 0) {
    Delete();
    fullUpdate_ = false;
    trace_("update ended");
  }
}

bool CFrameUpdateHost::IsRunInProgress() const { return update_ && update_->IsRunInProgress(); }

void CFrameUpdateHost::BeginPurge() {
  if (purges_++ > 0 || !update_) return;
  update_->BeginPurge();
  // One created but not yet begun is refused when its start timer fires during the purge: it is
  // asked for again at the purge's end.
  if (update_->GetState() == 1) QueueStart(update_->IsAutomated());
}

void CFrameUpdateHost::EndPurge() {
  if (purges_ == 0 || --purges_ > 0) return;
  if (update_) update_->EndPurge();
  const QueuedStart queued = queuedStart_;
  queuedStart_ = QueuedStart::kNone;
  if (Program().exiting) return;
  if (queued == QueuedStart::kButton) OnUpdateNow();
  if (queued == QueuedStart::kTimer) StartAutoUpdate();
}

void CFrameUpdateHost::QueueStart(bool automated) {
  if (queuedStart_ == QueuedStart::kNone) trace_("update waits for the purge");
  if (!automated) {
    queuedStart_ = QueuedStart::kButton;
  } else if (queuedStart_ == QueuedStart::kNone) {
    queuedStart_ = QueuedStart::kTimer;
  }
}

int CFrameUpdateHost::ConfirmQuit(bool quiet) {
  desktop_.quiet = quiet;
  const int answer = update_ ? update_->ConfirmQuit() : 99;
  desktop_.quiet = false;
  return answer;
}

// ---- the main-thread queue ----
// The update's page calls need no answer: they are posted, so that the main thread does not wait
// for the page's round trip while a large update keeps it busy; the page takes them in order.

void CFrameUpdateHost::QueueForMainThread(QueuedWork work) {
  std::lock_guard<std::mutex> lock(queueLock_);
  queued_.push_back(std::move(work));
  if (!batchPosted_) batchPosted_ = PostMessage(&batchTarget_, WM_RUN_QUEUED);
}

LRESULT CFrameUpdateHost::BatchTarget::OnMessage(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_RUN_QUEUED) {
    host_.OnBatchDue();
  } else if (msg == WM_RUN_BATCH) {
    host_.RunBatch();
  }
  return 0;
}

void CFrameUpdateHost::OnBatchDue() {
  // The first work after a quiet spell shows at once; while work keeps coming, what arrived in
  // the meantime waits for the rest of the interval and goes together.
  const auto since = std::chrono::steady_clock::now() - lastBatch_;
  const auto interval = std::chrono::milliseconds(kBatchIntervalMs);
  if (since >= interval) {
    RunBatch();
    return;
  }
  const auto rest = std::chrono::ceil<std::chrono::milliseconds>(interval - since).count();
  // Not a frame timer: a tick that falls inside a page call is skipped, and a main thread busy with
  // the page could skip the batch again and again. The timeout posts a message, which waits for the
  // page call to end instead.
  batchTimer_ = g_timeout_add(
      static_cast<guint>(std::max<long long>(rest, 1)),
      +[](gpointer self) -> gboolean {
        auto* host = static_cast<CFrameUpdateHost*>(self);
        host->batchTimer_ = 0;
        PostMessage(&host->batchTarget_, WM_RUN_BATCH);
        return G_SOURCE_REMOVE;
      },
      this);
}

void CFrameUpdateHost::RunBatch() {
  std::deque<QueuedWork> batch;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    batch.swap(queued_);
    batchPosted_ = false;
  }
  lastBatch_ = std::chrono::steady_clock::now();

  // Rows go in one page call; the articles' list refresh and balloon once, after their slots.
  // Other work (the panel's show, hide and clearing, a task) sees everything before it applied.
  std::vector<std::string> rows;
  bool refresh = false;
  const QueuedWork* balloon = nullptr;
  const auto applyPending = [&] {
    if (!rows.empty()) {
      page_.PostPageFunction("CV_AddNewsUpdatingRow", rows);
      rows.clear();
    }
    if (refresh) {
      refresh = false;
      RefreshAfterNewArticle();
    }
    if (balloon != nullptr) {
      const QueuedWork* shown = balloon;
      balloon = nullptr;
      ShowBalloon(shown->text, "Corvane", 1, 5, shown->beep);
    }
  };
  for (const QueuedWork& work : batch) {
    switch (work.kind) {
      case QueuedWork::kRow:
        rows.push_back(work.text);
        break;
      case QueuedWork::kArticle:
        AddAcquiredArticle(work.path, work.text);
        refresh = true;
        if (work.balloon) balloon = &work;
        break;
      case QueuedWork::kTask:
        applyPending();
        work.task();
        break;
    }
  }
  applyPending();
}

// ---- IUpdateHost ----

void CFrameUpdateHost::SetUpdateTimer(UINT id, UINT elapseMs) { timers_.SetFrameTimer(id, elapseMs); }
void CFrameUpdateHost::KillUpdateTimer(UINT id) { timers_.KillFrameTimer(id); }

void CFrameUpdateHost::PostFrameMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  PostToMainThread([this, msg, wParam, lParam] { frame_.OnMessage(msg, wParam, lParam); });
}

void CFrameUpdateHost::PostAddRow(std::string text) {
  // The row's text travels with the queued work and is freed with it, even when the frame
  // goes away before it is handled.
  QueuedWork work;
  work.kind = QueuedWork::kRow;
  work.text = UpdateRowHtml(text);
  QueueForMainThread(std::move(work));
}

void CFrameUpdateHost::PostToMainThread(std::function<void()> task) {
  QueuedWork work;
  work.task = std::move(task);
  QueueForMainThread(std::move(work));
}

void CFrameUpdateHost::PostArticleRegistered(std::string path, std::string title, bool balloon, DWORD beep) {
  QueuedWork work;
  work.kind = QueuedWork::kArticle;
  work.path = std::move(path);
  work.text = std::move(title);
  work.balloon = balloon;
  work.beep = beep;
  QueueForMainThread(std::move(work));
}

void CFrameUpdateHost::OnWorkerReturned() {
  // Queued behind the worker's last work: the update ends once that is shown, not at the next
  // watch tick. A later update may run by then; it ends only when its own worker has returned.
  PostToMainThread([this] {
    if (update_ && update_->IsRunInProgress() && !update_->WorkerEnded()) OnTimer(update::kUpdateWatchTimer);
  });
}

UpdateSettings CFrameUpdateHost::GetUpdateSettings() {
  // Any thread: read from the settings store, not from the frame's copies.
  return ReadUpdateSettings();
}

BOOL CFrameUpdateHost::IsClosing() { return Program().exiting.load() ? TRUE : FALSE; }
BOOL CFrameUpdateHost::IsUpdatesBlocked() { return updatesBlocked_.load() ? TRUE : FALSE; }
BOOL CFrameUpdateHost::IsFullUpdate() { return fullUpdate_.load() ? TRUE : FALSE; }

void CFrameUpdateHost::SetTrayIcon(int iconId) { services_.systemTray->SetIcon(iconId); }

void CFrameUpdateHost::SetCloseBarColor(std::string_view color) {
  page_.PostPageFunction("_setColor", {std::string(color)});
}

void CFrameUpdateHost::RearmBalloons() { services_.systemTray->RearmBalloons(); }

void CFrameUpdateHost::ShowBalloon(const std::string& text, const std::string& title, DWORD flags, unsigned seconds,
                                   DWORD useFlags) {
  // A desktop without a notification service would swallow the balloon: the page says it instead.
  if (!services_.systemTray->ShowBalloon(text, title, flags, seconds, useFlags))
    page_.PostPageFunction("CV_ShowNotice", {text, std::to_string(seconds)});
}

int CFrameUpdateHost::AskYesNo(const std::string& text, const std::string& caption) {
  return desktop_.Ask(text, caption);
}

void CFrameUpdateHost::SetLastUpdateTime(std::time_t time) { settings_.updateppctime = static_cast<DWORD>(time); }

void CFrameUpdateHost::GetRemoteStopState(BOOL* allowed, DWORD* time) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  *allowed = key.ReadDWord("Allw", 0) != 0 ? TRUE : FALSE;
  *time = key.ReadDWord("tim", 0);
}

void CFrameUpdateHost::SetRemoteStopState(BOOL allowed, DWORD time) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  key.WriteDWord("Allw", allowed ? 1 : 0);
  key.WriteDWord("tim", time);
}

DWORD CFrameUpdateHost::GetForceUpdateFlag() {
  return CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("fstime", 0);
}
void CFrameUpdateHost::ClearForceUpdateFlag() {
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("fstime", 0);
}
DWORD CFrameUpdateHost::GetLastDailyRun() {
  return CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("stim", 0);
}

void CFrameUpdateHost::SetLastDailyRun(DWORD time) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  key.WriteDWord("stim", time);
  key.WriteDWord("tfirst", 0);
}

void CFrameUpdateHost::WakeDeviceSync() { deviceSync_.Wake(); }
void CFrameUpdateHost::UpdateRecentArticles() { view_.UpdateRecentArticles(); }
void CFrameUpdateHost::JumpToFirstArticle() { view_.JumpToFirstArticle(); }
void CFrameUpdateHost::RefreshAfterNewArticle() { view_.RefreshSubjectList(); }
void CFrameUpdateHost::AddAcquiredArticle(const std::string& path, const std::string& title) {
  view_.AddAcquiredArticle(path, title);
}
void CFrameUpdateHost::RefreshSubjectList() { view_.RefreshSubjectList(); }

void CFrameUpdateHost::ReportIndexNotSaved(const std::string& text) { ReportNotSaved(text); }
void CFrameUpdateHost::ReportArticlesNotWritten(const std::string& text) { ReportNotSaved(text); }

void CFrameUpdateHost::ReportNotSaved(const std::string& text) {
  notSaved_.push_back(text);
  std::string message;
  for (const std::string& line : notSaved_) message += (message.empty() ? "" : "<BR><BR>") + EscapeHtml(line);
  ShowPageMessageBox(page_, kNotSavedHeading, MB_ICONSTOP, message);
  trace_("update not saved: " + text);
}

}  // namespace cv::shell
