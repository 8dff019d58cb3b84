// The compile's link to the window: an injectable message pump and the compile-running flag.
#pragma once

#include <atomic>
#include <functional>

namespace cv::bookc {

// Set while a compile runs; clearing it asks the running compile to stop at its next check.
extern std::atomic<bool> CompileRunningFlag;

// The pump answers false when the program is quitting. The library itself knows no window:
// the desktop installs a pump (see UsePlatformMessagePump), tools and tests may install none.
using MessagePumpHook = std::function<bool()>;
void SetMessagePumpHook(MessagePumpHook hook);
// The installed pump (empty when none), so a caller can put it back after its own.
MessagePumpHook GetMessagePumpHook();

// Runs the installed pump; true when none is installed.
bool PumpWaitingMessages();

// PumpWaitingMessages() && CompileRunningFlag: every long loop of the compiler asks this.
bool PumpMessagesAndCheckRunning();

// Installs a pump that runs the program's main loop (platform/msgloop.h) when called on its
// main thread, and does nothing on other threads.
void UsePlatformMessagePump();

}  // namespace cv::bookc
