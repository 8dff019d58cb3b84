// The socket protocol between the desktop's RAPI client and the handheld host, with its frame reader and writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv::rapi {

// The protocol on the host's Unix socket.
//
// Every message is a frame: a u32 length L, then L bytes. All integers are 32-bit
// little-endian. A receiver reads the length first and refuses (closing the connection)
// any frame with L < 4 or L > kMaxFrame before it allocates or reads anything more.
//
//   request  = u32 op, payload                          (client to host)
//   reply    = u32 result, u32 lastError, payload       (host to client, one per request)
//   event    = u32 code, u32 0                          (host to a watching client)
//
// Payload items, in the order each op lists them:
//   u32    4 bytes
//   bytes  u32 n, then n bytes; n must fit in what is left of the frame
//   text   bytes holding UTF-16LE without a terminator; n must be even
//
// A connection starts with HELLO; the host answers every other first request by closing.
// `result` is the op's own return value (BOOL, handle, LSTATUS or HRESULT, as named below);
// `lastError` is the handheld's Win32 last error after the op.
//
//   1  HELLO          u32 version (1)                  -> 1 | u32 processor type, text device name
//   2  SYSTEM_INFO                                      -> 1 | u32 processor type
//   3  CREATE_FILE    text path, u32 access, u32 share, u32 disposition, u32 flags
//                                                       -> handle (0xFFFFFFFF on failure)
//   4  READ_FILE      u32 handle, u32 n (<= kMaxIo)     -> BOOL | bytes read
//   5  WRITE_FILE     u32 handle, bytes (<= kMaxIo)     -> BOOL | u32 written
//   6  CLOSE_HANDLE   u32 handle                        -> BOOL
//   7  DELETE_FILE    text path                         -> BOOL
//   8  CREATE_DIR     text path                         -> BOOL
//   9  FIND_ALL_FILES text pattern, u32 flags           -> BOOL | u32 count, count x (u32 attributes,
//                                                          u32 size high, u32 size low, text name)
//   10 SPECIAL_FOLDER u32 CSIDL                         -> BOOL | text path
//   11 REG_CREATE_KEY u32 root or key, text sub-key     -> LSTATUS | u32 key, u32 disposition
//   12 REG_QUERY      u32 key, text value name          -> LSTATUS | u32 type, bytes data
//   13 REG_SET        u32 key, text value name, u32 type, bytes data -> LSTATUS
//   14 REG_CLOSE_KEY  u32 key                           -> LSTATUS
//   15 REG_DELETE_KEY u32 root or key, text sub-key     -> LSTATUS
//   16 INVOKE         text library, text export, bytes input -> HRESULT | bytes output
//   17 INVOKE_STREAM  text library, text export, bytes input -> HRESULT; after a reply of 0 the
//                     connection carries the export's stream as raw bytes in both directions
//                     until the export returns, when the host closes the connection
//   18 WATCH                                            -> 1; then events: code 1 (a handheld is
//                     connected) at once, code 3 (disconnected) when the host stops
//
// Registry strings (type 1) travel as UTF-16LE with their terminator, as RAPI carries them.
// Handles and keys belong to the connection that opened them and close with it.

constexpr uint32_t kProtocolVersion = 1;
constexpr uint32_t kMaxFrame = 64u * 1024 * 1024 + 4096;
constexpr uint32_t kMaxIo = 1024 * 1024;
constexpr uint32_t kInvalidHandle = 0xFFFFFFFF;

enum Op : uint32_t {
  kHello = 1,
  kSystemInfo = 2,
  kCreateFile = 3,
  kReadFile = 4,
  kWriteFile = 5,
  kCloseHandle = 6,
  kDeleteFile = 7,
  kCreateDirectory = 8,
  kFindAllFiles = 9,
  kSpecialFolder = 10,
  kRegCreateKey = 11,
  kRegQueryValue = 12,
  kRegSetValue = 13,
  kRegCloseKey = 14,
  kRegDeleteKey = 15,
  kInvoke = 16,
  kInvokeStream = 17,
  kWatch = 18,
};

// Event codes of a watch, the connection manager's notification numbers.
constexpr uint32_t kEventActive = 1;
constexpr uint32_t kEventDisconnection = 3;

// HRESULTs and codes of the RAPI layer.
constexpr int32_t kHrFail = int32_t(0x80004005);
constexpr int32_t kHrCancelled = int32_t(0x800704C7);
constexpr int32_t HresultFromWin32(uint32_t code) { return code ? int32_t(0x80070000u | (code & 0xFFFF)) : 0; }

// Builds a frame body.
class FrameWriter {
 public:
  FrameWriter& U32(uint32_t value);
  FrameWriter& Bytes(const void* data, size_t size);
  FrameWriter& Bytes(std::string_view data) { return Bytes(data.data(), data.size()); }
  FrameWriter& Text(std::u16string_view text);
  // Items already written by another writer, appended as they are.
  FrameWriter& Raw(std::string_view items) {
    body_.append(items);
    return *this;
  }
  const std::string& Body() const { return body_; }

 private:
  std::string body_;
};

// Reads a frame body; every item is checked against what is left before it is taken.
class FrameReader {
 public:
  explicit FrameReader(std::string_view body) : body_(body) {}
  // The reader keeps a view: a temporary body would be gone before it is read.
  explicit FrameReader(std::string&&) = delete;
  bool U32(uint32_t& value);
  bool Bytes(std::string& out, uint32_t limit = kMaxFrame);
  bool Text(std::u16string& out);
  size_t Left() const { return body_.size() - pos_; }

 private:
  std::string_view body_;
  size_t pos_ = 0;
};

// Socket helpers. timeoutMs < 0 waits without a limit; a send gives up when the peer takes no
// byte for timeoutMs. With an abort flag, every wait ends (failing) within 100 ms of its being set.
bool SendAll(int fd, const void* data, size_t size, int timeoutMs = -1, const std::atomic<bool>* abort = nullptr);
bool RecvExact(int fd, void* data, size_t size, int timeoutMs, const std::atomic<bool>* abort = nullptr);
bool SendFrame(int fd, std::string_view body, int timeoutMs = -1, const std::atomic<bool>* abort = nullptr);
// The length is checked (4..limit) before anything is allocated, and the body grows as its bytes
// arrive. timeoutMs bounds the whole frame. On failure body is left empty.
bool RecvFrame(int fd, std::string& body, int timeoutMs, uint32_t limit = kMaxFrame,
               const std::atomic<bool>* abort = nullptr);
// A connected stream socket to path; -1 on failure.
int ConnectUnix(const std::string& path);

}  // namespace cv::rapi
