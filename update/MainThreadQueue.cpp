// MainThreadQueue: a locked first-in, first-out list of tasks.
#include "update/MainThreadQueue.h"

#include <utility>

namespace cv::update {

bool MainThreadQueue::Push(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Read under the same lock as the push, so of several threads posting to an empty queue just one
  // gets true.
  const bool wasEmpty = tasks_.empty();
  tasks_.push_back(std::move(task));
  return wasEmpty;
}

bool MainThreadQueue::RunOne() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

// A task that keeps posting another one keeps this loop from returning.
void MainThreadQueue::RunAll() {
  while (RunOne()) {
  }
}

void MainThreadQueue::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.clear();
}

}  // namespace cv::update
