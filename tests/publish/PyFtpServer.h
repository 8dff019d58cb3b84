// A real FTP server for tests: pyftpdlib on 127.0.0.1 with one user, started and stopped by the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace storetest {

class PyFtpServer {
 public:
  // Serves root (made if missing) to user "u" with password "p", writable.
  explicit PyFtpServer(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_);
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 2);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl("/usr/bin/python3", "python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-w", "-u", "u", "-P",
            "p", "-d", root_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
    // ">>> starting FTP server on 127.0.0.1:PORT", within a few seconds.
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline && port_ == 0) {
      char buf[512];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        seen.append(buf, static_cast<size_t>(n));
        const size_t at = seen.find("starting FTP server on 127.0.0.1:");
        if (at != std::string::npos) {
          const size_t start = at + 33;
          size_t end = start;
          while (end < seen.size() && std::isdigit(static_cast<unsigned char>(seen[end]))) ++end;
          if (end < seen.size()) port_ = std::atoi(seen.substr(start, end - start).c_str());
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // Keep draining its log so that it never blocks on a full pipe.
    drain_ = std::thread([fd = fd_] {
      fcntl(fd, F_SETFL, 0);
      char buf[4096];
      while (read(fd, buf, sizeof buf) > 0) {
      }
    });
  }
  ~PyFtpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGCONT);
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (drain_.joinable()) drain_.join();
    if (fd_ >= 0) close(fd_);
  }
  PyFtpServer(const PyFtpServer&) = delete;
  PyFtpServer& operator=(const PyFtpServer&) = delete;

  int Port() const { return port_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& Root() const { return root_; }
  // A server that stops answering, and one that answers again.
  void Freeze() { kill(pid_, SIGSTOP); }
  void Thaw() { kill(pid_, SIGCONT); }

 private:
  std::filesystem::path root_;
  pid_t pid_ = -1;
  int fd_ = -1;
  int port_ = 0;
  std::thread drain_;
};

}  // namespace storetest
