// The program-wide state of the desktop program: what components without a frame pointer reach.
#pragma once

#include <atomic>

namespace cv::shell {

// One per process.
struct ProgramWide {
  // Set once the program has decided to end; the device-sync thread's stop flag too.
  std::atomic<bool> exiting{false};

  // Back to the state of a fresh process (tests).
  void Reset();
};

ProgramWide& Program();

}  // namespace cv::shell
