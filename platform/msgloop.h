// Window messages on the GLib main loop: post, send, timers and the message pump.
#pragma once

#include <atomic>
#include <cstdint>

namespace cv {

using UINT = unsigned int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Anything that receives messages. Messages still queued for a target when it is destroyed
// are dropped, and its timers are killed.
class MessageTarget {
 public:
  MessageTarget();
  virtual ~MessageTarget();
  MessageTarget(const MessageTarget&) = delete;
  MessageTarget& operator=(const MessageTarget&) = delete;

  virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// The main thread is the one that runs the default GLib main context. It is the thread that
// initialised the program, unless SetMainThread says otherwise.
void SetMainThread();
bool IsMainThread();

// Queues a message for the target, to be delivered on the main loop in posting order. Safe
// from any thread. False when the target is null or already gone.
bool PostMessage(MessageTarget* target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Delivers at once on the main thread; from another thread, queues it and blocks until the
// main loop has handled it. Returns the handler's result (0 when the target went away).
LRESULT SendMessage(MessageTarget* target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Timers deliver WM_TIMER with the timer id as wParam every elapse milliseconds until killed.
// Setting an id again replaces the timer of that id.
void SetTimer(MessageTarget* target, uintptr_t id, UINT elapseMs);
bool KillTimer(MessageTarget* target, uintptr_t id);

// Handles every message and event waiting on the main context, then returns; on another thread
// it does nothing, since only the main thread may run that context. A long job calls it between
// its steps, so that the window stays alive and a close can reach the program: the answer is
// whether the job may go on, false once ending (the program's exiting flag, when given) is set.
bool PumpWaitingMessages(const std::atomic<bool>* ending = nullptr);

// While one of these lives on the main thread, posted and cross-thread sent messages stay
// queued and timer ticks are skipped, although the main context keeps running: a caller that
// waits for the page by iterating the context gets no frame message in the middle of its call.
// The queue is delivered in order once the last pause ends. Pauses nest.
class ScopedMessagePause {
 public:
  ScopedMessagePause();
  ~ScopedMessagePause();
  ScopedMessagePause(const ScopedMessagePause&) = delete;
  ScopedMessagePause& operator=(const ScopedMessagePause&) = delete;
};

}  // namespace cv
