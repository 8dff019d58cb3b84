// The handheld host's socket server: connections, the greeting, dispatch, invoke of library exports, watchers.
#include "handheld/host/RapiServer.h"

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/rapi/RapiExtension.h"
#include "platform/rapi/TextCodec.h"
#include "platform/ascii.h"

namespace cv::handheld {

namespace {

struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// "\Windows\CorvaneSync.dll" names the library "\Windows\libCorvaneSync.so" of this system;
// a name that is already a file of the handheld is taken as it is.
std::pair<Library, uint32_t> LoadLibrary(const DeviceRoot& device, const std::u16string& wire) {
  std::string name = rapi::Utf16ToUtf8(wire);
  fs::path given = device.Resolve(name);
  if (given.empty()) return {nullptr, kErrorAccessDenied};
  std::vector<fs::path> candidates;
  std::string file = given.filename().string();
  std::string stem = given.stem().string();
  std::string ext = AsciiLowerCopy(given.extension().string());
  if (ext == ".dll") candidates.push_back(device.Child(given.parent_path(), "lib" + stem + ".so"));
  candidates.push_back(given);
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (candidate.empty() || !fs::is_regular_file(candidate, ec)) continue;
    if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return {Library(handle), 0};
    return {nullptr, kErrorModNotFound};
  }
  return {nullptr, kErrorFileNotFound};
}

// The export of that name defined by the library itself. dlsym also searches the libraries it
// depends on, which would let a caller run any function of the C library by name.
RapiExtensionFn FindExport(void* library, const std::u16string& wire) {
  void* symbol = dlsym(library, rapi::Utf16ToUtf8(wire).c_str());
  link_map* own = nullptr;
  link_map* holder = nullptr;
  Dl_info info{};
  if (!symbol || dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 ||
      !dladdr1(symbol, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) || holder != own)
    return nullptr;
  return reinterpret_cast<RapiExtensionFn>(symbol);
}

}  // namespace

// The export's stream over the connection: reads are buffered (the stream is read a DWORD at a
// time), a read waits at most the idle limit for each byte, and what the export reads counts
// against the host's byte budget until it answers.
class RapiServer::SocketStream final : public IRAPIStream {
 public:
  SocketStream(RapiServer& server, int fd) : server_(server), fd_(fd) {}
  int Read(void* buffer, uint32_t n, uint32_t* got) override {
    if (got) *got = 0;
    // Small reads (commands, lengths) hold nothing worth counting.
    if (n >= kChargedRead && !server_.Reserve(fd_, n)) return -1;
    char* out = static_cast<char*>(buffer);
    size_t need = n;
    while (need > 0) {
      if (start_ < end_) {
        const size_t take = std::min(need, end_ - start_);
        std::memcpy(out, buffer_ + start_, take);
        start_ += take;
        out += take;
        need -= take;
        continue;
      }
      start_ = end_ = 0;
      // A large read goes straight into the caller's buffer.
      if (need >= sizeof buffer_) {
        if (!Receive(out, need, need)) return -1;
        out += need;
        need = 0;
      } else {
        size_t got2 = 0;
        if (!Receive(buffer_, sizeof buffer_, 1, &got2)) return -1;
        end_ = got2;
      }
    }
    if (got) *got = n;
    return 0;
  }
  int Write(const void* buffer, uint32_t n, uint32_t* put) override {
    if (put) *put = 0;
    // An answer means the export is done with what it read.
    server_.Release(fd_);
    server_.SetBusy(fd_, false);
    bool sent = rapi::SendAll(fd_, buffer, n, server_.options_.idleTimeoutMs);
    server_.SetBusy(fd_, true);
    if (!sent) return -1;
    if (put) *put = n;
    return 0;
  }

 private:
  static constexpr uint32_t kChargedRead = 1024;
  // Receives at least atLeast and at most size bytes.
  bool Receive(char* into, size_t size, size_t atLeast, size_t* received = nullptr) {
    server_.SetBusy(fd_, false);
    size_t have = 0;
    bool ok = true;
    while (ok && have < atLeast) {
      ok = server_.ReceiveSome(fd_, into + have, size - have, server_.options_.idleTimeoutMs, Clock::time_point::max(),
                               &have);
    }
    server_.SetBusy(fd_, true);
    if (received) *received = have;
    return ok;
  }
  RapiServer& server_;
  int fd_;
  char buffer_[64 * 1024];
  size_t start_ = 0, end_ = 0;
};

RapiServer::RapiServer(DeviceRoot device, HostOptions options) : device_(std::move(device)), options_(std::move(options)) {}

RapiServer::~RapiServer() {
  Stop();
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
  if (listenFd_ >= 0) ::close(listenFd_);
}

bool RapiServer::Listen(const std::string& socketPath, std::string* error) {
  sockaddr_un addr{};
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) {
    if (error) *error = "socket path too long";
    return false;
  }
  // A socket left by a host that is gone is replaced; one that still answers is not taken over.
  struct stat st{};
  if (::lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    int live = rapi::ConnectUnix(socketPath);
    if (live >= 0) {
      ::close(live);
      if (error) *error = "another host serves this socket";
      return false;
    }
    ::unlink(socketPath.c_str());
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Only the user who runs the host may drive the handheld.
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listenFd_, 16) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  socketPath_ = socketPath;
  return true;
}

namespace {

// accept failures that say nothing about the listening socket: out of descriptors or memory, or
// a peer that went away before it was taken. The host waits a little and accepts again.
bool AcceptMayRecover(int error) {
  switch (error) {
    case EBADF:
    case EINVAL:
    case ENOTSOCK:
    case EOPNOTSUPP:
    case EFAULT:
      return false;
    default:
      return true;
  }
}

constexpr int kFirstBackOffMs = 10;
constexpr int kLongestBackOffMs = 1000;

}  // namespace

void RapiServer::Run() {
  int backOffMs = 0;
  bool full = false;
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    const int error = errno;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      break;
    }
    if (fd < 0) {
      if (error == EINTR) continue;
      if (!AcceptMayRecover(error)) {
        std::fprintf(stderr, "cvdevice: the socket failed: %s\n", std::strerror(error));
        break;
      }
      // Keep serving: with no descriptor left, the connections that end free some.
      if (backOffMs == 0) std::fprintf(stderr, "cvdevice: cannot accept a connection: %s; trying again\n", std::strerror(error));
      backOffMs = backOffMs == 0 ? kFirstBackOffMs : std::min(backOffMs * 2, kLongestBackOffMs);
      stopped_.wait_for(lock, std::chrono::milliseconds(backOffMs), [this] { return stopping_; });
      continue;
    }
    backOffMs = 0;
    int live = 0;
    for (const auto& [peerFd, peer] : peers_) live += peer.closing ? 0 : 1;
    if (live >= options_.maxConnections) {
      // Peers that connect and then idle must not lock the desktop out: the one idle longest
      // makes room. Only when the host is working for every one of them is the new one refused.
      if (!CloseLongestIdle(-1, false)) {
        if (!full) std::fprintf(stderr, "cvdevice: %d connections are busy; refusing more until one ends\n", live);
        full = true;
        ::close(fd);
        continue;
      }
    }
    full = false;
    peers_[fd].lastByte = Clock::now();
    ++active_;
    // Connections come and go for as long as the host runs; their threads end on their own
    // and Run waits for the last one.
    try {
      std::thread([this, fd] { Serve(fd); }).detach();
    } catch (const std::system_error& e) {
      // No thread to serve it: the connection is closed, the host goes on.
      std::fprintf(stderr, "cvdevice: cannot serve a connection: %s\n", e.what());
      peers_.erase(fd);
      ::close(fd);
      if (--active_ == 0) idle_.notify_all();
    }
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return active_ == 0; });
  }
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

void RapiServer::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

size_t RapiServer::HeldBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

void RapiServer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  stopping_ = true;
  rapi::FrameWriter event;
  event.U32(rapi::kEventDisconnection).U32(0);
  for (const auto& [fd, peer] : peers_)
    if (peer.watcher) rapi::SendFrame(fd, event.Body(), 1000);
  for (const auto& [fd, peer] : peers_) ::shutdown(fd, SHUT_RDWR);
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  stopped_.notify_all();
}

bool RapiServer::CloseLongestIdle(int fd, bool holding) {
  // Called with mutex_ held.
  const auto now = Clock::now();
  int victim = -1;
  bool victimWatches = true;
  Clock::duration longest{};
  for (const auto& [peerFd, peer] : peers_) {
    if (peerFd == fd || peer.closing || peer.busy || (holding && peer.held == 0)) continue;
    const Clock::duration idle = now - peer.lastByte;
    // A watcher only listens: it goes only when nothing else can.
    const bool better = victim < 0 || (victimWatches && !peer.watcher) ||
                        (victimWatches == peer.watcher && idle > longest);
    if (better) {
      victim = peerFd;
      victimWatches = peer.watcher;
      longest = idle;
    }
  }
  if (victim < 0) return false;
  peers_[victim].closing = true;
  ::shutdown(victim, SHUT_RDWR);
  return true;
}

bool RapiServer::Reserve(int fd, size_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto self = peers_.find(fd);
  if (self == peers_.end() || bytes > options_.maxHeldBytes) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (self->second.closing) return false;
    if (held_ + bytes <= options_.maxHeldBytes) {
      held_ += bytes;
      self->second.held += bytes;
      return true;
    }
    bool freeing = CloseLongestIdle(fd, true);
    for (const auto& [peerFd, peer] : peers_) freeing = freeing || (peer.closing && peer.held > 0);
    // Nothing will give bytes back soon: the host is working with all of them.
    if (!freeing) return false;
    if (released_.wait_until(lock, deadline) == std::cv_status::timeout && held_ + bytes > options_.maxHeldBytes)
      return false;
  }
}

void RapiServer::Release(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = peers_.find(fd);
  if (it == peers_.end() || it->second.held == 0) return;
  held_ -= it->second.held;
  it->second.held = 0;
  released_.notify_all();
}

void RapiServer::SetBusy(int fd, bool busy) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = peers_.find(fd);
  if (it != peers_.end()) it->second.busy = busy;
}

bool RapiServer::ReceiveSome(int fd, void* data, size_t size, int idleMs, Clock::time_point deadline, size_t* got) {
  for (;;) {
    int wait = idleMs;
    if (deadline != Clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      if (wait < 0 || left < wait) wait = int(left);
    }
    pollfd pfd{fd, POLLIN, 0};
    const int r = ::poll(&pfd, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;  // failed, or no byte within the limit
    const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    *got += size_t(n);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = peers_.find(fd);
    if (it != peers_.end()) it->second.lastByte = Clock::now();
    return true;
  }
}

bool RapiServer::ReceiveExact(int fd, void* data, size_t size, int idleMs, Clock::time_point deadline) {
  char* p = static_cast<char*>(data);
  size_t have = 0;
  while (have < size)
    if (!ReceiveSome(fd, p + have, size - have, idleMs, deadline, &have)) return false;
  return true;
}

bool RapiServer::ReceiveFrame(int fd, std::string& frame, uint32_t limit, int idleMs, Clock::time_point deadline) {
  frame.clear();
  unsigned char b[4];
  if (!ReceiveExact(fd, b, 4, idleMs, deadline)) return false;
  const uint32_t n = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  if (n < 4 || n > limit) return false;
  // The buffer grows with the bytes that arrive, at most doubling each time, and each step is
  // charged to the budget first: a peer that only announces a long frame holds nothing.
  constexpr size_t kFirstStep = 64 * 1024;
  size_t have = 0;
  while (have < n) {
    const size_t step = std::min<size_t>(n - have, std::max(have, kFirstStep));
    if (!Reserve(fd, step)) break;
    frame.resize(have + step);
    if (!ReceiveExact(fd, frame.data() + have, step, idleMs, deadline)) break;
    have += step;
  }
  if (have == n) return true;
  std::string().swap(frame);
  Release(fd);
  return false;
}

void RapiServer::Serve(int fd) {
  // The connection's files, keys and buffer are released before the peer sees it close.
  {
    ConnectionState state;
    state.maxOpenFiles = options_.maxOpenFiles;
    std::string frame;
    bool greeted = false;
    const int idle = options_.idleTimeoutMs;
    // A frame longer than the protocol allows ends the connection before it is read; before the
    // greeting only a HELLO-sized frame is taken, and only for a while; after it, a connection
    // that goes quiet (between frames or inside one) is closed after the idle limit.
    for (;;) {
      const bool received =
          greeted ? ReceiveFrame(fd, frame, rapi::kMaxFrame, idle, Clock::time_point::max())
                  : ReceiveFrame(fd, frame, kMaxGreetingFrame, -1,
                                 Clock::now() + std::chrono::milliseconds(options_.greetingTimeoutMs));
      if (!received) break;
      SetBusy(fd, true);
      rapi::FrameReader in(frame);
      uint32_t op = 0;
      in.U32(op);
      Reply out;
      bool keep = true;
      if (!greeted) {
        uint32_t version = 0;
        if (op != rapi::kHello || !in.U32(version) || version != rapi::kProtocolVersion) break;
        greeted = true;
        out.result = 1;
        out.payload.U32(options_.processorType).Text(rapi::Utf8ToUtf16(options_.deviceName));
      } else if (op == rapi::kInvokeStream) {
        InvokeStream(fd, in);
        break;
      } else if (op == rapi::kWatch) {
        Watch(fd);
        break;
      } else {
        keep = Dispatch(fd, op, in, state, out);
      }
      Release(fd);
      // A large request's buffer is not kept for the rest of a connection that may idle for hours.
      if (frame.capacity() > rapi::kMaxIo + 4096) std::string().swap(frame);
      SetBusy(fd, false);
      rapi::FrameWriter reply;
      reply.U32(out.result).U32(out.lastError).Raw(out.payload.Body());
      if (!rapi::SendFrame(fd, reply.Body(), idle) || !keep) break;
    }
    Release(fd);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  peers_.erase(fd);
  ::close(fd);
  released_.notify_all();
  if (--active_ == 0) idle_.notify_all();
}

bool RapiServer::Dispatch(int, uint32_t op, rapi::FrameReader& in, ConnectionState& state, Reply& out) {
  switch (op) {
    case rapi::kSystemInfo:
      out.result = 1;
      out.payload.U32(options_.processorType);
      return true;
    case rapi::kCreateFile:
    case rapi::kReadFile:
    case rapi::kWriteFile:
    case rapi::kCloseHandle:
    case rapi::kDeleteFile:
    case rapi::kCreateDirectory:
    case rapi::kFindAllFiles:
    case rapi::kSpecialFolder:
      HandleFileOp(device_, op, in, state, out);
      return true;
    case rapi::kRegCreateKey:
    case rapi::kRegQueryValue:
    case rapi::kRegSetValue:
    case rapi::kRegCloseKey:
    case rapi::kRegDeleteKey:
      HandleRegistryOp(op, in, state, out);
      return true;
    case rapi::kInvoke:
      Invoke(in, out);
      return true;
    default:
      out.lastError = kErrorInvalidParameter;
      return false;
  }
}

void RapiServer::Invoke(rapi::FrameReader& in, Reply& out) {
  std::u16string library, function;
  std::string input;
  if (!in.Text(library) || !in.Text(function) || !in.Bytes(input)) {
    out.result = uint32_t(rapi::HresultFromWin32(kErrorInvalidParameter));
    out.payload.Bytes("");
    return;
  }
  auto [handle, error] = LoadLibrary(device_, library);
  RapiExtensionFn fn = handle ? FindExport(handle.get(), function) : nullptr;
  if (!fn) {
    out.result = uint32_t(rapi::HresultFromWin32(handle ? kErrorProcNotFound : error));
    out.payload.Bytes("");
    return;
  }
  uint8_t* block = input.empty() ? nullptr : CvLocalAlloc(input.size());
  if (block) std::memcpy(block, input.data(), input.size());
  uint32_t outSize = 0;
  uint8_t* output = nullptr;
  out.result = uint32_t(fn(uint32_t(input.size()), block, &outSize, &output, nullptr));
  out.payload.Bytes(output, output ? outSize : 0);
  CvLocalFree(output);
}

void RapiServer::InvokeStream(int fd, rapi::FrameReader& in) {
  std::u16string library, function;
  std::string input;
  Reply out;
  Library handle;
  RapiExtensionFn fn = nullptr;
  if (!in.Text(library) || !in.Text(function) || !in.Bytes(input)) {
    out.result = uint32_t(rapi::HresultFromWin32(kErrorInvalidParameter));
  } else {
    uint32_t error = 0;
    std::tie(handle, error) = LoadLibrary(device_, library);
    fn = handle ? FindExport(handle.get(), function) : nullptr;
    if (!fn) out.result = uint32_t(rapi::HresultFromWin32(handle ? kErrorProcNotFound : error));
  }
  // The request's frame is done with; the input is the export's now.
  Release(fd);
  rapi::FrameWriter reply;
  reply.U32(out.result).U32(out.lastError);
  if (!rapi::SendFrame(fd, reply.Body(), options_.idleTimeoutMs) || !fn) return;
  const uint32_t inputSize = uint32_t(input.size());
  uint8_t* block = input.empty() ? nullptr : CvLocalAlloc(input.size());
  if (block) std::memcpy(block, input.data(), input.size());
  std::string().swap(input);
  auto stream = std::make_unique<SocketStream>(*this, fd);
  uint32_t outSize = 0;
  uint8_t* output = nullptr;
  fn(inputSize, block, &outSize, &output, stream.get());
  CvLocalFree(output);
  Release(fd);
  // The desktop's next read fails: the stream is released.
  ::shutdown(fd, SHUT_RDWR);
}

void RapiServer::Watch(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rapi::FrameWriter reply, event;
    reply.U32(1).U32(0);
    event.U32(rapi::kEventActive).U32(0);
    if (!rapi::SendFrame(fd, reply.Body(), 1000) || !rapi::SendFrame(fd, event.Body(), 1000)) return;
    auto it = peers_.find(fd);
    if (it != peers_.end()) {
      it->second.watcher = true;
      it->second.busy = false;
    }
  }
  Release(fd);
  // The watcher sends nothing; its connection ends when it goes or the host stops.
  std::string frame;
  while (rapi::RecvFrame(fd, frame, -1, 64)) {
  }
}

}  // namespace cv::handheld
