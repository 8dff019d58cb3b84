// The connection watcher: the handheld host's connect and disconnect notices as a frame message.
#pragma once

#include <memory>
#include <string>

#include "platform/msgloop.h"
#include "platform/rapi/RapiSession.h"
#include "platform/wintypes.h"

namespace cv::devxfer {

// Turns the handheld host's connect and disconnect notices into WM_DEVICE_CONNECTION for its
// owner (code 1 connected, 3 disconnected). The message is posted: the notices arrive on the
// watcher's thread, and a send would block it against a main thread that is stopping it.
class CDeviceConnectionWatcher {
 public:
  explicit CDeviceConnectionWatcher(std::string socketPath);
  virtual ~CDeviceConnectionWatcher();
  CDeviceConnectionWatcher(const CDeviceConnectionWatcher&) = delete;
  CDeviceConnectionWatcher& operator=(const CDeviceConnectionWatcher&) = delete;

  // Starting again replaces the earlier watch: only the new one notifies.
  BOOL Start(MessageTarget* owner);
  void Stop();
  void NotifyOwner(UINT code, LPARAM lParam);

 private:
  std::string socketPath_;
  MessageTarget* owner_ = nullptr;
  std::unique_ptr<rapi::ConnectionWatcher> watcher_;
};

}  // namespace cv::devxfer
