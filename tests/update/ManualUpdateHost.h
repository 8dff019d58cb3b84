// A recording update host for the tests: timers fire only when the test says so.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "update/MainThreadQueue.h"
#include "update/UpdateHost.h"

namespace storetest {

// What the host saw and what it answers; a plain struct so that a test can start afresh.
struct HostRecord {
  // One posted frame message, kept with its raw parameters so that a test can check both the order
  // and the values.
  struct Message {
    cv::UINT msg;
    cv::WPARAM wParam;
    cv::LPARAM lParam;
  };

  // Maps a timer id to its interval in milliseconds. Setting an id again replaces the interval,
  // and killing it erases the entry, so presence here means "armed". Nothing counts down: the test
  // calls OnTimer itself.
  std::map<cv::UINT, cv::UINT> timers;
  std::vector<Message> messages;
  std::vector<std::string> rows;
  cv::update::UpdateSettings settings;
  bool closing = false;
  bool blocked = false;
  bool fullUpdate = false;
  std::vector<int> trayIcons;
  std::vector<std::string> colours;
  int rearms = 0;
  std::vector<std::string> balloons;
  std::vector<std::string> questions;
  // The reply AskYesNo gives. It starts as No, so a test that wants a confirmed quit has to set
  // Yes first.
  int answer = cv::update::kAnswerNo;
  std::time_t lastUpdate = 0;
  // The two values of the remote stop state, handed out and replaced together by
  // GetRemoteStopState and SetRemoteStopState.
  BOOL allow = TRUE;
  DWORD allowTime = 0;
  DWORD forceUpdate = 0;
  DWORD lastDaily = 0;
  int syncWakes = 0;
  int recentUpdates = 0;
  int jumps = 0;
  int refreshes = 0;
  std::vector<std::string> acquired;
  int subjectRefreshes = 0;
  std::vector<std::string> indexNotSaved;
  std::vector<std::string> articlesNotWritten;

};

// Records in two ways. Posted messages and rows wait in queue_ and show up in messages and rows
// only after Drain; tray icons, balloons, questions and the counters are recorded during the call.
// Check posted work after a Drain, or the lists still look empty.
class ManualUpdateHost : public cv::update::IUpdateHost, public HostRecord {
 public:
  // Forgets everything seen and queued; the answers go back to their defaults.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Assigning through the base class replaces just the recorded data. The mutex and the queue
    // belong to the derived class and stay in place; the queue is emptied separately, so no old
    // task can write into the fresh record.
    static_cast<HostRecord&>(*this) = HostRecord();
    queue_.Clear();
  }

  // ---- timers ----
  void SetUpdateTimer(cv::UINT id, cv::UINT elapseMs) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timers[id] = elapseMs;
  }
  void KillUpdateTimer(cv::UINT id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timers.erase(id);
  }
  bool HasTimer(cv::UINT id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers.count(id) != 0;
  }

  // ---- posted work, in order; Drain runs it as the main loop would ----
  void PostFrameMessage(cv::UINT msg, cv::WPARAM wParam, cv::LPARAM lParam) override {
    // The values are captured by copy because the task runs later, when the caller's arguments are
    // gone.
    Queue([this, msg, wParam, lParam] { messages.push_back({msg, wParam, lParam}); });
  }
  void PostAddRow(std::string text) override {
    Queue([this, text] {
      // A row is also noted as a message, so its place among the other posted messages can be
      // checked.
      messages.push_back({cv::update::WM_UPDATE_ADD_ROW, 0, 0});
      rows.push_back(text);
    });
  }
  void PostToMainThread(std::function<void()> task) override { Queue(std::move(task)); }
  void Drain() { queue_.RunAll(); }
  // Counts messages that have been drained; one still in the queue is not seen.
  int Count(cv::UINT msg) const {
    int n = 0;
    for (const Message& m : messages) n += m.msg == msg;
    return n;
  }

  // ---- settings and flags ----
  cv::update::UpdateSettings GetUpdateSettings() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings;
  }
  BOOL IsClosing() override { return closing ? TRUE : FALSE; }
  BOOL IsUpdatesBlocked() override { return blocked ? TRUE : FALSE; }
  BOOL IsFullUpdate() override { return fullUpdate ? TRUE : FALSE; }

  // ---- tray and page ----
  void SetTrayIcon(int iconId) override { trayIcons.push_back(iconId); }
  void SetCloseBarColor(std::string_view color) override { colours.emplace_back(color); }
  void RearmBalloons() override { ++rearms; }
  void ShowBalloon(const std::string& text, const std::string& title, DWORD flags, unsigned seconds,
                   DWORD useFlags) override {
    // Joins the arguments with bars so that one string comparison checks them all, for example "3
    // new news added|Corvane|1|5|1" for text, title, flags, seconds and useFlags.
    balloons.push_back(text + "|" + title + "|" + std::to_string(flags) + "|" + std::to_string(seconds) + "|" +
                       std::to_string(useFlags));
  }
  int AskYesNo(const std::string& text, const std::string&) override {
    questions.push_back(text);
    return answer;
  }

  // ---- frame state ----
  void SetLastUpdateTime(std::time_t time) override { lastUpdate = time; }
  void GetRemoteStopState(BOOL* allowed, DWORD* time) override {
    *allowed = allow;
    *time = allowTime;
  }
  void SetRemoteStopState(BOOL allowed, DWORD time) override {
    allow = allowed;
    allowTime = time;
  }
  DWORD GetForceUpdateFlag() override { return forceUpdate; }
  void ClearForceUpdateFlag() override { forceUpdate = 0; }
  DWORD GetLastDailyRun() override { return lastDaily; }
  void SetLastDailyRun(DWORD time) override { lastDaily = time; }
  void WakeDeviceSync() override { ++syncWakes; }
  void UpdateRecentArticles() override { ++recentUpdates; }
  void JumpToFirstArticle() override { ++jumps; }
  void RefreshAfterNewArticle() override { ++refreshes; }
  void AddAcquiredArticle(const std::string& path, const std::string& title) override {
    acquired.push_back(path + "|" + title);
  }
  void RefreshSubjectList() override { ++subjectRefreshes; }
  void ReportIndexNotSaved(const std::string& text) override { indexNotSaved.push_back(text); }
  void ReportArticlesNotWritten(const std::string& text) override { articlesNotWritten.push_back(text); }

 private:
  void Queue(std::function<void()> task) { queue_.Push(std::move(task)); }
  std::mutex mutex_;
  cv::update::MainThreadQueue queue_;
};

}  // namespace storetest
