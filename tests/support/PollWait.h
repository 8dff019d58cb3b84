// Waiting outside a main loop for a state another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace cv::test {

// How long a wait may last before the test gives up. It only guards against a hang: every wait is
// for an event or a state, and a loaded machine may take long to reach it.
inline constexpr int kGuardSeconds = 120;

// Polls done() in short steps until it holds or the guard has passed; done()'s last answer.
template <typename Done>
bool PollUntil(Done done, int seconds = kGuardSeconds) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > guard) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace cv::test
