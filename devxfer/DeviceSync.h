// What a Pocket PC synchronisation run needs from the program around it, and the frame messages it posts.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "devxfer/CvSyncEngine.h"
#include "devxfer/DeviceMessages.h"
#include "platform/msgloop.h"

namespace cv::devxfer {

// The frame fills one of these at start-up and hands it to every run; the run never reaches the
// frame in any other way.
struct DeviceSyncContext {
  SyncEngineOptions engine;  // the handheld's socket, the time limits, the stop flag
  // Where the program lies: its "PPCData" folder holds the handheld package.
  std::filesystem::path programFolder;
  // Posts a message to the main window (never sends: the run is on its own thread).
  std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)> post;
  // Every line the run writes to the sync log is also given here (the driver prints them).
  std::function<void(const std::string& line)> echo;
  // Set from the version check to the end of a connected run.
  std::atomic<bool> syncActive{false};
};

// The handheld sort order for the store's: 0 newest 1, 1 received 2, 2 title 0, 3 source 3,
// 4 category 4, 5 read 5; 6 (source, newest first) lists by source on the handheld.
DWORD DeviceSortMode(int storeMode);

}  // namespace cv::devxfer
