// The frame's device transfer on devxfer: the connection watcher, the Pocket PC synchronisation
// run of the device-sync thread, and the Palm installer and deletions.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/services/FrameServices.h"

namespace cv::shell {

class CMainFrame;

struct DeviceTransferSetup {
  // Where the handheld host listens; empty: the setting (devxfer::HandheldSocketPath).
  std::string socketPath;
  // The program's folder: its "PPCData" holds the handheld package, and the Palm client lies
  // there; empty: the running program's folder.
  std::filesystem::path programFolder;
  // The article store for the news update's Palm step; empty: the store of the CMainFrame that
  // started the watcher (before that, and with a null answer, the Palm step finds nothing).
  std::function<store::CArticleStore*()> store;
};

// StartConnectionWatcher watches the handheld host's socket and posts WM_DEVICE_CONNECTION to
// the frame (a CMainFrame owner also gets its handling, RegisterDeviceTransferHandlers);
// RunDeviceSync is one CPocketPCSync::SyncWithPPC with the device-sync thread's stop flag, posting its messages (client installed, tooltip) to that frame; IsConnectionOpen is true
// from the handheld's version check to the end of a connected run.
std::shared_ptr<IDeviceTransfer> MakeDeviceTransfer(DeviceTransferSetup setup);

// The frame's handling of the watcher's message: WM_DEVICE_CONNECTION with code 1 (a handheld
// became active) wakes the device-sync thread; every other code is ignored. Returns 0.
void RegisterDeviceTransferHandlers(CMainFrame& frame);

}  // namespace cv::shell
