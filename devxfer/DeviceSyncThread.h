// The device-sync thread with its auto-reset event, and the connection watcher that wakes it when a handheld connects.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/msgloop.h"
#include "platform/rapi/RapiSession.h"
#include "platform/wintypes.h"

namespace cv::devxfer {

// DeviceSyncEvent, the thread that runs one synchronisation per wake-up, its stop and busy
// flags. Wake-ups that arrive during a run collapse into one further run, because the event
// resets itself when the thread takes it.
class CDeviceSyncThread {
 public:
  using Run = std::function<void()>;
  explicit CDeviceSyncThread(Run run);
  // Stops the thread.
  virtual ~CDeviceSyncThread();
  CDeviceSyncThread(const CDeviceSyncThread&) = delete;
  CDeviceSyncThread& operator=(const CDeviceSyncThread&) = delete;

  void Start();
  // Sets DeviceSyncEvent.
  void Wake() { event_.Set(); }
  // Read by the frame's one-second timer to blink the tray icon and the page's indicator.
  BOOL IsBusy() const { return busy_.load(); }
  // Sets the stop flag and the event and waits for the thread. A run in progress sees the same
  // flag (hand StopFlag to the run's engine): it ends after its current handheld call, and
  // every such call has a time limit, so the wait is bounded.
  void Stop();
  const std::atomic<bool>& StopFlag() const { return stop_; }

 private:
  void Loop();
  Run run_;
  cv::Event event_{false, false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  std::thread thread_;
};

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

// The frame's handling of WM_DEVICE_CONNECTION: a connected handheld (code 1) wakes the
// device-sync thread; every other code is ignored. Returns 0.
LRESULT OnDeviceConnection(WPARAM code, CDeviceSyncThread& thread);

}  // namespace cv::devxfer
