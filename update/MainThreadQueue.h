// MainThreadQueue: the work an update's threads post for the main thread, run there in posting order.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace cv::update {

// Every IUpdateHost keeps one: PostToMainThread and the posted messages land here from any
// thread, and the host's main thread runs them. A task runs outside the queue's lock, so it may
// post again.
class MainThreadQueue {
 public:
  // Queues the task; true when the queue was empty before, so a host that wakes its main loop
  // once per batch knows when to.
  bool Push(std::function<void()> task);
  // Runs the oldest task; false when there was none.
  bool RunOne();
  // Runs tasks until none is left, those posted meanwhile included.
  void RunAll();
  void Clear();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace cv::update
