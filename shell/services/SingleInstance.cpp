// SingleInstance: lock file, per-user socket, hand-over of the command line.
#include "shell/services/SingleInstance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace cv::shell {

// Keeps one running instance per user and passes later command lines to it. Start prepares a
// private folder and tries a non-blocking flock on the lock file: the winner binds a socket and
// has GLib call AcceptOne when a peer connects, while a loser connects to that socket and writes
// its command line. The lock, not the socket file, decides who is first, so the winner may delete
// a leftover socket. The handler runs inside AcceptOne, so a slow one holds up the main loop.
const char kInstanceName[] = "{6A2CC20B-53E8-41ba-843A-EE5A56C37C7F}";

std::filesystem::path DefaultRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute path counts; an unset, empty or relative value falls through to /tmp, where
  // the uid in the name keeps users apart.
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "corvane";
  return std::filesystem::path("/tmp") / ("corvane-" + std::to_string(getuid()));
}

namespace {

bool MakeAddress(const std::filesystem::path& file, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  const std::string s = file.string();
  // sun_path is a small fixed array. A path that leaves no room for the final NUL is refused,
  // since a cut one would name another socket.
  if (s.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::string Bounded(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  // With max 4 and the five bytes of "abcé", text[4] is a continuation byte, so end steps back to
  // 3 and the whole é is dropped.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

SingleInstance::SingleInstance(std::string name, std::filesystem::path folder)
    : name_(std::move(name)), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  // The watch goes first because its callback uses this object and listenFd_. The lock goes last:
  // while it is held no other start can bind a new socket, which the removal here would delete.
  if (watch_ != 0) g_source_remove(watch_);
  if (listenFd_ >= 0) {
    close(listenFd_);
    std::error_code ec;
    std::filesystem::remove(folder_ / (name_ + ".sock"), ec);
  }
  if (lockFd_ >= 0) close(lockFd_);
}

bool SingleInstance::PrepareFolder() {
  if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    g_warning("single instance: cannot create %s: %s", folder_.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st {};
  // EEXIST from mkdir can also mean a file, a link or another user's folder. lstat does not follow
  // links, so only a real folder owned by this user passes.
  if (lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    g_warning("single instance: %s is not a folder of this user", folder_.c_str());
    return false;
  }
  if ((st.st_mode & 0077) != 0 && chmod(folder_.c_str(), 0700) != 0) {
    g_warning("single instance: cannot make %s private: %s", folder_.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

SingleInstance::Result SingleInstance::Start(const std::string& commandLine, Handler handler, bool handOver) {
  handler_ = std::move(handler);
  if (!PrepareFolder()) return Result::Failed;
  const std::filesystem::path lockFile = folder_ / (name_ + ".lock");
  lockFd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    g_warning("single instance: cannot open %s: %s", lockFile.c_str(), std::strerror(errno));
    return Result::Failed;
  }
  if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return Listen() ? Result::First : Result::Failed;
  // Saved before close, which may overwrite errno.
  const int lockError = errno;
  close(lockFd_);
  lockFd_ = -1;
  if (lockError != EWOULDBLOCK) return Result::Failed;
  if (!handOver) return Result::AnotherRuns;
  return HandOver(commandLine) ? Result::HandedOver : Result::Failed;
}

bool SingleInstance::Listen() {
  const std::filesystem::path socketFile = folder_ / (name_ + ".sock");
  sockaddr_un addr{};
  if (!MakeAddress(socketFile, &addr)) return false;
  // The lock is ours, so a socket file left behind is from an instance that died.
  unlink(socketFile.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return false;
  // The mask makes bind create the socket file for this user alone. It is process-wide, so it is
  // put back right after.
  const mode_t old = umask(0077);
  const int bound = bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (bound != 0 || listen(listenFd_, 8) != 0) {
    g_warning("single instance: cannot listen on %s: %s", socketFile.c_str(), std::strerror(errno));
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  watch_ = g_unix_fd_add(listenFd_, G_IO_IN,
                         reinterpret_cast<GUnixFDSourceFunc>(&SingleInstance::OnReadable), this);
  return true;
}

int SingleInstance::OnReadable(int /*fd*/, unsigned /*condition*/, void* self) {
  static_cast<SingleInstance*>(self)->AcceptOne();
  return G_SOURCE_CONTINUE;
}

void SingleInstance::AcceptOne() {
  // The listening socket is non-blocking, so a peer that has already gone gives an error here, not
  // a hang. On Linux the accepted socket does not inherit that flag, hence the receive timeout
  // below.
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ucred peer{};
  socklen_t len = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
    g_warning("single instance: refused a peer of another user");
    close(fd);
    return;
  }
  // A hand-over is one short write; a peer that stalls is dropped after a moment rather than
  // holding the main loop.
  timeval timeout{0, 300000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string text;
  char buffer[kMaxHandOver];
  // Ends when the peer closes, the limit is reached or a read times out; whatever arrived by then,
  // even nothing, goes to the handler.
  while (text.size() < kMaxHandOver) {
    const ssize_t n = read(fd, buffer, kMaxHandOver - text.size());
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (handler_) handler_(text);
}

bool SingleInstance::HandOver(const std::string& commandLine) {
  sockaddr_un addr{};
  if (!MakeAddress(folder_ / (name_ + ".sock"), &addr)) return false;
  // The first instance may hold the lock but not yet listen; give it a moment.
  for (int attempt = 0; attempt < 40; ++attempt) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string text = Bounded(commandLine, kMaxHandOver);
      const bool sent = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      close(fd);
      return sent;
    }
    const int error = errno;
    close(fd);
    // ENOENT means no socket file yet, ECONNREFUSED a file nobody listens on, as between bind and
    // listen. Forty tries 50 ms apart wait about two seconds.
    if (error != ENOENT && error != ECONNREFUSED) break;  // not a matter of waiting
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_warning("single instance: the running instance does not answer");
  return false;
}

}  // namespace cv::shell
