// Window messages on the GLib main loop: one queue for posted and sent messages, timers on GSources.
#include "platform/msgloop.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace cv {

namespace {

struct SendSlot {
  bool done = false;
  LRESULT result = 0;
};

struct QueuedMessage {
  MessageTarget* target;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<SendSlot> slot;  // set for a message sent from another thread
};

struct TimerData {
  MessageTarget* target;
  uintptr_t id;
  GSource* source;
};

struct Loop {
  std::mutex mutex;
  std::condition_variable sendDone;
  std::set<MessageTarget*> live;
  std::deque<QueuedMessage> queue;
  bool dispatchScheduled = false;
  int pauseDepth = 0;
  std::map<std::pair<MessageTarget*, uintptr_t>, GSource*> timers;
  std::thread::id mainThread = std::this_thread::get_id();
};

Loop& TheLoop() {
  // Never destroyed: targets with static lifetime may still unregister during exit.
  static Loop* loop = new Loop;
  return *loop;
}

// The program's static initialisation runs on its main thread.
[[maybe_unused]] const bool g_mainThreadRecorded = (TheLoop(), true);

void Finish(Loop& loop, const std::shared_ptr<SendSlot>& slot, LRESULT result) {
  if (!slot) return;
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    slot->done = true;
    slot->result = result;
  }
  loop.sendDone.notify_all();
}

gboolean DispatchQueued(gpointer) {
  Loop& loop = TheLoop();
  size_t budget;
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    if (loop.pauseDepth > 0) {
      // The end of the pause schedules the dispatch again; an idle source kept alive here
      // would spin the context of the paused caller.
      loop.dispatchScheduled = false;
      return G_SOURCE_REMOVE;
    }
    budget = loop.queue.size();
  }
  // Handle only what was queued when this turn began, so that a handler that keeps posting
  // cannot starve timers and input.
  while (budget-- > 0) {
    QueuedMessage m;
    bool alive;
    {
      std::lock_guard<std::mutex> lock(loop.mutex);
      if (loop.queue.empty()) break;
      if (loop.pauseDepth > 0) break;  // a handler started a pause
      m = std::move(loop.queue.front());
      loop.queue.pop_front();
      alive = loop.live.count(m.target) != 0;
    }
    LRESULT result = alive ? m.target->OnMessage(m.msg, m.wParam, m.lParam) : 0;
    Finish(loop, m.slot, result);
  }
  std::lock_guard<std::mutex> lock(loop.mutex);
  if (!loop.queue.empty() && loop.pauseDepth == 0) return G_SOURCE_CONTINUE;
  loop.dispatchScheduled = false;
  return G_SOURCE_REMOVE;
}

// Called with the loop's mutex held.
void ScheduleDispatch(Loop& loop) {
  if (loop.dispatchScheduled) return;
  loop.dispatchScheduled = true;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, DispatchQueued, nullptr, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

gboolean TimerFired(gpointer data) {
  auto* timer = static_cast<TimerData*>(data);
  Loop& loop = TheLoop();
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    auto it = loop.timers.find({timer->target, timer->id});
    if (it == loop.timers.end() || it->second != timer->source) return G_SOURCE_REMOVE;
    if (loop.pauseDepth > 0) return G_SOURCE_CONTINUE;  // this tick is skipped, the timer goes on
  }
  timer->target->OnMessage(WM_TIMER, timer->id, 0);
  return G_SOURCE_CONTINUE;
}

// Called with the loop's mutex held.
void DestroyTimerLocked(Loop& loop, MessageTarget* target, uintptr_t id) {
  auto it = loop.timers.find({target, id});
  if (it == loop.timers.end()) return;
  g_source_destroy(it->second);
  g_source_unref(it->second);
  loop.timers.erase(it);
}

}  // namespace

MessageTarget::MessageTarget() {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  loop.live.insert(this);
}

MessageTarget::~MessageTarget() {
  Loop& loop = TheLoop();
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    loop.live.erase(this);
    for (auto it = loop.timers.begin(); it != loop.timers.end();) {
      if (it->first.first == this) {
        g_source_destroy(it->second);
        g_source_unref(it->second);
        it = loop.timers.erase(it);
      } else {
        ++it;
      }
    }
    // Senders waiting on this target get 0 instead of waiting forever.
    for (auto it = loop.queue.begin(); it != loop.queue.end();) {
      if (it->target == this) {
        if (it->slot) it->slot->done = true;
        it = loop.queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  loop.sendDone.notify_all();
}

void SetMainThread() {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  loop.mainThread = std::this_thread::get_id();
}

bool IsMainThread() {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  return loop.mainThread == std::this_thread::get_id();
}

bool PostMessage(MessageTarget* target, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!target) return false;
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  if (!loop.live.count(target)) return false;
  loop.queue.push_back({target, msg, wParam, lParam, nullptr});
  ScheduleDispatch(loop);
  return true;
}

LRESULT SendMessage(MessageTarget* target, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!target) return 0;
  Loop& loop = TheLoop();
  if (IsMainThread()) {
    {
      std::lock_guard<std::mutex> lock(loop.mutex);
      if (!loop.live.count(target)) return 0;
    }
    return target->OnMessage(msg, wParam, lParam);
  }
  auto slot = std::make_shared<SendSlot>();
  std::unique_lock<std::mutex> lock(loop.mutex);
  if (!loop.live.count(target)) return 0;
  loop.queue.push_back({target, msg, wParam, lParam, slot});
  ScheduleDispatch(loop);
  g_main_context_wakeup(g_main_context_default());
  loop.sendDone.wait(lock, [&] { return slot->done; });
  return slot->result;
}

void SetTimer(MessageTarget* target, uintptr_t id, UINT elapseMs) {
  if (!target) return;
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  if (!loop.live.count(target)) return;
  DestroyTimerLocked(loop, target, id);
  GSource* source = g_timeout_source_new(elapseMs);
  auto* data = new TimerData{target, id, source};  // owned by the source, freed by its destroy notify
  g_source_set_callback(source, TimerFired, data, [](gpointer p) { delete static_cast<TimerData*>(p); });
  loop.timers[{target, id}] = source;  // the map keeps the reference g_timeout_source_new gave
  g_source_attach(source, g_main_context_default());
}

bool KillTimer(MessageTarget* target, uintptr_t id) {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  if (!loop.timers.count({target, id})) return false;
  DestroyTimerLocked(loop, target, id);
  return true;
}

ScopedMessagePause::ScopedMessagePause() {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  ++loop.pauseDepth;
}

ScopedMessagePause::~ScopedMessagePause() {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  if (--loop.pauseDepth == 0 && !loop.queue.empty()) ScheduleDispatch(loop);
}

bool PumpWaitingMessages(const std::atomic<bool>* ending) {
  if (IsMainThread()) {
    GMainContext* context = g_main_context_default();
    // Bounded, so that a source that is always ready cannot keep the caller here for ever.
    for (int i = 0; i < 10000 && g_main_context_pending(context); ++i) g_main_context_iteration(context, FALSE);
  }
  return ending == nullptr || !ending->load();
}

}  // namespace cv
