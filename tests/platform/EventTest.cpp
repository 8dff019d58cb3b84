// Auto- and manual-reset events.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/event.h"

using namespace std::chrono_literals;

// Checks that an auto-reset event lets one wait through per Set, and that a manual-reset event
// stays set until Reset.
TEST(Event, AutoResetReleasesOneWaiterAndClears) {
  cv::Event event(false, false);
  EXPECT_FALSE(event.Wait(10ms));
  event.Set();
  EXPECT_TRUE(event.Wait(0ms));
  EXPECT_FALSE(event.Wait(10ms));  // cleared by the first wait

  std::atomic<int> woken{0};
  std::thread a([&] { if (event.Wait(2s)) ++woken; });
  std::thread b([&] { if (event.Wait(300ms)) ++woken; });
  // Gives both threads time to start waiting. Whichever misses the single Set times out, so both
  // joins return.
  std::this_thread::sleep_for(50ms);
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken, 1);
}

TEST(Event, ManualResetStaysSetUntilReset) {
  cv::Event event(true, true);
  EXPECT_TRUE(event.Wait(0ms));
  EXPECT_TRUE(event.Wait(0ms));
  std::atomic<int> woken{0};
  std::thread a([&] { if (event.Wait(2s)) ++woken; });
  std::thread b([&] { if (event.Wait(2s)) ++woken; });
  a.join();
  b.join();
  EXPECT_EQ(woken, 2);
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(10ms));
}
