// Auto-reset and manual-reset events with timed waits, as the worker threads use them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cv {

class Event {
 public:
  // A manual-reset event stays set until Reset; an auto-reset event releases one waiter and
  // clears itself.
  explicit Event(bool manualReset = false, bool initiallySet = false)
      : manual_(manualReset), set_(initiallySet) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      set_ = true;
    }
    if (manual_)
      cond_.notify_all();
    else
      cond_.notify_one();
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
  }

  bool IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
  }

  // Waits until the event is set; false when the time ran out first.
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cond_.wait_for(lock, timeout, [this] { return set_; })) return false;
    if (!manual_) set_ = false;
    return true;
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [this] { return set_; });
    if (!manual_) set_ = false;
  }

 private:
  const bool manual_;
  bool set_;
  mutable std::mutex mutex_;
  std::condition_variable cond_;
};

}  // namespace cv
