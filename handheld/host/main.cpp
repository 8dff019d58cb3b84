// cvdevice: plays the handheld on a folder and serves the desktop's RAPI calls on a Unix socket.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "handheld/host/Device.h"
#include "handheld/host/RapiServer.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: cvdevice --root DIR --socket PATH [--card NAME]... [--processor TYPE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, socketPath;
  std::vector<std::string> cards;
  cv::handheld::HostOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (arg == "--root") {
      root = value;
    } else if (arg == "--socket") {
      socketPath = value;
    } else if (arg == "--card") {
      if (value.empty() || value.find_first_of("\\/") != std::string::npos || value == "." || value == "..")
        return Usage();
      cards.push_back(value);
    } else if (arg == "--processor") {
      options.processorType = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    } else {
      return Usage();
    }
  }
  if (root.empty() || socketPath.empty()) return Usage();

  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  cv::handheld::DeviceRoot device(root);
  for (const char* folder : {"Windows", "My Documents"}) std::filesystem::create_directories(device.Folder() / folder, ec);
  device.UseRegistry();
  cv::handheld::SetStorageCards(device, cards);

  // Signals are taken by one thread, which stops the server; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  cv::handheld::RapiServer server(device, options);
  std::string error;
  if (!server.Listen(socketPath, &error)) {
    std::fprintf(stderr, "cvdevice: cannot listen on %s: %s\n", socketPath.c_str(), error.c_str());
    return 1;
  }
  std::fprintf(stderr, "cvdevice: handheld %s on %s\n", device.Folder().c_str(), socketPath.c_str());
  std::thread waiter([&server, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.Stop();
  });
  server.Run();
  // Run also returns when the socket fails; the waiting thread is then released the same way.
  ::kill(::getpid(), SIGTERM);
  waiter.join();
  return 0;
}
