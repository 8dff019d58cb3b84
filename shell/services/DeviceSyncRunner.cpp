// DeviceSyncRunner: the device-sync thread, its event and its bounded stop.
#include "shell/services/DeviceSyncRunner.h"

#include <glib.h>

namespace cv::shell {

DeviceSyncRunner::~DeviceSyncRunner() {
  if (thread_.joinable()) StopAndJoin(std::chrono::milliseconds(5000));
}

void DeviceSyncRunner::Start(const std::atomic<bool>* exiting, Run run) {
  if (thread_.joinable()) return;
  shared_ = std::make_shared<Shared>();
  // The thread holds its own reference to what it shares, so that a thread left to end by
  // itself never reaches a runner that is gone.
  thread_ = std::thread([shared = shared_, exiting, run = std::move(run)] {
    for (;;) {
      shared->event.Wait();
      if (exiting->load() || shared->stop.load()) break;
      shared->busy = true;
      run();
      shared->busy = false;
    }
    shared->ended.Set();
  });
}

void DeviceSyncRunner::Wake() {
  if (shared_) shared_->event.Set();
}

bool DeviceSyncRunner::StopAndJoin(std::chrono::milliseconds wait) {
  if (!thread_.joinable()) return true;
  shared_->stop = true;
  shared_->event.Set();
  if (!shared_->ended.Wait(wait)) {
    g_warning("the device-sync thread did not end within %lld ms; going on without it",
              static_cast<long long>(wait.count()));
    thread_.detach();
    return false;
  }
  thread_.join();
  return true;
}

LRESULT OnDeviceConnection(WPARAM code, DeviceSyncRunner& runner) {
  if (code == 1) runner.Wake();
  return 0;
}

}  // namespace cv::shell
