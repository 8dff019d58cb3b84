// The handheld host's RAPI server: the Unix socket, one thread per connection, and the op handlers.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "handheld/host/Device.h"
#include "platform/paths.h"
#include "platform/rapi/RapiProtocol.h"

namespace cv::handheld {

struct HostOptions {
  uint32_t processorType = 2577;  // StrongARM
  std::string deviceName = "Pocket_PC";
  // Limits that keep local peers from taking the host down. A desktop holds two or three
  // connections (a session, a stream, a watcher) and a few files at a time.
  int maxConnections = 32;        // when all are taken, the longest-idle one is closed for a new peer
  size_t maxOpenFiles = 64;       // per connection; CREATE_FILE beyond fails with 4 (too many open files)
  int greetingTimeoutMs = 10000;  // a connection that has not sent HELLO by then is closed
  // After the greeting a connection that sends no byte for this long (inside a frame or
  // between frames, on a stream too) is closed; a watcher, which only listens, is not. The
  // desktop waits 20 s for a reply and its session reconnects when it finds its idle
  // connection closed.
  int idleTimeoutMs = 60000;
  // Request bytes held at once across all connections (frames being received or served, and a
  // stream's payload until its reply). A peer that would pass it first makes room by closing
  // the longest-idle connection that holds bytes; when none can go, its connection is closed.
  size_t maxHeldBytes = 2 * size_t(rapi::kMaxFrame);
};

// The processor types of the handheld platform, the values cvdevice --processor accepts.
struct ProcessorType {
  uint32_t value;
  const char* name;
};
inline constexpr ProcessorType kProcessorTypes[] = {
    {103, "SHx SH3"},       {104, "SHx SH4"},       {386, "Intel 386"},      {486, "Intel 486"},
    {586, "Intel Pentium"}, {601, "PowerPC 601"},   {603, "PowerPC 603"},    {604, "PowerPC 604"},
    {620, "PowerPC 620"},   {821, "Motorola 821"},  {1824, "ARM720"},        {2080, "ARM820"},
    {2336, "ARM920"},       {2577, "StrongARM"},    {4000, "MIPS R4000"},    {10003, "Hitachi SH3"},
    {10004, "Hitachi SH3E"}, {10005, "Hitachi SH4"}, {70001, "ARM 7TDMI"}};

// What one connection has opened: file handles and registry keys, closed with it.
struct ConnectionState {
  struct OpenFile {
    int fd = -1;
    std::unique_ptr<paths::AtomicFile> atomic;  // a file being written whole, renamed into place at close
  };
  struct OpenKey {
    uint32_t root = 0;
    std::string path;
  };
  std::map<uint32_t, OpenFile> files;
  std::map<uint32_t, OpenKey> keys;
  uint32_t nextHandle = 1;
  size_t maxOpenFiles = 64;
  ~ConnectionState();
};

// A reply under construction: the op's result, the handheld's last error and the payload.
struct Reply {
  uint32_t result = 0;
  uint32_t lastError = 0;
  rapi::FrameWriter payload;
};

class RapiServer {
 public:
  RapiServer(DeviceRoot device, HostOptions options);
  ~RapiServer();
  RapiServer(const RapiServer&) = delete;
  RapiServer& operator=(const RapiServer&) = delete;

  bool Listen(const std::string& socketPath, std::string* error);
  // Accepts connections until Stop; returns when every connection has ended.
  void Run();
  // Safe from any thread: tells watchers the handheld is gone and ends every connection.
  void Stop();
  // Returns once no connection is being served (every connection thread has let go of its
  // files and buffers): a fuzz target or a test that ended its connection waits here.
  void WaitIdle();
  // The request bytes held across all connections now (for tests of the bound).
  size_t HeldBytes() const;

 private:
  class SocketStream;
  using Clock = std::chrono::steady_clock;
  // One connection as the server sees it: when it last sent a byte, whether the host is working
  // on its request (then it is not idle), and the request bytes it holds.
  struct Peer {
    Clock::time_point lastByte;
    bool busy = false;
    bool watcher = false;
    bool closing = false;  // closed to make room; its thread is ending
    size_t held = 0;
  };

  void Serve(int fd);
  // A frame of at most limit bytes; no byte for idleMs (-1: no limit) or the whole frame not
  // by deadline ends it. Its bytes are charged to the budget until Release.
  bool ReceiveFrame(int fd, std::string& frame, uint32_t limit, int idleMs, Clock::time_point deadline);
  // Waits for bytes (no longer than idleMs, -1: no limit, and not past deadline), receives at
  // most size of them and adds their number to got; false on time-out, end or failure.
  bool ReceiveSome(int fd, void* data, size_t size, int idleMs, Clock::time_point deadline, size_t* got);
  bool ReceiveExact(int fd, void* data, size_t size, int idleMs, Clock::time_point deadline);
  bool Reserve(int fd, size_t bytes);
  void Release(int fd);
  void SetBusy(int fd, bool busy);
  // Closes the longest-idle connection (not fd, not one the host is working for; watchers last),
  // among those holding bytes when holding is set. False when there is none.
  bool CloseLongestIdle(int fd, bool holding);
  // Returns false when the connection must end after the reply (or without one).
  bool Dispatch(int fd, uint32_t op, rapi::FrameReader& in, ConnectionState& state, Reply& out);
  void Invoke(rapi::FrameReader& in, Reply& out);
  void InvokeStream(int fd, rapi::FrameReader& in);
  void Watch(int fd);

  DeviceRoot device_;
  HostOptions options_;
  std::string socketPath_;
  int listenFd_ = -1;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::map<int, Peer> peers_;
  int active_ = 0;
  size_t held_ = 0;
  std::condition_variable idle_;
  std::condition_variable stopped_;   // wakes an accept back-off when Stop is called
  std::condition_variable released_;  // bytes of the budget were given back
};

// The largest first frame: HELLO is 8 bytes. Until a peer has greeted, the host reads nothing
// bigger, so an idle or hostile connection holds no frame buffer.
constexpr uint32_t kMaxGreetingFrame = 64;

// The op handlers of files and registry (HostFiles.cpp, HostRegistry.cpp).
void HandleFileOp(const DeviceRoot& device, uint32_t op, rapi::FrameReader& in, ConnectionState& state, Reply& out);
void HandleRegistryOp(uint32_t op, rapi::FrameReader& in, ConnectionState& state, Reply& out);

// Win32 codes the host reports.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;
constexpr uint32_t kErrorAlreadyExists = 183;
uint32_t Win32FromErrno(int e);

}  // namespace cv::handheld
