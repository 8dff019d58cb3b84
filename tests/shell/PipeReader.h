// Children of the GUI tests: the program started with its own roots, and what it writes to stderr.
#pragma once

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/MainLoopWait.h"

namespace cv::test {

// Collects what a child process writes to a pipe, without blocking.
class PipeReader {
 public:
  explicit PipeReader(int fd) : fd_(fd) { g_unix_set_fd_nonblocking(fd_, TRUE, nullptr); }
  ~PipeReader() { close(fd_); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Reads until the text has come; false when the child closed its end first or the guard ran out.
  bool WaitFor(const std::string& text, int seconds = kGuardSeconds) {
    return WaitUntil([&](const std::string& all) { return all.find(text) != std::string::npos; }, seconds);
  }
  // Reads until done(all that came) holds; false when the child closed its end first or the guard
  // ran out. Each round waits for the child to write, not for a time.
  template <typename Done>
  bool WaitUntil(Done done, int seconds = kGuardSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done(all_) && !closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0)
        all_.append(buffer, static_cast<size_t>(n));
      else if (n == 0)
        closed_ = true;
    }
    return done(all_);
  }
  // Takes in what the child has written so far, without waiting.
  const std::string& Drain() {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) all_.append(buffer, static_cast<size_t>(n));
    if (n == 0) closed_ = true;
    return all_;
  }
  const std::string& All() const { return all_; }

 private:
  int fd_;
  bool closed_ = false;
  std::string all_;
};

}  // namespace cv::test
