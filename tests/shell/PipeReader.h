// Children of the GUI tests: the program started with its own roots, and what it writes to stderr.
#pragma once

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace cv::test {

// Collects what a child process writes to a pipe, without blocking.
class PipeReader {
 public:
  explicit PipeReader(int fd) : fd_(fd) { g_unix_set_fd_nonblocking(fd_, TRUE, nullptr); }
  ~PipeReader() { close(fd_); }
  bool WaitFor(const std::string& text, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (all_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      char buffer[4096];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0)
        all_.append(buffer, static_cast<size_t>(n));
      else
        g_usleep(20000);
    }
    return all_.find(text) != std::string::npos;
  }
  const std::string& All() const { return all_; }

 private:
  int fd_;
  std::string all_;
};


}  // namespace cv::test
