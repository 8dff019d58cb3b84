// The device-sync thread's loop and the connection watcher on the handheld host's notices.
#include "devxfer/DeviceSyncThread.h"

#include "devxfer/DeviceSync.h"

namespace cv::devxfer {

CDeviceSyncThread::CDeviceSyncThread(Run run) : run_(std::move(run)) {}

CDeviceSyncThread::~CDeviceSyncThread() { Stop(); }

void CDeviceSyncThread::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Loop(); });
}

void CDeviceSyncThread::Loop() {
  for (;;) {
    event_.Wait();
    if (stop_) return;
    busy_ = true;
    run_();
    busy_ = false;
  }
}

void CDeviceSyncThread::Stop() {
  stop_ = true;
  event_.Set();
  if (thread_.joinable()) thread_.join();
}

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

LRESULT OnDeviceConnection(WPARAM code, CDeviceSyncThread& thread) {
  if (code == 1) thread.Wake();
  return 0;
}

}  // namespace cv::devxfer
