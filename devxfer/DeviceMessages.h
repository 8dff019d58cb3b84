// The frame messages of device transfer, apart from the run's needs, so that the frame's message
// table can name them without building on the sync engine.
#pragma once

#include "platform/msgloop.h"
#include "update/UpdateHost.h"

namespace cv::devxfer {

constexpr UINT WM_DEVICE_CONNECTION = WM_USER + 3000;        // sent; wParam = event code (1 connected)
constexpr UINT WM_DEVICE_CLIENT_INSTALLED = WM_USER + 0x2A;  // posted after a successful installation
constexpr UINT WM_DEVICE_SYNC_FAILED = WM_USER + 0x2B;       // posted when a connected run failed
// One message for both tool tips (lParam 0: the handheld's run, wParam its time), defined once
// with the update's.
using update::WM_UPDATE_TOOLTIP;

}  // namespace cv::devxfer
