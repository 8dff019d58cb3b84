// Names of the frame messages, for the logs.
#include "shell/FrameMessages.h"

namespace cv::shell {

const char* FrameMessageName(UINT msg) {
  switch (msg) {
    case WM_PAGE_CONTEXT_MENU: return "WM_PAGE_CONTEXT_MENU";
    case WM_PAGE_KEYUP: return "WM_PAGE_KEYUP";
    case WM_PAGE_COMMAND: return "WM_PAGE_COMMAND";
    case WM_PAGE_LOADED: return "WM_PAGE_LOADED";
    case WM_PAGE_CLICK: return "WM_PAGE_CLICK";
    default: return "WM_?";
  }
}

}  // namespace cv::shell
