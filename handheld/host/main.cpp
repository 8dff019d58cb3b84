// cvdevice: plays the handheld on a folder and serves the desktop's RAPI calls on a Unix socket.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "handheld/host/Device.h"
#include "handheld/host/RapiServer.h"
#include "platform/GuardedMain.h"

namespace {

// Shared by the help text and by Usage, which prints it after each complaint about the command
// line.
constexpr char kUsage[] = "usage: cvdevice --root DIR --socket PATH [--card NAME]... [--processor TYPE]\n";

void PrintHelp() {
  std::printf(
      "cvdevice: plays a handheld for the desktop's device transfer. The handheld's files are the\n"
      "folder DIR (which must exist), its registry and databases live in it, and the desktop reaches\n"
      "it through the Unix socket PATH.\n\n%s\n"
      "  --root DIR        the handheld's folder\n"
      "  --socket PATH     where to listen (a socket left by a host that is gone is replaced)\n"
      "  --card NAME       a folder at the root of DIR that is a storage card (repeatable)\n"
      "  --processor TYPE  the processor type the handheld reports (default 2577), one of:\n",
      kUsage);
  for (const auto& type : cv::handheld::kProcessorTypes) std::printf("                      %6u  %s\n", type.value, type.name);
  std::printf("  --help            this text\n");
}

// Detail is printed directly after problem, so a problem text that takes a detail ends in a space.
// The returned 2 becomes Run's result for a bad command line.
int Usage(const char* problem, const std::string& detail = {}) {
  std::fprintf(stderr, "cvdevice: %s%s\n%s", problem, detail.c_str(), kUsage);
  return 2;
}

bool ParseProcessor(const std::string& text, uint32_t* value) {
  // Nine digits at most keep the number below 2^32, so neither strtoul nor the cast can overflow.
  // The digit test also turns away the signs and leading spaces that strtoul would accept.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto number = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
  for (const auto& type : cv::handheld::kProcessorTypes) {
    if (type.value == number) {
      *value = number;
      return true;
    }
  }
  // Reached for a well-formed number that is not in the table, such as 2578; *value then keeps its
  // earlier content, the default in HostOptions.
  return false;
}

// Returns 0 after help or a finished run, 1 when the folder is missing or the socket cannot be
// opened, and 2 for wrong arguments. Nothing on disk is touched until all arguments have been
// checked.
int Run(int argc, char** argv) {
  std::string root, socketPath;
  std::vector<std::string> cards;
  cv::handheld::HostOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    }
    // Tested before the check for a value, so an unknown option at the end of the line is reported
    // as unknown and not as lacking its value.
    if (arg != "--root" && arg != "--socket" && arg != "--card" && arg != "--processor")
      return Usage("unknown argument ", arg);
    if (i + 1 >= argc) return Usage("a value is missing after ", arg);
    const std::string value = argv[++i];
    if (arg == "--root") {
      root = value;
    } else if (arg == "--socket") {
      socketPath = value;
    } else if (arg == "--card") {
      // SetStorageCards turns the name into a folder under the root, so separators and the two dot
      // names, which would point elsewhere, are refused.
      if (value.empty() || value.find_first_of("\\/") != std::string::npos || value == "." || value == "..")
        return Usage("a card is one folder name at the handheld's root, not ", value);
      cards.push_back(value);
    } else if (!ParseProcessor(value, &options.processorType)) {
      return Usage("unknown processor type ", value + " (cvdevice --help lists them)");
    }
  }
  if (root.empty() || socketPath.empty()) return Usage("--root and --socket are both needed");

  // The folder is the handheld: a mistyped path must not become a new, empty one.
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    std::fprintf(stderr, "cvdevice: the handheld folder %s does not exist or is not a folder\n", root.c_str());
    return 1;
  }
  cv::handheld::DeviceRoot device(root);
  for (const char* folder : {"Windows", "My Documents"}) std::filesystem::create_directories(device.Folder() / folder, ec);
  device.UseRegistry();
  // Runs on each start, so cards given to an earlier run and not repeated now are no longer cards.
  cv::handheld::SetStorageCards(device, cards);

  // Signals are taken by one thread, which stops the server; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A new thread inherits this mask, so it must be set before the server or the waiter starts one.
  // In a thread without it, SIGTERM would end the process at once instead of reaching sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the desktop has closed then fails with EPIPE instead of killing the
  // host.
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
    // A blocked signal stays pending, so one that arrived before this thread started is still
    // picked up here.
    sigwait(&signals, &sig);
    server.Stop();
  });
  // Blocks until all connections have ended. After a normal stop the waiter has already used up
  // its signal, and the SIGTERM sent below merely stays pending, since it is blocked in this
  // thread too.
  server.Run();
  // Run also returns when the socket fails; the waiting thread is then released the same way.
  ::kill(::getpid(), SIGTERM);
  // The waiter uses server by reference, so it must finish before server is destroyed; destroying
  // a thread that is still joinable would also terminate the process.
  waiter.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return cv::GuardedMain("cvdevice", 3, [&] { return Run(argc, argv); });
}
