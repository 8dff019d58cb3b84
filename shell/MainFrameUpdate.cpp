// CMainFrame and the news update: starting it, driving its timers, its panel in the page, and what it asks of the frame.
#include <glib.h>

#include "platform/HtmlEscape.h"
#include "platform/RegistryKey.h"
#include "shell/FrameMessages.h"
#include "shell/MainFrame.h"
#include "shell/PageState.h"
#include "shell/PageContract.h"
#include "shell/ProgramState.h"

namespace cv::shell {

namespace {
// Carries no data: the message only says that one more task waits in queue_.
constexpr UINT WM_RUN_QUEUED = WM_APP + 0x101;
}

// ---- starting ----

void CMainFrame::CreateNewsUpdate(BOOL automated) {
  // Without a script registry there is nothing to run, so newsUpdate_ stays empty and the callers
  // carry on without an update.
  if (!scriptRegistry_) return;
  scriptRegistry_->Attach(&scripts_, articlesFolder_);
  // The services are copied so that the device's deletions can be added for this run without
  // changing services_.
  UpdateServices update = services_.update;
  update.palm = services_.deviceTransfer->PalmDeletions();
  newsUpdate_ = std::make_unique<CNewsUpdateDialog>(scriptRegistry_.get(), ":All", 2, this, &store_,
                                                    articlesFolder_, update);
  // The registry gets a plain pointer to an object that newsUpdate_ owns. Wherever newsUpdate_ is
  // reset, the controller is therefore set to null first, or the registry would be left pointing
  // at freed memory.
  scriptRegistry_->SetUpdateController(newsUpdate_.get());
  // Set before OnInitDialog, so that the update knows whether the timer or the user started it
  // when it begins.
  newsUpdate_->SetAutomated(automated);
  newsUpdate_->OnInitDialog();
  Trace(automated ? "update started (timer)" : "update started (user)");
}

// At most one update exists. A request while one is there either replaces it when it has ended
// (state 0), brings its window forward (states 2 and 3), or is dropped in any other state. Only
// the first case goes on to create a new update.
void CMainFrame::OnUpdateNow() {
  if (updatesBlocked_) return;
  std::string result;
  if (newsUpdate_) {
    // A finished button update kept open for its messages ends when the next one is asked for.
    if (newsUpdate_->GetState() == 3 && !newsUpdate_->IsRunInProgress()) newsUpdate_->OnPanelClosed();
    // The state is read again here because closing the panel above may have changed it: a kept
    // update that has become state 0 is deleted and replaced in the same click.
    switch (newsUpdate_->GetState()) {
      case 0:
        if (scriptRegistry_) scriptRegistry_->SetUpdateController(nullptr);
        newsUpdate_.reset();
        break;
      case 2:
        // An update that the timer started becomes the user's once the user asks for it, so it no
        // longer counts as automated.
        newsUpdate_->SetAutomated(FALSE);
        page_.CallPageFunction("CV_ShowNewsUpdatingWindow", result, {"true"});
        return;
      case 3:
        page_.CallPageFunction("CV_ShowNewsUpdatingWindow", result, {"true"});
        return;
      default:
        return;
    }
  }
  CreateNewsUpdate(FALSE);
}

void CMainFrame::StartAutoUpdate() {
  if (newsUpdate_) {
    // A timer start never disturbs an update that has not ended, and unlike OnUpdateNow it leaves
    // that update's window alone.
    if (newsUpdate_->GetState() != 0) return;
    if (scriptRegistry_) scriptRegistry_->SetUpdateController(nullptr);
    newsUpdate_.reset();
  }
  if (!store_.HasViewItems()) settings_.firstTime = 0;
  CreateNewsUpdate(TRUE);
}

void CMainFrame::OnFullUpdate() {
  // The request is kept twice: in the registry, where GetForceUpdateFlag finds it even after a
  // restart, and in fullUpdate_ for IsFullUpdate. Both are set before OnUpdateNow, because the
  // update may ask for them as soon as it is created.
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("fstime", 1);
  fullUpdate_ = true;
  OnUpdateNow();
}

void CMainFrame::EndFinishedUpdate() {
  // An ended update is deleted once it has handed everything over; a kept one (state 3) stays.
  if (newsUpdate_ && newsUpdate_->GetState() == 0) {
    if (scriptRegistry_) scriptRegistry_->SetUpdateController(nullptr);
    newsUpdate_.reset();
    // The full update's flag ends with its run, so that the next ordinary update is not taken for
    // a full one.
    fullUpdate_ = false;
    Trace("update ended");
  }
}

void CMainFrame::RegisterUpdateHandlers() {
  HandlePageCommand(kCmdUpdateNow, [this] { OnUpdateNow(); });
  HandlePageCommand(kCmdToolbarUpdate, [this] { OnUpdateNow(); });
  HandlePageCommand(kCmdFullUpdate, [this] { OnFullUpdate(); });
  HandleMessage(WM_RUN_QUEUED, [this](WPARAM, LPARAM) {
    RunOneQueued();
    return LRESULT{0};
  });
  HandleMessage(WM_UPDATE_SHOW_WINDOW, [this](WPARAM, LPARAM) {
    std::string result;
    page_.CallPageFunction("CV_ShowNewsUpdatingWindow", result, {"true"});
    return LRESULT{0};
  });
  HandleMessage(WM_UPDATE_HIDE_WINDOW, [this](WPARAM, LPARAM) {
    std::string result;
    page_.CallPageFunction("CV_ShowNewsUpdatingWindow", result, {"false"});
    return LRESULT{0};
  });
  HandleMessage(WM_UPDATE_CLEAR_ROWS, [this](WPARAM, LPARAM) {
    std::string result;
    page_.CallPageFunction("CV_NewsUpdatingRemoveData", result, {});
    return LRESULT{0};
  });
}

// ---- the main-thread queue ----

void CMainFrame::QueueForMainThread(std::function<void()> task) {
  {
    // The lock covers only the push. The message is posted after it is released, one for each
    // task, which matches RunOneQueued taking one task per message.
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.push_back(std::move(task));
  }
  PostMessage(this, WM_RUN_QUEUED);
}

void CMainFrame::RunOneQueued() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    // A message that finds the queue empty is harmless and does nothing.
    if (queue_.empty()) return;
    // The task is moved out and run after the lock is released. A task may queue further work, and
    // taking the same non-recursive mutex again on this thread would deadlock.
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  task();
}

// ---- IUpdateHost ----

void CMainFrame::SetUpdateTimer(UINT id, UINT elapseMs) { SetFrameTimer(id, elapseMs); }
void CMainFrame::KillUpdateTimer(UINT id) { KillFrameTimer(id); }

// Goes through the task queue instead of being posted directly, so it keeps its order with the
// rows and tasks that PostAddRow and PostToMainThread queue. Only the two parameter values are
// captured: if one of them is a pointer, what it points to must still exist when the task runs.
void CMainFrame::PostFrameMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  QueueForMainThread([this, msg, wParam, lParam] { OnMessage(msg, wParam, lParam); });
}

// Escapes the text of a row but lets one pair of italic tags around the whole of it through. For
// "<I>Done</I>", 11 characters long, the inner part starts at 3 and has 11 - 3 - 4 = 4 characters,
// "Done", and only that is escaped. Tags elsewhere in the text are shown as plain characters.
std::string UpdateRowHtml(std::string_view text) {
  constexpr std::string_view kOpen = "<I>";
  constexpr std::string_view kClose = "</I>";
  // The length test comes first: a text shorter than the 7 characters of both tags could make them
  // overlap, and the subtraction below would wrap around.
  if (text.size() >= kOpen.size() + kClose.size() && text.substr(0, kOpen.size()) == kOpen &&
      text.substr(text.size() - kClose.size()) == kClose) {
    const std::string_view inner = text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
    return std::string(kOpen) + EscapeHtml(inner) + std::string(kClose);
  }
  return EscapeHtml(text);
}

void CMainFrame::PostAddRow(std::string text) {
  // The row's text travels with the queued work and is freed with it, even when the frame
  // goes away before it is handled.
  QueueForMainThread([this, row = UpdateRowHtml(text)] {
    std::string result;
    page_.CallPageFunction("CV_AddNewsUpdatingRow", result, {row});
  });
}

void CMainFrame::PostToMainThread(std::function<void()> task) { QueueForMainThread(std::move(task)); }

UpdateSettings CMainFrame::GetUpdateSettings() {
  // Any thread: read from the settings store, not from the frame's copies.
  return ReadUpdateSettings();
}

// This and the next two answers are atomic loads, so they can be asked for from a thread other
// than the frame's.
BOOL CMainFrame::IsClosing() { return Program().exiting.load() ? TRUE : FALSE; }
BOOL CMainFrame::IsUpdatesBlocked() { return updatesBlocked_.load() ? TRUE : FALSE; }
BOOL CMainFrame::IsFullUpdate() { return fullUpdate_.load() ? TRUE : FALSE; }

void CMainFrame::SetTrayIcon(int iconId) { services_.systemTray->SetIcon(iconId); }

void CMainFrame::SetCloseBarColor(std::string_view color) {
  std::string result;
  page_.CallPageFunction("_setColor", result, {std::string(color)});
}

void CMainFrame::RearmBalloons() { services_.systemTray->RearmBalloons(); }

void CMainFrame::ShowBalloon(const std::string& text, const std::string& title, DWORD flags, unsigned seconds,
                             DWORD useFlags) {
  services_.systemTray->ShowBalloon(text, title, flags, seconds, useFlags);
}

int CMainFrame::AskYesNo(const std::string& text, const std::string& caption) {
  // During a quiet quit nobody is asked and the answer is yes. Otherwise a frame without an ask_
  // function answers no.
  if (quietQuit_) return kAnswerYes;
  return ask_ ? ask_(text, caption) : kAnswerNo;
}

void CMainFrame::SetLastUpdateTime(std::time_t time) { settings_.updateppctime = static_cast<DWORD>(time); }

// Values missing from the registry read as not allowed and time 0.
void CMainFrame::GetRemoteStopState(BOOL* allowed, DWORD* time) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  *allowed = key.ReadDWord("Allw", 0) != 0 ? TRUE : FALSE;
  *time = key.ReadDWord("tim", 0);
}

void CMainFrame::SetRemoteStopState(BOOL allowed, DWORD time) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  key.WriteDWord("Allw", allowed ? 1 : 0);
  key.WriteDWord("tim", time);
}

// OnFullUpdate writes 1 here and ClearForceUpdateFlag puts it back to 0; a missing value also
// reads as 0.
DWORD CMainFrame::GetForceUpdateFlag() { return CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("fstime", 0); }
void CMainFrame::ClearForceUpdateFlag() { CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("fstime", 0); }
DWORD CMainFrame::GetLastDailyRun() { return CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("stim", 0); }

void CMainFrame::SetLastDailyRun(DWORD time) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  key.WriteDWord("stim", time);
  key.WriteDWord("tfirst", 0);
}

void CMainFrame::WakeDeviceSync() { deviceSync_.Wake(); }

// ---- IPurgeProgress: the start-up purge's panel ----

void CMainFrame::PumpWaitingMessages() { cv::PumpWaitingMessages(); }

void CMainFrame::ShowPanel() { ShowAutoPurgePanel(page_); }

// The page gets the total first and then the count done: 150 of 2000 goes out as "2000:150".
void CMainFrame::Progress(int done, int total) {
  // One report per purged article: waiting for the page to answer each made a purge of two
  // thousand articles at the start take seconds of the page's and the program's time.
  page_.PostPageFunction("CV_SetDlgProgress",
                         {"AutoPurge_Progress", std::to_string(total) + ":" + std::to_string(done)});
}

void CMainFrame::HidePanel() { HideAutoPurgePanel(page_); }

}  // namespace cv::shell
