// The device-sync thread: wake-ups during a run collapse into one more run; stop while idle or running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "devxfer/DeviceSync.h"
#include "devxfer/DeviceSyncThread.h"

namespace dx = cv::devxfer;

namespace {

// Waits (bounded) until done() holds.
template <typename F>
bool WaitFor(F done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// A run that reports its start and then waits to be let go.
struct GatedRuns {
  std::atomic<int> started{0};
  cv::Event gate{false, false};
  void operator()() {
    ++started;
    gate.Wait();
  }
};

TEST(DeviceSyncThreadTest, WakeUpsDuringARunCollapseIntoOneMoreRun) {
  GatedRuns runs;
  dx::CDeviceSyncThread thread([&] { runs(); });
  thread.Start();
  EXPECT_FALSE(thread.IsBusy());
  thread.Wake();
  ASSERT_TRUE(WaitFor([&] { return runs.started == 1; }));
  EXPECT_TRUE(thread.IsBusy());
  for (int i = 0; i < 3; ++i) dx::OnDeviceConnection(1, thread);  // a connect among them
  dx::OnDeviceConnection(3, thread);                                 // a disconnect wakes nothing
  runs.gate.Set();
  ASSERT_TRUE(WaitFor([&] { return runs.started == 2; }));
  runs.gate.Set();
  // After the second run the thread waits again: it is idle and no third run starts.
  ASSERT_TRUE(WaitFor([&] { return !thread.IsBusy(); }));
  EXPECT_EQ(2, runs.started);
  thread.Wake();
  ASSERT_TRUE(WaitFor([&] { return runs.started == 3; }));
  runs.gate.Set();
  thread.Stop();
  EXPECT_EQ(3, runs.started);
}

TEST(DeviceSyncThreadTest, StopEndsAnIdleThreadAtOnceAndARunningOneAfterItsRun) {
  {
    GatedRuns runs;
    dx::CDeviceSyncThread thread([&] { runs(); });
    thread.Start();
    thread.Stop();
    EXPECT_EQ(0, runs.started);
  }
  std::atomic<bool> sawStop{false};
  GatedRuns runs;
  dx::CDeviceSyncThread* self = nullptr;
  dx::CDeviceSyncThread thread([&] {
    runs();
    sawStop = self->StopFlag().load();  // what the run's engine checks between articles
  });
  self = &thread;
  thread.Start();
  thread.Wake();
  ASSERT_TRUE(WaitFor([&] { return runs.started == 1; }));
  std::thread stopper([&] { thread.Stop(); });
  ASSERT_TRUE(WaitFor([&] { return thread.StopFlag().load(); }));
  runs.gate.Set();
  stopper.join();
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(1, runs.started);
}

}  // namespace
