// The desktop's message pump for long compiles, on the platform's main loop.
#include "bookc/MessagePump.h"
#include "platform/msgloop.h"

namespace cv::bookc {

void UsePlatformMessagePump() {
  SetMessagePumpHook([] { return cv::PumpWaitingMessages(); });
}

}  // namespace cv::bookc
