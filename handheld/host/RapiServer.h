// The handheld host's RAPI server: the Unix socket, one thread per connection, and the op handlers.
#pragma once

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
};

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

 private:
  void Serve(int fd);
  // Returns false when the connection must end after the reply (or without one).
  bool Dispatch(int fd, uint32_t op, rapi::FrameReader& in, ConnectionState& state, Reply& out);
  void Invoke(rapi::FrameReader& in, Reply& out);
  void InvokeStream(int fd, rapi::FrameReader& in);
  void Watch(int fd);

  DeviceRoot device_;
  HostOptions options_;
  std::string socketPath_;
  int listenFd_ = -1;
  std::mutex mutex_;
  bool stopping_ = false;
  std::set<int> connections_;
  std::set<int> watchers_;
  int active_ = 0;
  std::condition_variable idle_;
};

// The op handlers of files and registry (HostFiles.cpp, HostRegistry.cpp).
void HandleFileOp(const DeviceRoot& device, uint32_t op, rapi::FrameReader& in, ConnectionState& state, Reply& out);
void HandleRegistryOp(uint32_t op, rapi::FrameReader& in, ConnectionState& state, Reply& out);

// Win32 codes the host reports.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;
constexpr uint32_t kErrorAlreadyExists = 183;
uint32_t Win32FromErrno(int e);

}  // namespace cv::handheld
