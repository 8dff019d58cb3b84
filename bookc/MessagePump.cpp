// The compile-running flag and the installed message pump.
#include "bookc/MessagePump.h"

#include <utility>

namespace cv::bookc {

std::atomic<bool> CompileRunningFlag{false};

namespace {
MessagePumpHook& Hook() {
  // Built on first use, so a hook can be set even while other static objects are still being
  // constructed.
  static MessagePumpHook hook;
  return hook;
}
}  // namespace

void SetMessagePumpHook(MessagePumpHook hook) { Hook() = std::move(hook); }

MessagePumpHook GetMessagePumpHook() { return Hook(); }

bool PumpWaitingMessages() {
  const MessagePumpHook& hook = Hook();
  return hook ? hook() : true;
}

bool PumpMessagesAndCheckRunning() {
  // Pump first, then read the flag: a handler run by the pump may clear it.
  bool pumped = PumpWaitingMessages();
  return pumped && CompileRunningFlag.load();
}

}  // namespace cv::bookc
