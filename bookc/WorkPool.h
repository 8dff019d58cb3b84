// CWorkPool: a few threads that stay for the life of the process, shared by the book
// compiler's block compression and picture loading.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cv::bookc {

class CWorkPool {
 public:
  // The pool of the process: as many threads as the machine has cores, at most kMaxThreads.
  static CWorkPool& Shared();
  static constexpr size_t kMaxThreads = 8;

  explicit CWorkPool(size_t threads);
  ~CWorkPool();
  CWorkPool(const CWorkPool&) = delete;
  CWorkPool& operator=(const CWorkPool&) = delete;

  size_t ThreadCount() const { return threads_.size(); }

  // Calls fn(i) for every i below n, on the pool's threads and on the calling thread, and
  // returns once every call has returned. The calling thread works through the indexes
  // itself, so this ends even while the pool's threads are busy with posted tasks; the pool's
  // share goes ahead of posted tasks. fn must not throw.
  void ForEach(size_t n, const std::function<void(size_t)>& fn);

  // Runs task on a pool thread, after the tasks posted before it. task must not throw.
  void Post(std::function<void()> task);
  // Runs task on a pool thread ahead of the tasks waiting: for work someone waits on.
  void PostFirst(std::function<void()> task);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Tasks posted to a pool that one owner waits for: the owner's Wait (and its destructor)
// returns once every task it posted has ended, so the tasks may use the owner's data.
class CTaskGroup {
 public:
  explicit CTaskGroup(CWorkPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}
  ~CTaskGroup() { Wait(); }
  CTaskGroup(const CTaskGroup&) = delete;
  CTaskGroup& operator=(const CTaskGroup&) = delete;

  void Post(std::function<void()> task);
  void Wait();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    size_t running = 0;
  };
  CWorkPool& pool_;
  std::shared_ptr<State> state_;
};

}  // namespace cv::bookc
