// The desktop's message pump for long compiles, on the platform's main loop.
#include "bookc/MessagePump.h"
#include "platform/msgloop.h"

namespace cv::bookc {

void UsePlatformMessagePump() {
  SetMessagePumpHook([] {
    if (cv::IsMainThread()) cv::PumpWaitingMessages();
    return true;
  });
}

}  // namespace cv::bookc
