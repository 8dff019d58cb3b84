// The frame messages that the page control, its sinks and the control site send to the main frame.
#pragma once

#include <string>

#include "platform/msgloop.h"

namespace cv::shell {

constexpr UINT WM_PAGE_CONTEXT_MENU = WM_USER + 0x09;  // sent; wParam = const CvPoint* (screen)
constexpr UINT WM_PAGE_KEYUP = WM_USER + 0x1A;         // sent; wParam = sink, lParam = const std::string*
constexpr UINT WM_PAGE_COMMAND = WM_USER + 0x1B;       // posted; wParam = page command number
constexpr UINT WM_PAGE_LOADED = WM_USER + 0x1C;        // sent; wParam = CHtmlCtrl*, lParam = const std::string*
constexpr UINT WM_PAGE_CLICK = WM_USER + 0x1E;         // posted; wParam = sink

// A point in screen coordinates; the context-menu message carries the address of a copy.
struct CvPoint {
  int x = 0;
  int y = 0;
};

// A short name for a frame message, for the logs.
const char* FrameMessageName(UINT msg);

}  // namespace cv::shell
