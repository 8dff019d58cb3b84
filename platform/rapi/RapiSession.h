// The desktop's RAPI session with the handheld host: connect with a time-out, files, registry, system information, invoke.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "platform/event.h"
#include "platform/rapi/RapiProtocol.h"

namespace cv::rapi {

constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FAF_FOLDERS_ONLY = 0x1000;
constexpr uint32_t HKEY_CLASSES_ROOT = 0x80000000;
constexpr uint32_t HKEY_CURRENT_USER = 0x80000001;
constexpr uint32_t HKEY_LOCAL_MACHINE = 0x80000002;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr int CSIDL_PERSONAL = 5;

struct FindData {
  uint32_t attributes = 0;
  uint64_t size = 0;
  std::u16string name;
};

// The stream of a stream-mode invoke: its own connection to the host. Read and Write move
// exactly the bytes asked for or fail; a failure also comes when the export has returned.
class RapiStream {
 public:
  ~RapiStream();
  RapiStream(const RapiStream&) = delete;
  RapiStream& operator=(const RapiStream&) = delete;
  bool Read(void* buffer, uint32_t n, uint32_t* got = nullptr);
  bool Write(const void* buffer, uint32_t n, uint32_t* put = nullptr);
  void SetTimeout(std::chrono::milliseconds timeout) { timeoutMs_ = int(timeout.count()); }
  void Release();

 private:
  friend class RapiSession;
  RapiStream(int fd, int timeoutMs, const std::atomic<bool>* abort) : fd_(fd), timeoutMs_(timeoutMs), abort_(abort) {}
  int fd_;
  int timeoutMs_;
  const std::atomic<bool>* abort_;
};

// One session. Calls are made from one thread at a time (the engine's); InitEx's worker only
// connects. A call that cannot reach the host sets GetError() (RAPI's own failure) apart from
// the handheld's last error of a call that the host ran.
class RapiSession {
 public:
  explicit RapiSession(std::string socketPath);
  ~RapiSession();
  RapiSession(const RapiSession&) = delete;
  RapiSession& operator=(const RapiSession&) = delete;

  // Asynchronous start: connects and greets on a worker thread, then stores the HRESULT in
  // result and sets initEvent. Returns 0 when the attempt was started.
  struct Init {
    cv::Event initEvent{true, false};
    std::atomic<int32_t> result{kHrFail};
  };
  int32_t InitEx(const std::shared_ptr<Init>& init);
  // InitEx and a wait of at most timeout; kHrFail (after Uninit) when the host does not answer.
  int32_t InitSync(std::chrono::milliseconds timeout);
  void Uninit();
  bool Connected() const;

  uint32_t GetError() const { return rapiError_; }
  uint32_t GetLastError() const { return lastError_; }
  // The longest wait for one reply; a real connection gives up after a while too.
  void SetTimeout(std::chrono::milliseconds timeout) { timeoutMs_ = int(timeout.count()); }
  // While the flag (which must outlive the session) is set, every wait for the host, the
  // session's and its streams', fails within 100 ms: a program that is ending does not wait out
  // the time-outs of a handheld that stopped answering.
  void SetAbortFlag(const std::atomic<bool>* abort) { abort_ = abort; }
  uint32_t ProcessorType() const { return processorType_; }
  const std::u16string& DeviceName() const { return deviceName_; }

  bool GetSystemInfo(uint32_t& processorType);
  uint32_t CreateFile(const std::u16string& path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags);
  bool ReadFile(uint32_t handle, void* buffer, uint32_t n, uint32_t* got);
  bool WriteFile(uint32_t handle, const void* buffer, uint32_t n, uint32_t* written);
  bool CloseHandle(uint32_t handle);
  bool DeleteFile(const std::u16string& path);
  bool CreateDirectory(const std::u16string& path);
  bool FindAllFiles(const std::u16string& pattern, uint32_t flags, std::vector<FindData>& found);
  bool GetSpecialFolderPath(int csidl, std::u16string& path);

  int32_t RegCreateKeyEx(uint32_t key, const std::u16string& subKey, uint32_t& opened, uint32_t* disposition = nullptr);
  int32_t RegQueryValueEx(uint32_t key, const std::u16string& name, uint32_t& type, std::string& data);
  int32_t RegSetValueEx(uint32_t key, const std::u16string& name, uint32_t type, const void* data, uint32_t size);
  int32_t RegCloseKey(uint32_t key);
  int32_t RegDeleteKey(uint32_t key, const std::u16string& subKey);

  // Block mode: the input is handed over; output receives the export's output block.
  int32_t Invoke(const std::u16string& library, const std::u16string& function, std::vector<uint8_t> input,
                 std::vector<uint8_t>& output);
  // Stream mode: on success stream is the export's stream.
  int32_t InvokeStream(const std::u16string& library, const std::u16string& function, std::vector<uint8_t> input,
                       std::unique_ptr<RapiStream>& stream);

 private:
  // Sends one request and waits for its reply; false when the host could not be reached (the
  // connection is then closed and GetError() set).
  bool Call(uint32_t op, const FrameWriter& payload, uint32_t& result, std::string& replyPayload);
  // For the calls whose reply is only the host's success flag.
  bool CallForFlag(uint32_t op, const FrameWriter& payload);
  void Drop();
  // The host closes a connection that idles too long (or that it needs for a new peer). A
  // session that holds no file handle or registry key loses nothing with it and greets again;
  // one that does fails as before, since its handles went with the connection.
  int Revive(int fd);

  uint32_t openHandles_ = 0;
  uint32_t openKeys_ = 0;

  std::string socketPath_;
  mutable std::mutex mutex_;
  int fd_ = -1;
  int pendingFd_ = -1;
  bool cancelled_ = false;
  std::thread initThread_;
  int timeoutMs_ = 30000;
  const std::atomic<bool>* abort_ = nullptr;
  uint32_t rapiError_ = 0;
  uint32_t lastError_ = 0;
  uint32_t processorType_ = 0;
  std::u16string deviceName_;
};

// Announces a handheld's connects and disconnects: watches the host's socket, reconnecting
// every retry interval while there is no host, and calls back with the event codes (1 when a
// host answers, 3 when it goes away) on its own thread.
class ConnectionWatcher {
 public:
  using Callback = std::function<void(uint32_t code)>;
  ConnectionWatcher(std::string socketPath, Callback callback,
                    std::chrono::milliseconds retry = std::chrono::milliseconds(1000));
  ~ConnectionWatcher();
  ConnectionWatcher(const ConnectionWatcher&) = delete;
  ConnectionWatcher& operator=(const ConnectionWatcher&) = delete;
  bool Start();
  void Stop();

 private:
  void Run();
  std::string socketPath_;
  Callback callback_;
  std::chrono::milliseconds retry_;
  std::thread thread_;
  std::mutex mutex_;
  int fd_ = -1;
  bool stop_ = false;
  cv::Event wake_{true, false};
};

}  // namespace cv::rapi
