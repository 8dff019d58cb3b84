// Names of the frame messages, for the logs.
#include "shell/view/FrameMessages.h"

namespace cv::shell {

// Maps a message number to a fixed name for log lines, so WM_USER + 0x1A gives "WM_PAGE_KEYUP".
// The results are string literals, which callers may keep but must not free. Two messages given
// the same number would be duplicate case labels and stop the build.
const char* FrameMessageName(UINT msg) {
  switch (msg) {
    case WM_PAGE_CONTEXT_MENU: return "WM_PAGE_CONTEXT_MENU";
    case WM_PAGE_KEYUP: return "WM_PAGE_KEYUP";
    case WM_PAGE_COMMAND: return "WM_PAGE_COMMAND";
    case WM_PAGE_LOADED: return "WM_PAGE_LOADED";
    case WM_PAGE_CLICK: return "WM_PAGE_CLICK";
    case WM_PAGE_FILTER_LINK: return "WM_PAGE_FILTER_LINK";
    case WM_HOME_PAGE_EVENT: return "WM_HOME_PAGE_EVENT";
    case WM_CONTINUE_STARTUP: return "WM_CONTINUE_STARTUP";
    case WM_LIST_GET_ITEM_DATA: return "WM_LIST_GET_ITEM_DATA";
    case WM_LIST_ITEM_CLICKED: return "WM_LIST_ITEM_CLICKED";
    case WM_LIST_ITEM_RIGHT_CLICKED: return "WM_LIST_ITEM_RIGHT_CLICKED";
    case WM_LIST_CUSTOM_EVENT: return "WM_LIST_CUSTOM_EVENT";
    case WM_POST_ARTICLE_TEXT: return "WM_POST_ARTICLE_TEXT";
    case WM_START_AUTO_TASKS: return "WM_START_AUTO_TASKS";
    case WM_POST_ARTICLE_NOW: return "WM_POST_ARTICLE_NOW";
    case devxfer::WM_DEVICE_CLIENT_INSTALLED: return "WM_DEVICE_CLIENT_INSTALLED";
    case WM_TEXT_SIZE_STEP: return "WM_TEXT_SIZE_STEP";
    case WM_SOURCE_CONTEXT_MENU: return "WM_SOURCE_CONTEXT_MENU";
    case WM_SOURCE_CATEGORY_MENU: return "WM_SOURCE_CATEGORY_MENU";
    case WM_TRAY_NOTIFY: return "WM_TRAY_NOTIFY";
    case WM_CONTEXT_MENU_CLOSED: return "WM_CONTEXT_MENU_CLOSED";
    case WM_STORE_ROWS_REMOVED: return "WM_STORE_ROWS_REMOVED";
    case devxfer::WM_DEVICE_CONNECTION: return "WM_DEVICE_CONNECTION";
    // These five labels are bare numbers because the constants are declared with the update, whose
    // header is not included here. The compiler cannot tie them together, so a renumbering there
    // has to be repeated here by hand.
    case WM_USER + 0x20: return "WM_UPDATE_ADD_ROW";
    case WM_USER + 0x21: return "WM_UPDATE_SHOW_WINDOW";
    case WM_USER + 0x22: return "WM_UPDATE_CLEAR_ROWS";
    case WM_USER + 0x2D: return "WM_UPDATE_TOOLTIP";
    case WM_USER + 0x2E: return "WM_UPDATE_HIDE_WINDOW";
    // An unlisted number still gets a printable name, never null.
    default: return "WM_?";
  }
}

}  // namespace cv::shell
