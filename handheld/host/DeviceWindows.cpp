// The handheld's top-level windows as Unix sockets in the handheld folder: announce, find, post.
#include "handheld/host/DeviceWindows.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/paths.h"

namespace cv::handheld {

namespace {

constexpr char kWindowsFolder[] = ".windows";
// A sender writes its message as soon as it is connected; one that does not is not waited for.
constexpr int kSenderWaitMs = 200;
constexpr size_t kMaxMessagesPerConnection = 16;

fs::path WindowsFolder(const DeviceRoot& root) { return root.Folder() / kWindowsFolder; }

// The socket's address through the folder's descriptor, so that a long handheld path still fits
// into the address.
class FolderAddress {
 public:
  FolderAddress(const fs::path& folder, const std::string& name) {
    dir_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) return;
    const std::string path = "/proc/self/fd/" + std::to_string(dir_) + "/" + name;
    if (path.size() >= sizeof addr_.sun_path) return;
    addr_.sun_family = AF_UNIX;
    std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
    ok_ = true;
  }
  ~FolderAddress() {
    if (dir_ >= 0) ::close(dir_);
  }
  FolderAddress(const FolderAddress&) = delete;
  FolderAddress& operator=(const FolderAddress&) = delete;

  bool Ok() const { return ok_; }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t Size() const { return sizeof addr_; }

 private:
  int dir_ = -1;
  sockaddr_un addr_{};
  bool ok_ = false;
};

// A connection to the window socket at path; -1 with errno set when there is none. It never
// waits: a window whose queue is full answers EAGAIN.
int Connect(const fs::path& path) {
  FolderAddress addr(path.parent_path(), path.filename().string());
  if (!addr.Ok()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, addr.Get(), addr.Size()) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// "<title>.<pid>" -> the pid; 0 when the name is not a window of that title.
pid_t OwnerOf(std::string_view name, std::string_view title) {
  if (name.size() <= title.size() + 1 || name.substr(0, title.size()) != title || name[title.size()] != '.') return 0;
  const std::string_view digits = name.substr(title.size() + 1);
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return static_cast<pid_t>(std::stol(std::string(digits)));
}

}  // namespace

std::unique_ptr<DeviceWindow> DeviceWindow::Create(const DeviceRoot& root, std::string_view title) {
  if (!paths::IsSafeFileName(title)) return nullptr;
  const fs::path folder = WindowsFolder(root);
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string name = std::string(title) + "." + std::to_string(::getpid());
  FolderAddress addr(folder, name);
  if (!addr.Ok()) return nullptr;
  // Left by an ended process that had this process's number.
  fs::remove(folder / name, ec);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::bind(fd, addr.Get(), addr.Size()) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<DeviceWindow>(new DeviceWindow(fd, folder / name));
}

DeviceWindow::~DeviceWindow() {
  std::error_code ec;
  fs::remove(path_, ec);
  ::close(fd_);
}

std::vector<uint32_t> DeviceWindow::TakeMessages() {
  std::vector<uint32_t> messages;
  for (;;) {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const timeval limit{0, kSenderWaitMs * 1000};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // A finder connects and leaves without a word; a sender's message is there at once.
    for (size_t n = 0; n < kMaxMessagesPerConnection; ++n) {
      uint8_t bytes[4];
      if (::recv(c, bytes, sizeof bytes, MSG_WAITALL) != static_cast<ssize_t>(sizeof bytes)) break;
      messages.push_back(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                         uint32_t(bytes[3]) << 24);
    }
    ::close(c);
  }
  return messages;
}

std::string FindDeviceWindow(const DeviceRoot& root, std::string_view title) {
  const fs::path folder = WindowsFolder(root);
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (OwnerOf(name, title) > 0) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const fs::path path = folder / name;
    const int fd = Connect(path);
    if (fd >= 0) {
      ::close(fd);
      return path.string();
    }
    const int error = errno;
    if (error == EAGAIN) return path.string();  // there, only busy
    // Nobody listens: the window of an ended process (a live one may be between bind and listen).
    if (error == ECONNREFUSED && ::kill(OwnerOf(name, title), 0) != 0 && errno == ESRCH) fs::remove(path, ec);
  }
  return {};
}

bool PostDeviceMessage(const std::string& window, uint32_t message) {
  if (window.empty()) return false;
  const int fd = Connect(window);
  if (fd < 0) return false;
  const uint8_t bytes[4] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16), uint8_t(message >> 24)};
  const bool sent = ::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof bytes);
  ::close(fd);
  return sent;
}

}  // namespace cv::handheld
