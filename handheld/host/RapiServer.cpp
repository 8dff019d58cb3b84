// The handheld host's socket server: connections, the greeting, dispatch, invoke of library exports, watchers.
#include "handheld/host/RapiServer.h"

#include <dlfcn.h>
#include <link.h>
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

// The host waits this long for the desktop's next stream bytes before it gives the stream up.
constexpr int kStreamTimeoutMs = 5 * 60 * 1000;

class SocketStream final : public IRAPIStream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  int Read(void* buffer, uint32_t n, uint32_t* got) override {
    if (got) *got = 0;
    if (!rapi::RecvExact(fd_, buffer, n, kStreamTimeoutMs)) return -1;
    if (got) *got = n;
    return 0;
  }
  int Write(const void* buffer, uint32_t n, uint32_t* put) override {
    if (put) *put = 0;
    if (!rapi::SendAll(fd_, buffer, n)) return -1;
    if (put) *put = n;
    return 0;
  }

 private:
  int fd_;
};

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
    if (active_ >= options_.maxConnections) {
      if (!full) std::fprintf(stderr, "cvdevice: %d connections are open; refusing more until one ends\n", active_);
      full = true;
      ::close(fd);
      continue;
    }
    full = false;
    connections_.insert(fd);
    ++active_;
    // Connections come and go for as long as the host runs; their threads end on their own
    // and Run waits for the last one.
    try {
      std::thread([this, fd] { Serve(fd); }).detach();
    } catch (const std::system_error& e) {
      // No thread to serve it: the connection is closed, the host goes on.
      std::fprintf(stderr, "cvdevice: cannot serve a connection: %s\n", e.what());
      connections_.erase(fd);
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

void RapiServer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  stopping_ = true;
  rapi::FrameWriter event;
  event.U32(rapi::kEventDisconnection).U32(0);
  for (int fd : watchers_) rapi::SendFrame(fd, event.Body());
  for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  stopped_.notify_all();
}

void RapiServer::Serve(int fd) {
  // The connection's files, keys and buffer are released before the peer sees it close.
  {
    ConnectionState state;
    state.maxOpenFiles = options_.maxOpenFiles;
    std::string frame;
    bool greeted = false;
    // A frame longer than the protocol allows ends the connection before it is read; before the
    // greeting only a HELLO-sized frame is taken, and only for a while.
    while (greeted ? rapi::RecvFrame(fd, frame, -1)
                   : rapi::RecvFrame(fd, frame, options_.greetingTimeoutMs, kMaxGreetingFrame)) {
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
      rapi::FrameWriter reply;
      reply.U32(out.result).U32(out.lastError).Raw(out.payload.Body());
      if (!rapi::SendFrame(fd, reply.Body()) || !keep) break;
      // A large request's buffer is not kept for the rest of a connection that may idle for hours.
      if (frame.capacity() > rapi::kMaxIo + 4096) std::string().swap(frame);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.erase(fd);
  watchers_.erase(fd);
  ::close(fd);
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
  rapi::FrameWriter reply;
  reply.U32(out.result).U32(out.lastError);
  if (!rapi::SendFrame(fd, reply.Body()) || !fn) return;
  uint8_t* block = input.empty() ? nullptr : CvLocalAlloc(input.size());
  if (block) std::memcpy(block, input.data(), input.size());
  SocketStream stream(fd);
  uint32_t outSize = 0;
  uint8_t* output = nullptr;
  fn(uint32_t(input.size()), block, &outSize, &output, &stream);
  CvLocalFree(output);
  // The desktop's next read fails: the stream is released.
  ::shutdown(fd, SHUT_RDWR);
}

void RapiServer::Watch(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rapi::FrameWriter reply, event;
    reply.U32(1).U32(0);
    event.U32(rapi::kEventActive).U32(0);
    if (!rapi::SendFrame(fd, reply.Body()) || !rapi::SendFrame(fd, event.Body())) return;
    watchers_.insert(fd);
  }
  // The watcher sends nothing; its connection ends when it goes or the host stops.
  std::string frame;
  while (rapi::RecvFrame(fd, frame, -1, 64)) {
  }
}

}  // namespace cv::handheld
