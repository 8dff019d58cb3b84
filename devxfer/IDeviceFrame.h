// IDeviceFrame: what the Pocket PC panels need of the main frame, so that they are driven and tested without it.
#pragma once

#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/wintypes.h"
#include "store/ArticleStore.h"

namespace cv::devxfer {

// The main frame implements this over its page control; tests record the calls. Everything is
// called on the main thread.
class IDeviceFrame {
 public:
  virtual ~IDeviceFrame() = default;
  // CHtmlCtrl::CallPageFunction: TRUE when the page has the function; its text result in result.
  virtual BOOL CallPageFunction(const std::string& name, std::string& result, const std::vector<std::string>& args) = 0;
  // The page-drawn message box (0x10 stop icon, 0x40 information); it does not wait.
  virtual void ShowPageMessageBox(const std::string& heading, UINT flags, const std::string& text) = 0;
  // The frame keeps the settings and passes them to the article store.
  virtual void SetPpcTransferSettings(const store::PpcTransferSettings& settings) = 0;
  // Lets the page and the window work while a copy runs.
  virtual void PumpWaitingMessages() = 0;
};

}  // namespace cv::devxfer
