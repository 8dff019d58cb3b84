// DeviceSyncEvent and DeviceSyncThread of the main frame: one handheld synchronisation per wake-up.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/msgloop.h"

namespace cv::shell {

// The thread waits without limit on its auto-reset event; after each wake-up it ends when the
// exiting flag is set, otherwise it runs one synchronisation with the busy flag set. Wake-ups
// during a run collapse into one further run.
class DeviceSyncRunner {
 public:
  using Run = std::function<void()>;
  DeviceSyncRunner() = default;
  // Stops a thread still running (bounded, as Stop).
  ~DeviceSyncRunner();
  DeviceSyncRunner(const DeviceSyncRunner&) = delete;
  DeviceSyncRunner& operator=(const DeviceSyncRunner&) = delete;

  // Creates the event (not set) and starts the thread; exiting is the program's exiting flag.
  void Start(const std::atomic<bool>* exiting, Run run);
  bool IsStarted() const { return thread_.joinable(); }
  // Sets DeviceSyncEvent (nothing before Start).
  void Wake();
  bool IsBusy() const { return shared_ && shared_->busy.load(); }
  // Sets the event (the program sets its exiting flag before) and waits at most wait for the
  // thread's end; the thread ends at this wake-up even when the exiting flag is not set. False (and logged) when it did not end in time; the thread is then left to
  // end by itself.
  bool StopAndJoin(std::chrono::milliseconds wait);

 private:
  struct Shared {
    cv::Event event{false, false};
    cv::Event ended{true, false};
    std::atomic<bool> busy{false};
    std::atomic<bool> stop{false};
  };
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// The frame's handling of WM_DEVICE_CONNECTION: a connected handheld (code 1) wakes the
// device-sync thread; every other code is ignored. Returns 0.
LRESULT OnDeviceConnection(WPARAM code, DeviceSyncRunner& runner);

}  // namespace cv::shell
