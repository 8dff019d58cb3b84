// Fuzz target: the handheld host's socket server on any bytes from one connection.
//
// One host serves a temporary handheld folder for the whole run. Each input is sent as it is on a
// new connection (frame lengths, the greeting, every op and its payload), the writing side is then
// closed and the replies are read to the end. The folder is emptied now and then.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "handheld/host/RapiServer.h"
#include "platform/rapi/RapiProtocol.h"

namespace {

namespace fs = std::filesystem;

struct Host {
  fs::path root;
  std::string socket;
  std::unique_ptr<cv::handheld::RapiServer> server;
  std::thread thread;
};

Host& TheHost() {
  static Host* host = [] {
    std::signal(SIGPIPE, SIG_IGN);
    auto* h = new Host;
    const char* dir = std::getenv("TMPDIR");
    std::string templ = std::string(dir != nullptr ? dir : "/tmp") + "/device_host_fuzz_XXXXXX";
    if (!mkdtemp(templ.data())) std::abort();
    h->root = fs::path(templ) / "handheld";
    h->socket = (fs::path(templ) / "rapi.sock").string();
    fs::create_directories(h->root / "Windows");
    cv::handheld::DeviceRoot device(h->root);
    device.UseRegistry();
    cv::handheld::HostOptions options;
    options.greetingTimeoutMs = 1000;
    h->server = std::make_unique<cv::handheld::RapiServer>(device, options);
    std::string error;
    if (!h->server->Listen(h->socket, &error)) std::abort();
    h->thread = std::thread([h] { h->server->Run(); });
    return h;
  }();
  return *host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host& host = TheHost();
  static unsigned runs = 0;
  if (++runs % 1000 == 0) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(host.root, ec))
      if (entry.path().filename() != "Windows" && entry.path().filename() != ".registry.db" &&
          entry.path().filename().string().rfind(".registry.db", 0) != 0)
        fs::remove_all(entry.path(), ec);
  }
  const int fd = cv::rapi::ConnectUnix(host.socket);
  if (fd < 0) std::abort();
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  cv::rapi::SendAll(fd, data, size);
  ::shutdown(fd, SHUT_WR);
  char buffer[65536];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
  // The connection's thread may still be letting go of what it held.
  host.server->WaitIdle();
  return 0;
}
