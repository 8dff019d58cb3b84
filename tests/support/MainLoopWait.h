// Waiting in GUI tests while the GLib main loop keeps running: the window, the page and child
// watches go on being served while a test waits for what they do.
#pragma once

#include <glib.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

namespace cv::test {

// Runs the main loop until done() holds or the time is up; done()'s last answer.
template <typename Done>
bool WaitFor(Done done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  return done();
}

// Runs the main loop for a while.
inline void SettleFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
}

// Runs the main loop for the given number of rounds, each until nothing is pending, then 2 ms.
inline void SettleRounds(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

// Runs a shell command while the main loop keeps going (the window must answer the X server);
// its exit status, or -1 when it could not start, did not end within 30 s or was killed.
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
  if (!WaitFor([&] { return outcome->done; }, 30)) return -1;  // the watch still owns outcome
  const int status = outcome->status;
  delete outcome;
  g_spawn_close_pid(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace cv::test
