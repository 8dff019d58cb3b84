// The handheld host's bounds against a local peer: frames that only announce their length, first
// frames before the greeting, idle connections, the connection cap and open files per connection.
#include <gtest/gtest.h>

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

TEST_F(HostLimits, ConnectionsOverTheCapAreClosedAndASlotThatEndsIsTakenAgain) {
  cv::handheld::HostOptions options;
  options.maxConnections = 2;
  InProcessHost host(Root(), Socket(), options);
  ASSERT_TRUE(host.Listening());
  const int a = Connect(host.Socket());
  const int b = Connect(host.Socket());
  ASSERT_TRUE(Greet(a));
  ASSERT_TRUE(Greet(b));
  const int c = Connect(host.Socket());
  ASSERT_GE(c, 0);
  EXPECT_TRUE(ClosedByHost(c));
  ::close(c);
  ::close(a);
  // The host notices the end of a on its own thread; a new connection is served soon after.
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    const int d = Connect(host.Socket());
    served = Greet(d);
    ::close(d);
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
  ::close(b);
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
