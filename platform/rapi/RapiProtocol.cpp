// Frames of the RAPI socket protocol and the socket reads and writes under them.
#include "platform/rapi/RapiProtocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/rapi/TextCodec.h"

namespace cv::rapi {

FrameWriter& FrameWriter::U32(uint32_t v) {
  // The least significant byte goes first whatever the machine's own byte order, so 0x01020304 is
  // sent as 04 03 02 01.
  char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  body_.append(b, 4);
  return *this;
}

FrameWriter& FrameWriter::Bytes(const void* data, size_t size) {
  U32(uint32_t(size));
  // An empty item is just its four length bytes, and data may be null then.
  if (size) body_.append(static_cast<const char*>(data), size);
  return *this;
}

// The length sent counts bytes, not characters: a text of three UTF-16 units has length 6.
FrameWriter& FrameWriter::Text(std::u16string_view text) { return Bytes(Utf16Bytes(text)); }

bool FrameReader::U32(uint32_t& v) {
  // A failed read leaves both v and the position as they were.
  if (Left() < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(body_.data() + pos_);
  v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  pos_ += 4;
  return true;
}

bool FrameReader::Bytes(std::string& out, uint32_t limit) {
  uint32_t n = 0;
  // Comparing n with what is left, rather than adding it to the position, keeps a huge length from
  // overflowing. On failure out is untouched, but the length word may already be consumed, so the
  // frame can't be read further.
  if (!U32(n) || n > limit || n > Left()) return false;
  out.assign(body_.data() + pos_, n);
  pos_ += n;
  return true;
}

bool FrameReader::Text(std::u16string& out) {
  std::string bytes;
  if (!Bytes(bytes) || bytes.size() % 2) return false;
  out = Utf16FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return true;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a wait looks at its abort flag.
constexpr int kAbortSliceMs = 100;

// Waits until fd is ready for events: false at the deadline (when limited), when abort is set,
// or when the wait itself fails.
bool WaitReady(int fd, short events, SteadyClock::time_point deadline, bool limited, const std::atomic<bool>* abort) {
  for (;;) {
    if (abort && abort->load()) return false;
    int wait = -1;
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return false;
      // With 5000 ms left and an abort flag, the slice below cuts this to 100 ms. A poll that
      // returns 0 only goes round the loop, where flag and deadline are looked at again.
      wait = int(left.count());
    }
    if (abort && (wait < 0 || wait > kAbortSliceMs)) wait = kAbortSliceMs;
    pollfd pfd{fd, events, 0};
    const int r = ::poll(&pfd, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    // An error or hang-up on the socket also counts as ready; the send or recv that follows
    // reports it.
    if (r > 0) return true;
  }
}

}  // namespace

bool SendAll(int fd, const void* data, size_t size, int timeoutMs, const std::atomic<bool>* abort) {
  const char* p = static_cast<const char*>(data);
  // The limit is on progress: a peer that takes bytes slowly is waited for, one that takes
  // none for timeoutMs is given up.
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (size > 0) {
    if (abort && abort->load()) return false;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process. MSG_DONTWAIT keeps a full socket buffer from blocking here, past the deadline
    // and the abort flag.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(fd, POLLOUT, deadline, timeoutMs >= 0, abort)) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
    deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  }
  return true;
}

bool RecvExact(int fd, void* data, size_t size, int timeoutMs, const std::atomic<bool>* abort) {
  char* p = static_cast<char*>(data);
  // Unlike in SendAll, the deadline is fixed once for the whole read, and bytes that arrive don't
  // extend it.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (size > 0) {
    if (!WaitReady(fd, POLLIN, deadline, timeoutMs >= 0, abort)) return false;
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed its end; the buffer may then hold part of the data.
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool SendFrame(int fd, std::string_view body, int timeoutMs, const std::atomic<bool>* abort) {
  // Refused before a byte is sent, so the connection stays in step.
  if (body.size() > kMaxFrame) return false;
  uint32_t n = uint32_t(body.size());
  char b[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
  std::string frame(b, 4);
  frame.append(body);
  return SendAll(fd, frame.data(), frame.size(), timeoutMs, abort);
}

bool RecvFrame(int fd, std::string& body, int timeoutMs, uint32_t limit, const std::atomic<bool>* abort) {
  body.clear();
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  // Gives -1 for no limit and 0 for time run out. The loop must test for 0 itself, before
  // RecvExact is called.
  auto left = [&] {
    if (timeoutMs < 0) return -1;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return ms.count() > 0 ? int(ms.count()) : 0;
  };
  unsigned char b[4];
  if (!RecvExact(fd, b, 4, timeoutMs, abort)) return false;
  uint32_t n = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  if (n < 4 || n > limit) return false;
  // The buffer grows with the bytes that arrive, at most doubling each time: a peer that only
  // announces a long frame makes the reader hold nothing.
  constexpr size_t kFirstStep = 64 * 1024;
  size_t have = 0;
  while (have < n) {
    // For n = 200000 the steps are 65536, 65536 and 68928 bytes.
    const size_t step = std::min<size_t>(n - have, std::max(have, kFirstStep));
    body.resize(have + step);
    const int wait = left();
    if (wait == 0 || !RecvExact(fd, body.data() + have, step, wait, abort)) {
      // The swap releases the buffer's memory as well as emptying it, which clear() need not do.
      std::string().swap(body);
      return false;
    }
    have += step;
  }
  return true;
}

int ConnectUnix(const std::string& path) {
  sockaddr_un addr{};
  // A path that just fills sun_path is refused too, since the copy below includes the terminator.
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace cv::rapi
