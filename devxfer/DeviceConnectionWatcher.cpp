// The connection watcher on the handheld host's notices.
#include "devxfer/DeviceConnectionWatcher.h"

#include "devxfer/DeviceMessages.h"

namespace cv::devxfer {

CDeviceConnectionWatcher::CDeviceConnectionWatcher(std::string socketPath) : socketPath_(std::move(socketPath)) {}

CDeviceConnectionWatcher::~CDeviceConnectionWatcher() { Stop(); }

BOOL CDeviceConnectionWatcher::Start(MessageTarget* owner) {
  Stop();
  owner_ = owner;
  watcher_ = std::make_unique<rapi::ConnectionWatcher>(socketPath_,
                                                       [this](uint32_t code) { NotifyOwner(UINT(code), 0); });
  if (!watcher_->Start()) {
    watcher_.reset();
    owner_ = nullptr;
    return FALSE;
  }
  return TRUE;
}

void CDeviceConnectionWatcher::Stop() {
  // The watch thread is gone once this returns, so no notice of it reaches the owner later.
  watcher_.reset();
  owner_ = nullptr;
}

void CDeviceConnectionWatcher::NotifyOwner(UINT code, LPARAM lParam) {
  if (owner_) PostMessage(owner_, WM_DEVICE_CONNECTION, WPARAM(code), lParam);
}

}  // namespace cv::devxfer
