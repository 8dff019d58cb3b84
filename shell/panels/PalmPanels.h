// The Palm panels of the page: preferences, the HotSync user chooser, and the book transfer to a user's install queue.
#pragma once

#include <string>
#include <vector>

#include "devxfer/IDeviceFrame.h"
#include "devxfer/palm/PalmInstaller.h"

namespace cv::devxfer {
class CPalmDesktop;
}

namespace cv::shell {

// "PalmPrefsDiv": the article limit and "Disable Synchronizing".
class CPalmPrefsController {
 public:
  virtual ~CPalmPrefsController() = default;
  void Init(devxfer::IDeviceFrame* owner, store::PalmTransferSettings settings);
  // Reads the panel into settings (limit and enabled only), stores both, hides the panel; TRUE
  // when either differs from what Init was given.
  BOOL Apply(store::PalmTransferSettings* settings);

 private:
  devxfer::IDeviceFrame* owner_ = nullptr;
  store::PalmTransferSettings initial_;
};

// "ConfigurePalmDIV": the HotSync users to choose from, for the Palm client's installer.
class CPalmUserChooser final : public devxfer::IPalmUserChooser {
 public:
  void SetUsers(devxfer::IDeviceFrame* owner, std::vector<std::string> users) override;
  void Show() override;
  void FillUserList();
  // The chosen user; "" when the list has no user at the chosen place.
  std::string GetSelectedUser() override;
  void Hide() override;
  const std::vector<std::string>& Users() const { return users_; }

 private:
  int selected_ = 0;
  std::vector<std::string> users_;
  devxfer::IDeviceFrame* owner_ = nullptr;
};

// "TransferToPalmDIV": a compiled book to a HotSync user's next HotSync.
class CPalmTransferController {
 public:
  virtual ~CPalmTransferController() = default;
  void Show(devxfer::IDeviceFrame* owner, const std::string& bookPath, devxfer::CPalmDesktop& desktop);
  void OnTransfer(devxfer::CPalmDesktop& desktop);

 private:
  std::vector<std::string> users_;
  std::string book_;
  devxfer::IDeviceFrame* owner_ = nullptr;
};

}  // namespace cv::shell
