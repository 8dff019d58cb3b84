// One CVNewUI per user: a lock file marks the running instance, a Unix socket takes later starts' command lines.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace cv::shell {

// The instance name of CVNewUI; names the lock file and the socket.
extern const char kInstanceName[];

// The most bytes of a command line one start hands to the other.
constexpr size_t kMaxHandOver = 256;

// $XDG_RUNTIME_DIR/corvane, else /tmp/corvane-<uid>.
std::filesystem::path DefaultRuntimeFolder();

// The first start holds an exclusive lock on "<name>.lock" for its lifetime and listens on
// "<name>.sock"; both sit in a folder only the user can enter (mode 0700, owned by the user).
// A later start connects, hands over its command line and ends. The listener accepts only peers
// of the same user (SO_PEERCRED) and reads at most kMaxHandOver bytes from each.
class SingleInstance {
 public:
  using Handler = std::function<void(const std::string& commandLine)>;
  enum class Result { First, HandedOver, AnotherRuns, Failed };

  explicit SingleInstance(std::string name, std::filesystem::path folder = DefaultRuntimeFolder());
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // First: this process is the instance; handler runs on the GLib main loop for each later
  // start. HandedOver: another instance took commandLine. AnotherRuns: another instance runs
  // and handOver was false, so nothing was handed over. Failed: neither (logged).
  Result Start(const std::string& commandLine, Handler handler, bool handOver = true);

 private:
  bool PrepareFolder();
  bool Listen();
  bool HandOver(const std::string& commandLine);
  void AcceptOne();
  static int OnReadable(int fd, unsigned condition, void* self);

  std::string name_;
  std::filesystem::path folder_;
  Handler handler_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  unsigned watch_ = 0;
};

}  // namespace cv::shell
