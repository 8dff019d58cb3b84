// DeviceSyncRunner: the device-sync thread, its event and its cooperative stop.
#include "shell/services/DeviceSyncRunner.h"

#include <glib.h>

namespace cv::shell {

DeviceSyncRunner::~DeviceSyncRunner() { StopAndJoin(); }

void DeviceSyncRunner::Start(const std::atomic<bool>* exiting, Run run) {
  if (thread_.joinable()) return;
  stop_ = false;
  ended_.Reset();
  thread_ = std::thread([this, exiting, run = std::move(run)] {
    for (;;) {
      event_.Wait();
      if (exiting->load() || stop_.load()) break;
      busy_ = true;
      run(stop_);
      busy_ = false;
    }
    ended_.Set();
  });
}

void DeviceSyncRunner::Wake() { event_.Set(); }

void DeviceSyncRunner::StopAndJoin(std::chrono::milliseconds patience) {
  if (!thread_.joinable()) return;
  stop_ = true;
  event_.Set();
  // The run holds the store: it is never left behind, however long its last step takes.
  if (!ended_.Wait(patience))
    g_message("waiting for the device synchronisation to finish its step (%lld ms so far)",
              static_cast<long long>(patience.count()));
  thread_.join();
}

LRESULT OnDeviceConnection(WPARAM code, DeviceSyncRunner& runner) {
  if (code == 1) runner.Wake();
  return 0;
}

}  // namespace cv::shell
