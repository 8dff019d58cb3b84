// The controllers of the page's Pocket PC preferences panel and of its book transfer panel.
#pragma once

#include <string>

#include "devxfer/DeviceBookInstaller.h"
#include "devxfer/IDeviceFrame.h"

namespace cv::shell {

// "PPCPrefsDiv": pictures on or off, how many articles, how old.
class CPocketPCPrefsController {
 public:
  virtual ~CPocketPCPrefsController() = default;
  void Show(devxfer::IDeviceFrame* frame, const store::PpcTransferSettings& settings);
  // The panel's OK: reads the page, stores the settings, hides the panel, gives them to the frame.
  void Apply();

  // The drop-down tables: index -> value.
  static int ArticleCountIndex(DWORD count);
  static int SyncRangeIndex(DWORD range);

 private:
  devxfer::IDeviceFrame* frame_ = nullptr;
  store::PpcTransferSettings settings_;
};

// "TransferToPPCDIV": copies the chosen book to the handheld; a press while a copy runs cancels it.
class CPocketPCTransferController {
 public:
  explicit CPocketPCTransferController(std::string socketPath) : installer_(std::move(socketPath)) {}
  virtual ~CPocketPCTransferController() = default;
  void SetBook(devxfer::IDeviceFrame* frame, const std::string& bookPath);
  // Returns when the copy has ended, and shows the user how it ended.
  void OnTransfer();
  devxfer::CDeviceBookInstaller& Installer() { return installer_; }

 private:
  devxfer::CDeviceBookInstaller installer_;
  std::string book_;
  devxfer::IDeviceFrame* frame_ = nullptr;
};

}  // namespace cv::shell
