// The frame messages that the page control, its sinks and the control site send to the main frame.
#pragma once

#include <string>

#include "devxfer/DeviceMessages.h"
#include "platform/msgloop.h"

namespace cv::shell {

constexpr UINT WM_PAGE_CONTEXT_MENU = WM_USER + 0x09;  // sent; wParam = const CvPoint* (screen)
constexpr UINT WM_PAGE_KEYUP = WM_USER + 0x1A;         // sent; wParam = sink, lParam = const std::string*
constexpr UINT WM_PAGE_COMMAND = WM_USER + 0x1B;       // posted; wParam = page command number
constexpr UINT WM_PAGE_LOADED = WM_USER + 0x1C;        // sent; wParam = CHtmlCtrl*, lParam = const std::string*
constexpr UINT WM_PAGE_CLICK = WM_USER + 0x1E;         // posted; wParam = sink

// The rest of the main frame's messages. The news-updating panel's (WM_UPDATE_ADD_ROW,
// WM_UPDATE_SHOW_WINDOW, WM_UPDATE_CLEAR_ROWS, WM_UPDATE_TOOLTIP, WM_UPDATE_HIDE_WINDOW) are
// declared with the update in update/UpdateHost.h; the device transfer's (WM_DEVICE_CONNECTION,
// WM_DEVICE_CLIENT_INSTALLED) in devxfer/DeviceMessages.h.
constexpr UINT WM_PAGE_FILTER_LINK = WM_USER + 0x10;        // sent; wParam = const std::string* source
constexpr UINT WM_HOME_PAGE_EVENT = WM_USER + 0x12;         // sent or posted; wParam = mode, lParam = text or 0
constexpr UINT WM_CONTINUE_STARTUP = WM_USER + 0x15;        // posted
constexpr UINT WM_LIST_GET_ITEM_DATA = WM_USER + 0x18;      // sent; wParam = list sink, lParam = row record
constexpr UINT WM_LIST_ITEM_CLICKED = WM_USER + 0x19;       // sent; wParam = list sink, lParam = row
constexpr UINT WM_LIST_ITEM_RIGHT_CLICKED = WM_USER + 0x1D; // sent; wParam = list sink, lParam = selection
constexpr UINT WM_LIST_CUSTOM_EVENT = WM_USER + 0x1F;       // sent; wParam = list sink, lParam = event record
constexpr UINT WM_POST_ARTICLE_TEXT = WM_USER + 0x23;       // posted; wParam = 1
constexpr UINT WM_START_AUTO_TASKS = WM_USER + 0x24;        // posted
constexpr UINT WM_POST_ARTICLE_NOW = WM_USER + 0x28;        // posted
constexpr UINT WM_TEXT_SIZE_STEP = WM_USER + 0x2C;          // posted; wParam = 0 larger, 1 smaller
constexpr UINT WM_SOURCE_CONTEXT_MENU = WM_USER + 0x2F;     // posted; wParam = source-menu record
constexpr UINT WM_SOURCE_CATEGORY_MENU = WM_USER + 0x30;    // posted; wParam = source-menu record
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 0x31;             // the tray icon's callback message
constexpr UINT WM_CONTEXT_MENU_CLOSED = WM_USER + 1000;     // posted; wParam = x, lParam = y
constexpr UINT WM_STORE_ROWS_REMOVED = WM_APP + 0x102;      // posted; articles left the store (any thread)

// A point in screen coordinates; the context-menu message carries the address of a copy.
struct CvPoint {
  int x = 0;
  int y = 0;
};

// A short name for a frame message, for the logs.
const char* FrameMessageName(UINT msg);

}  // namespace cv::shell
