// Waiting in GUI tests while the GLib main loop keeps running: the window, the page and child
// watches go on being served while a test waits for what they do.
#pragma once

#include <glib.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/PollWait.h"

namespace cv::test {

// Runs the main loop until done() or the limit in milliseconds has passed; done()'s last answer.
template <typename Done>
bool PumpUntil(Done done, int limitMs = kGuardSeconds * 1000) {
  bool late = false;
  const guint timer = g_timeout_add(static_cast<guint>(limitMs), +[](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &late);
  // A tick wakes the loop, so that conditions outside it (a file, another process) are seen.
  const guint tick = g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  if (!late) g_source_remove(timer);
  return done();
}

// The same, with the limit in seconds.
template <typename Done>
bool WaitFor(Done done, int seconds = kGuardSeconds) {
  return PumpUntil(done, seconds * 1000);
}

// Runs the main loop until nothing is pending in it: what was already delivered has been handled.
inline void DrainMainLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs a shell command while the main loop keeps going (the window must answer the X server);
// its exit status, or -1 when it could not start, did not end within the guard or was killed.
inline int RunWhileLooping(const std::string& command) {
  gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"), const_cast<gchar*>(command.c_str()),
                   nullptr};
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr)) return -1;
  struct Outcome {
    bool done = false;
    int status = -1;
  };
  auto* outcome = new Outcome;
  g_child_watch_add(
      pid,
      [](GPid, gint status, gpointer data) {
        static_cast<Outcome*>(data)->status = status;
        static_cast<Outcome*>(data)->done = true;
      },
      outcome);
  if (!WaitFor([&] { return outcome->done; })) return -1;  // the watch still owns outcome
  const int status = outcome->status;
  delete outcome;
  g_spawn_close_pid(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace cv::test
