// The desktop's RAPI session over the handheld host's socket.
#include "platform/rapi/RapiSession.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

namespace cv::rapi {

namespace {

// The greeting that opens every connection; fills the processor type and name on success.
bool Hello(int fd, int timeoutMs, const std::atomic<bool>* abort, uint32_t& processor, std::u16string& name) {
  FrameWriter w;
  w.U32(kHello).U32(kProtocolVersion);
  std::string reply;
  if (!SendFrame(fd, w.Body(), timeoutMs, abort) || !RecvFrame(fd, reply, timeoutMs, kMaxFrame, abort)) return false;
  FrameReader r(reply);
  uint32_t result = 0, lastError = 0;
  // The order matters: result and lastError lead every reply, and the payload is read only once
  // result is 1. A reply cut short anywhere fails the greeting.
  return r.U32(result) && r.U32(lastError) && result == 1 && r.U32(processor) && r.Text(name);
}

}  // namespace

RapiStream::~RapiStream() { Release(); }

// Moves all n bytes or fails, so got ends as either n or 0. The bytes are raw, without frames, and
// a failure doesn't tell how many had arrived.
bool RapiStream::Read(void* buffer, uint32_t n, uint32_t* got) {
  if (got) *got = 0;
  if (fd_ < 0 || !RecvExact(fd_, buffer, n, timeoutMs_, abort_)) return false;
  if (got) *got = n;
  return true;
}

bool RapiStream::Write(const void* buffer, uint32_t n, uint32_t* put) {
  if (put) *put = 0;
  if (fd_ < 0 || !SendAll(fd_, buffer, n, timeoutMs_, abort_)) return false;
  if (put) *put = n;
  return true;
}

// May be called repeatedly: fd_ becomes -1, after which Read and Write fail at once and the
// destructor closes nothing.
void RapiStream::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

RapiSession::RapiSession(std::string socketPath) : socketPath_(std::move(socketPath)) {}

RapiSession::~RapiSession() { Uninit(); }

// Returns 0 at once while a thread connects and greets the host; the real outcome is in
// init->result once initEvent is set. The thread holds its own reference to init, so the caller
// may let go of it early.
int32_t RapiSession::InitEx(const std::shared_ptr<Init>& init) {
  // Joins the thread of an earlier attempt; assigning to a std::thread that is still joinable
  // would terminate the process.
  Uninit();
  rapiError_ = 0;
  lastError_ = 0;
  initThread_ = std::thread([this, init] {
    int fd = ConnectUnix(socketPath_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Published so that Uninit can interrupt a greeting that is waiting for the host.
      pendingFd_ = fd;
    }
    uint32_t processor = 0;
    std::u16string name;
    bool ok = fd >= 0 && Hello(fd, timeoutMs_, abort_, processor, name);
    int32_t hr = kHrFail;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pendingFd_ = -1;
      // Uninit sets cancelled_ under this same mutex, so a greeting that succeeds after the cancel
      // is closed here and never becomes the session's connection.
      if (ok && !cancelled_) {
        fd_ = fd;
        processorType_ = processor;
        deviceName_ = name;
        hr = 0;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    // The result must be stored before the event is set, because the waiter reads it as soon as it
    // wakes.
    init->result = hr;
    init->initEvent.Set();
  });
  return 0;
}

int32_t RapiSession::InitSync(std::chrono::milliseconds timeout) {
  auto init = std::make_shared<Init>();
  int32_t hr = InitEx(init);
  if (hr) return hr;
  if (!init->initEvent.Wait(timeout)) {
    // Cancels the attempt and joins its thread, so no connection can turn up after the timeout was
    // reported.
    Uninit();
    return kHrFail;
  }
  if (init->result != 0) Uninit();
  return init->result;
}

void RapiSession::Uninit() {
  openHandles_ = openKeys_ = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    // Shutdown wakes the thread out of its wait but leaves the descriptor open, since the thread
    // still owns it and closes it itself.
    if (pendingFd_ >= 0) ::shutdown(pendingFd_, SHUT_RDWR);
  }
  // The mutex must be free during the join: the thread takes it to finish, and would otherwise
  // never end.
  if (initThread_.joinable()) initThread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared only after the join, so the old thread can't miss the cancel and the next InitEx
  // starts afresh.
  cancelled_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Tells only whether a descriptor is held. A host that has gone away is noticed at the next Call.
bool RapiSession::Connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0;
}

// Used when an exchange breaks off: a late reply left on the connection would be taken for the
// answer to the next request. Handles and keys end with their connection, so their counts return
// to zero.
void RapiSession::Drop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  openHandles_ = openKeys_ = 0;
}

namespace {

// The host has closed its end: nothing is owed on a request connection between calls, so
// anything readable is the end (or a reset).
bool ClosedByHost(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  if (::poll(&pfd, 1, 0) <= 0) return false;
  char byte = 0;
  // Peeking leaves any byte in place. Only an end of stream or a real error counts as closed.
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

}  // namespace

// Gives the descriptor to use for the next request, replacing a connection the host has closed.
// With handles or keys open it keeps the old one, because their numbers mean nothing on another
// connection.
int RapiSession::Revive(int fd) {
  if (!ClosedByHost(fd) || openHandles_ != 0 || openKeys_ != 0) return fd;
  int fresh = ConnectUnix(socketPath_);
  uint32_t processor = 0;
  std::u16string name;
  if (fresh >= 0 && !Hello(fresh, timeoutMs_, abort_, processor, name)) {
    ::close(fresh);
    fresh = -1;
  }
  if (fresh < 0) return fd;  // the call fails on the old connection, as it would have
  std::lock_guard<std::mutex> lock(mutex_);
  // The greeting ran without the mutex, so the session's connection may have changed meanwhile.
  // The current one wins and the fresh one is closed.
  if (fd_ != fd) {
    ::close(fresh);
    return fd_;
  }
  ::close(fd_);
  fd_ = fresh;
  return fresh;
}

// True means that a well-formed reply came, not that the operation succeeded; callers judge that
// by result. A failed exchange drops the connection and sets rapiError_, while lastError_ keeps
// its earlier value.
bool RapiSession::Call(uint32_t op, const FrameWriter& payload, uint32_t& result, std::string& replyPayload) {
  result = 0;
  replyPayload.clear();
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = fd_;
  }
  if (fd < 0) {
    rapiError_ = uint32_t(kHrFail);
    return false;
  }
  fd = Revive(fd);
  FrameWriter request;
  request.U32(op);
  std::string body = request.Body() + payload.Body();
  std::string reply;
  uint32_t lastError = 0;
  if (!SendFrame(fd, body, timeoutMs_, abort_) || !RecvFrame(fd, reply, timeoutMs_, kMaxFrame, abort_)) {
    Drop();
    rapiError_ = uint32_t(kHrFail);
    return false;
  }
  FrameReader r(reply);
  if (!r.U32(result) || !r.U32(lastError)) {
    Drop();
    rapiError_ = uint32_t(kHrFail);
    return false;
  }
  rapiError_ = 0;
  lastError_ = lastError;
  // Skips the result and lastError words, four bytes each. Both were read above, so the reply has
  // at least 8 bytes and the payload may be empty.
  replyPayload.assign(reply, 8);
  return true;
}

bool RapiSession::GetSystemInfo(uint32_t& processorType) {
  uint32_t result = 0;
  std::string reply;
  if (!Call(kSystemInfo, FrameWriter(), result, reply)) return false;
  FrameReader r(reply);
  return result && r.U32(processorType);
}

uint32_t RapiSession::CreateFile(const std::u16string& path, uint32_t access, uint32_t share, uint32_t disposition,
                                 uint32_t flags) {
  FrameWriter w;
  w.Text(path).U32(access).U32(share).U32(disposition).U32(flags);
  uint32_t result = 0;
  std::string reply;
  if (!Call(kCreateFile, w, result, reply)) return kInvalidHandle;
  // While this count is above zero, Revive won't replace the connection.
  if (result != kInvalidHandle) ++openHandles_;
  return result;
}

bool RapiSession::ReadFile(uint32_t handle, void* buffer, uint32_t n, uint32_t* got) {
  if (got) *got = 0;
  // One call reads at most kMaxIo bytes, so a caller wanting more must repeat it and go by got.
  if (n > kMaxIo) n = kMaxIo;
  FrameWriter w;
  w.U32(handle).U32(n);
  uint32_t result = 0;
  std::string reply, data;
  if (!Call(kReadFile, w, result, reply)) return false;
  FrameReader r(reply);
  // The limit n keeps a reply longer than the request from overrunning the caller's buffer.
  if (!result || !r.Bytes(data, n)) return false;
  std::memcpy(buffer, data.data(), data.size());
  if (got) *got = uint32_t(data.size());
  return true;
}

bool RapiSession::WriteFile(uint32_t handle, const void* buffer, uint32_t n, uint32_t* written) {
  if (written) *written = 0;
  uint32_t done = 0;
  const char* p = static_cast<const char*>(buffer);
  // A write of 2.5 MiB goes out as pieces of 1, 1 and 0.5 MiB. With n = 0 the loop still runs
  // once, so an empty write reaches the host too.
  while (done < n || n == 0) {
    uint32_t piece = std::min(n - done, kMaxIo);
    FrameWriter w;
    w.U32(handle).Bytes(p + done, piece);
    uint32_t result = 0, put = 0;
    std::string reply;
    if (!Call(kWriteFile, w, result, reply)) return false;
    FrameReader r(reply);
    if (!result || !r.U32(put)) return false;
    done += put;
    if (written) *written = done;
    // A piece taken only in part ends the loop; the method then returns false, with written
    // telling how much was stored.
    if (put < piece || n == 0) break;
  }
  return done == n;
}

bool RapiSession::CallForFlag(uint32_t op, const FrameWriter& payload) {
  uint32_t result = 0;
  std::string reply;
  return Call(op, payload, result, reply) && result;
}

bool RapiSession::CloseHandle(uint32_t handle) {
  FrameWriter w;
  w.U32(handle);
  const bool closed = CallForFlag(kCloseHandle, w);
  // A failed Call has already zeroed the count through Drop, hence the test before counting down.
  if (openHandles_ > 0) --openHandles_;
  return closed;
}

bool RapiSession::DeleteFile(const std::u16string& path) {
  FrameWriter w;
  w.Text(path);
  return CallForFlag(kDeleteFile, w);
}

bool RapiSession::CreateDirectory(const std::u16string& path) {
  FrameWriter w;
  w.Text(path);
  return CallForFlag(kCreateDirectory, w);
}

bool RapiSession::FindAllFiles(const std::u16string& pattern, uint32_t flags, std::vector<FindData>& found) {
  found.clear();
  FrameWriter w;
  w.Text(pattern).U32(flags);
  uint32_t result = 0, count = 0;
  std::string reply;
  if (!Call(kFindAllFiles, w, result, reply) || !result) return false;
  FrameReader r(reply);
  if (!r.U32(count)) return false;
  // The count isn't used to reserve memory: one larger than the frame can hold fails at the first
  // missing entry. The entries read before that stay in found.
  for (uint32_t i = 0; i < count; ++i) {
    FindData d;
    uint32_t high = 0, low = 0;
    if (!r.U32(d.attributes) || !r.U32(high) || !r.U32(low) || !r.Text(d.name)) return false;
    // High 1 and low 5 give 4294967301 bytes.
    d.size = (uint64_t(high) << 32) | low;
    found.push_back(std::move(d));
  }
  return true;
}

bool RapiSession::GetSpecialFolderPath(int csidl, std::u16string& path) {
  FrameWriter w;
  w.U32(uint32_t(csidl));
  uint32_t result = 0;
  std::string reply;
  if (!Call(kSpecialFolder, w, result, reply) || !result) return false;
  FrameReader r(reply);
  return r.Text(path);
}

int32_t RapiSession::RegCreateKeyEx(uint32_t key, const std::u16string& subKey, uint32_t& opened, uint32_t* disposition) {
  opened = 0;
  FrameWriter w;
  w.U32(key).Text(subKey);
  uint32_t result = 0, disp = 0;
  std::string reply;
  if (!Call(kRegCreateKey, w, result, reply)) return kHrFail;
  FrameReader r(reply);
  if (result == 0 && r.U32(opened) && r.U32(disp) && disposition) *disposition = disp;
  // Open keys tie the session to its connection just as open handles do.
  if (result == 0) ++openKeys_;
  return int32_t(result);
}

int32_t RapiSession::RegQueryValueEx(uint32_t key, const std::u16string& name, uint32_t& type, std::string& data) {
  FrameWriter w;
  w.U32(key).Text(name);
  uint32_t result = 0;
  std::string reply;
  if (!Call(kRegQueryValue, w, result, reply)) return kHrFail;
  FrameReader r(reply);
  // A success code whose payload can't be read is reported as a failure, so the caller doesn't use
  // an unset type or data.
  if (result == 0 && !(r.U32(type) && r.Bytes(data))) return kHrFail;
  return int32_t(result);
}

int32_t RapiSession::RegSetValueEx(uint32_t key, const std::u16string& name, uint32_t type, const void* data,
                                   uint32_t size) {
  FrameWriter w;
  w.U32(key).Text(name).U32(type).Bytes(data, size);
  uint32_t result = 0;
  std::string reply;
  return Call(kRegSetValue, w, result, reply) ? int32_t(result) : kHrFail;
}

int32_t RapiSession::RegCloseKey(uint32_t key) {
  FrameWriter w;
  w.U32(key);
  uint32_t result = 0;
  std::string reply;
  const bool called = Call(kRegCloseKey, w, result, reply);
  if (openKeys_ > 0) --openKeys_;
  return called ? int32_t(result) : kHrFail;
}

int32_t RapiSession::RegDeleteKey(uint32_t key, const std::u16string& subKey) {
  FrameWriter w;
  w.U32(key).Text(subKey);
  uint32_t result = 0;
  std::string reply;
  return Call(kRegDeleteKey, w, result, reply) ? int32_t(result) : kHrFail;
}

int32_t RapiSession::Invoke(const std::u16string& library, const std::u16string& function, std::vector<uint8_t> input,
                            std::vector<uint8_t>& output) {
  output.clear();
  FrameWriter w;
  w.Text(library).Text(function).Bytes(input.data(), input.size());
  input.clear();
  uint32_t result = 0;
  std::string reply, data;
  if (!Call(kInvoke, w, result, reply)) return kHrFail;
  FrameReader r(reply);
  // The output block is read whatever the result, so output can be filled even when a failing
  // HRESULT is returned. A reply without the block is a failure.
  if (!r.Bytes(data)) return kHrFail;
  output.assign(data.begin(), data.end());
  return int32_t(result);
}

int32_t RapiSession::InvokeStream(const std::u16string& library, const std::u16string& function,
                                  std::vector<uint8_t> input, std::unique_ptr<RapiStream>& stream) {
  stream.reset();
  // The session must be connected although its own connection isn't used below.
  if (!Connected()) {
    rapiError_ = uint32_t(kHrFail);
    return kHrFail;
  }
  // The stream gets a connection of its own, so that the session stays usable beside it.
  int fd = ConnectUnix(socketPath_);
  uint32_t processor = 0;
  std::u16string name;
  if (fd < 0 || !Hello(fd, timeoutMs_, abort_, processor, name)) {
    if (fd >= 0) ::close(fd);
    rapiError_ = uint32_t(kHrFail);
    return kHrFail;
  }
  FrameWriter w;
  // This request bypasses Call, so the op word is written here. A failure closes just this extra
  // connection and leaves the session's own as it was.
  w.U32(kInvokeStream).Text(library).Text(function).Bytes(input.data(), input.size());
  std::string reply;
  uint32_t result = 0, lastError = 0;
  if (!SendFrame(fd, w.Body(), timeoutMs_, abort_) || !RecvFrame(fd, reply, timeoutMs_, kMaxFrame, abort_)) {
    ::close(fd);
    rapiError_ = uint32_t(kHrFail);
    return kHrFail;
  }
  FrameReader r(reply);
  if (!r.U32(result) || !r.U32(lastError) || result != 0) {
    ::close(fd);
    rapiError_ = 0;
    lastError_ = lastError;
    // A zero result gets here only when the reply was too short, and returning it would look like
    // success without a stream.
    return result ? int32_t(result) : kHrFail;
  }
  rapiError_ = 0;
  // The stream now owns fd and closes it when released. From here on the connection carries raw
  // bytes, not frames.
  stream.reset(new RapiStream(fd, timeoutMs_, abort_));
  return 0;
}

}  // namespace cv::rapi
