// The device-sync thread: wake-ups during a run collapse into one more run; stop while idle or running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shell/services/DeviceSyncRunner.h"
#include "tests/support/PollWait.h"

namespace cv::shell {
namespace {

using test::PollUntil;

// A run that reports its start and then waits to be let go.
struct GatedRuns {
  std::atomic<int> started{0};
  cv::Event gate{false, false};
  void operator()() {
    ++started;
    gate.Wait();
  }
};

TEST(DeviceSyncRunnerTest, WakeUpsDuringARunCollapseIntoOneMoreRun) {
  GatedRuns runs;
  std::atomic<bool> exiting{false};
  DeviceSyncRunner runner;
  runner.Start(&exiting, [&](const std::atomic<bool>&) { runs(); });
  EXPECT_FALSE(runner.IsBusy());
  runner.Wake();
  ASSERT_TRUE(PollUntil([&] { return runs.started == 1; }));
  EXPECT_TRUE(runner.IsBusy());
  for (int i = 0; i < 3; ++i) OnDeviceConnection(1, runner);  // a connect among them
  OnDeviceConnection(3, runner);                                 // a disconnect wakes nothing
  runs.gate.Set();
  ASSERT_TRUE(PollUntil([&] { return runs.started == 2; }));
  runs.gate.Set();
  // After the second run the thread waits again: it is idle and no third run starts.
  ASSERT_TRUE(PollUntil([&] { return !runner.IsBusy(); }));
  EXPECT_EQ(2, runs.started);
  runner.Wake();
  ASSERT_TRUE(PollUntil([&] { return runs.started == 3; }));
  runs.gate.Set();
  runner.StopAndJoin();
  EXPECT_FALSE(runner.IsStarted());
  EXPECT_EQ(3, runs.started);
}

// The connection watcher runs before the window has finished starting: a handheld that connects
// in between must still get its synchronisation once the thread is there.
TEST(DeviceSyncRunnerTest, AConnectionBeforeTheStartRunsOnceTheThreadStarts) {
  GatedRuns runs;
  std::atomic<bool> exiting{false};
  DeviceSyncRunner runner;
  OnDeviceConnection(1, runner);
  OnDeviceConnection(1, runner);
  runner.Start(&exiting, [&](const std::atomic<bool>&) { runs(); });
  ASSERT_TRUE(PollUntil([&] { return runs.started == 1; }));
  runs.gate.Set();
  ASSERT_TRUE(PollUntil([&] { return !runner.IsBusy(); }));
  EXPECT_EQ(1, runs.started) << "wake-ups before the start collapse into one run";
  runner.StopAndJoin();
}

TEST(DeviceSyncRunnerTest, StopEndsAnIdleThreadAtOnceAndARunningOneAfterItsRun) {
  {
    GatedRuns runs;
    std::atomic<bool> exiting{false};
    DeviceSyncRunner runner;
    runner.Start(&exiting, [&](const std::atomic<bool>&) { runs(); });
    runner.StopAndJoin();
    EXPECT_FALSE(runner.IsStarted());
    EXPECT_EQ(0, runs.started);
  }
  // The program sets its exiting flag before the stop; the running synchronisation's engine
  // watches that flag between its handheld calls.
  std::atomic<bool> exiting{false};
  std::atomic<bool> sawExiting{false};
  GatedRuns runs;
  DeviceSyncRunner runner;
  runner.Start(&exiting, [&](const std::atomic<bool>&) {
    runs();
    sawExiting = exiting.load();
  });
  runner.Wake();
  ASSERT_TRUE(PollUntil([&] { return runs.started == 1; }));
  std::atomic<bool> joined{false};
  std::thread stopper([&] {
    exiting = true;
    runner.StopAndJoin();
    joined = true;
  });
  ASSERT_TRUE(PollUntil([&] { return exiting.load(); }));
  runs.gate.Set();
  stopper.join();
  EXPECT_TRUE(joined);
  EXPECT_TRUE(sawExiting);
  EXPECT_EQ(1, runs.started);
}

// A run that goes on until it is told to stop, and then still takes a last step with what it
// holds: the stop tells it through its flag, waits for that step however long it takes (it is
// let go only after the stop has run out of patience) and joins the thread, never leaving it
// behind.
TEST(DeviceSyncRunnerTest, StopTellsTheRunAndWaitsForItsLastStep) {
  std::atomic<bool> exiting{false};
  std::atomic<bool> sawStop{false};
  std::atomic<bool> lastStepDone{false};
  cv::Event lastStep{false, false};
  DeviceSyncRunner runner;
  runner.Start(&exiting, [&](const std::atomic<bool>& stop) {
    while (!stop.load()) std::this_thread::yield();
    sawStop = true;
    lastStep.Wait();
    lastStepDone = true;
  });
  runner.Wake();
  ASSERT_TRUE(PollUntil([&] { return runner.IsBusy(); }));
  std::atomic<bool> returned{false};
  std::thread stopper([&] {
    runner.StopAndJoin(std::chrono::milliseconds(1));
    returned = true;
  });
  ASSERT_TRUE(PollUntil([&] { return sawStop.load(); }));
  EXPECT_FALSE(returned.load()) << "the stop returned while the run still held its step";
  lastStep.Set();
  stopper.join();
  EXPECT_TRUE(lastStepDone);
  EXPECT_FALSE(runner.IsStarted());
}

}  // namespace
}  // namespace cv::shell
