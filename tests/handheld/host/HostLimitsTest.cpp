// The handheld host's bounds against local peers: frames that only announce their length, first
// frames before the greeting, idle connections after it, the connection cap, the bytes held across
// connections and open files per connection.
#include <gtest/gtest.h>

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "handheld/host/RapiServer.h"
#include "platform/rapi/RapiProtocol.h"
#include "platform/rapi/RapiSession.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
namespace rapi = cv::rapi;
using Clock = std::chrono::steady_clock;

namespace {

// One host served from a thread of the test, stopped at the end.
class InProcessHost {
 public:
  InProcessHost(const fs::path& root, const fs::path& socket, cv::handheld::HostOptions options)
      : socket_(socket.string()), server_(cv::handheld::DeviceRoot(root), std::move(options)) {
    std::string error;
    listening_ = server_.Listen(socket_, &error);
    if (listening_) thread_ = std::thread([this] { server_.Run(); });
  }
  ~InProcessHost() {
    server_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  bool Listening() const { return listening_; }
  const std::string& Socket() const { return socket_; }
  const cv::handheld::RapiServer& Server() const { return server_; }

 private:
  std::string socket_;
  cv::handheld::RapiServer server_;
  bool listening_ = false;
  std::thread thread_;
};

// A raw connection whose receives give up after two seconds, so no case can hang.
int Connect(const std::string& socket) {
  const int fd = rapi::ConnectUnix(socket);
  timeval limit{2, 0};
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

bool Greet(int fd) {
  rapi::FrameWriter hello;
  hello.U32(rapi::kHello).U32(rapi::kProtocolVersion);
  std::string reply;
  return rapi::SendFrame(fd, hello.Body()) && rapi::RecvFrame(fd, reply, 2000) && reply.size() >= 8 && reply[0] == 1;
}

// True when the host closed the connection (an orderly end, not the two-second limit).
bool ClosedByHost(int fd) {
  char byte = 0;
  return ::recv(fd, &byte, 1, 0) == 0;
}

// True when the host has closed the connection by now, without waiting.
bool ClosedAlready(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  char byte = 0;
  return ::poll(&pfd, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// The start of a frame: its announced length and the first bytes of its body.
std::string FrameStart(uint32_t announced, size_t sent) {
  std::string bytes = {char(announced & 0xFF), char((announced >> 8) & 0xFF), char((announced >> 16) & 0xFF),
                       char(announced >> 24)};
  bytes += std::string("\x10\x00\x00\x00", 4);  // INVOKE
  bytes.resize(4 + sent, 'p');
  return bytes;
}

// The heap this process has in use, as the host's buffers live in it.
size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

class HostLimits : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Root()); }
  fs::path Root() const { return dir_.Path() / "handheld"; }
  fs::path Socket() const { return dir_.Path() / "rapi.sock"; }
  cv::test::TempDir dir_;
};

}  // namespace

TEST(FrameReader, AnAnnouncedFrameTakesMemoryOnlyAsItsBytesArrive) {
  int pair[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  // 64 MiB announced, 100 bytes sent, then the peer goes.
  const uint32_t n = rapi::kMaxFrame - 1;
  const char length[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
  ASSERT_TRUE(rapi::SendAll(pair[1], length, 4));
  ASSERT_TRUE(rapi::SendAll(pair[1], std::string(100, 'x').data(), 100));
  ::close(pair[1]);
  std::string body;
  EXPECT_FALSE(rapi::RecvFrame(pair[0], body, 2000));
  EXPECT_LT(body.capacity(), 1024u * 1024u);
  ::close(pair[0]);

  // A whole frame of several growth steps arrives intact.
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  std::string sent(300000, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = char(i * 7);
  std::thread writer([&] { rapi::SendFrame(pair[1], sent); });
  EXPECT_TRUE(rapi::RecvFrame(pair[0], body, 2000));
  writer.join();
  EXPECT_EQ(sent, body);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(HostLimits, BeforeTheGreetingOnlyASmallFrameIsTakenAndOnlyForAWhile) {
  cv::handheld::HostOptions options;
  options.greetingTimeoutMs = 200;
  InProcessHost host(Root(), Socket(), options);
  ASSERT_TRUE(host.Listening());

  // A first frame of 1 MiB is refused at its length, without waiting for its bytes.
  int fd = Connect(host.Socket());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(rapi::SendAll(fd, "\x00\x00\x10\x00", 4));
  EXPECT_TRUE(ClosedByHost(fd));
  ::close(fd);

  // A connection that says nothing is closed after the greeting time.
  fd = Connect(host.Socket());
  ASSERT_GE(fd, 0);
  const auto start = Clock::now();
  EXPECT_TRUE(ClosedByHost(fd));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
  ::close(fd);

  // After the greeting the protocol's own limit holds, and the connection may idle.
  fd = Connect(host.Socket());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Greet(fd));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  rapi::FrameWriter info;
  info.U32(rapi::kSystemInfo);
  std::string reply;
  ASSERT_TRUE(rapi::SendFrame(fd, info.Body()));
  EXPECT_TRUE(rapi::RecvFrame(fd, reply, 2000));
  ::close(fd);
}

TEST_F(HostLimits, QuietPeersAfterTheGreetingAreClosedAndWatchersAndTricklesAreNot) {
  cv::handheld::HostOptions options;
  options.idleTimeoutMs = 300;
  InProcessHost host(Root(), Socket(), options);
  ASSERT_TRUE(host.Listening());

  // Greeted and then silent; greeted and then half a frame: both are closed after the limit.
  struct Case {
    const char* what;
    std::string after;
  };
  const Case cases[] = {{"silent after the greeting", ""}, {"half a frame", FrameStart(4096, 1000)}};
  for (const Case& c : cases) {
    const int fd = Connect(host.Socket());
    ASSERT_TRUE(Greet(fd)) << c.what;
    if (!c.after.empty()) {
      ASSERT_TRUE(rapi::SendAll(fd, c.after.data(), c.after.size()));
    }
    const auto start = Clock::now();
    EXPECT_TRUE(ClosedByHost(fd)) << c.what;
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250)) << c.what;
    EXPECT_LT(waited, std::chrono::milliseconds(1500)) << c.what;
    ::close(fd);
  }

  // A watcher only listens and stays; a peer that sends a byte now and then is not idle.
  const int watcher = Connect(host.Socket());
  ASSERT_TRUE(Greet(watcher));
  rapi::FrameWriter watch;
  watch.U32(rapi::kWatch);
  std::string reply;
  ASSERT_TRUE(rapi::SendFrame(watcher, watch.Body()));
  ASSERT_TRUE(rapi::RecvFrame(watcher, reply, 2000));
  const int slow = Connect(host.Socket());
  ASSERT_TRUE(Greet(slow));
  rapi::FrameWriter info;
  info.U32(rapi::kSystemInfo);
  std::string frame = std::string("\x04\x00\x00\x00", 4) + info.Body();
  for (char byte : frame) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(rapi::SendAll(slow, &byte, 1));
  }
  EXPECT_TRUE(rapi::RecvFrame(slow, reply, 2000)) << "a trickle of 8 bytes over 1.2 s is served";
  EXPECT_FALSE(ClosedAlready(watcher));
  ::close(slow);
  ::close(watcher);
}

TEST_F(HostLimits, WhenEverySlotIsTakenTheLongestIdlePeerMakesRoom) {
  cv::handheld::HostOptions options;
  options.maxConnections = 3;
  InProcessHost host(Root(), Socket(), options);
  ASSERT_TRUE(host.Listening());
  int idle[3];
  for (int& fd : idle) {
    fd = Connect(host.Socket());
    ASSERT_TRUE(Greet(fd));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The newest of them spoke last; the first is the longest idle.
  rapi::FrameWriter info;
  info.U32(rapi::kSystemInfo);
  std::string reply;
  ASSERT_TRUE(rapi::SendFrame(idle[0], info.Body()) && rapi::RecvFrame(idle[0], reply, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  // The desktop comes: it is served, and the peer idle longest (the second) has gone for it.
  rapi::RapiSession desktop(host.Socket());
  ASSERT_EQ(0, desktop.InitSync(std::chrono::milliseconds(3000)));
  uint32_t processor = 0;
  EXPECT_TRUE(desktop.GetSystemInfo(processor));
  EXPECT_TRUE(ClosedByHost(idle[1]));
  EXPECT_FALSE(ClosedAlready(idle[0]));
  EXPECT_FALSE(ClosedAlready(idle[2]));
  for (int fd : idle) ::close(fd);
}

TEST_F(HostLimits, BytesHeldAcrossConnectionsStayWithinTheBound) {
  cv::handheld::HostOptions options;
  options.maxHeldBytes = 1 << 20;
  InProcessHost host(Root(), Socket(), options);
  ASSERT_TRUE(host.Listening());
  // Eight peers each send 900 KiB of a 2 MiB frame and stop: 7 MiB if the host kept them all.
  const size_t before = HeapInUse();
  std::vector<int> peers;
  const std::string part = FrameStart(2 << 20, 900 * 1024);
  for (int i = 0; i < 8; ++i) {
    const int fd = Connect(host.Socket());
    ASSERT_TRUE(Greet(fd));
    std::thread sender([&] { rapi::SendAll(fd, part.data(), part.size(), 2000); });
    sender.join();
    peers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const size_t grown = HeapInUse() - std::min(before, HeapInUse());
  EXPECT_LT(grown, size_t(3) << 20) << "the host holds " << grown << " bytes";
  EXPECT_LE(host.Server().HeldBytes(), options.maxHeldBytes);

  // A desktop's large request still gets through: the longest-idle holders make room for it.
  rapi::RapiSession desktop(host.Socket());
  ASSERT_EQ(0, desktop.InitSync(std::chrono::milliseconds(3000)));
  std::vector<uint8_t> output;
  const int32_t hr = desktop.Invoke(u"\\Windows\\none.dll", u"Export", std::vector<uint8_t>(700 * 1024, 7), output);
  EXPECT_EQ(0u, desktop.GetError()) << "the request reached the host";
  EXPECT_NE(0, hr);  // no such library
  for (int fd : peers) ::close(fd);
}

TEST_F(HostLimits, ASessionWhoseIdleConnectionWasClosedGreetsAgain) {
  cv::handheld::HostOptions options;
  options.idleTimeoutMs = 200;
  InProcessHost host(Root(), Socket(), options);
  ASSERT_TRUE(host.Listening());
  rapi::RapiSession session(host.Socket());
  ASSERT_EQ(0, session.InitSync(std::chrono::milliseconds(3000)));
  uint32_t processor = 0;
  ASSERT_TRUE(session.GetSystemInfo(processor));
  // The desktop's session idles while its stream works (or while the user reads); the host
  // closes the quiet connection, and the next call takes a new one.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(session.GetSystemInfo(processor));
  EXPECT_EQ(0u, session.GetError());
  // A session with a file open cannot: the handle went with the connection.
  const uint32_t file = session.CreateFile(u"\\kept", rapi::GENERIC_WRITE, 0, rapi::CREATE_ALWAYS, 0x80);
  ASSERT_NE(rapi::kInvalidHandle, file);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  uint32_t written = 0;
  EXPECT_FALSE(session.WriteFile(file, "x", 1, &written));
  EXPECT_NE(0u, session.GetError());
}

TEST_F(HostLimits, OpenFilesPerConnectionAreCapped) {
  cv::handheld::HostOptions options;
  options.maxOpenFiles = 3;
  InProcessHost host(Root(), Socket(), options);
  ASSERT_TRUE(host.Listening());
  rapi::RapiSession session(host.Socket());
  ASSERT_EQ(0, session.InitSync(std::chrono::milliseconds(3000)));
  std::vector<uint32_t> handles;
  for (int i = 0; i < 3; ++i) {
    const std::u16string name = u"\\My file " + std::u16string(1, char16_t(u'0' + i));
    handles.push_back(session.CreateFile(name, rapi::GENERIC_WRITE, 0, rapi::CREATE_ALWAYS, 0x80));
    ASSERT_NE(rapi::kInvalidHandle, handles.back());
  }
  EXPECT_EQ(rapi::kInvalidHandle, session.CreateFile(u"\\one more", rapi::GENERIC_WRITE, 0, rapi::CREATE_ALWAYS, 0x80));
  EXPECT_EQ(cv::handheld::kErrorTooManyOpenFiles, session.GetLastError());
  EXPECT_FALSE(fs::exists(Root() / "one more"));
  ASSERT_TRUE(session.CloseHandle(handles[0]));
  const uint32_t again = session.CreateFile(u"\\one more", rapi::GENERIC_WRITE, 0, rapi::CREATE_ALWAYS, 0x80);
  EXPECT_NE(rapi::kInvalidHandle, again);
  // Another connection has its own allowance.
  rapi::RapiSession other(host.Socket());
  ASSERT_EQ(0, other.InitSync(std::chrono::milliseconds(3000)));
  EXPECT_NE(rapi::kInvalidHandle, other.CreateFile(u"\\theirs", rapi::GENERIC_WRITE, 0, rapi::CREATE_ALWAYS, 0x80));
}
