// The Palm panels of the page: preferences, the HotSync user chooser, and the book transfer to a user's install queue.
#pragma once

#include <string>
#include <vector>

#include "devxfer/IDeviceFrame.h"

namespace cv::devxfer {

class CPalmDesktop;

// "PalmPrefsDiv": the article limit and "Disable Synchronizing".
class CPalmPrefsController {
 public:
  virtual ~CPalmPrefsController() = default;
  void Init(IDeviceFrame* owner, PalmTransferSettings settings);
  // Reads the panel into settings (limit and enabled only), stores both, hides the panel; TRUE
  // when either differs from what Init was given.
  BOOL Apply(PalmTransferSettings* settings);

 private:
  IDeviceFrame* owner_ = nullptr;
  PalmTransferSettings initial_;
};

// "ConfigurePalmDIV": the HotSync users to choose from.
class CPalmUserChooser {
 public:
  virtual ~CPalmUserChooser() = default;
  void SetOwner(IDeviceFrame* owner) { owner_ = owner; }
  void Show();
  void FillUserList();
  // The chosen user; "" when the list has no user at the chosen place.
  std::string GetSelectedUser();
  void Hide();
  std::vector<std::string>& Users() { return users_; }

 private:
  int selected_ = 0;
  std::vector<std::string> users_;
  IDeviceFrame* owner_ = nullptr;
};

// "TransferToPalmDIV": a compiled book to a HotSync user's next HotSync.
class CPalmTransferController {
 public:
  virtual ~CPalmTransferController() = default;
  void Show(IDeviceFrame* owner, const std::string& bookPath, CPalmDesktop& desktop);
  void OnTransfer(CPalmDesktop& desktop);

 private:
  std::vector<std::string> users_;
  std::string book_;
  IDeviceFrame* owner_ = nullptr;
};

}  // namespace cv::devxfer
