// DeviceSyncEvent and DeviceSyncThread of the main frame: one handheld synchronisation per wake-up.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/msgloop.h"

namespace cv::shell {

// The thread waits without limit on its auto-reset event; after each wake-up it ends when the
// exiting flag is set, otherwise it runs one synchronisation with the busy flag set. Wake-ups
// during a run collapse into one further run. A run is given the runner's stop flag and watches
// it between its steps: the stop waits for the run to end and joins the thread, so that nothing
// the run holds (the store) goes away under it.
class DeviceSyncRunner {
 public:
  using Run = std::function<void(const std::atomic<bool>& stop)>;
  DeviceSyncRunner() = default;
  // Stops a thread still running, as StopAndJoin.
  ~DeviceSyncRunner();
  DeviceSyncRunner(const DeviceSyncRunner&) = delete;
  DeviceSyncRunner& operator=(const DeviceSyncRunner&) = delete;

  // Starts the thread; exiting is the program's exiting flag.
  void Start(const std::atomic<bool>* exiting, Run run);
  bool IsStarted() const { return thread_.joinable(); }
  // Sets DeviceSyncEvent. A wake-up before Start (a handheld that connects while the window is
  // still starting, or while the thread is stopped for a folder move) is kept: the thread runs
  // once as soon as it starts.
  void Wake();
  bool IsBusy() const { return busy_.load(); }
  // Sets the stop flag and the event, then waits for the thread's end and joins it; the thread
  // ends at this wake-up even when the exiting flag is not set. A run that takes long to stop is
  // said in the log (after patience) and still waited for.
  void StopAndJoin(std::chrono::milliseconds patience = std::chrono::seconds(2));

 private:
  cv::Event event_{false, false};
  cv::Event ended_{true, false};
  std::atomic<bool> busy_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The frame's handling of WM_DEVICE_CONNECTION: a connected handheld (code 1) wakes the
// device-sync thread; every other code is ignored. Returns 0.
LRESULT OnDeviceConnection(WPARAM code, DeviceSyncRunner& runner);

}  // namespace cv::shell
