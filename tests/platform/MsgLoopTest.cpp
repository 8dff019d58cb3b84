// Posted and sent messages and timers on the GLib main loop.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/msgloop.h"

using namespace std::chrono_literals;

namespace {

class Recorder : public cv::MessageTarget {
 public:
  cv::LRESULT OnMessage(cv::UINT msg, cv::WPARAM w, cv::LPARAM l) override {
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back({msg, w, l});
    onMainThread.push_back(cv::IsMainThread());
    return static_cast<cv::LRESULT>(w * 2);
  }
  struct Msg {
    cv::UINT msg;
    cv::WPARAM w;
    cv::LPARAM l;
  };
  std::mutex mutex;
  std::vector<Msg> received;
  std::vector<bool> onMainThread;
};

// Runs the main context until done() or the time is up.
template <typename F>
bool RunUntil(F done, std::chrono::milliseconds limit = 3s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

TEST(MsgLoop, PostedMessagesArriveOnTheMainThreadInPostingOrder) {
  Recorder target;
  EXPECT_TRUE(cv::IsMainThread());
  // Two threads post interleaved; each thread's messages keep their order.
  std::thread t1([&] { for (int i = 0; i < 200; ++i) cv::PostMessage(&target, cv::WM_USER + 1, i, 1); });
  std::thread t2([&] { for (int i = 0; i < 200; ++i) cv::PostMessage(&target, cv::WM_USER + 2, i, 2); });
  t1.join();
  t2.join();
  for (int i = 0; i < 5; ++i) cv::PostMessage(&target, cv::WM_USER + 3, i, 3);
  EXPECT_TRUE(target.received.empty());  // nothing is delivered before the loop runs
  ASSERT_TRUE(RunUntil([&] { return target.received.size() == 405; }));
  int next[4] = {0, 0, 0, 0};
  for (const auto& m : target.received) {
    EXPECT_EQ(m.w, static_cast<cv::WPARAM>(next[m.l]));
    ++next[m.l];
  }
  for (bool main : target.onMainThread) EXPECT_TRUE(main);
  // The main thread's own posts come after the ones already queued.
  EXPECT_EQ(target.received.back().msg, cv::WM_USER + 3u);
}

TEST(MsgLoop, SendFromAnotherThreadWaitsForTheHandler) {
  Recorder target;
  std::atomic<cv::LRESULT> result{-1};
  std::thread sender([&] { result = cv::SendMessage(&target, cv::WM_USER + 7, 21, 0); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(result, -1);  // blocked until the main loop handles it
  ASSERT_TRUE(RunUntil([&] { return result != -1; }));
  sender.join();
  EXPECT_EQ(result, 42);
  ASSERT_EQ(target.received.size(), 1u);
  EXPECT_TRUE(target.onMainThread[0]);
  // On the main thread a send is a direct call.
  EXPECT_EQ(cv::SendMessage(&target, cv::WM_USER, 5, 0), 10);
  EXPECT_EQ(target.received.size(), 2u);
}

TEST(MsgLoop, MessagesForADestroyedTargetAreDroppedAndSendersReleased) {
  auto target = std::make_unique<Recorder>();
  cv::PostMessage(target.get(), cv::WM_USER, 1, 0);
  std::atomic<bool> returned{false};
  std::atomic<cv::LRESULT> result{-1};
  std::thread sender([&, t = target.get()] {
    result = cv::SendMessage(t, cv::WM_USER, 2, 0);
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  target.reset();
  sender.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(result, 0);
  RunUntil([] { return false; }, 50ms);  // nothing to deliver, nothing crashes
  Recorder other;
  EXPECT_TRUE(cv::PostMessage(&other, cv::WM_USER, 0, 0));
  EXPECT_FALSE(cv::PostMessage(nullptr, cv::WM_USER, 0, 0));
}

TEST(MsgLoop, SettingATimerAgainReplacesIt) {
  Recorder target;
  cv::SetTimer(&target, 1, 5000);
  cv::SetTimer(&target, 1, 10);  // replaces the slow one
  cv::SetTimer(&target, 2, 15);
  ASSERT_TRUE(RunUntil([&] {
    int ones = 0, twos = 0;
    for (const auto& m : target.received) (m.w == 1 ? ones : twos)++;
    return ones >= 3 && twos >= 2;
  }));
  for (const auto& m : target.received) EXPECT_EQ(m.msg, cv::WM_TIMER);
  EXPECT_TRUE(cv::KillTimer(&target, 1));
  EXPECT_TRUE(cv::KillTimer(&target, 2));
  EXPECT_FALSE(cv::KillTimer(&target, 2));
  size_t count = target.received.size();
  RunUntil([] { return false; }, 80ms);
  EXPECT_EQ(target.received.size(), count);
}

TEST(MsgLoop, PumpWaitingMessagesDeliversWhatIsQueued) {
  Recorder target;
  for (int i = 0; i < 10; ++i) cv::PostMessage(&target, cv::WM_USER, i, 0);
  cv::PumpWaitingMessages();
  EXPECT_EQ(target.received.size(), 10u);
}

// The pump of a long job: it runs the loop only on the main thread, and its answer stops the job
// once the program is ending.
TEST(MsgLoop, PumpWaitingMessagesRunsOnlyOnTheMainThreadAndAnswersTheEndingFlag) {
  Recorder target;
  std::atomic<bool> ending{false};
  cv::PostMessage(&target, cv::WM_USER, 1, 0);
  bool fromWorker = false;
  std::thread worker([&] { fromWorker = cv::PumpWaitingMessages(&ending); });
  worker.join();
  EXPECT_TRUE(fromWorker);
  EXPECT_TRUE(target.received.empty()) << "another thread never runs the main context";

  EXPECT_TRUE(cv::PumpWaitingMessages(&ending));
  EXPECT_EQ(target.received.size(), 1u);
  cv::PostMessage(&target, cv::WM_USER, 2, 0);
  ending = true;
  EXPECT_FALSE(cv::PumpWaitingMessages(&ending));
  EXPECT_EQ(target.received.size(), 2u) << "what waits is still handled when the program is ending";
  EXPECT_TRUE(cv::PumpWaitingMessages()) << "no flag: a job never told to stop";
}

TEST(MsgLoop, APauseHoldsMessagesAndTimerTicksUntilItEnds) {
  Recorder target;
  std::atomic<cv::LRESULT> sent{-1};
  std::thread sender;
  {
    cv::ScopedMessagePause pause;
    cv::PostMessage(&target, cv::WM_USER, 1, 0);
    cv::SetTimer(&target, 9, 5);
    sender = std::thread([&] { sent = cv::SendMessage(&target, cv::WM_USER, 2, 0); });
    {
      cv::ScopedMessagePause nested;
    }
    // The context keeps running (as it does for a caller waiting on the page), yet nothing
    // reaches the target.
    RunUntil([] { return false; }, 100ms);
    EXPECT_TRUE(target.received.empty());
    EXPECT_EQ(sent, -1);
  }
  ASSERT_TRUE(RunUntil([&] { return sent != -1; }));
  sender.join();
  EXPECT_EQ(sent, 4);
  ASSERT_TRUE(RunUntil([&] { return target.received.size() >= 3; }));
  std::vector<cv::WPARAM> messages;  // timer ticks may come before or between them
  bool ticked = false;
  for (const auto& m : target.received) {
    if (m.msg == cv::WM_TIMER)
      ticked = true;
    else
      messages.push_back(m.w);
  }
  EXPECT_EQ(messages, (std::vector<cv::WPARAM>{1, 2}));  // in queue order after the pause
  EXPECT_TRUE(ticked);
  cv::KillTimer(&target, 9);
}
