// CWorkPool and CTaskGroup.
#include "bookc/WorkPool.h"

#include <algorithm>
#include <atomic>

namespace cv::bookc {

// Runs queued tasks on a fixed set of threads that share one deque under mutex_. Post appends,
// while PostFirst and ForEach push to the front, so Loop takes their work next. ForEach also works
// on the calling thread and hands out indexes through an atomic counter. CTaskGroup wraps each
// task it posts so that Wait can block until its count falls to zero.
CWorkPool& CWorkPool::Shared() {
  // hardware_concurrency returns 0 when the count is unknown; the clamp still leaves one thread.
  static CWorkPool pool(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads));
  return pool;
}

CWorkPool::CWorkPool(size_t threads) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

CWorkPool::~CWorkPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Loop returns only on an empty queue, so tasks still waiting run before the joins end.
  for (std::thread& t : threads_) t.join();
}

void CWorkPool::Loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to do
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void CWorkPool::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void CWorkPool::PostFirst(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_front(std::move(task));
  }
  wake_.notify_one();
}

void CWorkPool::ForEach(size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  struct Shared {
    std::atomic<size_t> next{0};
    size_t finished = 0;
    std::mutex mutex;
    std::condition_variable done;
  };
  auto shared = std::make_shared<Shared>();
  const size_t total = n;
  // The helpers hold the state, not the caller's frame: one that starts after the work is done
  // finds no index left and returns without touching fn.
  auto work = [shared, total, &fn]() {
    size_t mine = 0;
    for (size_t i = shared->next++; i < total; i = shared->next++) {
      fn(i);
      ++mine;
    }
    if (mine == 0) return;
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->finished += mine;
    if (shared->finished == total) shared->done.notify_all();
  };
  // The caller takes a share too: n = 3 with 8 threads asks for 2 helpers, n = 1 for none.
  const size_t helpers = std::min(n - 1, threads_.size());
  if (helpers > 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < helpers; ++i) queue_.emplace_front(work);
    }
    if (helpers == 1) {
      wake_.notify_one();
    } else {
      wake_.notify_all();
    }
  }
  work();
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->done.wait(lock, [&] { return shared->finished == total; });
}

void CTaskGroup::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Counted before the task is queued, or a Wait in between could see zero and return early.
    ++state_->running;
  }
  // The task holds the state itself, since the group may be gone once the count reaches zero.
  pool_.Post([state = state_, task = std::move(task)]() {
    task();
    std::lock_guard<std::mutex> lock(state->mutex);
    if (--state->running == 0) state->done.notify_all();
  });
}

void CTaskGroup::Wait() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->done.wait(lock, [this] { return state_->running == 0; });
}

}  // namespace cv::bookc
