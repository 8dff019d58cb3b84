// The handheld's top-level windows: a program on a handheld folder shows a window under its title;
// other programs on the same folder find it by that title and post it messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/host/Device.h"

namespace cv::handheld {

constexpr uint32_t WM_CLOSE = 0x0010;

// A window of this process. Each lives as a listening Unix socket "<title>.<pid>" in the folder
// ".windows" of the handheld folder, so that only programs on that handheld reach it; it is
// gone when the object ends (or its process dies: a socket nobody listens on is no window).
class DeviceWindow {
 public:
  // Null when the title is no safe file name or the socket cannot be made.
  static std::unique_ptr<DeviceWindow> Create(const DeviceRoot& root, std::string_view title);
  ~DeviceWindow();
  DeviceWindow(const DeviceWindow&) = delete;
  DeviceWindow& operator=(const DeviceWindow&) = delete;

  // Readable when a message may be waiting (for the owner's main loop).
  int Fd() const { return fd_; }
  // The messages posted since the last call, in order; never waits long for a slow sender.
  std::vector<uint32_t> TakeMessages();

 private:
  DeviceWindow(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  fs::path path_;
};

// A window of that title on the handheld (the first by name when there are several), as an
// address for PostDeviceMessage; empty when there is none. Windows left by ended processes are
// cleared away on the way.
std::string FindDeviceWindow(const DeviceRoot& root, std::string_view title);

// Posts a message to a found window without waiting for it to be handled; false when the
// window is gone or did not take it.
bool PostDeviceMessage(const std::string& window, uint32_t message);

}  // namespace cv::handheld
