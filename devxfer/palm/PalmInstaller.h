// CPalmInstaller: queues the Palm client files for the HotSync user and registers the conduit with HotSync.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "devxfer/IDeviceFrame.h"
#include "devxfer/palm/PalmDesktop.h"
#include "devxfer/palm/PalmPanels.h"

namespace cv::devxfer {

// Failure codes of the conduit registration.
enum PalmInstallCode : int {
  kPalmNoModule = -1,        // "SyncCnd.dll" is missing from the program folder
  kPalmNoFunction = -2,      // the conduit manager lacks a function
  kPalmNoConduitManager = -3,
  kPalmHotSyncBusy = -4,     // HotSync is synchronising; nothing was changed
  kPalmNoHotSyncApi = -5,
};

// Lives as long as the frame, on the UI thread. The Palm Desktop is loaded from its configured
// folder only; the conduit module and the client files are expected in the program folder.
class CPalmInstaller {
 public:
  explicit CPalmInstaller(std::filesystem::path programFolder, std::filesystem::path palmDesktopFolder = PalmDesktopFolder());
  virtual ~CPalmInstaller() = default;

  // 1 ready (the HotSync folder was found), 0 not, -1 without a program folder.
  int Init();
  int InitConduitManager();
  BOOL LoadInstallAide();
  BOOL InstallPalmClient(IDeviceFrame* owner, int unused, BOOL choose);
  BOOL ConfigurePalm();
  int RegisterConduit();
  int QueueInstallFile(const std::filesystem::path& file, const std::string& user);
  CPalmUserChooser& Chooser() { return chooser_; }
  // Called between two looks at whether HotSync has stopped or started (500 ms by default).
  void SetPollWait(std::function<void()> wait) { pollWait_ = std::move(wait); }

  // The registration's routines, on the Palm Desktop's libraries.
  bool IsHotSyncRunning();
  bool IsHotSyncBusy();
  void StopHotSync();
  void StartHotSync();
  int RemoveConduitByCreator(const std::string& creator);
  int InstallConduit(const std::string& creator, const std::string& moduleFile, const std::string& directory,
                     const std::string& dataFile, const std::string& title, int priority);

 private:
  int StopHotSyncForChange(bool& running);
  std::filesystem::path programFolder_;
  std::unique_ptr<CPalmDesktop> desktop_;
  std::filesystem::path hotSyncFolder_;
  int ready_ = 0;
  IDeviceFrame* owner_ = nullptr;
  CPalmUserChooser chooser_;
  std::function<void()> pollWait_;
};

}  // namespace cv::devxfer
